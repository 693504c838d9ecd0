// TGA and BMP pictures read through stb_image.
#pragma once

#include <string>

#include "archive/byte_io.h"
#include "picture/rgba_image.h"

namespace rv2k {

// The size a TGA or BMP header gives (`bmp`: read as BMP, else as TGA), without decoding it.
[[nodiscard]] bool StbPictureSize(ByteSpan head, bool bmp, int& width, int& height);
// Decodes a whole TGA or BMP file to RGBA; `why` gets stb_image's reason on failure.
[[nodiscard]] bool DecodeStbPicture(ByteSpan file, RgbaImage& image, std::string& why);

}  // namespace rv2k
