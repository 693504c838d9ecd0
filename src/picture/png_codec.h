// PNG pictures in and out through libspng: the pictures that the import takes, and PNG files of
// any size of the pictures that the export previews (which the fast writer, png_writer.h, makes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "picture/rgba_image.h"

namespace rv2k {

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
