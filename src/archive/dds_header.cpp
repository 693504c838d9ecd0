/*
 * Writes and reads the fixed 128-byte DDS header through the offsets that dds_header.h checks
 * against its layout structs. Parsing tests only the length, magic and header size; judging the
 * dimensions and the format is left to the caller.
 */
#include "archive/dds_header.h"

#include "archive/byte_io.h"

namespace rv2k {

DdsHeader BuildDdsHeader(std::uint32_t height, std::uint32_t width, DxtKind kind) {
  // Zeroed here, so the fields not stored below read as 0.
  DdsHeader h{};
  std::uint8_t* p = h.data();
  StoreLe32(p + DDS_MAGIC_OFFSET, DDS_MAGIC);
  StoreLe32(p + DDS_SIZE_OFFSET, DDS_SIZE);
  StoreLe32(p + DDS_FLAGS_OFFSET,
            DDS_FLAG_CAPS | DDS_FLAG_HEIGHT | DDS_FLAG_WIDTH | DDS_FLAG_PIXEL_FORMAT | DDS_FLAG_LINEAR_SIZE);
  StoreLe32(p + DDS_HEIGHT_OFFSET, height);
  StoreLe32(p + DDS_WIDTH_OFFSET, width);
  StoreLe32(p + DDS_PIXEL_FORMAT_SIZE_OFFSET, DDS_PIXEL_FORMAT_SIZE);
  StoreLe32(p + DDS_PIXEL_FORMAT_FLAGS_OFFSET, DDS_PIXEL_FORMAT_FOURCC);
  StoreLe32(p + DDS_FOURCC_OFFSET, kind == DxtKind::dxt5 ? DDS_FOURCC_DXT5 : DDS_FOURCC_DXT1);
  StoreLe32(p + DDS_CAPS_OFFSET, DDS_CAPS_TEXTURE);
  return h;
}

DdsFileInfo ParseDdsHeader(ByteSpan head) {
  DdsFileInfo info;
  // Returns the defaults: valid is false and the other fields are zero.
  if (head.size() < DDS_HEADER_SIZE) return info;
  const std::uint8_t* p = head.data();
  if (LoadLe32(p + DDS_MAGIC_OFFSET) != DDS_MAGIC || LoadLe32(p + DDS_SIZE_OFFSET) != DDS_SIZE) return info;
  info.valid = true;
  info.height = LoadLe32(p + DDS_HEIGHT_OFFSET);
  info.width = LoadLe32(p + DDS_WIDTH_OFFSET);
  info.mipmaps = LoadLe32(p + DDS_MIPMAP_COUNT_OFFSET);
  // Without this flag the FourCC bytes are ignored, so fourcc stays 0 and dx10 comes out false.
  if (LoadLe32(p + DDS_PIXEL_FORMAT_FLAGS_OFFSET) & DDS_PIXEL_FORMAT_FOURCC) {
    info.fourcc = LoadLe32(p + DDS_FOURCC_OFFSET);
  }
  info.dx10 = info.fourcc == DDS_FOURCC_DX10;
  return info;
}

}  // namespace rv2k
