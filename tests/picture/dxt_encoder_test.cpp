// Pictures encoded to DXT blocks: each block encoded on its own, whatever the picture's size and
// however many threads share it out; what DXT can hold kept (the pixels of decoded DXT blocks come
// back nearly exactly, DXT1's one-bit alpha exactly), other pictures close. And a PNG picture
// encoded as it is read: the blocks of the decoded picture when the whole file comes, a reason and
// no blocks when the file ends early or is no PNG.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "picture/dxt_decoder.h"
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

const char* KindName(DxtKind kind) {
  return kind == DxtKind::dxt5 ? "DXT5" : "DXT1";
}

// A picture of every kind of block the encoder meets: smooth colour with grain (16 colours a block),
// flat patches, patches of two to seven colours, and alpha that is opaque, cut out (0 or 255) or
// soft, by regions of its own.
RgbaImage Mixed(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::mt19937 rng(seed);
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::uint8_t palette[7][3];
  for (auto& colour : palette) {
    for (auto& c : colour) c = static_cast<std::uint8_t>(rng());
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      const std::uint32_t region = (x / 12 + 3 * (y / 10)) % 5;
      for (std::uint32_t c = 0; c < 3; ++c) {
        if (region == 0) {
          p[c] = palette[0][c];
        } else if (region <= 2) {
          p[c] = palette[1 + (x + y * (region + 1) + rng() % 2) % (2 + region * 2)][c];
        } else {
          const int smooth = static_cast<int>((x * (3 + c) + y * (5 - c)) % 256);
          p[c] = static_cast<std::uint8_t>(std::clamp(smooth + static_cast<int>(rng() % 21) - 10, 0, 255));
        }
      }
      const std::uint32_t alpha_region = (x / 16 + y / 8) % 3;
      p[3] = alpha_region == 0   ? 255
             : alpha_region == 1 ? ((x + y) % 7 < 3 ? 0 : 255)
                                 : static_cast<std::uint8_t>((x * 5 + y * 3) % 256);
    }
  }
  return image;
}

// The part of `image` from (x, y) on, at most `width` x `height`.
RgbaImage Cut(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
              std::uint32_t height) {
  width = std::min(width, image.width - x);
  height = std::min(height, image.height - y);
  RgbaImage part{width, height, {}};
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* from = image.pixels.data() + (std::size_t{y + row} * image.width + x) * 4;
    part.pixels.insert(part.pixels.end(), from, from + std::size_t{width} * 4);
  }
  return part;
}

// PSNR in dB of RGB (`channel` 0) or alpha (`channel` 3) over the pixels `counts` takes.
template <typename Counts>
double Psnr(const RgbaImage& a, const RgbaImage& b, unsigned channel, Counts counts) {
  double sum = 0, samples = 0;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    if (!counts(i)) continue;
    for (unsigned c = channel; c < (channel == 3 ? 4u : 3u); ++c) {
      const double d = double(a.pixels[i + c]) - double(b.pixels[i + c]);
      sum += d * d;
      samples += 1;
    }
  }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * samples / sum);
}

RgbaImage Decoded(const std::vector<std::uint8_t>& blocks, std::uint32_t width, std::uint32_t height,
                  DxtKind kind) {
  RgbaImage image;
  std::string why;
  EXPECT_TRUE(DecodeDxt(blocks, width, height, kind, image, why)) << why;
  return image;
}

// Every block of the picture is the block that its own pixels encode to, cut out as a picture of
// their own (at most 4x4: at the right and bottom edges fewer): so no block depends on another, on
// where a band of rows begins, or on how many threads shared the picture out. The large picture
// is shared out between threads wherever the machine has more than one; its sides, like the small
// one's, are no multiple of 4.
TEST(EncodeDxt, EveryBlockIsEncodedAsOnItsOwn) {
  struct Case {
    std::uint32_t width, height;
  };
  for (const Case c : {Case{70, 38}, Case{5, 3}, Case{1030, 530}}) {
    const RgbaImage image = Mixed(c.width, c.height, c.width);
    for (const DxtKind kind : {DxtKind::dxt1, DxtKind::dxt5}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + KindName(kind));
      const std::vector<std::uint8_t> blocks = EncodeDxt(image, kind);
      ASSERT_EQ(blocks.size(), DxtPixelBytes(c.width, c.height, kind));
      const std::size_t block_bytes = kind == DxtKind::dxt5 ? 16 : 8;
      std::size_t at = 0, wrong = 0;
      for (std::uint32_t y = 0; y < c.height; y += 4) {
        for (std::uint32_t x = 0; x < c.width; x += 4, at += block_bytes) {
          const std::vector<std::uint8_t> own = EncodeDxt(Cut(image, x, y, 4, 4), kind);
          if (!std::equal(own.begin(), own.end(), blocks.begin() + static_cast<std::ptrdiff_t>(at)) &&
              wrong++ < 3) {
            ADD_FAILURE() << "block at " << x << "," << y;
          }
        }
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
}

// libsquish's cluster fit over the whole picture, the yardstick of quality.
std::vector<std::uint8_t> ClusterFit(const RgbaImage& image, DxtKind kind) {
  std::vector<std::uint8_t> blocks(static_cast<std::size_t>(DxtPixelBytes(image.width, image.height, kind)));
  squish::CompressImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                        blocks.data(),
                        (kind == DxtKind::dxt5 ? squish::kDxt5 : squish::kDxt1) | squish::kColourClusterFit);
  return blocks;
}

struct Quality {
  double rgb = 0;    // of DXT1's opaque pixels
  double alpha = 0;  // DXT5
  std::size_t alpha_bits_wrong =
      0;  // DXT1: pixels transparent where the picture's alpha is 128 or more, or not where it is less
};

Quality QualityOf(const RgbaImage& image, const std::vector<std::uint8_t>& blocks, DxtKind kind) {
  const RgbaImage decoded = Decoded(blocks, image.width, image.height, kind);
  Quality q;
  const bool dxt1 = kind == DxtKind::dxt1;
  q.rgb = Psnr(image, decoded, 0, [&](std::size_t i) { return !dxt1 || image.pixels[i + 3] >= 128; });
  q.alpha = Psnr(image, decoded, 3, [](std::size_t) { return true; });
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
    q.alpha_bits_wrong += dxt1 && (image.pixels[i] >= 128) != (decoded.pixels[i] == 255);
  }
  return q;
}

// Pictures encoded as closely as libsquish's cluster fit encodes them (its slower best): colours
// within a few tenths of a dB, DXT5's alpha as close (the same alpha blocks), DXT1's one-bit alpha
// exact. The pixels of decoded DXT blocks (an exported picture, edited or not) are what DXT can
// hold: their colours come back nearly exactly, also where a block's colours lie far apart.
TEST(EncodeDxt, EncodesAsCloselyAsClusterFit) {
  struct Case {
    const char* name;
    RgbaImage image;
    std::vector<DxtKind> kinds;
    double rgb_at_least;  // the colours' PSNR, from either encoder
  };
  std::mt19937 rng(5);
  std::vector<Case> cases;
  for (const DxtKind kind : {DxtKind::dxt1, DxtKind::dxt5}) {
    std::vector<std::uint8_t> source(static_cast<std::size_t>(DxtPixelBytes(96, 64, kind)));
    for (auto& b : source) b = static_cast<std::uint8_t>(rng());
    cases.push_back({kind == DxtKind::dxt1 ? "decoded DXT1 blocks" : "decoded DXT5 blocks",
                     Decoded(source, 96, 64, kind),
                     {kind},
                     60.0});
  }
  cases.push_back({"mixed", Mixed(200, 120, 9), {DxtKind::dxt1, DxtKind::dxt5}, 15.0});
  for (const Case& c : cases) {
    for (const DxtKind kind : c.kinds) {
      SCOPED_TRACE(std::string(c.name) + " as " + KindName(kind));
      const Quality ours = QualityOf(c.image, EncodeDxt(c.image, kind), kind);
      const Quality theirs = QualityOf(c.image, ClusterFit(c.image, kind), kind);
      EXPECT_GE(ours.rgb, theirs.rgb - 0.3);
      EXPECT_GE(ours.rgb, c.rgb_at_least);
      EXPECT_EQ(ours.alpha_bits_wrong, 0u);
      if (kind == DxtKind::dxt5) {
        EXPECT_GE(ours.alpha, theirs.alpha);
      }
    }
  }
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
