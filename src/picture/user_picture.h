// The user's picture for an import, told from its bytes once: what it is (DDS, PNG, TGA or BMP),
// its size, a DDS file's header variant, pixel format and levels, and what is odd about it; and
// its top level as the game will see it, for the texture it replaces. The texts that word these
// findings are the messages table's (jobs/messages.h); here they are codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/byte_io.h"
#include "picture/rgba_image.h"

namespace rv2k {

enum class PictureKind : std::uint8_t {
  unknown,  // none of the kinds below: taken as a DDS file without its header
  dds,
  png,
  tga,
  bmp,
};

// How a DDS file's pixels are stored.
enum class DdsEncoding : std::uint8_t {
  unknown,  // a format this program does not know
  bc1,      // DXT1
  bc2,      // DXT2, DXT3
  bc3,      // DXT4, DXT5
  bc7,
  rgb,  // uncompressed, 24 or 32 bits a pixel, its channels told by masks
  // Not 2D colour pictures: refused.
  bc4,
  bc5,
  bc6h,
};

// Why a DDS file cannot be read as one 2D picture.
enum class DdsRefusal : std::uint8_t {
  none,
  format,  // BC4, BC5 or BC6H
  cube_map,
  array,   // a texture array of more than one picture
  volume,  // a 3D texture
  ycocg,   // GIMP's YCoCg or alpha-exponent variants, marked in its reserved field
};

// What a DDS file's header says, as far as an import cares.
struct DdsDescription {
  bool dx10 = false;  // a 20-byte extension header follows the 128 bytes
  DdsEncoding encoding = DdsEncoding::unknown;
  bool srgb = false;
  std::string format;               // the format's name: "DXT1", "BC7_UNORM_SRGB", "B8G8R8A8", "ATI2"...
  std::uint32_t fourcc = 0;         // the legacy header's FourCC, 0 when it has none
  std::uint32_t dxgi_format = 0;    // the extension header's format
  std::uint32_t bit_count = 0;      // uncompressed: bits a pixel
  std::uint32_t masks[4] = {};      // uncompressed: red, green, blue, alpha
  std::uint32_t header_levels = 0;  // the mipmap count the header gives (0 when it gives none)
  std::uint32_t levels_held = 0;    // whole levels the file holds (the top one first)
  std::uint64_t data_offset = 0;    // where the top level starts: 128, or 148 after the extension
  std::uint64_t top_bytes = 0;      // the top level's length
  std::uint64_t data_bytes = 0;     // the file's bytes after its header(s)
  DdsRefusal refusal = DdsRefusal::none;
  std::uint32_t gimp_variant = 0;  // the FourCC GIMP marked, for DdsRefusal::ycocg
};

struct PictureInfo {
  PictureKind kind = PictureKind::unknown;
  std::uint64_t length = 0;  // the file's
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool size_known = false;  // the header could be read
  DdsDescription dds;       // for PictureKind::dds
};

// How many bytes of the file's start IdentifyPicture reads.
constexpr std::size_t PICTURE_HEAD_BYTES = 256;

// Tells what a picture is from its first bytes (up to PICTURE_HEAD_BYTES), its length and its
// name's extension in lower case (".tga": a TGA file has no signature of its own).
PictureInfo IdentifyPicture(ByteSpan head, std::uint64_t length, std::string_view extension);

// What the import does with a picture for a texture of `width` × `height` of DXT kind `kind`.
enum class SlotAction : std::uint8_t {
  copy,    // the file's bytes [copy_at, copy_at + copy_bytes) are the new pixel data, bit for bit
  encode,  // the top level is decoded and encoded to the texture's kind
  ask,     // a DDS file the game would show as garbage: asked, then all after 128 bytes taken
  refuse,  // cannot be read as a 2D picture, or a picture of another size than the texture
};

// Something the import notes about a picture it takes.
enum class PictureNote : std::uint8_t {
  srgb,           // an sRGB format: its bytes are taken as they are
  levels,         // more than one level: only the top one is taken
  levels_wrong,   // the header's mipmap count differs from the levels the file holds
  extra_bytes,    // bytes after the pixel data that the game will not read
  encoded,        // another encoding than the texture's: decoded and encoded to its kind
  alpha_one_bit,  // encoded to DXT1 from a picture with transparency: alpha keeps one bit
};

struct SlotPlan {
  SlotAction action = SlotAction::refuse;
  std::uint64_t copy_at = 0;
  std::uint64_t copy_bytes = 0;
  std::vector<PictureNote> notes;
  bool size_differs = false;  // with refuse: the picture's size is not the texture's
};

SlotPlan PlanForSlot(const PictureInfo& info, std::uint32_t width, std::uint32_t height, DxtKind kind);

// Decodes a DDS file's top level (`data` from data_offset on, at least top_bytes long) to RGBA.
[[nodiscard]] bool DecodeDdsTopLevel(const PictureInfo& info, ByteSpan data, RgbaImage& image);
// True when some pixel is neither fully opaque nor fully transparent: DXT1 keeps one bit of alpha.
bool HasPartialAlpha(const RgbaImage& image);
// True when some pixel is not opaque.
bool HasAlpha(const RgbaImage& image);

}  // namespace rv2k
