// Pictures encoded to DXT1 or DXT5 blocks, as the import puts a PNG picture in place of a texture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "picture/png_codec.h"
#include "picture/rgba_image.h"

namespace rv2k {

// Encodes a picture to DXT blocks: each block by libsquish's cluster fit where it has few colours
// and by stb_dxt otherwise (or by the one of the two that comes out closer), DXT5 alpha by
// libsquish, DXT1 blocks with transparent pixels (alpha below 128) by libsquish. A large picture is
// shared out between a few threads; the bytes are the same as one thread's.
std::vector<std::uint8_t> EncodeDxt(const RgbaImage& image, DxtKind kind);
// Encodes the PNG picture that `read` gives, decoded as it is read (only the picture is held, not
// the file too), to DXT blocks; fails with `why` when it cannot be decoded.
[[nodiscard]] bool EncodePngToDxt(const PngReader& read, DxtKind kind, std::vector<std::uint8_t>& dxt,
                                  std::string& why);

}  // namespace rv2k
