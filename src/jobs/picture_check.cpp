#include "jobs/picture_check.h"

#include <algorithm>

#include "archive/archive_layout.h"
#include "archive/dds_header.h"

namespace rv2k {

namespace {

std::string FourCCText(std::uint32_t fourcc) {
  if (fourcc == 0) return "无 FourCC（未压缩）";
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return "\"" + s + "\"";
}

}  // namespace

std::string SizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "×" + std::to_string(height);
}

std::vector<PictureCheck> CheckDdsAgainstRecord(ByteSpan dds_head, std::uint64_t dds_length,
                                                ByteSpan record_head, std::uint64_t record_length) {
  std::vector<PictureCheck> lines;
  const auto harm = [&](std::string text) { lines.push_back({true, std::move(text)}); };
  const auto note = [&](std::string text) { lines.push_back({false, std::move(text)}); };
  const DdsFileInfo dds = ParseDdsHeader(dds_head);
  if (!dds.valid) {
    harm("没有 DDS 文件头（开头不是 \"DDS \"）：第 128 字节之后的全部内容会被当作像素数据");
  }

  // The old record's header, as the game will read it for the new data. Only the header is
  // needed: the record size is checked against the record file's length.
  RecordHeader header;
  const LayoutStatus status = ParseRecordHeader(record_head, record_length, header);
  if (record_length < RECORD_HEADER_SIZE || status == LayoutStatus::record_too_short) {
    harm("导出的记录只有 " + std::to_string(record_length) +
         " 字节，不足 56 字节的记录头：新记录的记录头缺少的部分以 0 填充，游戏很可能无法显示这张图片");
    return lines;
  }
  if (status != LayoutStatus::ok) {
    harm("导出的记录的大小字段（" + std::to_string(header.record_size) + "）与记录文件的长度（" +
         std::to_string(record_length) + " 字节）不符，无法与 DDS 文件比较");
    return lines;
  }
  const std::uint32_t height = header.height;
  const std::uint32_t width = header.width;
  const std::uint32_t pixel_size = header.pixel_size();
  const DxtKind kind = header.kind;
  const std::string old_form = SizeText(width, height) + " " + DxtKindName(kind);
  const std::string keeps_header = "新记录沿用原记录的记录头，游戏会按 " + old_form + " 读取新的像素数据";

  if (dds.valid) {
    if (dds.width != width || dds.height != height) {
      harm("图片尺寸 " + SizeText(dds.width, dds.height) + " 与原记录的 " + SizeText(width, height) +
           " 不同：" + keeps_header + "，图片会显示错乱");
    }
    if (dds.dx10) {
      harm("DDS 文件带有 DX10 扩展头：紧跟文件头的 20 字节扩展头会被当作像素数据写入，" + keeps_header +
           "，图片会错位");
    } else if (dds.fourcc != FourCC('D', 'X', 'T', '1') && dds.fourcc != FourCC('D', 'X', 'T', '5')) {
      harm("像素格式 " + FourCCText(dds.fourcc) + " 不是 DXT1 或 DXT5：" + keeps_header + "，图片会显示错乱");
    } else if ((dds.fourcc == FourCC('D', 'X', 'T', '5')) != (kind == DxtKind::dxt5)) {
      harm(std::string("像素格式 ") + DxtKindName(kind == DxtKind::dxt5 ? DxtKind::dxt1 : DxtKind::dxt5) +
           " 与原记录的 " + DxtKindName(kind) + " 不同：" + keeps_header + "，图片会显示错乱");
    }
    if (dds.mipmaps > 1) {
      note("DDS 文件有 " + std::to_string(dds.mipmaps) +
           " 级 mipmap：所有级别都会写入新记录，游戏只按原记录的大小读取前 " + std::to_string(pixel_size) +
           " 字节，其余不会被使用");
    }
  }
  const std::uint64_t new_pixels = dds_length - std::min<std::uint64_t>(dds_length, DDS_HEADER_SIZE);
  if (new_pixels < pixel_size) {
    harm("像素数据有 " + std::to_string(new_pixels) + " 字节，原记录有 " + std::to_string(pixel_size) +
         " 字节：" + keeps_header + "，会读到新记录之外");
  } else if (lines.empty() && new_pixels > pixel_size) {
    note("像素数据有 " + std::to_string(new_pixels) + " 字节，原记录有 " + std::to_string(pixel_size) +
         " 字节：" + keeps_header + "，多出的部分不会被使用");
  }
  return lines;
}

}  // namespace rv2k
