// DXT1 and DXT5 blocks decoded to pixels, and the opacity of a DXT picture told from its blocks:
// the previews of the export and the checks of a picture's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_layout.h"
#include "picture/rgba_image.h"

namespace rv2k {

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

}  // namespace rv2k
