// Every text the jobs and the console show to a user, all of it Chinese: fixed texts here, texts
// with numbers and names made by the functions below them (messages.cpp). A reason the system gives
// is shown in Chinese first, with the system's own words after it (SystemReason).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"

namespace rv2k::msg {

// An entry as the user reads its name everywhere: "目录 N 文件 M" (link block N, entry M).
std::string EntryName(std::uint32_t n, std::uint32_t e);

inline constexpr const char* ARCHIVE_ERROR = "文件错误，请重新选择！";
inline constexpr const char* ENTRY_DUMP_ERROR = "解析第二次文件错误";
inline constexpr const char* PROGRESS_LABEL = "解析进度:";  // "%s %d/49"
inline constexpr const char* EXPORT_DONE = "解析完成！快去看看吧！";
inline constexpr const char* GAME_DIR_ERROR = "游戏目录没有填写或者错误！";
inline constexpr const char* NO_RECORD_ERROR = "错误：请重新解析一遍！";
inline constexpr const char* IMPORT_DONE = "添加完成！";
// Reported with the path and the system's reason on the lines after them.
inline constexpr const char* WRITE_ERROR = "无法写入文件：";
inline constexpr const char* FOLDER_ERROR = "无法创建文件夹：";
// The two number boxes, as the dialog labels them.
inline constexpr const char* DIR_ID_NAME = "解压后目录的ID";
inline constexpr const char* FILE_ID_NAME = "解压后文件的ID";
// The import, before it writes.
inline constexpr const char* IMPORT_BUSY = "另一个导入正在写入这个游戏目录，请等它结束后再试：";
// Export and import write into the work tree on drive D one at a time, whatever game they are for.
inline constexpr const char* WORK_TREE_BUSY =
    "另一个导出或导入正在使用工作目录（可能是另一个游戏的），请等它结束后再试：";
// The rebuilt archive, its lock and its manifest go into the game's RES_PK folder.
inline constexpr const char* RES_PK_NOT_WRITABLE =
    "无法在游戏的 RES_PK 文件夹里写入文件（重建的存档 res_grp_velmar.bin 要放在那里），"
    "请确认这个文件夹可以写入（不是只读的，你有写入权限）：";
// The rebuilt archive is in place, its manifest could not follow it; verify reads the pending one.
inline constexpr const char* MANIFEST_NOT_IN_PLACE =
    "重建的存档已经放好，但它的清单无法放到位（清单暂存在 .manifest.pending 文件里，"
    "verify 会用它；下一次导入会再试着放好它）：";
// The mod the rebuilt archive holds, as an import keeps it. How to start again from the game's
// archive alone, for a rebuilt archive that cannot be kept (names it).
std::string StartOver(const std::string& rebuilt);
// The same, as the dialog asks it: 是 starts again from the game's archive now.
std::string StartOverQuestion(const std::string& rebuilt);
std::string EarlierWithoutManifest(const std::string& rebuilt);
std::string EarlierDamaged(const std::string& path, const std::string& why);
inline constexpr const char* KEPT_RECORD_CRC_WRONG = "它的记录与清单里的 CRC-32 不符";
// An entry to undo that the mod does not replace.
std::string NotReplaced(std::uint32_t n, std::uint32_t e);
// The head of `rv2k mod list`: how many entries the mod replaces, and the columns.
std::string ModHead(std::size_t count);
// A replacement left out because the game changed the entry it replaced (a game update).
std::string LeftOut(std::uint32_t n, std::uint32_t e, const std::string& picture);
// "替换了 2 张，保留之前的 3 张，共 5 张" (and the ones left out, when there are).
std::string ModSummary(std::uint64_t replaced, std::uint64_t kept, std::uint64_t left_out);
// Undoing replacements: the status, and the summary: how many were undone and what the mod still
// holds ("还原了 1 张，mod 还有 3 张"; none undone by name: every one, the archive is the game's again).
inline constexpr const char* RESTORE_DONE = "还原完成！";
std::string RestoreSummary(std::uint64_t undone, std::uint64_t kept, const std::string& archive_name,
                           std::uint64_t bytes, double seconds);
// A raw dump in the work tree that holds only the start of its entry (an export that was cut off).
std::string DumpCutShort(const std::string& path);
inline constexpr const char* WORK_TREE_LOCK_ERROR = "无法锁定工作目录（在 D 盘上建不了锁文件）：";
inline constexpr const char* FOREIGN_WORK_TREE =
    "工作目录里的文件不是从这个游戏存档导出的（来自另一个游戏，或存档已经更新）。请先重新导出资源，再导入：";
inline constexpr const char* PICTURE_QUESTION = "游戏无法按原样显示这张图片：";
inline constexpr const char* PICTURE_QUESTION_END = "仍然导入吗？";
// Records of the work tree that lack their raw dumps, each named between the two.
inline constexpr const char* REPLACE_RECORD_QUESTION =
    "工作目录里有这些记录文件，却没有它们的原始数据（DATA_N），无法确认它们来自这个存档：";
inline constexpr const char* REPLACE_RECORD_QUESTION_END =
    "导入会从游戏存档重新取出这些条目，替换这些记录文件（你对它们的修改会丢失）。继续导入吗？";
inline constexpr const char* IMPORT_CANCELLED = "导入已取消，没有写入任何文件";
inline constexpr const char* SAME_FILE = "不能写入这个文件：它就是游戏存档或要导入的图片（同一个文件）：";
inline constexpr const char* PICTURE_CHANGED =
    "图片在检查之后又被改动了，没有导入（原有的文件都没有改动），请重新导入：";
inline constexpr const char* OUT_OF_MEMORY = "内存不足，导入没有完成，没有改动任何文件：";
// An entry the work tree lacks is taken from the game's archive, as the export would write it; one
// that is no texture the export writes a picture for cannot be imported:
// "无法导入目录 N 文件 E：工作目录里没有它的导出文件，从游戏存档取出后发现它不是可以替换的贴图（"
// + why + "）".
std::string CannotExtract(std::uint32_t n, std::uint32_t e, const std::string& why);
inline constexpr const char* NOT_LWC_ENTRY = "不是 LWC 压缩的条目";
inline constexpr const char* EMPTY_RECORD = "解压后是空的";
// The entry read again from the game's archive to be written into the work tree is not what was
// checked: the archive was changed while the import ran.
inline constexpr const char* ARCHIVE_CHANGED =
    "游戏存档在检查之后又被改动了，导入没有完成（原有的 res_grp_velmar.bin 保持不变），请重新导入：";
// The drive the work tree lies on is missing (Windows): NO_DRIVE + "D:" + NO_DRIVE_END + folder.
inline constexpr const char* NO_DRIVE = "没有 ";
inline constexpr const char* NO_DRIVE_END =
    " 盘。RV2K 的工作目录和临时文件放在这个盘上，请接上或映射这个盘再试"
    "（也可以用环境变量 RV2K_DRIVE_D 指定一个文件夹代替它）：";
inline constexpr const char* WAITING = "Wainting ...";

// A number box's text that is no id; `name` is DIR_ID_NAME or FILE_ID_NAME.
std::string IdEmpty(const std::string& name);  // "请填写" + name + "！"
std::string IdNotANumber(const std::string& name, const std::string& text);
std::string IdNegative(const std::string& name, const std::string& text);
std::string IdTooLarge(const std::string& name, const std::string& text);

// The import: what it could not do, each followed by the path and the system's reason.
inline constexpr const char* READ_ERROR = "无法读取文件：";
inline constexpr const char* REPLACE_ERROR = "无法替换文件：";
inline constexpr const char* CANNOT_REMOVE_TEMP = "无法删除临时文件：";
inline constexpr const char* CANNOT_OPEN_DDS = "无法打开 DDS 文件：";
inline constexpr const char* CANNOT_OPEN_PNG = "无法打开 PNG 文件：";
// The import refuses before it writes.
inline constexpr const char* ARCHIVE_DAMAGED = "游戏存档已损坏：";
inline constexpr const char* NOTHING_TO_IMPORT = "没有要导入的图片";
inline constexpr const char* NO_PICTURE_CHOSEN = "没有选择 DDS 文件";
inline constexpr const char* NO_PNG_HEADER = "没有 PNG 文件头";
// The rebuilt archive as it was read back, when it is not what was written.
inline constexpr const char* VERIFY_ERROR = "重建的存档校验失败，原有的 res_grp_velmar.bin 未被改动";
inline constexpr const char* REBUILT_HEAD_DIFFERS = "存档头和 info_table（前 408 字节）与游戏存档的不同";
inline constexpr const char* RECORD_HEAD_DIFFERS = "记录头不同";
inline constexpr const char* PIXELS_DIFFER_FROM_PNG = "像素数据与编码后的 PNG 图片不同";
// A PNG picture's encoded pixel data, kept in a temporary file until it is written, changed there.
inline constexpr const char* ENCODED_PNG_CHANGED = "PNG 图片编码后暂存的像素数据在写入前被改动了";
inline constexpr const char* PIXELS_DIFFER_FROM_DDS = "像素数据与 DDS 文件不同";

// A DDS picture against the record it replaces (the record's header stays, so the game reads the
// new pixel data as the old record's size and kind).
inline constexpr const char* NO_DDS_HEADER =
    "没有 DDS 文件头（开头不是 \"DDS \"）：第 128 字节之后的全部内容会被当作像素数据";
inline constexpr const char* NO_FOURCC = "无 FourCC（未压缩）";
struct RecordForm {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const char* kind = "";  // "DXT1" or "DXT5"
};
std::string DdsRecordTooShort(std::uint64_t record_length);
std::string DdsRecordSizeMismatch(std::uint32_t record_size, std::uint64_t record_length);
std::string DdsSizeDiffers(std::uint32_t width, std::uint32_t height, const RecordForm& old);
std::string DdsHasDx10Header(const RecordForm& old);
std::string DdsNotDxt(const std::string& fourcc, const RecordForm& old);
std::string DdsKindDiffers(const char* kind, const RecordForm& old);
std::string DdsMipmaps(std::uint32_t mipmaps, std::uint32_t pixel_size);
std::string DdsPixelsShort(std::uint64_t pixels, std::uint32_t pixel_size, const RecordForm& old);
std::string DdsPixelsExtra(std::uint64_t pixels, std::uint32_t pixel_size, const RecordForm& old);

// A fixed text followed by the path and the system's reason, each on a line of its own (no reason
// line when it is empty).
std::string WithDetail(const char* text, const std::string& path, const std::string& reason);

// "导入已中止，<rebuilt archive> 保持不变"
std::string ImportStopped(const std::string& output);
// Heads each message about one replacement of several: "第 N 个替换（目录 D，文件 F）："
std::string ReplacementLabel(std::uint64_t n, std::uint32_t dir_id, std::uint32_t file_id);
std::string DirIdOutOfRange(std::uint32_t dir_id);
std::string FileIdOutOfRange(std::uint32_t file_id, std::uint32_t dir_id, std::uint32_t count);
std::string NoLinkBlock(std::uint32_t dir_id);
std::string BlockPastArchiveEnd(std::uint32_t dir_id, std::uint32_t offset, std::uint32_t size,
                                std::uint64_t archive_size, const std::string& archive);
std::string BlockInsideArchiveHeader(std::uint32_t dir_id, std::uint32_t offset, const std::string& archive);
std::string BlockTooShort(std::uint32_t dir_id, std::uint32_t size);
std::string NotALinkBlock(std::uint32_t dir_id);
std::string EntryRowPastBlock(std::uint32_t file_id, std::uint32_t dir_id, std::uint32_t block_size);
std::string DdsTooShort(const std::string& picture, std::uint64_t length);
std::string RebuiltArchiveTooLarge(std::uint64_t archive_length, std::uint64_t record_size);
std::string PngRecordTooShort(std::uint64_t record_length, const std::string& picture);
std::string PngRecordSizeMismatch(std::uint32_t record_size, std::uint64_t record_length,
                                  const std::string& picture);
std::string CannotDecodePng(const std::string& picture, const std::string& why);
std::string PngSizeMismatch(std::uint32_t png_width, std::uint32_t png_height, std::uint32_t width,
                            std::uint32_t height, const std::string& picture);
std::string PngTooLarge(std::uint64_t length, const std::string& picture);
// What the read-back found wrong in the rebuilt archive.
std::string RebuiltLengthWrong(std::uint64_t length, std::uint64_t expected);
std::string RebuiltRowWrong(std::uint32_t dir_id, std::uint32_t file_id, std::uint64_t row_at,
                            std::uint32_t want_offset, std::uint32_t want_size, std::uint32_t got_offset,
                            std::uint32_t got_size);
std::string RebuiltRecordWrong(std::uint32_t dir_id, std::uint32_t file_id, std::uint64_t record_at,
                               const std::string& problem);
std::string EndedEarlyAt(std::uint64_t offset);
// "（第一处在偏移 X）", or "（读回时提前结束）" when the stretches agree as far as they were read.
std::string FirstDifference(std::optional<std::uint64_t> offset);

// How a job ended, in the status text 1021 and the job's summary.
inline constexpr const char* EXPORT_FAILED = "导出失败";
inline constexpr const char* IMPORT_FAILED = "导入失败";
inline constexpr const char* IMPORT_STOPPED = "导入已取消，原有的 res_grp_velmar.bin 保持不变";
// "导出完成：写出 680 张图片，跳过 2 个条目，用时 1.3 秒" (no skip part when nothing was skipped)
std::string ExportSummary(std::uint64_t pictures, std::uint64_t skipped, double seconds);
// "导出已取消：已完成 N/49 个目录，写出 M 张图片"
std::string ExportCancelled(std::uint32_t blocks, std::uint64_t pictures);
// "导入完成：替换了 3 张图片，写出 res_grp_velmar.bin（123.4 MB），用时 0.8 秒"
std::string ImportSummary(std::uint64_t pictures, const std::string& archive_name, std::uint64_t bytes,
                          double seconds);

// --- The system's reasons ---
// Why a file could not be opened, read or written, for a person: a text of our own for the causes
// a user meets, told by the error's portable condition (so that Windows' own codes map too), then
// the system's own words: "找不到文件或文件夹（No such file or directory）". Another cause is
// CAUSE_OTHER with the system's words.
inline constexpr const char* CAUSE_NOT_FOUND = "找不到文件或文件夹";
inline constexpr const char* CAUSE_NO_PERMISSION = "没有权限";
inline constexpr const char* CAUSE_DISK_FULL = "磁盘已满";
inline constexpr const char* CAUSE_FILE_TOO_LARGE = "文件超出了允许的大小";
inline constexpr const char* CAUSE_NAME_TOO_LONG = "文件名或路径太长";
inline constexpr const char* CAUSE_READ_ONLY = "磁盘是只读的";
inline constexpr const char* CAUSE_NOT_A_FOLDER = "路径中的某一级不是文件夹";
inline constexpr const char* CAUSE_IS_A_FOLDER = "这是文件夹，不是文件";
inline constexpr const char* CAUSE_EXISTS = "文件已存在";
inline constexpr const char* CAUSE_TOO_MANY_OPEN = "打开的文件太多";
inline constexpr const char* CAUSE_IO_ERROR = "磁盘读写出错";
inline constexpr const char* CAUSE_BUSY = "文件或设备正被占用";
inline constexpr const char* CAUSE_FOLDER_NOT_EMPTY = "文件夹不是空的";
inline constexpr const char* CAUSE_OTHER_DRIVE = "不能在两个磁盘之间移动文件";
inline constexpr const char* CAUSE_NO_MEMORY = "内存不足";
inline constexpr const char* CAUSE_NO_DEVICE = "找不到这个磁盘或设备";
inline constexpr const char* CAUSE_LINK_LOOP = "符号链接的层数太多";
inline constexpr const char* CAUSE_OTHER = "系统错误";
std::string SystemReason(const std::error_code& ec);
// The same for an errno value.
std::string SystemReason(int err);
// Reasons of our own where the system has none.
inline constexpr const char* NOT_REGULAR_FILE = "不是普通文件（是文件夹、管道或设备）";
inline constexpr const char* IS_KEPT_FILE = "这就是游戏存档或正在读取的图片（同一个文件）";
inline constexpr const char* UNEXPECTED_END = "文件提前结束了";

// --- The archive's own states, as a user reads them ---
const char* Describe(LayoutStatus status);
const char* Describe(LwcStatus status);

// --- Where a message is about ---
// "目录 N：" and "目录 N 文件 E：", heading a line about link block N or its entry E.
std::string AtBlock(std::uint32_t n);
std::string AtEntry(std::uint32_t n, std::uint32_t e);

// --- The export ---
// An entry or block the export passes over: the line names it and why (AtEntry/AtBlock + why);
// shown as it happens with SKIPPED before it.
inline constexpr const char* SKIPPED = "已跳过：";
// "偏移 X，大小 Y：" + why, for an entry or block row that the archive cannot hold.
std::string RowProblem(std::uint32_t offset, std::uint32_t size, const std::string& why);
std::string NoPicture(const std::string& why);
std::string NoPreview(const std::string& why);
// Why a texture has no preview: too few pixel bytes for its size and kind, or a size that cannot be
// previewed (a side of 0, or too large).
std::string CannotPreview(std::uint32_t width, std::uint32_t height, DxtKind kind, std::uint64_t pixel_bytes);
std::string CannotRemoveOldRecord(const std::string& path, const std::string& reason);
std::string EntryTableShort(std::uint32_t count, std::uint32_t rows);
// The export of chosen entries (ExportOptions::only): why a chosen entry is not there, after AtEntry.
inline constexpr const char* NO_SUCH_BLOCK = "没有这个目录（目录号应为 0 到 48）";
inline constexpr const char* NO_LINK_BLOCK_HERE = "这个目录没有链接块（它在存档表中的大小为 0）";
inline constexpr const char* NOT_A_LINK_BLOCK_HERE = "这个目录的数据不是链接块（开头不是 \"LINK\"）";
std::string NoSuchEntry(std::uint32_t count);  // "没有这个文件（这个目录只有 N 个文件）"
// Its status text while it runs, "导出选中的条目：2/5", and how it ended.
std::string ChosenProgress(std::uint64_t done, std::uint64_t count);
// "导出了选中的 5 个条目：写出 4 张图片"
std::string ChosenExportDone(std::uint64_t chosen, std::uint64_t pictures);
// "导出选中的条目完成：写出 4 张图片，跳过 1 个条目，用时 0.1 秒"
std::string ChosenExportSummary(std::uint64_t pictures, std::uint64_t skipped, double seconds);
// "导出已取消：已完成 2/5 个条目，写出 2 张图片"
std::string ChosenExportCancelled(std::uint64_t done, std::uint64_t count, std::uint64_t pictures);
// An export that the disks cannot take, refused before it writes anything: NO_ROOM_FOR_EXPORT, then
// the disk and what it lacks, files or bytes or both ("<folder>：导出至少还要在这个磁盘上写 X 个文件
// （含文件夹），这个磁盘只能再放 Z 个文件；导出至少还要在这个磁盘上写 Y，这个磁盘只有 W 可用"), then
// what asks for it most: a link block (AtBlock + BlockClaims, "条目表声称有 C 个条目（链接块里只放得下
// R 行），导出它至少要写 F 个文件，共 B") or a chosen entry (AtEntry + EntryClaims). The counts are
// those reached when the disk was found short: the least the export would write.
inline constexpr const char* NO_ROOM_FOR_EXPORT = "磁盘放不下这次导出，导出没有开始，没有写任何文件：";
std::string ExportNeedsRoom(const std::string& folder, bool files_short, std::uint64_t files,
                            std::uint64_t free_files, bool bytes_short, std::uint64_t bytes,
                            std::uint64_t free_bytes);
std::string BlockClaims(std::uint32_t count, std::uint32_t rows, std::uint64_t files, std::uint64_t bytes);
std::string EntryClaims(std::uint32_t size);
// The archive that could not be opened: "<path>：<why>".
std::string ArchiveUnreadable(const std::string& path, const std::string& why);
inline constexpr const char* CANNOT_BE_READ = "无法读取";
// "内存不足：<what>", wherever an allocation failed or a size is beyond what a job may hold; the
// what is one of the texts below.
std::string NotEnoughMemory(const std::string& what);
// A length for people: "975 字节", "8.1 KB", "1.3 MB" (powers of 1000).
std::string Length(std::uint64_t bytes);
std::string DecodingBytes(std::uint64_t bytes);
std::string DecodeOverBudget(std::uint64_t unpacked, std::uint64_t needed, std::uint64_t budget);
std::string ReadingBytes(std::uint64_t bytes);
inline constexpr const char* FOR_DECODING = "解码";
inline constexpr const char* FOR_COPYING = "从存档复制";
inline constexpr const char* FOR_PREVIEW = "预览图";
inline constexpr const char* FOR_REST_OF_BLOCK = "这个链接块的其余部分";
inline constexpr const char* FOR_INDEX = "索引";
inline constexpr const char* FOR_TEXTURE_LIST = "贴图列表";
std::string CannotRead(const std::string& reason);  // "无法读取：" + reason

// --- The console ---
inline constexpr const char* PICTURES_AT = "图片：";
inline constexpr const char* WORK_TREE_AT = "工作目录：";
inline constexpr const char* REBUILT_AT = "重建的存档：";
std::string SkippedCount(std::uint64_t count);
// A bad import command line: "import：" + text + USAGE_HINT.
std::string ImportUsage(const std::string& text);
inline constexpr const char* USAGE_HINT = "运行 --help 查看用法。";
std::string ReplaceWants(const std::string& text);
std::string ReplaceBadId(const std::string& text, const std::string& why);
std::string ReplaceNoPicture(const std::string& text);
// A bad export command line: "export：" + text + USAGE_HINT; --entry that is not DIR:FILE.
std::string ExportUsage(const std::string& text);
std::string EntryWants(const std::string& text);
std::string EntryBadId(const std::string& text, const std::string& why);
std::string ReplaceOrSingle(const std::string& given);
inline constexpr const char* REPLACE_OR_DDS =
    "请给出 --replace DIR:FILE:PICTURE（可以多次），或者 --dds、--dir-id 和 --file-id";
std::string SingleMissing(const std::string& missing);
inline constexpr const char* LIST_SEPARATOR = "、";  // between the options named in those
// The progress line on a terminal: "<status> [####....] N 个条目  X MB  Y MB/s".
std::string ProgressLine(const std::string& status, const std::string& bar, std::uint64_t entries, double mb,
                         double rate);
// `rv2k list`: the table's head row (its columns' widths as the rows print them).
inline constexpr const char* LIST_HEAD = " 目录   文件    宽度    高度  格式    条目大小     解压后大小\n";
std::string CannotStartDialog(const std::string& program, const std::string& reason);
inline constexpr const char* NO_DISPLAY =
    "没有可以打开对话框的显示器（DISPLAY 和 WAYLAND_DISPLAY 都没有设置）。控制台命令不需要它：rv2k --help";
inline constexpr const char* DIALOG_NO_WINDOW =
    "无法创建对话框的窗口：系统没有可以显示它的显示器"
    "（在 wine 下：DISPLAY 没有设置，或者它的 X 服务器无法连接）。控制台命令不需要它：rv2k --help";
inline constexpr const char* DIALOG_DID_NOT_START = "对话框无法启动；控制台命令不需要它：rv2k --help";
inline constexpr const char* DIALOG_FOLDER_UNKNOWN = "无法启动对话框：不知道本程序所在的文件夹";
// The console's options, as --help shows them.
inline constexpr const char* HELP_USAGE = "用法";
inline constexpr const char* HELP_OPTIONS = "选项";
inline constexpr const char* HELP_OPTIONS_BADGE = "选项";
inline constexpr const char* HELP_SUBCOMMAND = "子命令";
inline constexpr const char* HELP_SUBCOMMANDS = "子命令";
inline constexpr const char* HELP_HELP = "显示这份说明后退出";
inline constexpr const char* HELP_VERSION = "显示版本后退出";
inline constexpr const char* HELP_APP = "RV2K：把游戏的贴图导出为 DDS 图片，再把你自己的图片导入到它们的位置";
inline constexpr const char* HELP_EXPORT = "解压每个链接块和条目，把每张贴图写成 DDS 图片";
inline constexpr const char* HELP_GAME_DIR = "游戏目录（其中有 RES_PK/res_grp.bin）";
inline constexpr const char* HELP_GAME_DIR_REBUILT = "游戏目录（其中有 RES_PK/res_grp_velmar.bin）";
inline constexpr const char* HELP_PICTURE_DIR = "在这个文件夹里写出 TAMRIN_图片 图片目录";
inline constexpr const char* HELP_NO_PNG = "不在每张 DDS 图片旁边写 PNG 预览图";
inline constexpr const char* HELP_NO_INDEX = "不在图片文件夹里写 index.html / index.csv";
inline constexpr const char* HELP_ENTRY =
    "DIR:FILE：只导出链接块 DIR 的条目 FILE（工作目录里的两个文件和它的图片），可以多次给出；"
    "不写链接块的文件和索引";
inline constexpr const char* HELP_LIST = "列出贴图表，不写任何文件";
inline constexpr const char* HELP_JSON = "输出供脚本读取的 JSON";
inline constexpr const char* HELP_VERIFY = "检查 res_grp_velmar.bin：能否读取、能否解码、是否只替换了条目";
inline constexpr const char* HELP_IMPORT =
    "把图片（DDS、PNG、TGA 或 BMP）放到条目的位置，写入一个重建的 res_grp_velmar.bin";
inline constexpr const char* HELP_REPLACE =
    "DIR:FILE:PICTURE：用图片 PICTURE（DDS、PNG、TGA 或 BMP）替换链接块 DIR 的条目 "
    "FILE；可以多次给出，按顺序进行";
inline constexpr const char* HELP_DDS = "一张图片（DDS、PNG、TGA 或 BMP），与 --dir-id 和 --file-id 一起给出";
inline constexpr const char* HELP_DIR_ID = "链接块号（0 到 48）";
inline constexpr const char* HELP_FILE_ID = "链接块里的条目号";
inline constexpr const char* HELP_FRESH =
    "从游戏存档重新开始：不保留之前导入的替换（默认保留它们，在它们之上加上这次的）";
inline constexpr const char* HELP_MOD =
    "查看、还原、保存或应用 mod（当前的 mod 就是 res_grp_velmar.bin 替换的贴图）";
inline constexpr const char* HELP_MOD_LIST =
    "列出当前的 mod 替换的每张贴图：大小、类型、来自哪张图片、何时导入";
inline constexpr const char* HELP_MOD_REMOVE =
    "还原替换：这些条目重新指向游戏原来的贴图，mod "
    "的其余部分保持不变（还原最后一张后，重建的存档与游戏存档相同）";
inline constexpr const char* HELP_MOD_ENTRIES = "要还原的条目，每个写成 目录ID:文件ID，如 32:5";
// A `mod remove` entry that is not "N:M".
std::string ModRemoveUsage(const std::string& text);
inline constexpr const char* HELP_FORCE =
    "游戏无法按原样显示的图片（尺寸或 DXT 格式不同、像素数据不足、没有 DDS 文件头）也导入；"
    "不加它时这样的导入会被拒绝";

// --- The manifest, as verify reads it ---
std::string ManifestLine(std::uint64_t line, const std::string& what);
inline constexpr const char* MANIFEST_NO_VERSION = "没有版本行";
std::string ManifestUnknownVersion(const std::string& version);
inline constexpr const char* MANIFEST_NOT_A_MANIFEST = "不是清单文件（没有 \"rv2k manifest 2\" 这一行）";
std::string ManifestExpected(const char* form);  // "应为 " + form
inline constexpr const char* MANIFEST_LENGTHS_WRONG = "rebuilt_length 小于 game_length";
std::string ManifestEndsEarly(std::uint64_t read, std::uint64_t count);
inline constexpr const char* MANIFEST_BAD_PICTURE = "图片路径里有单独的回车符或错误的 %";
std::string ManifestExtraLines(std::uint64_t count);
inline constexpr const char* MANIFEST_RECORD_SHORT = "记录比它 56 字节的记录头还短";
inline constexpr const char* MANIFEST_RECORD_OUTSIDE = "记录不在 game_length 和 rebuilt_length 之间";
inline constexpr const char* MANIFEST_ROW_OUTSIDE = "表项不在 game_length 之内";

// --- verify's report ---
struct VerifyCounts {
  std::uint32_t blocks, entries, decoded, replaced, records, manifest_records;
  std::uint64_t appended_bytes;
  bool compared, manifest;
};
std::string VerifySummary(const VerifyCounts& c);
inline constexpr const char* VERIFY_NOTE = "注意：";
inline constexpr const char* VERIFY_NOT_CHECKED = "未检查：";
inline constexpr const char* VERIFY_OK = "通过";
inline constexpr const char* VERIFY_INCOMPLETE = "没有发现问题，但有些检查没能进行";
std::string VerifyProblemCount(std::uint64_t count);
inline constexpr const char* VERIFY_MORE_PROBLEMS = "……其余问题没有列出";
inline constexpr const char* VERIFY_OUT_OF_MEMORY = "verify 内存不足，之后的检查没有进行";
inline constexpr const char* VERIFY_FILE_TOO_SHORT = "文件比存档 408 字节的文件头还短";
inline constexpr const char* VERIFY_GAME_MISSING = "它不存在";
std::string VerifyGameUnreadable(const std::string& reason);
std::string VerifyNotCompared(const std::string& game, const std::string& why);
inline constexpr const char* VERIFY_NO_MANIFEST =
    "存档旁边没有清单文件（导入开始写清单之前重建的存档没有清单）：没有检查追加记录的 CRC-32";
// An import ended between putting the rebuilt archive in place and its manifest: the pending
// manifest describes the archive and was checked instead; the next import puts it in place.
std::string VerifyPendingManifestUsed(const std::string& pending);
// The game's archive is not the one the rebuilt archive was made from (a game update): its bytes
// are not compared, since every later byte would differ.
std::string VerifyGameChanged(std::uint64_t was, std::uint64_t now);
std::string ManifestAt(const std::string& path);  // "清单 <path>："
std::string ManifestUnreadable(const std::string& reason);
std::string ManifestTooLarge(std::int64_t length);
std::string ManifestMalformed(const std::string& why);
std::string VerifyShorterThanGame(std::uint64_t size, std::uint64_t game);
std::string PointsPastFile(std::uint64_t at, std::uint32_t size);
std::string TableDiffers(std::uint64_t byte, std::uint8_t ours, std::uint8_t game);
inline constexpr const char* VERIFY_TABLE_SHORT = "条目表超出了链接块";
std::string TooManyOutside(std::uint64_t limit);
inline constexpr const char* LWC_NOT_DECODED = "LWC 条目没有解码：";
std::string LwcNotDecoded(std::uint32_t size, std::uint32_t unpacked, std::uint64_t need_mib,
                          std::uint64_t budget_mib);
inline constexpr const char* NOT_DECODED = "；没有解码";
std::string NoMemoryForEntry(std::uint32_t size);
std::string BytesDiffer(std::uint64_t first, std::uint64_t last);
std::string TooManyRowsDiffer(std::uint64_t limit);
// "目录 N 文件 E（表项在第 R 字节）："
std::string AtRow(std::uint32_t n, std::uint32_t e, std::uint64_t row_at);
std::string PointsIntoGame(std::uint64_t at, std::uint64_t game_end);
std::string PointsPastFileOf(std::uint64_t at, std::uint32_t size, std::uint64_t file_size);
std::string RowShorterThanHeader(std::uint32_t size);
std::string SizeField(std::uint64_t at, std::uint32_t value);
std::string ExponentField(const std::string& hex, std::uint64_t at);
std::string BelowHeader(const std::string& size_field);
std::string ZeroSide(const std::string& exponent_field, std::uint32_t width, std::uint32_t height);
std::string PixelsDisagree(const std::string& size_field, std::uint32_t pixel_size,
                           const std::string& exponent_field, std::uint32_t width, std::uint32_t height,
                           const char* kind, std::uint64_t need);
std::string RecordPastRow(const std::string& size_field, std::uint32_t row_size);
std::string ManifestLengthWrong(const char* field, std::uint64_t value, std::uint64_t actual, bool game);
std::string ManifestRecordAt(std::uint64_t k, std::uint32_t n, std::uint32_t e);
std::string ManifestRecordPastFile(std::uint64_t at, std::uint64_t size, std::uint64_t file_size);
std::string CrcDiffers(std::uint64_t first, std::uint64_t last, const std::string& crc,
                       const std::string& want, const std::string& picture);
inline constexpr const char* MANIFEST_ROW_NOT_ENTRY =
    "清单里的表项位置不是 info_table 所指链接块中这个条目的表项";
inline constexpr const char* MANIFEST_ROW_IS_GAMES = "清单列出了它的记录，但它的表项与游戏存档的相同";
std::string RowNotManifests(std::uint64_t at, std::uint32_t size, std::uint64_t want_at,
                            std::uint64_t want_size);
inline constexpr const char* REPLACED_NOT_IN_MANIFEST = "已被替换，但清单里没有它的记录";
inline constexpr const char* VERIFY_COVERAGE_NOT_CHECKED =
    "游戏存档之后的每个字节都属于某个追加记录：既没有游戏存档也没有清单能说明游戏存档在哪里结束";
std::string UnownedBytes(std::uint64_t from, std::uint64_t to, bool manifest);

// --- The dialog: refusals before a job starts, and what its boxes and the browser say ---
// The game folder box, when it names no folder with the game's archive in it: what is wrong, where
// the dialog looked, and what to choose instead.
inline constexpr const char* GAME_DIR_NOT_CHOSEN =
    "还没有选择游戏文件夹。请点“游戏文件夹”一行的“…”，选择游戏的安装文件夹（其中有 RES_PK/res_grp.bin）。";
std::string GameDirMissing(const std::string& dir);
std::string GameDirIsAFile(const std::string& path);
// NO_GAME_ARCHIVE, then where it looked (`archive`), a folder nearby that does hold an archive
// (`hint`, may be empty) and what to choose. The browser's note says NO_GAME_ARCHIVE alone.
inline constexpr const char* NO_GAME_ARCHIVE = "游戏文件夹里没有游戏存档 RES_PK/res_grp.bin";
std::string NoArchiveInGameDir(const std::string& archive, const std::string& hint);
std::string ChoseResPkItself(const std::string& game_dir);     // a hint for NoArchiveInGameDir
std::string ArchiveOneLevelDown(const std::string& game_dir);  // a hint for NoArchiveInGameDir
// The archive is there but the export could not read it: `details` is the path and the reason.
std::string ArchiveUnusable(const std::string& details);
inline constexpr const char* PICTURE_DIR_NOT_CHOSEN =
    "还没有选择导出图片的文件夹。请点“图片文件夹”一行的“…”选择一个文件夹：导出的图片会放在其中的 TAMRIN_图片 "
    "文件夹里。";
std::string PictureDirIsAFile(const std::string& path);
// Opening a folder or a picture with the system's own program.
std::string FolderGone(const std::string& folder);
std::string PictureGone(const std::string& picture);
std::string CannotOpenFolder(const std::string& folder);
std::string CannotOpenPicture(const std::string& picture);
// A texture of the browser that has no exported picture yet.
std::string NotExportedYet(std::uint32_t n, std::uint32_t e, const std::string& picture);
// The label of the import's picture box.
inline constexpr const char* PICTURE_LABEL = "你自己的图片（DDS、PNG、TGA 或 BMP）：";
// The file pickers of pictures: the kinds the import takes, then every file.
inline constexpr const char* PICTURE_WILDCARD =
    "图片 (*.dds;*.png;*.tga;*.bmp)|*.dds;*.DDS;*.png;*.PNG;*.tga;*.TGA;*.bmp;*.BMP|所有文件|*";
inline constexpr const char* QUIT_LABEL = "退出(&X)";
// The texture browser's view: a list with columns or a grid of tiles, and the thumbnails' size.
inline constexpr const char* GRID_VIEW = "网格(&G)";
inline constexpr const char* GRID_VIEW_TIP = "把贴图排成网格，一屏显示更多；不选时是带各列信息的列表";
inline constexpr const char* THUMBNAIL_SIZE = "大小";
std::string ThumbnailSizeTip(int side);  // "缩略图大小：128 像素（64 到 256）"
// The browser's right-click menu.
inline constexpr const char* SHOW_IN_FOLDER = "在文件夹中显示(&F)";
inline constexpr const char* OPEN_WITH_DEFAULT = "用默认程序打开(&O)";
inline constexpr const char* COPY_ID = "复制 ID(&C)";
// Undoing replacements of the mod: the selected ones, or all after a question.
inline constexpr const char* RESTORE = "还原(&U)";
inline constexpr const char* RESTORE_ALL = "全部还原…(&A)";
inline constexpr const char* RESTORE_ALL_BUTTON = "全部还原…(&U)";
inline constexpr const char* RESTORE_ALL_TIP =
    "去掉 mod 里的全部替换：res_grp_velmar.bin "
    "重建成与游戏存档相同（先问一下；游戏存档不变）。只还原一张：在贴图浏览里右击它，选“还原”";
std::string RestoreAllQuestion(std::size_t count);

// --- The dialog's captions, buttons, tips and boxes ---
// The window's title and its groups, each box with its label; a number box's label is its name
// (DIR_ID_NAME or FILE_ID_NAME) as a label: IdLabel.
inline constexpr const char* WINDOW_TITLE = "TAMRIN头像编辑器";
inline constexpr const char* EXPORT_GROUP = "导出：";
inline constexpr const char* IMPORT_GROUP = "导入：";
inline constexpr const char* QUEUE_GROUP = "导入队列：";
inline constexpr const char* GAME_DIR_LABEL = "选择游戏文件路径：";
inline constexpr const char* PICTURE_DIR_LABEL = "选择导出图片路径：";
std::string IdLabel(const char* name);  // "解压后目录的ID："
inline constexpr const char* ID_BOX_TIP = "只能填数字";
// The picture box's hint and tip (its label is PICTURE_LABEL).
inline constexpr const char* PICTURE_KINDS = "DDS、PNG、TGA 或 BMP 图片";
// The button beside each path box, its tip, and the title of the picker it opens.
inline constexpr const char* BROWSE = "…";
inline constexpr const char* BROWSE_FOLDER_TIP = "选择文件夹";
inline constexpr const char* BROWSE_PICTURE_TIP = "选择图片";
inline constexpr const char* FOLDER_PICKER = "请选择文件夹";
inline constexpr const char* PICTURE_PICKER = "请选择图片";
// The job buttons, and the import queue's.
inline constexpr const char* EXPORT_BUTTON = "导出资源(&E)";
inline constexpr const char* EXPORT_TIP = "把游戏存档里的全部贴图导出为 DDS 图片（和 PNG 预览）到图片文件夹";
inline constexpr const char* IMPORT_BUTTON = "导入资源(&I)";
inline constexpr const char* IMPORT_TIP = "把图片放进重建的存档 res_grp_velmar.bin（游戏存档本身不改动）";
inline constexpr const char* QUEUE_ADD = "加入队列(&Q)";
inline constexpr const char* QUEUE_ADD_TIP =
    "把上面的目录的ID、文件的ID和图片加入导入队列；队列不空时，“导入资源”把队列中的图片一次导入";
inline constexpr const char* QUEUE_REMOVE = "移除(&R)";
inline constexpr const char* QUEUE_CLEAR = "清空(&L)";
// A row of the queue: "目录 N 文件 M ← ", then the picture's path.
std::string QueueRowHead(std::uint32_t n, std::uint32_t e);
// What "加入队列" says when the boxes name no picture it can queue (the number boxes' own texts
// are the import's: IdEmpty and the others, DirIdOutOfRange).
inline constexpr const char* QUEUE_NO_PICTURE = "请先选择你自己的图片（DDS、PNG、TGA 或 BMP 文件）！";
inline constexpr const char* QUEUE_PICTURE_MISSING = "找不到图片文件：";  // the path follows
// The bottom row: "取消" while a job runs, and the status till the job has stopped; the browser's
// button.
inline constexpr const char* CANCEL_JOB = "取消(&C)";
inline constexpr const char* CANCEL_JOB_TIP = "在下一个安全的地方停止正在进行的导出或导入";
inline constexpr const char* CANCELLING = "正在取消……";
inline constexpr const char* BROWSER_BUTTON = "贴图浏览(&B)";
inline constexpr const char* BROWSER_BUTTON_TIP = "显示或隐藏存档里全部贴图的列表和预览";
// The About box: a button of its own, or on Windows an item of the window's system menu.
inline constexpr const char* ABOUT_BUTTON = "关于(&A)";
inline constexpr const char* ABOUT_MENU_ITEM = "关于 RV2K(&A)...";
inline constexpr const char* ABOUT_TITLE = "关于 RV2K";
std::string AboutVersion();  // "RV2K，1.0 版", with the program's version
inline constexpr const char* ABOUT_PURPOSE = "为游戏模组作者导出和导入贴图的小工具";
// The buttons of the message boxes, the About box and the mod boxes.
inline constexpr const char* OK_BUTTON = "确定";
inline constexpr const char* YES_BUTTON = "是(&Y)";
inline constexpr const char* NO_BUTTON = "否(&N)";
inline constexpr const char* CANCEL_BUTTON = "取消";
// The box after an export: OK_BUTTON, or this to open the picture folder.
inline constexpr const char* OPEN_PICTURE_FOLDER = "打开图片文件夹(&O)";
// A job's warnings are shown together; past the first ones, how many more there are:
// "……另有 N 条提示".
std::string MoreWarnings(std::size_t count);
// Closing the window while a job runs.
inline constexpr const char* QUIT_WHILE_JOB_RUNS =
    "导出或导入正在进行。停止它并退出吗？\n（它会在下一个安全的地方停下，已经写好的文件不会损坏。）";
// Files dropped on the window while a job runs.
inline constexpr const char* DROP_WHILE_JOB_RUNS = "导出或导入正在进行，等它结束后再拖放文件。";
// An export into a picture folder that already holds exported pictures (which the user may have
// edited): of the whole archive, or of chosen textures, `count` of which have pictures there.
std::string ExportOverPictures(const std::string& root);
std::string ExportChosenOverPictures(std::size_t count, const std::string& root);

// The texture browser. The filter's keywords are the texts the list shows: PORTRAIT is also the
// portrait column's heading and its rows' text, REPLACED and QUEUED_SHORT head the replacement
// column's texts; the filter takes PORTRAIT_SHORT and QUEUED too.
inline constexpr const char* PORTRAIT = "人物头像";
inline constexpr const char* PORTRAIT_SHORT = "头像";
inline constexpr const char* REPLACED = "已替换";
inline constexpr const char* QUEUED = "已排队";
inline constexpr const char* QUEUED_SHORT = "排队";
// Between a width and a height, "512×256"; the filter takes it as it takes "x" and "*".
inline constexpr const char* TIMES = "×";
std::string Size(std::uint32_t width, std::uint32_t height);
// The filter box's hint, and its tip; the words they name are the filter's keywords.
std::string FilterHint();  // "筛选：32、32:5、人物头像、512x512、DXT5、已替换"
std::string FilterTip();
// "导出所选": the browser's button and its right-click menu's item; "替换…": the menu's item that
// picks a picture to replace the texture.
inline constexpr const char* EXPORT_SELECTED = "导出所选(&S)";
inline constexpr const char* EXPORT_SELECTED_TIP =
    "把选中的贴图导出为 DDS 图片（和 PNG 预览）到图片文件夹，文件名与全部导出时相同";
inline constexpr const char* REPLACE_ITEM = "替换…(&R)";
// The list's column headings; the portrait column's is PORTRAIT.
inline constexpr const char* COLUMN_THUMBNAIL = "缩略图";
inline constexpr const char* COLUMN_BLOCK = "目录";
inline constexpr const char* COLUMN_ENTRY = "文件";
inline constexpr const char* COLUMN_SIZE = "宽×高";
inline constexpr const char* COLUMN_KIND = "格式";
inline constexpr const char* COLUMN_PACKED = "压缩后";
inline constexpr const char* COLUMN_UNPACKED = "解压后";
inline constexpr const char* COLUMN_REPLACEMENT = "替换为";
// The replacement column: the picture queued for a texture ("排队：a.png"), else the one the mod
// holds ("已替换：a.png").
std::string QueuedPicture(const std::string& name);
std::string ReplacedBy(const std::string& name);
// The preview: before a texture is chosen and while it is read; the check box that shows it at
// its own size.
inline constexpr const char* PREVIEW_NOTHING = "选择一个贴图，在这里预览";
inline constexpr const char* PREVIEW_READING = "正在读取…";
inline constexpr const char* ACTUAL_SIZE = "原始大小(&1)";
inline constexpr const char* ACTUAL_SIZE_TIP = "预览按 1:1 显示；不选时缩放到预览区的大小";
// The captions of the preview's pictures: the texture ("目录 N 文件 E，512×256 DXT5"; beside a
// replacement it is the game's original, "游戏原版，512×256 DXT5"), the mod's (REPLACED, or
// ReplacedBy the picture it came from) and the picture to come ("替换为：a.png").
std::string PreviewTexture(std::uint32_t n, std::uint32_t e, std::uint32_t width, std::uint32_t height,
                           DxtKind kind);
std::string PreviewOriginal(std::uint32_t width, std::uint32_t height, DxtKind kind);
std::string PreviewReplacement(const std::string& name);
// Why the preview has no picture of a record: it is no texture.
inline constexpr const char* NOT_A_TEXTURE = "不是贴图";
// Pictures dropped on the browser that it does not take.
inline constexpr const char* DROP_ON_A_TEXTURE = "请把图片拖放到列表中要替换的贴图上。";
inline constexpr const char* REPLACE_WHILE_JOB_RUNS = "导出或导入正在进行，等它结束后再替换贴图。";
inline constexpr const char* ONE_PICTURE_PER_TEXTURE = "一次只能把一张图片拖放到一个贴图上。";
// The note under the list: no game folder yet, an archive that cannot be listed ("无法读取存档：" +
// why; ARCHIVE_NOT_LISTED is also the why where the listing gave none), an archive without
// textures (a missing one: NO_GAME_ARCHIVE), else the counts.
inline constexpr const char* NOTE_NO_GAME_DIR = "选择游戏文件夹后，这里列出存档里的全部贴图";
inline constexpr const char* ARCHIVE_NOT_LISTED = "无法读取存档";
std::string ArchiveNotListed(const std::string& why);
inline constexpr const char* NOTE_NO_TEXTURES = "存档里没有贴图";
struct BrowserCounts {
  std::size_t textures, shown, unreadable, replaced;
  bool reading, mod_unreadable;
};
// "共 680 张贴图，筛选出 12 张；2 个条目无法读取；mod 替换了 3 张", "（正在读取存档…）" while the
// listing runs, and how to replace a texture once it is done.
std::string BrowserNote(const BrowserCounts& c);

// --- The edited pictures of an exported tree ---
std::string NoPictureTree(const std::string& root);
std::string NoPictureRecords(const std::string& records);
// None of the tree's pictures differs from what the export wrote.
std::string NoEditedPictures(std::size_t looked_at);
// "找到 N 张改过的图片" (a list follows).
std::string EditedPicturesFound(std::size_t count);
// The dialog: "N 张改过的图片已加入导入队列".
std::string EditedQueued(std::size_t count);
// One entry whose DDS and PNG (or more) were both edited: which one to import.
std::string WhichEditedPicture(std::uint32_t n, std::uint32_t e, const std::vector<std::string>& pictures);
inline constexpr const char* USE_DDS = "用 DDS(&D)";
inline constexpr const char* USE_PNG = "用 PNG(&P)";
inline constexpr const char* SKIP_ENTRY = "跳过(&S)";
// The console without --prefer: every such entry is named, nothing is imported.
inline constexpr const char* PREFER_NEEDED =
    "这些贴图的几张图片都改过了，请用 --prefer dds 或 --prefer png 说明导入哪一张：";
inline constexpr const char* IMPORT_EDITED = "导入修改过的图片(&M)";
inline constexpr const char* IMPORT_EDITED_TIP =
    "在图片文件夹里找出导出后改过的图片（DDS、PNG，或同名的 TGA、BMP），全部加入导入队列";
inline constexpr const char* HELP_FROM_PICTURES =
    "导入图片文件夹里导出后改过的全部图片（按导出时记下的大小和 CRC-32 找出）";
inline constexpr const char* FROM_PICTURES_ALONE =
    "--from-pictures 不能与 --replace、--dds、--dir-id 或 --file-id 一起给出";
inline constexpr const char* HELP_PREFER = "一个贴图的 DDS 和 PNG 都改过时，导入哪一张：dds 或 png";
// The picker of "替换…": "请选择替换目录 N 文件 E的图片".
std::string ChooseReplacementTitle(std::uint32_t n, std::uint32_t e);

// --- The user's picture: what it is, what the import does with it, and why it cannot ---

inline constexpr const char* CANNOT_OPEN_PICTURE = "无法打开图片：";
inline constexpr const char* CANNOT_READ_PICTURE = "无法读取图片：";
inline constexpr const char* NOT_A_PICTURE = "不是 DDS、PNG、TGA 或 BMP 图片：";
inline constexpr const char* SAVE_INSTEAD =
    "请另存为一张 2D 图片：DXT1 或 DXT5（与贴图相同最好）、BC7 或未压缩 RGBA 的 DDS，或 PNG、TGA、BMP";
// A DDS file that is no 2D colour picture: its format, or what it holds instead.
std::string DdsFormatRefused(const std::string& format, const std::string& picture);
std::string DdsCubeMapRefused(const std::string& picture);
std::string DdsArrayRefused(const std::string& picture);
std::string DdsVolumeRefused(const std::string& picture);
std::string DdsGimpVariantRefused(const std::string& variant, const std::string& picture);
// A TGA, BMP (or PNG, at the drop) picture of another size than the texture.
std::string PictureSizeMismatch(const char* kind, std::uint32_t picture_width, std::uint32_t picture_height,
                                std::uint32_t width, std::uint32_t height, const std::string& picture);
std::string CannotDecodePicture(const char* kind, const std::string& picture, const std::string& why);
std::string PictureTooLarge(const char* kind, std::uint64_t length, const std::string& picture);
// A DDS file whose pixel data is shorter than its top level, or that cannot be decoded.
std::string DdsTopLevelShort(std::uint64_t got, std::uint64_t need, const std::string& format);
// Notes on a DDS picture the import takes.
std::string DdsSrgbNote(const std::string& format);
std::string DdsLevelsNote(std::uint32_t levels, std::uint64_t top_bytes);
std::string DdsLevelsWrongNote(std::uint32_t header_levels, std::uint32_t held);
std::string DdsEncodedNote(const std::string& format, const char* kind);
inline constexpr const char* ALPHA_ONE_BIT_NOTE =
    "贴图是 DXT1：图片的透明度只保留一位（每个像素要么完全透明，要么不透明）";
// The preview of a replacement: the new picture could not be shown.
std::string PreviewPixelsShort(std::uint64_t got, std::uint64_t need);

// --- The mod file (.rv2kmod): saved, checked and applied ---
inline constexpr const char* HELP_MOD_SAVE =
    "把当前的 mod（res_grp_velmar.bin 替换的贴图）存成一个小文件，可以分享，游戏更新后也能应用";
inline constexpr const char* HELP_MOD_APPLY =
    "应用一个或几个 mod 文件：按内容找到每张贴图原来的条目（游戏更新后也能找到），加进当前的 mod";
inline constexpr const char* HELP_MOD_CHECK = "和 apply 一样检查 mod 文件并列出结果，但不写入任何文件";
inline constexpr const char* HELP_MOD_OUT = "要写出的 mod 文件（.rv2kmod）";
inline constexpr const char* HELP_MOD_FILES = "mod 文件（.rv2kmod），后面的与前面的冲突时以后面的为准";
inline constexpr const char* HELP_MOD_NAME = "mod 的名称";
inline constexpr const char* HELP_MOD_AUTHOR = "作者";
inline constexpr const char* HELP_MOD_DESCRIPTION = "说明（可以有多行）";
inline constexpr const char* HELP_MOD_FORCE =
    "游戏更新后变了的贴图，只要宽、高和 DXT 格式相同，也应用到原来的位置";
// A text of `mod save` that cannot go into the file: "--name" etc.
std::string ModTextRefused(const char* option);
inline constexpr const char* MOD_NO_OUTPUT = "没有指定要写出的 mod 文件";
inline constexpr const char* MOD_NOTHING_TO_SAVE =
    "当前没有 mod（res_grp_velmar.bin 没有替换任何贴图），没有可以保存的内容";
// A replacement `mod save` leaves out: the game changed the entry it replaced since the import.
std::string ModSaveLeftOut(std::uint32_t n, std::uint32_t e, const std::string& picture);
std::string ModSaveRecordTooLarge(std::uint32_t n, std::uint32_t e, std::uint64_t size, std::uint64_t limit);
// The game's entry a replacement replaced cannot be decoded (why).
std::string ModSaveOriginalUnreadable(std::uint32_t n, std::uint32_t e, const std::string& why);
inline constexpr const char* MOD_SAVE_FAILED = "保存 mod 失败";
// "已保存 mod：3 张贴图，写出 a.rv2kmod（12.3 KB），用时 0.1 秒"
std::string ModSaved(std::uint64_t entries, const std::string& file, std::uint64_t bytes, double seconds);
// A mod file that cannot be used, and why (ModFileProblem).
std::string ModFileRefused(const std::string& path, const std::string& why);
inline constexpr const char* MOD_NOT_A_MOD_FILE = "不是 RV2K 的 mod 文件（开头没有 RV2KMOD 标记）";
std::string ModTooNew(std::uint64_t version);
std::string ModTruncated(const std::string& where);
inline constexpr const char* MOD_AT_PREAMBLE = "文件头";
inline constexpr const char* MOD_AT_HEADER = "说明部分";
inline constexpr const char* MOD_AT_COUNT = "条目数";
std::string ModAtEntry(std::uint32_t index, std::uint32_t n,
                       std::uint32_t e);  // "第 k 个条目（目录 N 文件 E）"
std::string ModAtRecord(std::uint32_t index, std::uint32_t n, std::uint32_t e);
std::string ModHeaderTooLarge(std::uint64_t size, std::uint64_t limit);
std::string ModFieldWrongLength(unsigned tag, std::uint64_t length);
std::string ModFieldRepeated(unsigned tag);
std::string ModTextInvalid(unsigned tag);
std::string ModFixedPartTooSmall(std::uint64_t size, std::uint64_t least);
std::string ModTooManyEntries(std::uint64_t count);
std::string ModBlockOutOfRange(std::uint64_t block);
inline constexpr const char* MOD_ENTRY_REPEATED = "这个地址在文件里出现了两次";
std::string ModRecordTooShort(std::uint64_t size);
std::string ModRecordTooLarge(std::uint64_t size, std::uint64_t limit);
std::string ModCompressedTooLarge(std::uint64_t size);
std::string ModRecordDamaged(const std::string& why);
std::string ModRecordTooLong(std::uint64_t size);
std::string ModRecordShortDecoded(std::uint64_t got, std::uint64_t size);
inline constexpr const char* MOD_RECORD_HASH_WRONG = "解压后的记录与文件里记下的哈希值不符（文件损坏了）";
std::string ModOutOfMemory(std::uint64_t size);
// The report of `mod check` / `mod apply`: a head per mod file, a line per entry.
std::string ModFileHeadLine(const std::string& path, const std::string& name, const std::string& author,
                            std::uint64_t entries);
inline constexpr const char* MOD_SAME_GAME = "  做这个 mod 时用的就是这个游戏存档";
std::string ModOtherGame(std::uint64_t size, std::uint64_t now);
std::string ModEntryName(std::uint32_t n, std::uint32_t e);  // "12:5"
inline constexpr const char* MOD_APPLIED = "应用";
inline constexpr const char* MOD_WILL_APPLY = "将应用";
std::string ModMoved(const std::string& targets, std::uint64_t count);
std::string ModSameRecord(const std::string& targets);
inline constexpr const char* MOD_ALREADY = "已应用（条目里已经是这张贴图，不用再写）";
inline constexpr const char* MOD_FORCED =
    "游戏更新后这张贴图变了，宽、高和 DXT 格式相同，仍然应用到原位置（--force）";
inline constexpr const char* MOD_NOT_APPLIED = "未应用：";
inline constexpr const char* MOD_OVERRIDDEN =
    " 与别的 mod 冲突";  // after the entries another mod also replaces
inline constexpr const char* MOD_CHANGED = "游戏更新后这张贴图变了，游戏里也找不到原来的贴图";
inline constexpr const char* MOD_REMOVED = "游戏里已经没有这个条目，也找不到原来的贴图";
inline constexpr const char* MOD_FORCEABLE =
    "（宽、高和 DXT 格式与 mod 的相同，可以用 --force 仍然应用到原位置）";
std::string ModShapeDiffers(std::uint32_t width, std::uint32_t height, const char* kind,
                            std::uint32_t game_width, std::uint32_t game_height, const char* game_kind);
inline constexpr const char* MOD_NOT_A_TEXTURE_NOW = "（原位置的条目现在不是贴图，不能强制应用）";
// A target two mods replace with different records: the later one named wins.
std::string ModConflict(const std::string& target, const std::string& winner, const std::string& loser);
inline constexpr const char* MOD_FORCE_QUESTION =
    "这些贴图在游戏更新后变了，游戏里也找不到原来的贴图；它们的宽、高和 DXT 格式与 mod 的相同：";
inline constexpr const char* MOD_FORCE_QUESTION_END = "仍然把 mod 的贴图应用到原来的位置吗？";
// "将应用 5 张，已应用 1 张，未应用 2 张" (the last part only when there are)
std::string ModReportSummary(bool check, std::uint64_t applied, std::uint64_t already,
                             std::uint64_t not_applied, std::uint64_t conflicts);
inline constexpr const char* MOD_NOTHING_TO_WRITE = "没有需要写入的贴图，res_grp_velmar.bin 保持不变";
inline constexpr const char* MOD_APPLY_DONE = "mod 已应用！";
inline constexpr const char* MOD_APPLY_FAILED = "应用 mod 失败";
inline constexpr const char* MOD_CHECK_DONE = "mod 检查完成，没有写入任何文件";

// The dialog's mod buttons, the save box and the report shown before an apply.
inline constexpr const char* MOD_SAVE_BUTTON = "保存 mod…(&V)";
inline constexpr const char* MOD_SAVE_TIP =
    "把 mod 里的全部替换存成一个小的 .rv2kmod 文件，分享给别人；游戏更新后也能应用";
inline constexpr const char* MOD_APPLY_BUTTON = "应用 mod…(&T)";
inline constexpr const char* MOD_APPLY_TIP =
    "把别人的 .rv2kmod 文件应用到这个游戏：先列出每张贴图会怎样，确认后才写入（也可以把文件拖到窗口上）";
inline constexpr const char* MOD_SAVE_TITLE = "保存 mod";
std::string ModSaveIntro(std::size_t count);  // "mod 里现在有 3 张替换。…"
inline constexpr const char* MOD_NAME_LABEL = "名称：";
inline constexpr const char* MOD_AUTHOR_LABEL = "作者：";
inline constexpr const char* MOD_DESCRIPTION_LABEL = "说明：";
inline constexpr const char* MOD_SAVE_OK = "保存…(&S)";
inline constexpr const char* MOD_FILE_WILDCARD = "RV2K mod 文件 (*.rv2kmod)|*.rv2kmod;*.RV2KMOD|所有文件|*";
inline constexpr const char* MOD_SAVE_PICKER = "把 mod 保存为";
inline constexpr const char* MOD_APPLY_PICKER = "选择要应用的 mod 文件（可以选几个，后面的优先）";
inline constexpr const char* MOD_NOTHING_SAVED = "mod 里没有替换，没有可以保存的。先导入你自己的图片。";
inline constexpr const char* MOD_REPORT_TITLE = "应用 mod";
inline constexpr const char* MOD_REPORT_FILE = "mod 文件";
inline constexpr const char* MOD_REPORT_ENTRY = "条目";
inline constexpr const char* MOD_REPORT_RESULT = "结果";
// "仍然应用游戏改过的 2 张（宽、高和格式都相同）到原来的位置"
std::string ModForceChoice(std::size_t count);
inline constexpr const char* MOD_CONFLICTS_HEAD = "冲突：几个 mod 替换同一个条目，选择要用哪一张：";
inline constexpr const char* MOD_APPLY_OK = "应用(&A)";
inline constexpr const char* MOD_REPORT_NOTHING = "没有需要写入的贴图。";
// Under a picture of a conflict that cannot be shown: "（看不到图片：" + why + "）".
std::string ModPictureUnreadable(const std::string& why);
// A folder dropped on the window without a picture named as the export names them.
std::string NoPicturesInFolder(const std::string& folder);
// Files dropped on the window that it does not take.
inline constexpr const char* WINDOW_DROP_HINT =
    "把 .rv2kmod 文件拖到窗口上可以应用 "
    "mod，把导出的图片文件夹（或其中的目录）拖到窗口上可以导入其中改过的图片；"
    "单张图片请拖到贴图浏览里要替换的贴图上。";

}  // namespace rv2k::msg
