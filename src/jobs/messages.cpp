#include "jobs/messages.h"

#include <charconv>

namespace rv2k::msg {

namespace {

std::string N(std::uint64_t v) {
  return std::to_string(v);
}

std::string Block(std::uint32_t dir_id) {
  return "目录 " + N(dir_id);
}

std::string Size(std::uint32_t width, std::uint32_t height) {
  return N(width) + "×" + N(height);
}

// One decimal, "1.3", whatever the locale.
std::string Decimal(double v) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string Seconds(double seconds) {
  return "用时 " + Decimal(seconds) + " 秒";
}

std::string Length(std::uint64_t bytes) {
  if (bytes < 1000) return N(bytes) + " 字节";
  if (bytes < 1000 * 1000) return Decimal(static_cast<double>(bytes) / 1e3) + " KB";
  return Decimal(static_cast<double>(bytes) / 1e6) + " MB";
}

std::string KeepsHeader(const RecordForm& old) {
  return "新记录沿用原记录的记录头，游戏会按 " + Size(old.width, old.height) + " " + old.kind +
         " 读取新的像素数据";
}

}  // namespace

std::string IdEmpty(const std::string& name) {
  return "请填写" + name + "！";
}

std::string IdNotANumber(const std::string& name, const std::string& text) {
  return name + "不是数字：“" + text + "”";
}

std::string IdNegative(const std::string& name, const std::string& text) {
  return name + "不能是负数：“" + text + "”";
}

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

std::string DdsHasDx10Header(const RecordForm& old) {
  return "DDS 文件带有 DX10 扩展头：紧跟文件头的 20 字节扩展头会被当作像素数据写入，" + KeepsHeader(old) +
         "，图片会错位";
}

std::string DdsNotDxt(const std::string& fourcc, const RecordForm& old) {
  return "像素格式 " + fourcc + " 不是 DXT1 或 DXT5：" + KeepsHeader(old) + "，图片会显示错乱";
}

std::string DdsKindDiffers(const char* kind, const RecordForm& old) {
  return std::string("像素格式 ") + kind + " 与原记录的 " + old.kind + " 不同：" + KeepsHeader(old) +
         "，图片会显示错乱";
}

std::string DdsMipmaps(std::uint32_t mipmaps, std::uint32_t pixel_size) {
  return "DDS 文件有 " + N(mipmaps) + " 级 mipmap：所有级别都会写入新记录，游戏只按原记录的大小读取前 " +
         N(pixel_size) + " 字节，其余不会被使用";
}

std::string DdsPixelsShort(std::uint64_t pixels, std::uint32_t pixel_size, const RecordForm& old) {
  return "像素数据有 " + N(pixels) + " 字节，原记录有 " + N(pixel_size) + " 字节：" + KeepsHeader(old) +
         "，会读到新记录之外";
}

std::string DdsPixelsExtra(std::uint64_t pixels, std::uint32_t pixel_size, const RecordForm& old) {
  return "像素数据有 " + N(pixels) + " 字节，原记录有 " + N(pixel_size) + " 字节：" + KeepsHeader(old) +
         "，多出的部分不会被使用";
}

std::string WithDetail(const char* text, const std::string& path, const std::string& reason) {
  std::string s = std::string(text) + "\n" + path;
  if (!reason.empty()) s += "\n" + reason;
  return s;
}

std::string ImportStopped(const std::string& output) {
  return "导入已中止，" + output + " 保持不变";
}

std::string ReplacementLabel(std::uint64_t n, std::uint32_t dir_id, std::uint32_t file_id) {
  return "第 " + N(n) + " 个替换（目录 " + N(dir_id) + "，文件 " + N(file_id) + "）：";
}

std::string DirIdOutOfRange(std::uint32_t dir_id) {
  return std::string(DIR_ID_NAME) + "超出范围：" + N(dir_id) + "（应为 0 到 48）";
}

std::string FileIdOutOfRange(std::uint32_t file_id, std::uint32_t dir_id, std::uint32_t count) {
  return std::string(FILE_ID_NAME) + "超出范围：" + N(file_id) + "（" + Block(dir_id) + " 只有 " + N(count) +
         " 个文件）";
}

std::string NoLinkBlock(std::uint32_t dir_id) {
  return Block(dir_id) + " 没有链接块（它在存档表中的大小为 0）";
}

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

std::string RebuiltRowWrong(std::uint32_t dir_id, std::uint32_t file_id, std::uint64_t row_at,
                            std::uint32_t want_offset, std::uint32_t want_size, std::uint32_t got_offset,
                            std::uint32_t got_size) {
  return Block(dir_id) + " 文件 " + N(file_id) + " 的表项（偏移 " + N(row_at) + "）应为 (" + N(want_offset) +
         ", " + N(want_size) + ")，读回的是 (" + N(got_offset) + ", " + N(got_size) + ")";
}

std::string RebuiltRecordWrong(std::uint32_t dir_id, std::uint32_t file_id, std::uint64_t record_at,
                               const std::string& problem) {
  return Block(dir_id) + " 文件 " + N(file_id) + " 的新记录（偏移 " + N(record_at) + "）：" + problem;
}

std::string EndedEarlyAt(std::uint64_t offset) {
  return "在偏移 " + N(offset) + " 处提前结束";
}

std::string FirstDifference(std::optional<std::uint64_t> offset) {
  if (!offset) return "（读回时提前结束）";
  return "（第一处在偏移 " + N(*offset) + "）";
}

std::string ExportSummary(std::uint64_t pictures, std::uint64_t skipped, double seconds) {
  std::string s = "导出完成：写出 " + N(pictures) + " 张图片，";
  if (skipped != 0) s += "跳过 " + N(skipped) + " 个条目，";
  return s + Seconds(seconds);
}

std::string ExportCancelled(std::uint32_t blocks, std::uint64_t pictures) {
  return "导出已取消：已完成 " + N(blocks) + "/49 个目录，写出 " + N(pictures) + " 张图片";
}

std::string ImportSummary(std::uint64_t pictures, const std::string& archive_name, std::uint64_t bytes,
                          double seconds) {
  return "导入完成：替换了 " + N(pictures) + " 张图片，写出 " + archive_name + "（" + Length(bytes) + "），" +
         Seconds(seconds);
}

}  // namespace rv2k::msg
