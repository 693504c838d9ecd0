// A picture as 8-bit RGBA pixels: what the DXT decoder gives, what the PNG coders read and write.
#pragma once

#include <cstdint>
#include <vector>

namespace rv2k {

// Largest picture handled as RGBA (64 Mpixel, 256 MiB), so a corrupt size cannot exhaust memory.
constexpr std::uint64_t MAX_IMAGE_PIXELS = std::uint64_t{1} << 26;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, rows top to bottom
};

}  // namespace rv2k
