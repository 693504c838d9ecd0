// Every text the jobs show to a user: fixed texts here, texts with numbers and names made by the
// functions below them (messages.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rv2k::msg {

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
inline constexpr const char* FOREIGN_WORK_TREE =
    "工作目录里的文件不是从这个游戏存档导出的（来自另一个游戏，或存档已经更新）。请先重新导出资源，再导入：";
inline constexpr const char* PICTURE_QUESTION = "游戏无法按原样显示这张图片：";
inline constexpr const char* PICTURE_QUESTION_END = "仍然导入吗？";
inline constexpr const char* IMPORT_CANCELLED = "导入已取消，没有写入任何文件";
inline constexpr const char* SAME_FILE = "不能写入这个文件：它就是游戏存档或要导入的图片（同一个文件）：";
inline constexpr const char* PICTURE_CHANGED =
    "图片在检查之后又被改动了，没有导入（原有的文件都没有改动），请重新导入：";
inline constexpr const char* OUT_OF_MEMORY = "内存不足，导入没有完成，没有改动任何文件：";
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
inline constexpr const char* NO_PNG_HEADER = "no PNG header";
// The rebuilt archive as it was read back, when it is not what was written.
inline constexpr const char* VERIFY_ERROR = "重建的存档校验失败，原有的 res_grp_velmar.bin 未被改动";
inline constexpr const char* REBUILT_HEAD_DIFFERS = "存档头和 info_table（前 408 字节）与游戏存档的不同";
inline constexpr const char* RECORD_HEAD_DIFFERS = "记录头不同";
inline constexpr const char* PIXELS_DIFFER_FROM_PNG = "像素数据与编码后的 PNG 图片不同";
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

}  // namespace rv2k::msg
