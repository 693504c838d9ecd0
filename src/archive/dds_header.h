// The 128-byte DDS header that the export writes in front of a texture record's pixel data, and
// the fields of a DDS file's header that the import reads. Offsets count from the file's start:
//
//   0   magic "DDS "                 4   header size 124 (the header after the magic)
//   8   flags: caps, height, width, pixel format and linear size present (0x00081007)
//   12  height                       16  width
//   20  linear size 0                24  depth 0                  28  mipmap count 0
//   32  44 reserved bytes
//   76  pixel format: size 32, 80 flags (FourCC present: 4), 84 FourCC "DXT1" / "DXT5",
//       88 bit count and four masks 0
//   108 caps: texture (0x1000)       112 caps2..4 and a reserved field, 0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "archive/archive_layout.h"

namespace rv2k {

constexpr std::size_t DDS_HEADER_SIZE = 128;
using DdsHeader = std::array<std::uint8_t, DDS_HEADER_SIZE>;

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}

// Field offsets in the file.
constexpr std::size_t DDS_MAGIC_OFFSET = 0;
constexpr std::size_t DDS_SIZE_OFFSET = 4;
constexpr std::size_t DDS_FLAGS_OFFSET = 8;
constexpr std::size_t DDS_HEIGHT_OFFSET = 12;
constexpr std::size_t DDS_WIDTH_OFFSET = 16;
constexpr std::size_t DDS_MIPMAP_COUNT_OFFSET = 28;
constexpr std::size_t DDS_PIXEL_FORMAT_SIZE_OFFSET = 76;
constexpr std::size_t DDS_PIXEL_FORMAT_FLAGS_OFFSET = 80;
constexpr std::size_t DDS_FOURCC_OFFSET = 84;
constexpr std::size_t DDS_CAPS_OFFSET = 108;

// Field values.
constexpr std::uint32_t DDS_MAGIC = FourCC('D', 'D', 'S', ' ');
constexpr std::uint32_t DDS_SIZE = 124;  // the header after the magic
constexpr std::uint32_t DDS_PIXEL_FORMAT_SIZE = 32;
// Header flags: which fields are set.
constexpr std::uint32_t DDS_FLAG_CAPS = 0x1;
constexpr std::uint32_t DDS_FLAG_HEIGHT = 0x2;
constexpr std::uint32_t DDS_FLAG_WIDTH = 0x4;
constexpr std::uint32_t DDS_FLAG_PIXEL_FORMAT = 0x1000;
constexpr std::uint32_t DDS_FLAG_LINEAR_SIZE = 0x80000;
// Pixel format flags: the FourCC names the format.
constexpr std::uint32_t DDS_PIXEL_FORMAT_FOURCC = 0x4;
// Caps: the file holds a texture.
constexpr std::uint32_t DDS_CAPS_TEXTURE = 0x1000;
constexpr std::uint32_t DDS_FOURCC_DXT1 = FourCC('D', 'X', 'T', '1');
constexpr std::uint32_t DDS_FOURCC_DXT5 = FourCC('D', 'X', 'T', '5');
constexpr std::uint32_t DDS_FOURCC_DX10 = FourCC('D', 'X', '1', '0');  // a 20-byte extension header follows

// The header as its fields lie in the file (every field little-endian): the offsets above are
// checked against it.
struct DdsPixelFormatLayout {
  std::uint32_t size;
  std::uint32_t flags;
  std::uint32_t fourcc;
  std::uint32_t rgb_bit_count;
  std::uint32_t masks[4];  // red, green, blue, alpha
};
struct DdsHeaderLayout {
  std::uint32_t magic;
  std::uint32_t size;
  std::uint32_t flags;
  std::uint32_t height;
  std::uint32_t width;
  std::uint32_t pitch_or_linear_size;
  std::uint32_t depth;
  std::uint32_t mipmap_count;
  std::uint32_t reserved1[11];
  DdsPixelFormatLayout pixel_format;
  std::uint32_t caps[4];
  std::uint32_t reserved2;
};
static_assert(sizeof(DdsPixelFormatLayout) == DDS_PIXEL_FORMAT_SIZE);
static_assert(sizeof(DdsHeaderLayout) == DDS_HEADER_SIZE);
static_assert(sizeof(DdsHeaderLayout) - offsetof(DdsHeaderLayout, size) == DDS_SIZE);
static_assert(offsetof(DdsHeaderLayout, magic) == DDS_MAGIC_OFFSET);
static_assert(offsetof(DdsHeaderLayout, size) == DDS_SIZE_OFFSET);
static_assert(offsetof(DdsHeaderLayout, flags) == DDS_FLAGS_OFFSET);
static_assert(offsetof(DdsHeaderLayout, height) == DDS_HEIGHT_OFFSET);
static_assert(offsetof(DdsHeaderLayout, width) == DDS_WIDTH_OFFSET);
static_assert(offsetof(DdsHeaderLayout, mipmap_count) == DDS_MIPMAP_COUNT_OFFSET);
static_assert(offsetof(DdsHeaderLayout, pixel_format) + offsetof(DdsPixelFormatLayout, size) ==
              DDS_PIXEL_FORMAT_SIZE_OFFSET);
static_assert(offsetof(DdsHeaderLayout, pixel_format) + offsetof(DdsPixelFormatLayout, flags) ==
              DDS_PIXEL_FORMAT_FLAGS_OFFSET);
static_assert(offsetof(DdsHeaderLayout, pixel_format) + offsetof(DdsPixelFormatLayout, fourcc) ==
              DDS_FOURCC_OFFSET);
static_assert(offsetof(DdsHeaderLayout, caps) == DDS_CAPS_OFFSET);

// The header the export writes for a DXT texture.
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

}  // namespace rv2k
