// Thumbnails made straight from DXT blocks: their sizes, flat pictures, transparency over the
// checkerboard, refused data, and every pixel against an average of the whole decoded picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "picture/dxt_decoder.h"
#include "picture/thumbnail.h"

namespace rv2k {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Name(std::uint32_t width, std::uint32_t height, DxtKind kind) {
  return std::to_string(width) + "x" + std::to_string(height) + " " + DxtKindName(kind);
}

Bytes RandomDxt(std::uint32_t width, std::uint32_t height, DxtKind kind, std::mt19937& rng) {
  Bytes data(static_cast<std::size_t>(DxtPixelBytes(width, height, kind)));
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

// Every block the same: colour 565 `colour` for both endpoints, all indices `index` (3 with equal
// endpoints is DXT1's transparent black); DXT5 alpha `alpha` for both alpha values.
Bytes FlatDxt(std::uint32_t width, std::uint32_t height, DxtKind kind, std::uint16_t colour,
              std::uint8_t index, std::uint8_t alpha) {
  Bytes data(static_cast<std::size_t>(DxtPixelBytes(width, height, kind)));
  const std::size_t block = kind == DxtKind::dxt5 ? 16 : 8;
  const auto indices = static_cast<std::uint8_t>(index * 0x55);
  for (std::size_t at = 0; at < data.size(); at += block) {
    std::uint8_t* b = data.data() + at;
    if (kind == DxtKind::dxt5) {
      b[0] = b[1] = alpha;
      b += 8;
    }
    b[0] = b[2] = static_cast<std::uint8_t>(colour);
    b[1] = b[3] = static_cast<std::uint8_t>(colour >> 8);
    for (unsigned i = 4; i < 8; ++i) b[i] = indices;
  }
  return data;
}

// The thumbnail as the whole decoded picture gives it: each thumbnail pixel the alpha-weighted
// average of its box of picture pixels over the checkerboard, worked out in floating point.
Thumbnail Reference(const Bytes& data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                    std::uint32_t tw, std::uint32_t th) {
  RgbaImage image;
  std::string why;
  EXPECT_TRUE(DecodeDxt(data, width, height, kind, image, why)) << why;
  // Per thumbnail pixel: the alpha-weighted colour sums, the alpha sum and the pixel count.
  std::vector<double> sums(std::size_t{tw} * th * 5, 0.0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      double* s = sums.data() + (std::uint64_t{y} * th / height * tw + std::uint64_t{x} * tw / width) * 5;
      for (int c = 0; c < 3; ++c) s[c] += p[c] * (p[3] / 255.0);
      s[3] += p[3] / 255.0;
      s[4] += 1;
    }
  }
  Thumbnail t{tw, th, Bytes(std::size_t{tw} * th * 3)};
  for (std::uint32_t ty = 0; ty < th; ++ty) {
    for (std::uint32_t tx = 0; tx < tw; ++tx) {
      const double* s = sums.data() + (std::size_t{ty} * tw + tx) * 5;
      const double grey = CheckerGrey(tx, ty);
      for (int c = 0; c < 3; ++c) {
        t.rgb[(std::size_t{ty} * tw + tx) * 3 + c] =
            static_cast<std::uint8_t>((s[c] + grey * (s[4] - s[3])) / s[4] + 0.5);
      }
    }
  }
  return t;
}

struct SizeCase {
  std::uint32_t width, height, max_side;
  std::uint32_t want_width, want_height;
};

TEST(MakeThumbnail, ScalesDownToTheLongerSideKeepingTheAspect) {
  const SizeCase cases[] = {
      {1024, 1024, 128, 128, 128},  // square
      {1024, 256, 128, 128, 32},    // wide
      {256, 1024, 128, 32, 128},    // tall
      {4, 4, 128, 4, 4},            // one block, already small
      {100, 60, 128, 100, 60},      // already small: unchanged
      {128, 128, 128, 128, 128},    // exactly the size
      {130, 7, 128, 128, 7},        // 6.89 rounds up
      {6, 5, 4, 4, 3},              // not a multiple of 4; 3.33 rounds down
      {1000, 3, 128, 128, 1},       // the shorter side never below 1
      {3, 1000, 128, 1, 128},
      {65536, 4, 128, 128, 1},  // very wide: one block row, most block columns skipped
      {10, 10, 0, 1, 1},        // a maximum of 0 is taken as 1
  };
  std::mt19937 rng(3);
  for (const SizeCase& c : cases) {
    for (const DxtKind kind : {DxtKind::dxt1, DxtKind::dxt5}) {
      SCOPED_TRACE(Name(c.width, c.height, kind) + " to " + std::to_string(c.max_side));
      const Bytes data = RandomDxt(c.width, c.height, kind, rng);
      Thumbnail t;
      std::string why;
      ASSERT_TRUE(MakeThumbnail(data, c.width, c.height, kind, c.max_side, t, why)) << why;
      EXPECT_EQ(t.width, c.want_width);
      EXPECT_EQ(t.height, c.want_height);
      EXPECT_EQ(t.rgb.size(), std::size_t{c.want_width} * c.want_height * 3);
    }
  }
}

// A flat picture stays its colour, opaque or not, and whether every block is decoded or only some
// of them (the wide and tall ones); a clear one is the checkerboard exactly.
TEST(MakeThumbnail, FlatPicturesStayFlatAndClearOnesShowTheCheckerboard) {
  struct Case {
    std::uint32_t width, height;
  };
  const Case sizes[] = {{1024, 1024}, {37, 250}, {4096, 64}, {64, 4096}, {7, 5}};
  const std::uint16_t colour = 0x8A6C;  // decodes to 140, 77, 99
  for (const Case& s : sizes) {
    for (const DxtKind kind : {DxtKind::dxt1, DxtKind::dxt5}) {
      SCOPED_TRACE(Name(s.width, s.height, kind));
      Thumbnail t;
      std::string why;
      ASSERT_TRUE(MakeThumbnail(FlatDxt(s.width, s.height, kind, colour, 0, 255), s.width, s.height, kind,
                                128, t, why))
          << why;
      for (std::size_t i = 0; i < t.rgb.size(); i += 3) {
        ASSERT_EQ(t.rgb[i], 140) << i / 3;
        ASSERT_EQ(t.rgb[i + 1], 77) << i / 3;
        ASSERT_EQ(t.rgb[i + 2], 99) << i / 3;
      }
      // DXT1: index 3 of a block whose endpoints are equal; DXT5: alpha 0.
      ASSERT_TRUE(
          MakeThumbnail(FlatDxt(s.width, s.height, kind, colour, 3, 0), s.width, s.height, kind, 128, t, why))
          << why;
      for (std::uint32_t y = 0; y < t.height; ++y) {
        for (std::uint32_t x = 0; x < t.width; ++x) {
          const std::uint8_t* p = t.rgb.data() + (std::size_t{y} * t.width + x) * 3;
          ASSERT_TRUE(p[0] == CheckerGrey(x, y) && p[1] == p[0] && p[2] == p[0]) << x << "," << y;
        }
      }
    }
  }
  // Half-clear DXT5 over the checkerboard: the colour and the grey evenly mixed.
  Thumbnail t;
  std::string why;
  ASSERT_TRUE(
      MakeThumbnail(FlatDxt(256, 256, DxtKind::dxt5, 0, 0, 128), 256, 256, DxtKind::dxt5, 128, t, why));
  EXPECT_EQ(t.rgb[0], (255 * 127 + 127) / 255);       // light square, black at 128/255
  EXPECT_EQ(t.rgb[8 * 3], (0xCC * 127 + 127) / 255);  // dark square next to it
  EXPECT_EQ(CheckerGrey(0, 0), CHECKER_LIGHT);
  EXPECT_EQ(CheckerGrey(CHECKER_SQUARE, 0), CHECKER_DARK);
}

// Where only some blocks are decoded, each thumbnail pixel still shows its own part of the
// picture: every block a flat colour of its thumbnail pixel (boxes of 8 x 8 blocks here), which the
// thumbnail must show exactly.
TEST(MakeThumbnail, DecodingSomeBlocksKeepsEachPartInItsPlace) {
  struct Case {
    std::uint32_t width, height, want_width, want_height;
  };
  const Case cases[] = {{4096, 64, 128, 2}, {64, 4096, 2, 128}, {4096, 4096, 128, 128}};
  for (const Case& c : cases) {
    for (const DxtKind kind : {DxtKind::dxt1, DxtKind::dxt5}) {
      SCOPED_TRACE(Name(c.width, c.height, kind));
      auto colour = [](std::uint32_t tx, std::uint32_t ty) {
        return static_cast<std::uint16_t>(((tx * 131 + ty * 7919) * 2654435761u) >> 16);
      };
      Bytes data(static_cast<std::size_t>(DxtPixelBytes(c.width, c.height, kind)));
      const std::size_t block = kind == DxtKind::dxt5 ? 16 : 8;
      std::vector<Bytes> blocks;  // of the thumbnail row the block row falls in
      for (std::uint32_t by = 0; by < c.height / 4; ++by) {
        if (by % 8 == 0) {
          blocks.clear();
          for (std::uint32_t tx = 0; tx < c.want_width; ++tx) {
            blocks.push_back(FlatDxt(4, 4, kind, colour(tx, by / 8), 0, 255));
          }
        }
        for (std::uint32_t bx = 0; bx < c.width / 4; ++bx) {
          const Bytes& one = blocks[bx / 8];
          std::copy(one.begin(), one.end(), data.begin() + (std::size_t{by} * (c.width / 4) + bx) * block);
        }
      }
      Thumbnail t;
      std::string why;
      ASSERT_TRUE(MakeThumbnail(data, c.width, c.height, kind, 128, t, why)) << why;
      ASSERT_EQ(t.width, c.want_width);
      ASSERT_EQ(t.height, c.want_height);
      for (std::uint32_t ty = 0; ty < t.height; ++ty) {
        for (std::uint32_t tx = 0; tx < t.width; ++tx) {
          RgbaImage want;
          ASSERT_TRUE(DecodeDxt(FlatDxt(4, 4, kind, colour(tx, ty), 0, 255), 4, 4, kind, want, why));
          const std::uint8_t* p = t.rgb.data() + (std::size_t{ty} * t.width + tx) * 3;
          ASSERT_TRUE(p[0] == want.pixels[0] && p[1] == want.pixels[1] && p[2] == want.pixels[2])
              << tx << "," << ty;
        }
      }
    }
  }
}

TEST(MakeThumbnail, RefusesDataThatHoldsNoSuchPicture) {
  struct Case {
    std::uint32_t width, height;
    DxtKind kind;
    std::size_t bytes;
  };
  const Case cases[] = {
      {64, 64, DxtKind::dxt1, 64 * 64 / 2 - 1},  // one byte short
      {64, 64, DxtKind::dxt5, 64 * 64 / 2},      // DXT1's size for DXT5
      {5, 5, DxtKind::dxt1, 16},                 // the edge blocks missing
      {0, 16, DxtKind::dxt1, 1024},              // empty
      {65536, 65536, DxtKind::dxt1, 1024},       // too large, and short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.width, c.height, c.kind));
    const Bytes data(c.bytes, 0x5A);
    Thumbnail t{9, 9, Bytes(3, 1)};
    std::string why;
    EXPECT_FALSE(MakeThumbnail(data, c.width, c.height, c.kind, 128, t, why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(t.width, 0u);
    EXPECT_TRUE(t.rgb.empty());
  }
}

// Random blocks (every colour and alpha mode, noise at every pixel) where every block is decoded:
// each thumbnail pixel within 1 of the average of its box in the whole decoded picture.
TEST(MakeThumbnail, EqualsTheAverageOfTheDecodedPicture) {
  const SizeCase cases[] = {
      {1024, 1024, 128, 128, 128}, {1000, 600, 128, 128, 77}, {512, 256, 128, 128, 64}, {13, 7, 128, 13, 7},
      {37, 250, 128, 19, 128},     {300, 20, 128, 128, 9},    {250, 250, 60, 60, 60},   {9, 10, 4, 4, 4},
  };
  std::mt19937 rng(17);
  for (const SizeCase& c : cases) {
    for (const DxtKind kind : {DxtKind::dxt1, DxtKind::dxt5}) {
      SCOPED_TRACE(Name(c.width, c.height, kind) + " to " + std::to_string(c.max_side));
      const Bytes data = RandomDxt(c.width, c.height, kind, rng);
      Thumbnail t;
      std::string why;
      ASSERT_TRUE(MakeThumbnail(data, c.width, c.height, kind, c.max_side, t, why)) << why;
      ASSERT_EQ(t.width, c.want_width);
      ASSERT_EQ(t.height, c.want_height);
      const Thumbnail want = Reference(data, c.width, c.height, kind, t.width, t.height);
      for (std::size_t i = 0; i < t.rgb.size(); ++i) {
        ASSERT_NEAR(t.rgb[i], want.rgb[i], 1) << "pixel " << i / 3 % t.width << "," << i / 3 / t.width;
      }
    }
  }
}

TEST(OverCheckerboard, LaysEachPixelOverTheCheckerboard) {
  RgbaImage image{17, 2, Bytes(17 * 2 * 4)};
  std::mt19937 rng(5);
  for (auto& b : image.pixels) b = static_cast<std::uint8_t>(rng());
  image.pixels[3] = 255;  // an opaque pixel keeps its colour
  image.pixels[7] = 0;    // a clear one shows the grey
  const Thumbnail t = OverCheckerboard(image);
  ASSERT_EQ(t.width, 17u);
  ASSERT_EQ(t.height, 2u);
  ASSERT_EQ(t.rgb.size(), 17u * 2 * 3);
  EXPECT_EQ(t.rgb[0], image.pixels[0]);
  EXPECT_EQ(t.rgb[3], CHECKER_LIGHT);
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 17; ++x) {
      const std::uint8_t* p = image.pixels.data() + (y * 17 + x) * 4;
      for (int c = 0; c < 3; ++c) {
        const double want = (p[c] * p[3] + CheckerGrey(x, y) * (255.0 - p[3])) / 255.0;
        EXPECT_NEAR(t.rgb[(y * 17 + x) * 3 + c], want, 0.5 + 1e-9) << x << "," << y;
      }
    }
  }
  image.pixels.pop_back();  // fewer pixels than the size says
  EXPECT_TRUE(OverCheckerboard(image).rgb.empty());
}

}  // namespace
}  // namespace rv2k
