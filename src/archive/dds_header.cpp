#include "archive/dds_header.h"

namespace rv2k {

DdsHeader BuildDdsHeader(std::uint32_t height, std::uint32_t width, DxtKind kind) {
  DdsHeader h{};
  std::uint8_t* p = h.data();
  StoreLe32(p + 0, FourCC('D', 'D', 'S', ' '));
  StoreLe32(p + 4, 124);
  StoreLe32(p + 8, 0x00081007);
  StoreLe32(p + 12, height);
  StoreLe32(p + 16, width);
  StoreLe32(p + 76, 32);
  StoreLe32(p + 80, 4);
  StoreLe32(p + 84, kind == DxtKind::dxt5 ? FourCC('D', 'X', 'T', '5') : FourCC('D', 'X', 'T', '1'));
  StoreLe32(p + 108, 0x00001000);
  return h;
}

DdsFileInfo ParseDdsHeader(ByteSpan head) {
  DdsFileInfo info;
  if (head.size() < DDS_HEADER_SIZE) return info;
  const std::uint8_t* p = head.data();
  if (LoadLe32(p) != FourCC('D', 'D', 'S', ' ') || LoadLe32(p + 4) != 124) return info;
  info.valid = true;
  info.height = LoadLe32(p + 12);
  info.width = LoadLe32(p + 16);
  info.mipmaps = LoadLe32(p + 28);
  if (LoadLe32(p + 80) & 4) info.fourcc = LoadLe32(p + 84);
  info.dx10 = info.fourcc == FourCC('D', 'X', '1', '0');
  return info;
}

}  // namespace rv2k
