// PNG files for the tests' pictures: libspng's encoder, or the previews' fast writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/rgba_image.h"

namespace rv2k {

// PNG, 8-bit, RGB when opaque. `fast`: the previews' own writer instead of libspng.
[[nodiscard]] bool EncodePng(const RgbaImage& image, bool fast, std::vector<std::uint8_t>& png,
                             std::string& why);

}  // namespace rv2k
