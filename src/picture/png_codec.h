// PNG pictures read through libspng: the pictures that the import takes. (The export's previews are
// written by the fast writer, png_writer.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "picture/rgba_image.h"

namespace rv2k {

[[nodiscard]] bool DecodePng(ByteSpan png, RgbaImage& image, std::string& why);
// The same, reading the PNG file as it goes rather than holding it whole: `read(data, size)` gives
// exactly `size` more bytes, or false at the end or on an error.
using PngReader = std::function<bool(void* data, std::size_t size)>;
[[nodiscard]] bool DecodePng(const PngReader& read, RgbaImage& image, std::string& why);
bool LooksLikePng(ByteSpan head);
// The width and height a PNG's header gives, from its first 24 bytes, without decoding anything.
[[nodiscard]] bool PngSize(ByteSpan head, std::uint32_t& width, std::uint32_t& height);

}  // namespace rv2k
