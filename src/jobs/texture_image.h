// Texture pixels between their stored form (DXT1/DXT5 blocks) and pictures a person can open
// (RGBA, PNG): the previews of the export and the PNG pictures that the import takes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_layout.h"

namespace rv2k {

// Largest picture handled as RGBA (64 Mpixel, 256 MiB), so a corrupt size cannot exhaust memory.
constexpr std::uint64_t MAX_IMAGE_PIXELS = std::uint64_t{1} << 26;

// Bytes of DXT data for a picture: 8 (DXT1) or 16 (DXT5) per 4x4 block, partial blocks rounded up.
std::uint64_t DxtDataSize(std::uint32_t width, std::uint32_t height, DxtKind kind);

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, rows top to bottom
};

// Decodes DXT blocks. Fails (with `why`) when the data is shorter than the picture needs, or the
// picture is empty or too large.
[[nodiscard]] bool DecodeDxt(ByteSpan data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                             RgbaImage& image, std::string& why);
// Checks that `data` holds a DXT picture of that size that can be previewed; else says why.
[[nodiscard]] bool CheckDxtPicture(ByteSpan data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                                   std::string& why);
// Decodes block row `block_row` of a checked DXT picture (pixel rows 4 * block_row on: four, or
// fewer at the bottom edge) into `rows`, one row every `row_bytes` bytes: as RGBA, or as RGB
// (`channels` 3, alpha dropped) with at least one byte of room past each row.
void DecodeDxtBlockRow(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                       std::uint32_t block_row, std::uint8_t* rows, std::size_t row_bytes,
                       unsigned channels = 4);
// Which decoder DecodeDxtBlockRow uses: the fastest the processor allows, or the portable one
// (tests compare the two).
enum class DxtDecodePath { automatic, portable };
void SetDxtDecodePath(DxtDecodePath path);
// Whether this processor has a faster decoder than the portable one.
bool FasterDxtDecoderAvailable();
// True when every pixel of a checked DXT picture is opaque, told from its blocks without decoding
// their colours.
bool DxtIsOpaque(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind);
// Encodes a picture to DXT blocks at the best quality the codec has.
std::vector<std::uint8_t> EncodeDxt(const RgbaImage& image, DxtKind kind);

// PNG, 8-bit, RGB when opaque. `fast` trades file size for speed (previews).
[[nodiscard]] bool EncodePng(const RgbaImage& image, bool fast, std::vector<std::uint8_t>& png,
                             std::string& why);
[[nodiscard]] bool DecodePng(ByteSpan png, RgbaImage& image, std::string& why);
// The same, reading the PNG file as it goes rather than holding it whole: `read(data, size)` gives
// exactly `size` more bytes, or false at the end or on an error.
using PngReader = std::function<bool(void* data, std::size_t size)>;
[[nodiscard]] bool DecodePng(const PngReader& read, RgbaImage& image, std::string& why);
bool LooksLikePng(ByteSpan head);
// The width and height a PNG's header gives, from its first 24 bytes, without decoding anything.
[[nodiscard]] bool PngSize(ByteSpan head, std::uint32_t& width, std::uint32_t& height);

}  // namespace rv2k
