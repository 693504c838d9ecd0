// The 128-byte DDS header that the export writes in front of a texture record's pixel data:
//
//   0   "DDS "            4   124 (header size)        8   flags 0x00081007
//   12  height            16  width                     20  linear size 0, depth 0, mipmaps 0
//   32  44 reserved bytes 76  pixel format size 32      80  pixel format flags 4 (FourCC)
//   84  "DXT1" / "DXT5"   88  bit count and masks 0     108 caps 0x1000 (texture)
//   112 caps2..4 and reserved 0
#pragma once

#include <array>
#include <cstdint>

#include "archive/archive_layout.h"

namespace rv2k {

constexpr std::size_t DDS_HEADER_SIZE = 128;
using DdsHeader = std::array<std::uint8_t, DDS_HEADER_SIZE>;

DdsHeader BuildDdsHeader(std::uint32_t height, std::uint32_t width, DxtKind kind);

// What a DDS file says of itself, as far as an import cares.
struct DdsFileInfo {
  bool valid = false;  // "DDS " magic and a 124-byte header present
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::uint32_t mipmaps = 0;
  std::uint32_t fourcc = 0;  // 0 when the pixel format carries none
  bool dx10 = false;         // FourCC "DX10": a 20-byte extension header follows
};

DdsFileInfo ParseDdsHeader(ByteSpan file_head);

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}

}  // namespace rv2k
