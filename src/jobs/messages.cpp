/*
 * Builds the Chinese sentences that the jobs, the console commands and the dialog show, with the
 * caller's values put in. Small helpers for numbers, sizes, entry names and durations are shared
 * by the longer messages, so one wording or number format is changed in one place. The functions
 * keep no state and do not check the condition they describe: the caller has already decided what
 * went wrong and passes the figures. Some return a whole message, others a prefix or a clause that
 * is joined to more text, so their punctuation at either end matters.
 */
#include "jobs/messages.h"

#include <charconv>
#include <cstdio>

#include "rv2k_version.h"

namespace rv2k::msg {

namespace {

// Takes unsigned values, and 32-bit ones widen without loss. Signed values in this file go to
// std::to_string directly, because a negative one passed here would wrap to a huge number.
std::string N(std::uint64_t v) {
  return std::to_string(v);
}

std::string Block(std::uint32_t dir_id) {
  return "目录 " + N(dir_id);
}

// One decimal, "1.3", whatever the locale.
std::string Decimal(double v) {
  // to_chars does not write past the buffer: a value whose fixed form needs more than 64
  // characters, such as 1e70 with its 71 digits, gives an error and so "?". No terminating zero is
  // written either, which is why the string is built from the two pointers.
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string Seconds(double seconds) {
  return "用时 " + Decimal(seconds) + " 秒";
}

// The clause shared by the warnings about a DDS file that does not fit the old record. Since the
// old header is kept, the game goes on reading with the old width, height and kind whatever the
// new file holds; each warning adds its own consequence after this clause, which therefore ends
// without punctuation.
std::string KeepsHeader(const RecordForm& old) {
  return "新记录沿用原记录的记录头，游戏会按 " + Size(old.width, old.height) + " " + old.kind +
         " 读取新的像素数据";
}

}  // namespace

// Appends to one string instead of chaining +, so TIMES may be a plain character pointer. Width
// comes first here and in the callers; both are 32-bit, so swapped arguments would compile
// unnoticed.
std::string Size(std::uint32_t width, std::uint32_t height) {
  std::string s = N(width);
  s += TIMES;
  s += N(height);
  return s;
}

std::string EntryName(std::uint32_t n, std::uint32_t e) {
  return Block(n) + " 文件 " + N(e);
}

// Units are decimal, steps of 1000 and not 1024: 999 stays a byte count, 1000 becomes "1.0 KB" and
// 2,500,000 becomes "2.5 MB". MB is the largest unit, so 3,000,000,000 reads "3000.0 MB". Exact
// byte counts elsewhere use N.
std::string Length(std::uint64_t bytes) {
  if (bytes < 1000) return N(bytes) + " 字节";
  if (bytes < 1000 * 1000) return Decimal(static_cast<double>(bytes) / 1e3) + " KB";
  return Decimal(static_cast<double>(bytes) / 1e6) + " MB";
}

std::string IdEmpty(const std::string& name) {
  return "请填写" + name + "！";
}

std::string IdNotANumber(const std::string& name, const std::string& text) {
  return name + "不是数字：“" + text + "”";
}

std::string IdNegative(const std::string& name, const std::string& text) {
  return name + "不能是负数：“" + text + "”";
}

// The limit is spelled out in the text, so it has to follow the ID parser if that changes. Nine
// digits keep the value inside 32 bits: 999,999,999 is below 4,294,967,295.
std::string IdTooLarge(const std::string& name, const std::string& text) {
  return name + "太大：“" + text + "”（最多 9 位数字）";
}

std::string DdsRecordTooShort(std::uint64_t record_length) {
  return "导出的记录只有 " + N(record_length) +
         " 字节，不足 56 字节的记录头：新记录的记录头缺少的部分以 0 填充，游戏很可能无法显示这张图片";
}

std::string DdsRecordSizeMismatch(std::uint32_t record_size, std::uint64_t record_length) {
  return "导出的记录的大小字段（" + N(record_size) + "）与记录文件的长度（" + N(record_length) +
         " 字节）不符，无法与 DDS 文件比较";
}

std::string DdsSizeDiffers(std::uint32_t width, std::uint32_t height, const RecordForm& old) {
  return "图片尺寸 " + Size(width, height) + " 与原记录的 " + Size(old.width, old.height) + " 不同：" +
         KeepsHeader(old) + "，图片会显示错乱";
}

// The 20 extra bytes are not a whole number of blocks: two and a half of DXT1's 8 bytes, or one
// and a quarter of DXT5's 16. Blocks read after them start in the wrong place, hence the warning
// about a shifted picture.
std::string DdsHasDx10Header(const RecordForm& old) {
  return "DDS 文件带有 DX10 扩展头：紧跟文件头的 20 字节扩展头会被当作像素数据写入，" + KeepsHeader(old) +
         "，图片会错位";
}

std::string DdsNotDxt(const std::string& fourcc, const RecordForm& old) {
  return "像素格式 " + fourcc + " 不是 DXT1 或 DXT5：" + KeepsHeader(old) + "，图片会显示错乱";
}

// Both the literal and `kind` are character pointers, which + cannot join; making the first a
// std::string is what lets the chain compile.
std::string DdsKindDiffers(const char* kind, const RecordForm& old) {
  return std::string("像素格式 ") + kind + " 与原记录的 " + old.kind + " 不同：" + KeepsHeader(old) +
         "，图片会显示错乱";
}

std::string DdsMipmaps(std::uint32_t mipmaps, std::uint32_t pixel_size) {
  return "DDS 文件有 " + N(mipmaps) + " 级 mipmap：所有级别都会写入新记录，游戏只按原记录的大小读取前 " +
         N(pixel_size) + " 字节，其余不会被使用";
}

// For fewer pixel bytes than the old record had: a reader going by the kept header runs past the
// new record. DdsPixelsExtra is the opposite case, where the surplus is merely left unread, so the
// caller has to compare the two sizes before picking one.
std::string DdsPixelsShort(std::uint64_t pixels, std::uint32_t pixel_size, const RecordForm& old) {
  return "像素数据有 " + N(pixels) + " 字节，原记录有 " + N(pixel_size) + " 字节：" + KeepsHeader(old) +
         "，会读到新记录之外";
}

std::string DdsPixelsExtra(std::uint64_t pixels, std::uint32_t pixel_size, const RecordForm& old) {
  return "像素数据有 " + N(pixels) + " 字节，原记录有 " + N(pixel_size) + " 字节：" + KeepsHeader(old) +
         "，多出的部分不会被使用";
}

// Puts text, path and reason on lines of their own. An empty reason adds no line, so the message
// does not end in a blank one.
std::string WithDetail(const char* text, const std::string& path, const std::string& reason) {
  std::string s = std::string(text) + "\n" + path;
  if (!reason.empty()) s += "\n" + reason;
  return s;
}

std::string ImportStopped(const std::string& output) {
  return "导入已中止，" + output + " 保持不变";
}

// Prints `n` as given, so the caller passes a count that starts at 1. ModAtEntry, by contrast,
// takes an index from 0 and adds the 1 itself.
std::string ReplacementLabel(std::uint64_t n, std::uint32_t dir_id, std::uint32_t file_id) {
  return "第 " + N(n) + " 个替换（目录 " + N(dir_id) + "，文件 " + N(file_id) + "）：";
}

// The range is fixed text for 49 link blocks. ModBlockOutOfRange repeats it and ExportCancelled
// has "/49", so the three belong together if the number of blocks changes.
std::string DirIdOutOfRange(std::uint32_t dir_id) {
  return std::string(DIR_ID_NAME) + "超出范围：" + N(dir_id) + "（应为 0 到 48）";
}

// IDs start at 0, so `count` is itself the first ID out of range: in a block of 5 files, 4 is the
// last good one.
std::string FileIdOutOfRange(std::uint32_t file_id, std::uint32_t dir_id, std::uint32_t count) {
  return std::string(FILE_ID_NAME) + "超出范围：" + N(file_id) + "（" + Block(dir_id) + " 只有 " + N(count) +
         " 个文件）";
}

std::string CannotExtract(std::uint32_t n, std::uint32_t e, const std::string& why) {
  return "无法导入" + EntryName(n, e) +
         "：工作目录里没有它的导出文件，从游戏存档取出后发现它不是可以替换的贴图（" + why + "）";
}

std::string NoLinkBlock(std::uint32_t dir_id) {
  return Block(dir_id) + " 没有链接块（它在存档表中的大小为 0）";
}

// Shows the three numbers whose comparison failed, so that a reader can redo it: offset 900 and
// size 200 reach 1100, past an archive of length 1000. The archive's length is 64-bit because a
// file can be longer than a 32-bit offset reaches.
std::string BlockPastArchiveEnd(std::uint32_t dir_id, std::uint32_t offset, std::uint32_t size,
                                std::uint64_t archive_size, const std::string& archive) {
  return Block(dir_id) + " 的链接块超出了存档的末尾（偏移 " + N(offset) + "，大小 " + N(size) +
         "，存档长度 " + N(archive_size) + "）：" + archive;
}

std::string BlockInsideArchiveHeader(std::uint32_t dir_id, std::uint32_t offset, const std::string& archive) {
  return Block(dir_id) + " 的链接块位于存档头之内（偏移 " + N(offset) + "）：" + archive;
}

std::string BlockTooShort(std::uint32_t dir_id, std::uint32_t size) {
  return Block(dir_id) + " 的链接块太短（" + N(size) + " 字节），放不下它的表头";
}

std::string NotALinkBlock(std::uint32_t dir_id) {
  return Block(dir_id) + " 的数据不是链接块（开头不是 \"LINK\"）";
}

std::string EntryRowPastBlock(std::uint32_t file_id, std::uint32_t dir_id, std::uint32_t block_size) {
  return "文件 " + N(file_id) + " 的表项超出了" + Block(dir_id) + " 的链接块（大小 " + N(block_size) +
         " 字节）";
}

std::string DdsTooShort(const std::string& picture, std::uint64_t length) {
  return "DDS 文件太短：" + picture + "\n只有 " + N(length) + " 字节，至少需要 128 字节的文件头";
}

// Both lengths are 64-bit, so the figures that exceed the limit are printed whole. The limit
// itself comes from the archive's 32-bit offsets, which cannot address a byte at 4,294,967,296 or
// beyond.
std::string RebuiltArchiveTooLarge(std::uint64_t archive_length, std::uint64_t record_size) {
  return "重建的存档会超过 4 GB（存档 " + N(archive_length) + " 字节，新记录 " + N(record_size) +
         " 字节），存档的 32 位偏移放不下";
}

std::string PngRecordTooShort(std::uint64_t record_length, const std::string& picture) {
  return "导出的记录只有 " + N(record_length) + " 字节，不足 56 字节的记录头，无法知道 PNG 图片应有的尺寸：" +
         picture;
}

std::string PngRecordSizeMismatch(std::uint32_t record_size, std::uint64_t record_length,
                                  const std::string& picture) {
  return "导出的记录的大小字段（" + N(record_size) + "）与记录文件的长度（" + N(record_length) +
         " 字节）不符，无法知道 PNG 图片应有的格式：" + picture;
}

std::string CannotDecodePng(const std::string& picture, const std::string& why) {
  return "无法解码 PNG 文件：" + picture + "\n" + why;
}

std::string PngSizeMismatch(std::uint32_t png_width, std::uint32_t png_height, std::uint32_t width,
                            std::uint32_t height, const std::string& picture) {
  return "PNG 图片的尺寸 " + Size(png_width, png_height) + " 与原记录的 " + Size(width, height) +
         " 不同，图片没有导入：" + picture;
}

std::string PngTooLarge(std::uint64_t length, const std::string& picture) {
  return "PNG 文件太大（" + N(length) + " 字节）：" + picture;
}

std::string RebuiltLengthWrong(std::uint64_t length, std::uint64_t expected) {
  return "文件长度为 " + N(length) + " 字节，应为 " + N(expected) + " 字节";
}

// The expected offset and size come before the ones read back. All are 32-bit integers in a row,
// so a mixed-up call would compile and blame the wrong pair.
std::string RebuiltRowWrong(std::uint32_t dir_id, std::uint32_t file_id, std::uint64_t row_at,
                            std::uint32_t want_offset, std::uint32_t want_size, std::uint32_t got_offset,
                            std::uint32_t got_size) {
  return EntryName(dir_id, file_id) + " 的表项（偏移 " + N(row_at) + "）应为 (" + N(want_offset) + ", " +
         N(want_size) + ")，读回的是 (" + N(got_offset) + ", " + N(got_size) + ")";
}

std::string RebuiltRecordWrong(std::uint32_t dir_id, std::uint32_t file_id, std::uint64_t record_at,
                               const std::string& problem) {
  return EntryName(dir_id, file_id) + " 的新记录（偏移 " + N(record_at) + "）：" + problem;
}

std::string EndedEarlyAt(std::uint64_t offset) {
  return "在偏移 " + N(offset) + " 处提前结束";
}

// An empty optional means that there is no offset to name because the reading back ended early,
// not that the bytes agree. It has to be handled before the dereference.
std::string FirstDifference(std::optional<std::uint64_t> offset) {
  if (!offset) return "（读回时提前结束）";
  return "（第一处在偏移 " + N(*offset) + "）";
}

// The part before the duration ends in a comma with or without the skipped clause, so Seconds can
// follow in both cases. ChosenExportSummary is built the same way.
std::string ExportSummary(std::uint64_t pictures, std::uint64_t skipped, double seconds) {
  std::string s = "导出完成：写出 " + N(pictures) + " 张图片，";
  if (skipped != 0) s += "跳过 " + N(skipped) + " 个条目，";
  return s + Seconds(seconds);
}

std::string ExportCancelled(std::uint32_t blocks, std::uint64_t pictures) {
  return "导出已取消：已完成 " + N(blocks) + "/49 个目录，写出 " + N(pictures) + " 张图片";
}

std::string NoSuchEntry(std::uint32_t count) {
  return "没有这个文件（这个目录只有 " + N(count) + " 个文件）";
}

std::string ChosenProgress(std::uint64_t done, std::uint64_t count) {
  return "导出选中的条目：" + N(done) + "/" + N(count);
}

std::string ChosenExportDone(std::uint64_t chosen, std::uint64_t pictures) {
  return "导出了选中的 " + N(chosen) + " 个条目：写出 " + N(pictures) + " 张图片";
}

std::string ChosenExportSummary(std::uint64_t pictures, std::uint64_t skipped, double seconds) {
  std::string s = "导出选中的条目完成：写出 " + N(pictures) + " 张图片，";
  if (skipped != 0) s += "跳过 " + N(skipped) + " 个条目，";
  return s + Seconds(seconds);
}

std::string ChosenExportCancelled(std::uint64_t done, std::uint64_t count, std::uint64_t pictures) {
  return "导出已取消：已完成 " + N(done) + "/" + N(count) + " 个条目，写出 " + N(pictures) + " 张图片";
}

std::string ImportSummary(std::uint64_t pictures, const std::string& archive_name, std::uint64_t bytes,
                          double seconds) {
  return "导入完成：替换了 " + N(pictures) + " 张图片，写出 " + archive_name + "（" + Length(bytes) + "），" +
         Seconds(seconds);
}

// --- The system's reasons ---

namespace {

// One generic error condition and the text shown for it.
struct ReasonRow {
  std::errc cause;
  const char* text;
};

// Conditions that call for the same advice share one text, such as the two permission errors, or a
// busy device and a busy program file. No condition is listed twice, so the order of the rows does
// not change the result. One without a row still gets CAUSE_OTHER from SystemReason.
constexpr ReasonRow REASONS[] = {
    {std::errc::no_such_file_or_directory, CAUSE_NOT_FOUND},
    {std::errc::permission_denied, CAUSE_NO_PERMISSION},
    {std::errc::operation_not_permitted, CAUSE_NO_PERMISSION},
    {std::errc::no_space_on_device, CAUSE_DISK_FULL},
    {std::errc::file_too_large, CAUSE_FILE_TOO_LARGE},
    {std::errc::filename_too_long, CAUSE_NAME_TOO_LONG},
    {std::errc::read_only_file_system, CAUSE_READ_ONLY},
    {std::errc::not_a_directory, CAUSE_NOT_A_FOLDER},
    {std::errc::is_a_directory, CAUSE_IS_A_FOLDER},
    {std::errc::file_exists, CAUSE_EXISTS},
    {std::errc::too_many_files_open, CAUSE_TOO_MANY_OPEN},
    {std::errc::too_many_files_open_in_system, CAUSE_TOO_MANY_OPEN},
    {std::errc::io_error, CAUSE_IO_ERROR},
    {std::errc::device_or_resource_busy, CAUSE_BUSY},
    {std::errc::text_file_busy, CAUSE_BUSY},
    {std::errc::directory_not_empty, CAUSE_FOLDER_NOT_EMPTY},
    {std::errc::cross_device_link, CAUSE_OTHER_DRIVE},
    {std::errc::not_enough_memory, CAUSE_NO_MEMORY},
    {std::errc::no_such_device, CAUSE_NO_DEVICE},
    {std::errc::too_many_symbolic_link_levels, CAUSE_LINK_LOOP},
};

}  // namespace

// A code without an error gives CAUSE_OTHER alone, because there is no system message worth
// adding. Otherwise the result is the table's text followed by the system's own message in
// brackets, which keeps a cause without a row recognisable.
std::string SystemReason(const std::error_code& ec) {
  if (!ec) return CAUSE_OTHER;
  // Maps a platform's own code to the portable condition that the table is written in. On Windows,
  // for instance, system error 2 (file not found) becomes no_such_file_or_directory; comparing raw
  // numbers would miss such codes.
  const std::error_condition cause = ec.default_error_condition();
  const char* text = CAUSE_OTHER;
  for (const ReasonRow& row : REASONS) {
    if (cause == row.cause) {
      text = row.text;
      break;
    }
  }
  return std::string(text) + "（" + ec.message() + "）";
}

// For an errno value, which belongs to the generic category. Save errno right after the failed
// call and pass that, since later calls may overwrite it. 0 counts as no error and gives
// CAUSE_OTHER.
std::string SystemReason(int err) {
  return SystemReason(std::error_code(err, std::generic_category()));
}

// --- The archive's own states ---

const char* Describe(LayoutStatus status) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // newly added status. The return after the switch answers for a value outside the enumeration.
  // The results are string literals, which the caller must not free.
  switch (status) {
    case LayoutStatus::ok:
      return "正常";
    case LayoutStatus::archive_too_short:
      return "存档比它 408 字节的文件头还短";
    case LayoutStatus::block_outside_file:
      return "链接块超出了存档的末尾";
    case LayoutStatus::block_too_short:
      return "链接块太短，放不下它的表头或条目表";
    case LayoutStatus::entry_out_of_range:
      return "条目号不小于链接块的条目数";
    case LayoutStatus::entry_outside_block:
      return "条目超出了它所在链接块的末尾";
    case LayoutStatus::record_too_short:
      return "贴图记录比它 56 字节的记录头还短";
    case LayoutStatus::record_size_invalid:
      return "贴图记录的大小字段与记录不符";
  }
  return "未知的存档状态";
}

const char* Describe(LwcStatus status) {
  // Same arrangement as for LayoutStatus: no default case, and a last return for unknown values.
  // The header length and the 1.5 factor are written into the texts, so they have to follow the
  // decoder's own limits.
  switch (status) {
    case LwcStatus::ok:
      return "正常";
    case LwcStatus::bad_magic:
      return "不是 LWC 压缩块（开头的标记不对）";
    case LwcStatus::truncated_header:
      return "LWC 压缩块比它 268 字节的头还短";
    case LwcStatus::bad_packed_size:
      return "LWC 压缩数据的长度超出了条目的末尾";
    case LwcStatus::bad_unpacked_size:
      return "LWC 解压后的大小与条目的大小不成比例";
    case LwcStatus::buffer_too_small:
      return "输出缓冲区小于解压后大小的 1.5 倍";
    case LwcStatus::truncated_stream:
      return "LWC 数据在达到解压后的大小之前就结束了";
    case LwcStatus::number_overflow:
      return "LWC 编码的数字超出了 32 位";
    case LwcStatus::bad_distance:
      return "LWC 复制的起点在输出的开头之前";
    case LwcStatus::copy_overrun:
      return "LWC 复制超出了输出缓冲区的末尾";
  }
  return "未知的 LWC 状态";
}

// --- Where a message is about ---

std::string AtBlock(std::uint32_t n) {
  // Ends in a colon and is meant to be put before another message, like AtEntry below.
  return Block(n) + "：";
}

std::string AtEntry(std::uint32_t n, std::uint32_t e) {
  return EntryName(n, e) + "：";
}

// --- The export ---

std::string RowProblem(std::uint32_t offset, std::uint32_t size, const std::string& why) {
  return "偏移 " + N(offset) + "，大小 " + N(size) + "：" + why;
}

std::string NoPicture(const std::string& why) {
  return "无法写出图片：" + why;
}

std::string NoPreview(const std::string& why) {
  return "没有预览图：" + why;
}

// Tells two causes apart. DXT1 takes 8 bytes for 4x4 pixels, so 64x64 needs 2,048; with 2,000
// bytes held, the message names both figures. With enough bytes, or a side of 0, where a needed
// size would explain nothing, it gives the general sentence.
std::string CannotPreview(std::uint32_t width, std::uint32_t height, DxtKind kind,
                          std::uint64_t pixel_bytes) {
  const std::uint64_t need = DxtPixelBytes(width, height, kind);
  if (width != 0 && height != 0 && pixel_bytes < need) {
    return "像素数据只有 " + N(pixel_bytes) + " 字节，" + Size(width, height) + " 的 " + DxtKindName(kind) +
           " 图片需要 " + N(need) + " 字节";
  }
  return Size(width, height) + " 的图片无法预览";
}

std::string CannotRemoveOldRecord(const std::string& path, const std::string& reason) {
  return "无法删除之前的导出留下的记录 " + path + "：" + reason;
}

// `rows` is how many rows fit, so the skipped entries run from `rows` to count - 1: with 10
// claimed and 7 fitting, entries 7 to 9. The caller must pass rows < count; a count of 0 would
// make count - 1 wrap to 4,294,967,295.
std::string EntryTableShort(std::uint32_t count, std::uint32_t rows) {
  return "条目表有 " + N(count) + " 行，超出了链接块；条目 " + N(rows) + " 到 " + N(count - 1) + " 已跳过";
}

// The two shortages are independent, so each has its own flag and the text can name one or both.
// The figures of a flag that is false are ignored. With both flags false just the folder and a
// colon remain, so the caller sets at least one.
std::string ExportNeedsRoom(const std::string& folder, bool files_short, std::uint64_t files,
                            std::uint64_t free_files, bool bytes_short, std::uint64_t bytes,
                            std::uint64_t free_bytes) {
  std::string text = folder + "：";
  if (files_short) {
    text += "导出至少还要在这个磁盘上写 " + N(files) + " 个文件（含文件夹），这个磁盘只能再放 " +
            N(free_files) + " 个文件";
  }
  // The separator belongs between the two clauses and would dangle after either one alone.
  if (files_short && bytes_short) text += "；";
  if (bytes_short)
    text += "导出至少还要在这个磁盘上写 " + Length(bytes) + "，这个磁盘只有 " + Length(free_bytes) + " 可用";
  return text;
}

// A count of 0 leaves out the clause about the entry table. The remark in brackets appears when
// fewer rows fit than are claimed, which shows that the claim, and the totals built on it, may
// come from a damaged block.
std::string BlockClaims(std::uint32_t count, std::uint32_t rows, std::uint64_t files, std::uint64_t bytes) {
  std::string text;
  if (count != 0) {
    text = "条目表声称有 " + N(count) + " 个条目";
    if (rows < count) text += "（链接块里只放得下 " + N(rows) + " 行）";
    text += "，";
  }
  return text + "导出它至少要写 " + N(files) + " 个文件，共 " + Length(bytes);
}

std::string EntryClaims(std::uint32_t size) {
  return "条目大小为 " + Length(size);
}

std::string ArchiveUnreadable(const std::string& path, const std::string& why) {
  return path + "：" + why;
}

// `what` is a phrase for the work that ran out of memory, such as the ones DecodingBytes and
// ReadingBytes return.
std::string NotEnoughMemory(const std::string& what) {
  return std::string(CAUSE_NO_MEMORY) + "：" + what;
}

std::string DecodingBytes(std::uint64_t bytes) {
  return "解码 " + N(bytes) + " 字节";
}

// Reuses DecodingBytes as the subject of its sentence, so that fragment must stay free of closing
// punctuation.
std::string DecodeOverBudget(std::uint64_t unpacked, std::uint64_t needed, std::uint64_t budget) {
  return DecodingBytes(unpacked) + "需要 " + N(needed) + " 字节，每个条目最多可用 " + N(budget) + " 字节";
}

std::string ReadingBytes(std::uint64_t bytes) {
  return "读取 " + N(bytes) + " 字节";
}

std::string CannotRead(const std::string& reason) {
  return std::string(CANNOT_BE_READ) + "：" + reason;
}

// --- The console ---

std::string SkippedCount(std::uint64_t count) {
  return "跳过了 " + N(count) + " 个条目或链接块（见上文）";
}

std::string ExportUsage(const std::string& text) {
  return "export：" + text + "\n" + USAGE_HINT;
}

std::string EntryWants(const std::string& text) {
  return "--entry 应为 DIR:FILE，得到的是“" + text + "”";
}

std::string EntryBadId(const std::string& text, const std::string& why) {
  return "--entry “" + text + "”：" + why;
}

std::string ImportUsage(const std::string& text) {
  return "import：" + text + "\n" + USAGE_HINT;
}

std::string ReplaceWants(const std::string& text) {
  return "--replace 应为 DIR:FILE:PICTURE，得到的是“" + text + "”";
}

std::string ReplaceBadId(const std::string& text, const std::string& why) {
  return "--replace “" + text + "”：" + why;
}

std::string ReplaceNoPicture(const std::string& text) {
  return "--replace “" + text + "”没有给出图片";
}

std::string ReplaceOrSingle(const std::string& given) {
  return "请只给出 --replace 或 " + given + " 其中一种";
}

std::string SingleMissing(const std::string& missing) {
  return "--dds、--dir-id 和 --file-id 要一起给出：缺少 " + missing;
}

std::string ProgressLine(const std::string& status, const std::string& bar, std::uint64_t entries, double mb,
                         double rate) {
  // snprintf cuts the text at the buffer's end and still terminates it, so an absurd rate shortens
  // the line instead of overrunning the array. The two leading spaces in the format separate these
  // numbers from the entry count before them.
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "  %.1f MB  %.1f MB/s", mb, rate);
  return status + " [" + bar + "] " + N(entries) + " 个条目" + numbers;
}

std::string CannotStartDialog(const std::string& program, const std::string& reason) {
  return "无法启动对话框 " + program + "：" + reason;
}

// --- The manifest ---

std::string ManifestLine(std::uint64_t line, const std::string& what) {
  // Prints the number unchanged; ParseManifest counts its lines from 1, as a text editor does.
  return "第 " + N(line) + " 行：" + what;
}

std::string ManifestUnknownVersion(const std::string& version) {
  return "不认识的清单版本“" + version + "”";
}

std::string ManifestExpected(const char* form) {
  return std::string("应为 ") + form;
}

// The records read come first in the parameters but last in the sentence. Both are 64-bit, so a
// swapped call would compile and claim that the manifest holds more records than it declares.
std::string ManifestEndsEarly(std::uint64_t read, std::uint64_t count) {
  return "清单声明了 " + N(count) + " 条记录，但只有 " + N(read) + " 条就结束了";
}

std::string ManifestExtraLines(std::uint64_t count) {
  return "行数多于声明的 " + N(count) + " 条记录";
}

// --- verify's report ---

std::string VerifySummary(const VerifyCounts& c) {
  // Claims just what was checked. The replaced entries and appended bytes are read from `c` when a
  // comparison with the game's archive took place, otherwise a line says that none did; the
  // manifest's record count likewise appears when there was a manifest.
  std::string out =
      N(c.blocks) + " 个链接块，" + N(c.entries) + " 个条目，解码了 " + N(c.decoded) + " 个 LWC 条目\n";
  if (c.compared) {
    out += "替换了 " + N(c.replaced) + " 个条目，游戏存档之后追加了 " + N(c.appended_bytes) + " 字节\n";
  } else {
    out += "游戏存档不在：没有与它比较\n";
  }
  out += N(c.records) + " 条追加记录已与各自的表项核对";
  out += c.manifest ? "，" + N(c.manifest_records) + " 条已与清单的 CRC-32 核对\n" : "\n";
  return out;
}

std::string VerifyProblemCount(std::uint64_t count) {
  return N(count) + " 个问题：";
}

std::string VerifyGameUnreadable(const std::string& reason) {
  return "无法读取它（" + reason + "）";
}

// The sentence names what would have been established before it says that the comparison was not
// made, so that nobody takes the rest of the report as covering it. `why` completes the last
// clause and supplies its own ending.
std::string VerifyNotCompared(const std::string& game, const std::string& why) {
  return "文件头、info_table 以及被替换的表项之外的每个字节都与游戏存档相同：没有与游戏存档 " + game +
         " 比较，" + why;
}

std::string ManifestAt(const std::string& path) {
  return "清单 " + path + "：";
}

std::string ManifestUnreadable(const std::string& reason) {
  return "无法读取（" + reason + "）";
}

// The length is signed here, so it goes through std::to_string and not N.
std::string ManifestTooLarge(std::int64_t length) {
  return std::to_string(length) + " 字节，比任何清单都大";
}

std::string ManifestMalformed(const std::string& why) {
  return "格式不对，" + why;
}

std::string VerifyShorterThanGame(std::uint64_t size, std::uint64_t game) {
  return "文件（" + N(size) + " 字节）比游戏存档（" + N(game) + " 字节）短";
}

std::string PointsPastFile(std::uint64_t at, std::uint32_t size) {
  return "指向文件末尾之后（在 " + N(at) + "，" + N(size) + " 字节）";
}

std::string TableDiffers(std::uint64_t byte, std::uint8_t ours, std::uint8_t game) {
  char text[64];
  // The bytes are widened to unsigned because %X expects that type. In UTF-8 the finished text
  // takes 30 bytes and the terminating zero, well inside the 64.
  std::snprintf(text, sizeof text, "0x%02X，游戏存档的是 0x%02X", static_cast<unsigned>(ours),
                static_cast<unsigned>(game));
  return std::string(REBUILT_HEAD_DIFFERS) + "：第 " + N(byte) + " 字节是 " + text;
}

std::string TooManyOutside(std::uint64_t limit) {
  return "超过 " + N(limit) + " 个条目指向它们的链接块之外；只检查了前面的";
}

// The two memory figures arrive already converted to MiB, while `size` and `unpacked` are plain
// bytes.
std::string LwcNotDecoded(std::uint32_t size, std::uint32_t unpacked, std::uint64_t need_mib,
                          std::uint64_t budget_mib) {
  return LWC_NOT_DECODED + N(size) + " 字节解压为 " + N(unpacked) + " 字节需要 " + N(need_mib) +
         " MiB，超过了 verify 允许自己使用的 " + N(budget_mib) + " MiB";
}

std::string NoMemoryForEntry(std::uint32_t size) {
  return NotEnoughMemory(ReadingBytes(size)) + NOT_DECODED;
}

// Both ends are inclusive, and a single byte gets a form without a range. UnownedBytes differs:
// its `to` is one past the last byte.
std::string BytesDiffer(std::uint64_t first, std::uint64_t last) {
  const std::string where =
      first == last ? "第 " + N(first) + " 字节" : "第 " + N(first) + " 到 " + N(last) + " 字节";
  return where + "与游戏存档不同，且不在任何表项之内";
}

std::string TooManyRowsDiffer(std::uint64_t limit) {
  return "超过 " + N(limit) + " 个表项与游戏存档不同；只检查了前面的";
}

std::string AtRow(std::uint32_t n, std::uint32_t e, std::uint64_t row_at) {
  return EntryName(n, e) + "（表项在第 " + N(row_at) + " 字节）：";
}

std::string PointsIntoGame(std::uint64_t at, std::uint64_t game_end) {
  return "已被改动，但指向游戏存档之内（在 " + N(at) + "，游戏存档在 " + N(game_end) + " 结束）";
}

// The same complaint as PointsPastFile, with the file's length added so that the reader can
// compare the two.
std::string PointsPastFileOf(std::uint64_t at, std::uint32_t size, std::uint64_t file_size) {
  return "指向文件末尾之后（在 " + N(at) + "，" + N(size) + " 字节；文件有 " + N(file_size) + " 字节）";
}

std::string RowShorterThanHeader(std::uint32_t size) {
  return "表项的大小 " + N(size) + " 比 56 字节的记录头还短";
}

std::string SizeField(std::uint64_t at, std::uint32_t value) {
  return "第 " + N(at) + " 字节的记录大小字段是 " + N(value);
}

std::string ExponentField(const std::string& hex, std::uint64_t at) {
  return "第 " + N(at) + " 字节的指数字节 " + hex;
}

std::string BelowHeader(const std::string& size_field) {
  return size_field + "，小于 56 字节的记录头";
}

std::string ZeroSide(const std::string& exponent_field, std::uint32_t width, std::uint32_t height) {
  return exponent_field + " 给出 " + Size(width, height) + "：有一边为 0";
}

// Lays out two sizes that ought to agree: the pixel bytes that the record's size field implies,
// and the bytes that the width, height and kind require. 64x64 in DXT1 requires 2,048, so a size
// field that leaves 1,024 for the pixels would be reported here. SizeField and ExponentField
// supply the two opening phrases.
std::string PixelsDisagree(const std::string& size_field, std::uint32_t pixel_size,
                           const std::string& exponent_field, std::uint32_t width, std::uint32_t height,
                           const char* kind, std::uint64_t need) {
  return size_field + "，即 " + N(pixel_size) + " 字节的像素数据，但" + exponent_field + " 给出 " +
         Size(width, height) + "，它的 " + kind + " 数据是 " + N(need) + " 字节";
}

std::string RecordPastRow(const std::string& size_field, std::uint32_t row_size) {
  return size_field + "，大于表项的大小 " + N(row_size) + "：游戏会读到记录之外";
}

// `field` is shown as the manifest spells it, so that it can be found in the file. `game` selects
// which file `actual` was measured on.
std::string ManifestLengthWrong(const char* field, std::uint64_t value, std::uint64_t actual, bool game) {
  return std::string("清单：") + field + " 是 " + N(value) + "，" + (game ? "游戏存档" : "文件") + "有 " +
         N(actual) + " 字节";
}

std::string ManifestRecordAt(std::uint64_t k, std::uint32_t n, std::uint32_t e) {
  return "清单的第 " + N(k) + " 条记录（" + EntryName(n, e) + "）：";
}

std::string ManifestRecordPastFile(std::uint64_t at, std::uint64_t size, std::uint64_t file_size) {
  return "在 " + N(at) + "，" + N(size) + " 字节，超出了文件的末尾（" + N(file_size) + " 字节）";
}

// Both checksums arrive as text, the computed one first and the manifest's second.
std::string CrcDiffers(std::uint64_t first, std::uint64_t last, const std::string& crc,
                       const std::string& want, const std::string& picture) {
  return "第 " + N(first) + " 到 " + N(last) + " 字节的 CRC-32 是 " + crc + "，清单上是 " + want + "（图片 " +
         picture + "）";
}

std::string RowNotManifests(std::uint64_t at, std::uint32_t size, std::uint64_t want_at,
                            std::uint64_t want_size) {
  return "指向 " + N(at) + "（" + N(size) + " 字节），清单里它的最后一条记录在 " + N(want_at) + "（" +
         N(want_size) + " 字节）";
}

// The range is half open: from 1000 and to 1500 reads as bytes 1000 to 1499, 500 bytes. `to` must
// be greater than `from`, or the subtraction wraps. Without a manifest the message adds a harmless
// explanation, that a second import of one entry leaves its earlier record behind.
std::string UnownedBytes(std::uint64_t from, std::uint64_t to, bool manifest) {
  return "游戏存档之后的第 " + N(from) + " 到 " + N(to - 1) + " 字节（" + N(to - from) +
         " 字节）不属于任何追加记录" +
         (manifest ? "" : "（同一个条目导入两次会留下它之前的记录：只有清单能说明）");
}

std::string VerifyPendingManifestUsed(const std::string& pending) {
  return "上一次导入在放好清单之前中断了：用的是描述这个存档的暂存清单 " + pending +
         "（下一次导入会把它放好）";
}

// `was` is the length at the time of the rebuild and `now` the present one. Each is labelled in
// the text, so the order of the arguments matters.
std::string VerifyGameChanged(std::uint64_t was, std::uint64_t now) {
  return "游戏存档在重建之后改变了（重建时 " + std::to_string(was) + " 字节，现在 " + std::to_string(now) +
         " 字节，可能是游戏更新了）：重建的存档来自旧的游戏存档，没有逐字节比较。请重新导入";
}

std::string DumpCutShort(const std::string& path) {
  return "工作目录里的原始数据不完整（只有条目的开头，导出曾被中断），从游戏存档重新取出：" + path;
}

// --- The dialog ---

namespace {

// The closing request shared by the three messages about a wrong game folder, so that they ask for
// the same thing in the same words.
const char* const CHOOSE_GAME_DIR = "请选择游戏的安装文件夹，也就是含有 RES_PK 文件夹的那一个。";

}  // namespace

std::string GameDirMissing(const std::string& dir) {
  return "找不到游戏文件夹：\n" + dir + "\n" + CHOOSE_GAME_DIR;
}

std::string GameDirIsAFile(const std::string& path) {
  return "游戏文件夹一栏里是一个文件，不是文件夹：\n" + path + "\n" + CHOOSE_GAME_DIR;
}

// `hint` is an optional extra line, passed without its own newline. When it is empty the line
// disappears entirely and the closing request follows the path directly.
std::string NoArchiveInGameDir(const std::string& archive, const std::string& hint) {
  std::string s = NO_GAME_ARCHIVE;
  s += "。\n查找的位置：";
  s += archive;
  s += "\n";
  if (!hint.empty()) {
    s += hint;
    s += "\n";
  }
  s += CHOOSE_GAME_DIR;
  return s;
}

std::string ChoseResPkItself(const std::string& game_dir) {
  return "你选的似乎是 RES_PK 文件夹本身，游戏文件夹是它的上一级：" + game_dir;
}

std::string ArchiveOneLevelDown(const std::string& game_dir) {
  return "下一级的这个文件夹里有游戏存档：" + game_dir;
}

std::string ArchiveUnusable(const std::string& details) {
  return "无法读取游戏存档，导出没有开始：\n" + details +
         "\n请确认选的是游戏的安装文件夹，而且其中的 RES_PK/res_grp.bin 是完好的游戏存档。";
}

// The name of the folder that the export creates is written out in the text, so it must be changed
// here if the export's folder is renamed.
std::string PictureDirIsAFile(const std::string& path) {
  return "图片文件夹一栏里是一个文件，不是文件夹：\n" + path +
         "\n请选择一个文件夹：导出的图片会放在其中的 TAMRIN_图片 文件夹里。";
}

std::string FolderGone(const std::string& folder) {
  return "无法打开文件夹：它已经不存在了（被移动、改名或删除了？）。请重新导出，或选择别的文件夹：\n" +
         folder;
}

std::string PictureGone(const std::string& picture) {
  return "无法打开图片：它已经不存在了（被移动、改名或删除了？）。请重新导出这个贴图：\n" + picture;
}

std::string CannotOpenFolder(const std::string& folder) {
  return "无法打开文件夹：系统没有找到能打开文件夹的程序（Linux 上要装有 xdg-open 和一个文件管理器）。"
         "请在文件管理器里自己打开它：\n" +
         folder;
}

std::string CannotOpenPicture(const std::string& picture) {
  return "无法打开图片：系统没有找到能打开这种图片的程序（Linux 上要装有 xdg-open 和一个看图或修图的程序）。"
         "请在你的修图程序里自己打开它：\n" +
         picture;
}

std::string NotExportedYet(std::uint32_t n, std::uint32_t e, const std::string& picture) {
  return EntryName(n, e) + " 还没有导出的图片（图片文件夹里没有 " + picture +
         "）。请先用“导出所选”或“导出资源”导出它。";
}

// The range is fixed text and `side` is not checked against it, so the limits have to match those
// of the control that sets the size.
std::string ThumbnailSizeTip(int side) {
  return "缩略图大小：" + std::to_string(side) + " 像素（64 到 256）";
}

// Announces a step that drops the whole set of replacements, so it gives their number and says
// that the game's archive stays as it is before it asks.
std::string RestoreAllQuestion(std::size_t count) {
  return "全部还原：去掉 mod 里的全部 " + std::to_string(count) +
         " 张替换，res_grp_velmar.bin 重建成与游戏存档相同（游戏存档不变）。\n要全部还原吗？";
}

// --- The dialog's captions, buttons, tips and boxes ---

std::string IdLabel(const char* name) {
  std::string s = name;
  s += "：";
  return s;
}

std::string QueueRowHead(std::uint32_t n, std::uint32_t e) {
  std::string s = EntryName(n, e);
  s += " ← ";
  return s;
}

// Stands in for warnings that did not fit: `count` is the number left out, not the total.
std::string MoreWarnings(std::size_t count) {
  std::string s = "……另有 ";
  s += N(count);
  s += " 条提示";
  return s;
}

std::string ExportOverPictures(const std::string& root) {
  std::string s = "图片文件夹里已经有导出的图片：\n";
  s += root;
  s += "\n重新导出会覆盖其中同名的图片，包括你改过的。继续导出吗？";
  return s;
}

// Here `count` is how many of the chosen textures already have exported pictures, which can be
// fewer than were chosen. ExportOverPictures covers a full export and gives no number.
std::string ExportChosenOverPictures(std::size_t count, const std::string& root) {
  std::string s = "图片文件夹里已经有其中 ";
  s += N(count);
  s += " 个贴图导出的图片：\n";
  s += root;
  s += "\n重新导出会覆盖它们，包括你改过的。继续导出吗？";
  return s;
}

// The example words come from the same constants that other captions in this file use, so the hint
// keeps showing the words the user sees if they are reworded. FilterTip does the same at greater
// length.
std::string FilterHint() {
  std::string s = "筛选：32、32:5、";
  s += PORTRAIT;
  s += "、512x512、DXT5、";
  s += REPLACED;
  return s;
}

std::string FilterTip() {
  std::string s = "按目录号、目录:文件、“";
  s += PORTRAIT;
  s += "”、宽x高、格式、“";
  s += REPLACED;
  s += "”或“";
  s += QUEUED;
  s += "”筛选；几个词之间用空格；Esc 清空";
  return s;
}

namespace {

// "已替换：a.png" and the like: a word of the browser, then a picture's name.
std::string Named(const char* word, const std::string& name) {
  std::string s = word;
  s += "：";
  s += name;
  return s;
}

// Gives "512x512 DXT5" in the project's own notation, and is shared by the two preview captions so
// that the current texture and the game's original can be compared at a glance.
std::string SizeAndKind(std::uint32_t width, std::uint32_t height, DxtKind kind) {
  std::string s = Size(width, height);
  s += " ";
  s += DxtKindName(kind);
  return s;
}

}  // namespace

std::string QueuedPicture(const std::string& name) {
  return Named(QUEUED_SHORT, name);
}

std::string ReplacedBy(const std::string& name) {
  return Named(REPLACED, name);
}

std::string PreviewTexture(std::uint32_t n, std::uint32_t e, std::uint32_t width, std::uint32_t height,
                           DxtKind kind) {
  std::string s = EntryName(n, e);
  s += "，";
  s += SizeAndKind(width, height, kind);
  return s;
}

std::string PreviewOriginal(std::uint32_t width, std::uint32_t height, DxtKind kind) {
  std::string s = "游戏原版，";
  s += SizeAndKind(width, height, kind);
  return s;
}

std::string PreviewReplacement(const std::string& name) {
  return Named(COLUMN_REPLACEMENT, name);
}

// Reuses the word-and-name form with a reason in place of a picture's name.
std::string ArchiveNotListed(const std::string& why) {
  return Named(ARCHIVE_NOT_LISTED, why);
}

// Builds the line from clauses that appear when they have something to say. With 900 textures, 30
// shown and 4 replaced, it gives the total, the 30 filtered and the 4 replaced; the filter clause
// goes away once shown equals the total.
std::string BrowserNote(const BrowserCounts& c) {
  std::string s = "共 ";
  s += N(c.textures);
  s += " 张贴图";
  if (c.shown != c.textures) {
    s += "，筛选出 ";
    s += N(c.shown);
    s += " 张";
  }
  if (c.reading) s += "（正在读取存档…）";
  if (c.unreadable != 0) {
    s += "；";
    s += N(c.unreadable);
    s += " 个条目无法读取";
  }
  if (c.replaced != 0) {
    s += "；mod 替换了 ";
    s += N(c.replaced);
    s += " 张";
  }
  if (c.mod_unreadable) s += "；无法读取当前的 mod";
  // The advice to drop pictures waits until the list is complete and holds at least one texture,
  // since before that there may be nothing to drop them on.
  if (!c.reading && c.textures != 0) s += "。把 DDS、PNG、TGA 或 BMP 图片拖放到贴图上，就加入导入队列替换它";
  return s;
}

std::string NoPictureTree(const std::string& root) {
  return "找不到导出的图片：没有这个文件夹：" + root + "\n请先导出资源，或选择导出时的图片文件夹。";
}

// Warns that a new export overwrites edited pictures, because exporting again is the very remedy
// it proposes; the user has to move them away first.
std::string NoPictureRecords(const std::string& records) {
  return "图片文件夹里没有导出时记下的图片清单（" + records +
         "），无法知道哪些图片改过。请重新导出资源（改过的图片会被覆盖，请先把它们移走），或把图片逐张加入导"
         "入队列。";
}

std::string NoEditedPictures(std::size_t looked_at) {
  return "没有改过的图片：" + std::to_string(looked_at) + " 张图片都与导出时相同";
}

std::string EditedPicturesFound(std::size_t count) {
  return "找到 " + std::to_string(count) + " 张改过的图片：";
}

std::string EditedQueued(std::size_t count) {
  return std::to_string(count) + " 张改过的图片已加入导入队列，点“导入资源”导入它们";
}

// Lists each path on a line of its own between the heading and the question. The caller supplies
// at least two, or the question would offer no choice.
std::string WhichEditedPicture(std::uint32_t n, std::uint32_t e, const std::vector<std::string>& pictures) {
  std::string s = EntryName(n, e) + " 的几张图片都改过了：";
  for (const std::string& p : pictures) s += "\n" + p;
  return s + "\n导入哪一张？";
}

std::string ChooseReplacementTitle(std::uint32_t n, std::uint32_t e) {
  return "请选择替换" + EntryName(n, e) + "的图片";
}

std::string StartOver(const std::string& rebuilt) {
  return "要丢掉它、从游戏存档重新开始：在命令行的 import 加上 --fresh，或在对话框里点“全部还原”（" +
         rebuilt + " 会被重建，游戏存档不变）。";
}

// The yes-or-no version of StartOver. It spells out that "no" writes nothing, so that declining is
// clearly without effect.
std::string StartOverQuestion(const std::string& rebuilt) {
  return "要丢掉它、从游戏存档重新开始吗？之前导入的替换都不会保留（" + rebuilt +
         " 会被重建，游戏存档不变）。\n选“否”则什么也不写。";
}

std::string EarlierWithoutManifest(const std::string& rebuilt) {
  return "之前重建的存档旁边没有清单文件，无法知道它替换了哪些贴图，所以不能在它上面继续导入：" + rebuilt;
}

std::string EarlierDamaged(const std::string& path, const std::string& why) {
  return "之前重建的存档与它的清单不符（可能损坏了），不能在它上面继续导入：" + path + "\n" + why;
}

std::string NotReplaced(std::uint32_t n, std::uint32_t e) {
  return AtEntry(n, e) + "当前的 mod 没有替换这个贴图，无法还原";
}

std::string LeftOut(std::uint32_t n, std::uint32_t e, const std::string& picture) {
  return AtEntry(n, e) + "游戏更新后这个贴图变了，之前的替换（" + picture + "）没有保留，请重新导入它";
}

// The total is computed here from the new and the kept replacements: 3 replaced and 5 kept give 8.
// Those left out after a game update are not part of it and are mentioned when there are some.
std::string ModSummary(std::uint64_t replaced, std::uint64_t kept, std::uint64_t left_out) {
  std::string s = "替换了 " + std::to_string(replaced) + " 张，保留之前的 " + std::to_string(kept) +
                  " 张，共 " + std::to_string(replaced + kept) + " 张";
  if (left_out) s += "；" + std::to_string(left_out) + " 张因游戏更新没有保留";
  return s;
}

// An `undone` of 0 selects the wording for a complete restore, so it must not be used to report
// that nothing happened. Independently of that, a `kept` of 0 adds that the rebuilt archive equals
// the game's: undoing the last 2 replacements gives both the count and that remark.
std::string RestoreSummary(std::uint64_t undone, std::uint64_t kept, const std::string& archive_name,
                           std::uint64_t bytes, double seconds) {
  std::string s = undone
                      ? "还原了 " + std::to_string(undone) + " 张，mod 还有 " + std::to_string(kept) + " 张"
                      : std::string("全部还原：mod 里没有替换了");
  if (kept == 0) s += "，" + archive_name + " 与游戏存档相同";
  return s + "\n写出 " + archive_name + "（" + Length(bytes) + "），" + Seconds(seconds);
}

// Ends in a newline, and its second line names the columns, so the rows printed after it must keep
// that order. An empty mod gets no column line.
std::string ModHead(std::size_t count) {
  if (count == 0) return "当前的 mod 没有替换任何贴图\n";
  return "当前的 mod 替换了 " + std::to_string(count) +
         " 张贴图：\n目录:文件  宽×高  类型  记录字节  导入时间  图片\n";
}

std::string ModRemoveUsage(const std::string& text) {
  return "rv2k mod remove：条目要写成 目录ID:文件ID（如 32:5），不是“" + text + "”";
}

// --- The user's picture ---

std::string DdsFormatRefused(const std::string& format, const std::string& picture) {
  return "DDS 图片的像素格式是 " + format +
         "，不是游戏能用的彩色图片（BC4、BC5 只有一两个通道，BC6H 是 HDR），图片没有导入：" + picture + "\n" +
         SAVE_INSTEAD;
}

std::string DdsCubeMapRefused(const std::string& picture) {
  return "DDS 图片是立方体贴图（六张图），不是一张 2D 图片，图片没有导入：" + picture + "\n" + SAVE_INSTEAD;
}

std::string DdsArrayRefused(const std::string& picture) {
  return "DDS 图片是纹理数组（多张图），不是一张 2D 图片，图片没有导入：" + picture + "\n" + SAVE_INSTEAD;
}

std::string DdsVolumeRefused(const std::string& picture) {
  return "DDS 图片是体积（3D）纹理，不是一张 2D 图片，图片没有导入：" + picture + "\n" + SAVE_INSTEAD;
}

// Gives its own advice instead of SAVE_INSTEAD, because here the compression option is to blame:
// these variants are stored as ordinary DXT data, but the colours need a further conversion that a
// plain DXT reader does not do.
std::string DdsGimpVariantRefused(const std::string& variant, const std::string& picture) {
  return "DDS 图片用了 GIMP 的特殊编码 " + variant +
         "（YCoCg 或 alpha 指数），游戏会显示错误的颜色，图片没有导入：" + picture +
         "\n请在 GIMP 里另存为普通的 DXT1 或 DXT5（压缩方式不选 YCoCg 或 Alpha Exponent）";
}

// `kind` names the type of the user's file, not a DXT kind. The picture's size precedes the
// texture's.
std::string PictureSizeMismatch(const char* kind, std::uint32_t picture_width, std::uint32_t picture_height,
                                std::uint32_t width, std::uint32_t height, const std::string& picture) {
  return std::string(kind) + " 图片的尺寸 " + Size(picture_width, picture_height) + " 与贴图的 " +
         Size(width, height) + " 不同，图片必须和贴图一样大：" + picture;
}

// Like WithDetail, it adds the line for the reason just when there is one.
std::string CannotDecodePicture(const char* kind, const std::string& picture, const std::string& why) {
  std::string s = "无法解码 " + std::string(kind) + " 图片：" + picture;
  if (!why.empty()) s += "\n" + why;
  return s;
}

std::string PictureTooLarge(const char* kind, std::uint64_t length, const std::string& picture) {
  return std::string(kind) + " 文件太大（" + N(length) + " 字节）：" + picture;
}

// `need` covers the first level alone, so a file lacking smaller mipmap levels is no reason for
// this message.
std::string DdsTopLevelShort(std::uint64_t got, std::uint64_t need, const std::string& format) {
  return "DDS 图片（" + format + "）的像素数据只有 " + N(got) + " 字节，第一级需要 " + N(need) + " 字节";
}

std::string DdsSrgbNote(const std::string& format) {
  return "DDS 图片的格式是 sRGB（" + format + "）：像素按原样导入，游戏不区分 sRGB";
}

std::string DdsLevelsNote(std::uint32_t levels, std::uint64_t top_bytes) {
  return "DDS 文件有 " + N(levels) + " 级 mipmap：只导入第一级（" + N(top_bytes) +
         " 字节），游戏不读其余各级";
}

// The header's figure comes first and the number of complete levels found in the file second.
std::string DdsLevelsWrongNote(std::uint32_t header_levels, std::uint32_t held) {
  return "DDS 文件头写着 " + N(header_levels) + " 级 mipmap，文件里却有 " + N(held) + " 级完整的";
}

std::string DdsEncodedNote(const std::string& format, const char* kind) {
  return "DDS 图片的像素格式是 " + format + "，不是贴图的 " + kind + "：已解码并重新压缩成 " + kind +
         "（画质会略有损失）";
}

std::string PreviewPixelsShort(std::uint64_t got, std::uint64_t need) {
  return "像素数据只有 " + N(got) + " 字节，贴图需要 " + N(need) + " 字节";
}

// --- The mod file ---

std::string ModTextRefused(const char* option) {
  // `option` is the command-line option whose text was refused. The length limit is counted in
  // bytes, not characters: a Chinese character usually takes 3 bytes in UTF-8, so 65,535 bytes
  // hold about 21,845 of them.
  return std::string(option) +
         " 的文字不能放进 mod 文件：要是 UTF-8 文字，不含控制字符（说明可以换行），最长 65535 字节";
}

std::string ModSaveLeftOut(std::uint32_t n, std::uint32_t e, const std::string& picture) {
  return AtEntry(n, e) + "游戏在导入之后更新了，这个贴图变了，它的替换（" + picture +
         "）没有存入 mod；请先重新导入它";
}

std::string ModSaveRecordTooLarge(std::uint32_t n, std::uint32_t e, std::uint64_t size, std::uint64_t limit) {
  return AtEntry(n, e) + "替换的记录有 " + N(size) + " 字节，超过了处理一张贴图的内存上限 " + N(limit) +
         " 字节，没有存入 mod";
}

std::string ModSaveOriginalUnreadable(std::uint32_t n, std::uint32_t e, const std::string& why) {
  return AtEntry(n, e) + "无法读取游戏里原来的贴图（" + why + "），这个替换没有存入 mod";
}

std::string ModSaved(std::uint64_t entries, const std::string& file, std::uint64_t bytes, double seconds) {
  return "已保存 mod：" + N(entries) + " 张贴图，写出 " + file + "（" + Length(bytes) + "），" +
         Seconds(seconds);
}

std::string ModFileRefused(const std::string& path, const std::string& why) {
  return "这个 mod 文件不能使用，没有写入任何文件：" + path + "\n" + why;
}

std::string ModTooNew(std::uint64_t version) {
  return "这个 mod 文件需要第 " + N(version) + " 版以上的 mod 格式，这个 RV2K 读不了，请先更新 RV2K";
}

// `where` is a place phrase set in the middle of the sentence, so it carries no punctuation; what
// ModAtEntry and ModAtRecord return fits.
std::string ModTruncated(const std::string& where) {
  return "文件不完整：在" + where + "处就结束了";
}

// `index` counts from 0 and people count from 1, so index 0 is shown as the first entry. The block
// and entry numbers stay as they are, since those are IDs.
std::string ModAtEntry(std::uint32_t index, std::uint32_t n, std::uint32_t e) {
  return "第 " + N(index + 1) + " 个条目（目录 " + N(n) + " 文件 " + N(e) + "）";
}

std::string ModAtRecord(std::uint32_t index, std::uint32_t n, std::uint32_t e) {
  return ModAtEntry(index, n, e) + "的记录";
}

std::string ModHeaderTooLarge(std::uint64_t size, std::uint64_t limit) {
  return "说明部分声称有 " + N(size) + " 字节，超过了上限 " + N(limit) + " 字节";
}

namespace {
// Turns a tag number into the name used in messages. A tag without a name here is shown by its
// number, so an unknown field can still be reported.
std::string FieldName(unsigned tag) {
  switch (tag) {
    case 1:
      return "名称";
    case 2:
      return "作者";
    case 3:
      return "说明";
    case 4:
      return "程序版本";
    case 5:
      return "游戏存档大小";
    case 6:
      return "游戏存档哈希";
    default:
      return "字段 " + N(tag);
  }
}
}  // namespace

// The text always asks for 8 bytes whatever the tag, so it suits fixed 8-byte fields and not the
// text fields.
std::string ModFieldWrongLength(unsigned tag, std::uint64_t length) {
  return "说明部分的“" + FieldName(tag) + "”有 " + N(length) + " 字节，应为 8 字节";
}

std::string ModFieldRepeated(unsigned tag) {
  return "说明部分的“" + FieldName(tag) + "”出现了两次";
}

std::string ModTextInvalid(unsigned tag) {
  return "说明部分的“" + FieldName(tag) + "”不是有效的 UTF-8 文字（或含有控制字符）";
}

std::string ModFixedPartTooSmall(std::uint64_t size, std::uint64_t least) {
  return "每个条目的固定部分只有 " + N(size) + " 字节，至少要 " + N(least) + " 字节";
}

// Gives the claimed count alone and names both explanations, a file cut short or a wrong count,
// because the remaining length cannot tell them apart.
std::string ModTooManyEntries(std::uint64_t count) {
  return "文件声称有 " + N(count) + " 个条目，剩下的字节连它们的固定部分都放不下（文件不完整，或条目数错了）";
}

std::string ModBlockOutOfRange(std::uint64_t block) {
  return "目录号 " + N(block) + " 超出了 0 到 48";
}

std::string ModRecordTooShort(std::uint64_t size) {
  return "新记录只有 " + N(size) + " 字节，比 56 字节的记录头还短";
}

std::string ModRecordTooLarge(std::uint64_t size, std::uint64_t limit) {
  return "新记录声称有 " + N(size) + " 字节，超过了解压一张贴图的内存上限 " + N(limit) + " 字节";
}

std::string ModCompressedTooLarge(std::uint64_t size) {
  return "压缩的记录声称有 " + N(size) + " 字节，比 zstd 压缩声明大小的记录最多能有的还大";
}

std::string ModRecordDamaged(const std::string& why) {
  return "压缩的记录无法解压（zstd：" + why + "）";
}

// For a record that unpacks to more than it declared; the true length is not given.
// ModRecordShortDecoded covers the opposite case and can state both figures.
std::string ModRecordTooLong(std::uint64_t size) {
  return "记录解压后超过了声明的 " + N(size) + " 字节";
}

std::string ModRecordShortDecoded(std::uint64_t got, std::uint64_t size) {
  return "记录解压后只有 " + N(got) + " 字节，声明的是 " + N(size) + " 字节";
}

std::string ModOutOfMemory(std::uint64_t size) {
  return "内存不足，无法解压 " + N(size) + " 字节的记录";
}

std::string ModFileHeadLine(const std::string& path, const std::string& name, const std::string& author,
                            std::uint64_t entries) {
  std::string s = path + "：";
  if (!name.empty()) s += "“" + name + "”";
  if (!author.empty()) s += "（作者 " + author + "）";
  return s + "，" + N(entries) + " 张贴图";
}

std::string ModOtherGame(std::uint64_t size, std::uint64_t now) {
  return "  做这个 mod 时的游戏存档（" + N(size) + " 字节）与这个（" + N(now) +
         " 字节）不同：按内容查找每张贴图";
}

// The DIR:FILE form that the --entry option takes, such as "32:5", so that it can be copied into a
// command.
std::string ModEntryName(std::uint32_t n, std::uint32_t e) {
  return N(n) + ":" + N(e);
}

// With several identical originals in the game, each of them is replaced and the count is shown. A
// count of 1 means that the one match lies at another place than the mod recorded.
std::string ModMoved(const std::string& targets, std::uint64_t count) {
  if (count > 1) return "→ " + targets + "（游戏里有 " + N(count) + " 个相同的原贴图，每个都替换）";
  return "→ " + targets + "（贴图在游戏里换了位置）";
}

std::string ModSameRecord(const std::string& targets) {
  return "→ " + targets + "（条目的字节变了，解压后与原来的贴图相同）";
}

// The mod's width, height and kind come first and the game's second. It also says that --force
// does not help, in contrast to ModForceChoice, which is offered where size and format agree.
std::string ModShapeDiffers(std::uint32_t width, std::uint32_t height, const char* kind,
                            std::uint32_t game_width, std::uint32_t game_height, const char* game_kind) {
  return "（mod 的贴图是 " + Size(width, height) + " " + kind + "，游戏里的是 " +
         Size(game_width, game_height) + " " + game_kind + "，--force 也不能应用）";
}

std::string ModConflict(const std::string& target, const std::string& winner, const std::string& loser) {
  return "冲突：" + target + " 被两个 mod 替换成不同的贴图，用 " + winner + " 的，不用 " + loser + " 的";
}

// `check` changes the tense alone: "will apply" for a trial run, "applied" for a real one. The
// first two figures are shown even at 0, while failures and conflicts appear when there are any.
std::string ModReportSummary(bool check, std::uint64_t applied, std::uint64_t already,
                             std::uint64_t not_applied, std::uint64_t conflicts) {
  std::string s =
      std::string(check ? "将应用 " : "应用了 ") + N(applied) + " 张，已应用 " + N(already) + " 张";
  if (not_applied) s += "，未应用 " + N(not_applied) + " 张";
  if (conflicts) s += "，冲突 " + N(conflicts) + " 处";
  return s;
}

std::string NoPicturesInFolder(const std::string& folder) {
  return "这个文件夹里没有按导出时的名字命名的图片（图片文件_N/_E.dds、.png、.tga 或 .bmp）：\n" + folder;
}

std::string ModSaveIntro(std::size_t count) {
  return "mod 里现在有 " + N(count) + " 张替换。名称、作者和说明会写进文件，应用时显示给对方：";
}

std::string ModPictureUnreadable(const std::string& why) {
  std::string s = "（看不到图片：";
  s += why;
  s += "）";
  return s;
}

std::string ModForceChoice(std::size_t count) {
  return "仍然应用游戏改过的 " + N(count) + " 张（宽、高和格式都相同）到原来的位置";
}

// The version comes from RV2K_VERSION_SHORT in rv2k_version.h, so a release does not need an edit
// here.
std::string AboutVersion() {
  std::string text = "RV2K，";
  text += RV2K_VERSION_SHORT;
  text += " 版";
  return text;
}

}  // namespace rv2k::msg
