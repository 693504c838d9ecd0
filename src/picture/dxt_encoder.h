// Pictures encoded to DXT1 or DXT5 blocks, as the import puts a PNG picture in place of a texture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "picture/png_codec.h"
#include "picture/rgba_image.h"

namespace rv2k {

// Encodes a picture to DXT blocks at the best quality the codec has.
std::vector<std::uint8_t> EncodeDxt(const RgbaImage& image, DxtKind kind);
// Encodes the PNG picture that `read` gives, decoded as it is read (only the picture is held, not
// the file too), to DXT blocks; fails with `why` when it cannot be decoded.
[[nodiscard]] bool EncodePngToDxt(const PngReader& read, DxtKind kind, std::vector<std::uint8_t>& dxt,
                                  std::string& why);

}  // namespace rv2k
