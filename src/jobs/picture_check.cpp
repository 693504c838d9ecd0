/*
 * Turns each disagreement between a DDS header and the header of the record it replaces into one
 * line of text, marked harmful or not. The record is parsed before any comparison, because its
 * size and format are what the picture is measured against; when that parsing fails, the lines
 * found so far are returned. Size, format, mipmap levels and pixel bytes then follow in that
 * order.
 */
#include "jobs/picture_check.h"

#include <algorithm>

#include "archive/archive_layout.h"
#include "archive/dds_header.h"
#include "jobs/messages.h"

namespace rv2k {

namespace {

std::string FourCCText(std::uint32_t fourcc) {
  if (fourcc == 0) return msg::NO_FOURCC;
  std::string s;
  for (int i = 0; i < 4; ++i) {
    // The lowest byte is the first character, so 0x31545844 reads as DXT1.
    const auto c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return "\"" + s + "\"";
}

}  // namespace

std::vector<PictureCheck> CheckDdsAgainstRecord(ByteSpan dds_head, std::uint64_t dds_length,
                                                ByteSpan record_head, std::uint64_t record_length) {
  std::vector<PictureCheck> lines;
  const auto harm = [&](std::string text) { lines.push_back({true, std::move(text)}); };
  const auto note = [&](std::string text) { lines.push_back({false, std::move(text)}); };
  const DdsFileInfo dds = ParseDdsHeader(dds_head);
  if (!dds.valid) harm(msg::NO_DDS_HEADER);

  // The old record's header, as the game will read it for the new data. Only the header is
  // needed: the record size is checked against the record file's length.
  RecordHeader header;
  const LayoutStatus status = ParseRecordHeader(record_head, record_length, header);
  if (record_length < RECORD_HEADER_SIZE || status == LayoutStatus::record_too_short) {
    harm(msg::DdsRecordTooShort(record_length));
    return lines;
  }
  if (status != LayoutStatus::ok) {
    harm(msg::DdsRecordSizeMismatch(header.record_size, record_length));
    return lines;
  }
  const std::uint32_t pixel_size = header.pixel_size();
  const DxtKind kind = header.kind;
  const msg::RecordForm old{header.width, header.height, DxtKindName(kind)};

  if (dds.valid) {
    if (dds.width != header.width || dds.height != header.height) {
      harm(msg::DdsSizeDiffers(dds.width, dds.height, old));
    }
    if (dds.dx10) {
      harm(msg::DdsHasDx10Header(old));
    } else if (dds.fourcc != FourCC('D', 'X', 'T', '1') && dds.fourcc != FourCC('D', 'X', 'T', '5')) {
      harm(msg::DdsNotDxt(FourCCText(dds.fourcc), old));
    } else if ((dds.fourcc == FourCC('D', 'X', 'T', '5')) != (kind == DxtKind::dxt5)) {
      // Reached only for DXT1 or DXT5, so the picture's kind is the opposite of the record's: a
      // DXT5 picture over a dxt1 record passes dxt5 here.
      harm(msg::DdsKindDiffers(DxtKindName(kind == DxtKind::dxt5 ? DxtKind::dxt1 : DxtKind::dxt5), old));
    }
    if (dds.mipmaps > 1) note(msg::DdsMipmaps(dds.mipmaps, pixel_size));
  }
  // The min keeps the unsigned subtraction from wrapping: a file shorter than the header counts as
  // zero pixel bytes.
  const std::uint64_t new_pixels = dds_length - std::min<std::uint64_t>(dds_length, DDS_HEADER_SIZE);
  if (new_pixels < pixel_size) {
    harm(msg::DdsPixelsShort(new_pixels, pixel_size, old));
  } else if (lines.empty() && new_pixels > pixel_size) {
    // Surplus bytes get a line only when nothing else was reported.
    note(msg::DdsPixelsExtra(new_pixels, pixel_size, old));
  }
  return lines;
}

}  // namespace rv2k
