// A PNG picture encoded to DXT blocks as it is read: the blocks of the decoded picture when the
// whole file comes, a reason and no blocks when the file ends early or is no PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "picture/dxt_encoder.h"
#include "picture/png_codec.h"
#include "support/png_encode.h"

namespace rv2k {
namespace {

using Bytes = std::vector<std::uint8_t>;

RgbaImage Gradient(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      image.pixels.insert(image.pixels.end(),
                          {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 8),
                           static_cast<std::uint8_t>(x * y), static_cast<std::uint8_t>(255 - x)});
    }
  }
  return image;
}

// Gives the first `size` bytes of `file` a few at a time, as a file read does.
PngReader ReaderOf(const Bytes& file, std::size_t size) {
  return [&file, size, at = std::size_t{0}](void* data, std::size_t n) mutable {
    if (n > size - at) return false;
    std::memcpy(data, file.data() + at, n);
    at += n;
    return true;
  };
}

TEST(EncodePngToDxt, GivesTheBlocksOfTheDecodedPicture) {
  const RgbaImage image = Gradient(12, 8);
  Bytes png;
  std::string why;
  ASSERT_TRUE(EncodePng(image, false, png, why)) << why;
  for (const DxtKind kind : {DxtKind::dxt1, DxtKind::dxt5}) {
    Bytes dxt;
    ASSERT_TRUE(EncodePngToDxt(ReaderOf(png, png.size()), kind, dxt, why)) << why;
    EXPECT_EQ(dxt, EncodeDxt(image, kind));
  }
}

TEST(EncodePngToDxt, RefusesFilesThatEndEarlyOrAreNoPng) {
  const RgbaImage image = Gradient(12, 8);
  Bytes png;
  std::string why;
  ASSERT_TRUE(EncodePng(image, false, png, why)) << why;
  Bytes not_png(png.size(), 0x44);
  struct Case {
    const char* name;
    const Bytes& file;
    std::size_t size;
  };
  const Case cases[] = {{"empty", png, 0},
                        {"signature only", png, 8},
                        {"header only", png, 33},
                        {"half the file", png, png.size() / 2},
                        {"no PNG", not_png, not_png.size()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes dxt;
    why.clear();
    EXPECT_FALSE(EncodePngToDxt(ReaderOf(c.file, c.size), DxtKind::dxt1, dxt, why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(dxt.empty());
  }
}

}  // namespace
}  // namespace rv2k
