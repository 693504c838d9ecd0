// The fast PNG writer of the previews: what it writes reads back pixel for pixel through an
// ordinary PNG reader.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "picture/png_codec.h"
#include "support/png_encode.h"
#include "picture/png_writer.h"

namespace rv2k {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct PngCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  // Pixel (x, y) as RGBA.
  std::uint32_t (*pixel)(std::uint32_t x, std::uint32_t y, std::mt19937& rng);
};

RgbaImage MakeImage(const PngCase& c) {
  std::mt19937 rng(5);
  RgbaImage image{c.width, c.height, {}};
  for (std::uint32_t y = 0; y < c.height; ++y) {
    for (std::uint32_t x = 0; x < c.width; ++x) {
      const std::uint32_t v = c.pixel(x, y, rng);
      for (unsigned k = 0; k < 4; ++k) image.pixels.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
  }
  return image;
}

// Noise uses every byte value; flat pictures and stripes give runs of every length around the
// longest copy (258) and runs that end exactly at a row's end; one pixel and one column are the
// smallest rows; skewed bytes need their codes cut to deflate's longest.
TEST(WritePreviewPng, ReadsBackPixelForPixel) {
  const PngCase cases[] = {
      {"one opaque pixel", 1, 1, [](std::uint32_t, std::uint32_t, std::mt19937&) { return 0xFF102030u; }},
      {"one clear pixel", 1, 1, [](std::uint32_t, std::uint32_t, std::mt19937&) { return 0x00000000u; }},
      {"opaque noise", 37, 23,
       [](std::uint32_t, std::uint32_t, std::mt19937& r) {
         return 0xFF000000u | static_cast<std::uint32_t>(r());
       }},
      {"noise with alpha", 64, 9,
       [](std::uint32_t, std::uint32_t, std::mt19937& r) { return static_cast<std::uint32_t>(r()); }},
      {"flat wide rows", 1000, 3, [](std::uint32_t, std::uint32_t, std::mt19937&) { return 0xFF808080u; }},
      {"flat with alpha", 777, 2, [](std::uint32_t, std::uint32_t, std::mt19937&) { return 0x80406080u; }},
      {"stripes", 300, 40,
       [](std::uint32_t x, std::uint32_t y, std::mt19937&) {
         return 0xFF000000u | ((x / (y + 1)) % 2 ? 0x00FFFFFFu : 0x00000000u);
       }},
      // Byte values of halving frequency: a Huffman code longer than deflate allows, unless cut.
      {"skewed bytes", 60000, 1,
       [](std::uint32_t x, std::uint32_t, std::mt19937&) {
         const auto v = static_cast<std::uint32_t>(std::countr_zero(x + 1));
         return 0xFF000000u | v | (v << 8) | (v << 16);
       }},
      {"one column", 1, 50,
       [](std::uint32_t, std::uint32_t y, std::mt19937&) { return 0xFF000000u | y * 5; }},
      {"runs of 86 to 90 pixels", 1200, 4,
       [](std::uint32_t x, std::uint32_t y, std::mt19937&) {
         return 0xFF000000u | (x / (86 + y) % 2 ? 0x00123456u : 0x00654321u);
       }},
  };
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage image = MakeImage(c);
    Bytes png;
    WritePreviewPng(image, png);
    RgbaImage back;
    std::string why;
    ASSERT_TRUE(DecodePng(png, back, why)) << why;
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_EQ(back.pixels, image.pixels);
  }
}

TEST(WritePreviewPng, WritesOpaquePicturesAsRgbAndFlatOnesSmall) {
  const RgbaImage flat =
      MakeImage({"flat", 512, 512, [](std::uint32_t, std::uint32_t, std::mt19937&) { return 0xFF336699u; }});
  Bytes png;
  WritePreviewPng(flat, png);
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[25], 2) << "colour type: truecolour without alpha";
  EXPECT_LT(png.size(), 512u * 512 * 3 / 50) << "runs are coded as copies";
}

TEST(EncodePng, RefusesPixelsThatDoNotMatchTheSize) {
  RgbaImage image{4, 4, Bytes(4 * 4 * 4 - 1)};
  Bytes png;
  std::string why;
  EXPECT_FALSE(EncodePng(image, true, png, why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace rv2k
