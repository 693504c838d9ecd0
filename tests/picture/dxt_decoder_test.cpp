// DXT blocks decoded exactly as the reference codec decodes them, the opacity told from the blocks,
// and previews written straight from the blocks read back pixel for pixel by an ordinary PNG reader.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "picture/dxt_decoder.h"
#include "picture/dxt_preview.h"
#include "picture/png_codec.h"

namespace rv2k {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct DxtCase {
  std::uint32_t width;
  std::uint32_t height;
  DxtKind kind;
};

// The picture as the reference codec decodes it, RGBA.
Bytes ReferenceDecode(const Bytes& data, std::uint32_t width, std::uint32_t height, DxtKind kind) {
  Bytes pixels(std::size_t{width} * height * 4);
  squish::DecompressImage(pixels.data(), static_cast<int>(width), static_cast<int>(height), data.data(),
                          kind == DxtKind::dxt5 ? squish::kDxt5 : squish::kDxt1);
  return pixels;
}

// The decoding tests run with the fastest decoder the processor allows and with the portable one.
class DxtPaths : public ::testing::TestWithParam<DxtDecodePath> {
 protected:
  void SetUp() override {
    if (GetParam() == DxtDecodePath::automatic && !FasterDxtDecoderAvailable()) {
      GTEST_SKIP() << "this processor has only the portable decoder";
    }
    SetDxtDecodePath(GetParam());
  }
  void TearDown() override { SetDxtDecodePath(DxtDecodePath::automatic); }
};

// Random blocks hit both colour modes of DXT1 (first colour above the second or not) and both
// alpha modes of DXT5; the odd sizes clip blocks at the right and bottom edges.
TEST_P(DxtPaths, DecodeEqualsTheReferenceCodecOnRandomBlocks) {
  const DxtCase cases[] = {{1, 1, DxtKind::dxt1},   {4, 4, DxtKind::dxt1}, {13, 7, DxtKind::dxt1},
                           {64, 32, DxtKind::dxt1}, {1, 1, DxtKind::dxt5}, {6, 5, DxtKind::dxt5},
                           {64, 64, DxtKind::dxt5}, {3, 17, DxtKind::dxt5}};
  std::mt19937 rng(11);
  for (const DxtCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.kind == DxtKind::dxt5 ? " DXT5" : " DXT1"));
    Bytes data(static_cast<std::size_t>(DxtPixelBytes(c.width, c.height, c.kind)));
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    // Equal endpoints too, where both modes meet.
    if (data.size() >= 16) {
      const std::size_t colour = c.kind == DxtKind::dxt5 ? 8 : 0;
      data[colour + 2] = data[colour];
      data[colour + 3] = data[colour + 1];
    }
    RgbaImage image;
    std::string why;
    ASSERT_TRUE(DecodeDxt(data, c.width, c.height, c.kind, image, why)) << why;
    EXPECT_EQ(image.pixels, ReferenceDecode(data, c.width, c.height, c.kind));
  }
}

// Block rows decoded straight into buffers of exactly the size the rows need (one byte of room
// past an RGB row), with rows packed or spaced wider: the pixels equal the decoded picture's and
// the bytes between rows are left as they were.
TEST_P(DxtPaths, BlockRowsStayInsideTheirRows) {
  const DxtCase cases[] = {{1, 4, DxtKind::dxt1}, {3, 3, DxtKind::dxt1},  {4, 4, DxtKind::dxt1},
                           {9, 6, DxtKind::dxt1}, {24, 4, DxtKind::dxt1}, {2, 5, DxtKind::dxt5},
                           {8, 4, DxtKind::dxt5}, {13, 8, DxtKind::dxt5}};
  std::mt19937 rng(5);
  for (const DxtCase& c : cases) {
    Bytes data(static_cast<std::size_t>(DxtPixelBytes(c.width, c.height, c.kind)));
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    RgbaImage image;
    std::string why;
    ASSERT_TRUE(DecodeDxt(data, c.width, c.height, c.kind, image, why)) << why;
    for (const unsigned channels : {3u, 4u}) {
      for (const std::size_t spacing : {std::size_t{0}, std::size_t{7}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " channels " +
                     std::to_string(channels) + " spacing " + std::to_string(spacing));
        const std::size_t pixels = std::size_t{c.width} * channels;
        const std::size_t room = channels == 3 ? 1 : 0;
        const std::size_t row_bytes = pixels + room + spacing;
        for (std::uint32_t b = 0; b * 4 < c.height; ++b) {
          const std::size_t count = std::min<std::size_t>(4, c.height - b * 4);
          const std::size_t size = (count - 1) * row_bytes + pixels + room;
          auto rows = std::make_unique<std::uint8_t[]>(size);  // on the heap, so overruns are seen
          std::fill(rows.get(), rows.get() + size, std::uint8_t{0xA5});
          DecodeDxtBlockRow(data.data(), c.width, c.height, c.kind, b, rows.get(), row_bytes, channels);
          for (std::size_t r = 0; r < count; ++r) {
            const std::uint8_t* row = rows.get() + r * row_bytes;
            const std::uint8_t* want = image.pixels.data() + (b * 4 + r) * std::size_t{c.width} * 4;
            for (std::size_t x = 0; x < c.width; ++x) {
              ASSERT_EQ(0, std::memcmp(row + x * channels, want + x * 4, channels))
                  << "row " << r << " x " << x;
            }
            if (r + 1 < count) {
              for (std::size_t k = pixels + room; k < row_bytes; ++k) ASSERT_EQ(row[k], 0xA5) << "row " << r;
            }
          }
        }
      }
    }
  }
}

// Every 16-bit colour as either endpoint, both DXT1 colour modes, and every pair of DXT5 alpha
// values, each block using all its codes: a 1024 x 1024 picture of 65536 blocks.
TEST_P(DxtPaths, DecodeEqualsTheReferenceCodecForEveryEndpoint) {
  constexpr std::uint32_t SIDE = 1024, BLOCKS = 65536;
  for (const DxtKind kind : {DxtKind::dxt1, DxtKind::dxt5}) {
    SCOPED_TRACE(kind == DxtKind::dxt5 ? "DXT5" : "DXT1");
    const std::size_t block = kind == DxtKind::dxt5 ? 16 : 8;
    Bytes data(BLOCKS * block);
    for (std::uint32_t k = 0; k < BLOCKS; ++k) {
      std::uint8_t* b = data.data() + k * block;
      if (kind == DxtKind::dxt5) {
        b[0] = static_cast<std::uint8_t>(k);
        b[1] = static_cast<std::uint8_t>(k >> 8);
        // Codes 0-7 twice, three bits each.
        const std::uint64_t codes = 0xFAC688FAC688ull;
        for (unsigned i = 0; i < 6; ++i) b[2 + i] = static_cast<std::uint8_t>(codes >> (8 * i));
        b += 8;
      }
      const std::uint32_t other = (k * 7919u) & 0xFFFF;
      b[0] = static_cast<std::uint8_t>(k);
      b[1] = static_cast<std::uint8_t>(k >> 8);
      b[2] = static_cast<std::uint8_t>(other);
      b[3] = static_cast<std::uint8_t>(other >> 8);
      for (unsigned i = 4; i < 8; ++i) b[i] = 0xE4;  // codes 0, 1, 2, 3 in each row
    }
    RgbaImage image;
    std::string why;
    ASSERT_TRUE(DecodeDxt(data, SIDE, SIDE, kind, image, why)) << why;
    EXPECT_TRUE(image.pixels == ReferenceDecode(data, SIDE, SIDE, kind));
  }
}

// DXT5 opacity told from the blocks agrees with the decoded alpha for every pair of alpha values,
// with every code alone and every code beside code 7 (255 in one of the two modes).
TEST(DxtIsOpaque, AgreesWithTheDecodedAlphaForEveryAlphaPair) {
  Bytes block(16, 0);
  RgbaImage image;
  std::string why;
  for (unsigned pair = 0; pair < 65536; ++pair) {
    block[0] = static_cast<std::uint8_t>(pair);
    block[1] = static_cast<std::uint8_t>(pair >> 8);
    for (unsigned code = 0; code < 8; ++code) {
      for (const bool beside_seven : {false, true}) {
        std::uint64_t codes = 0;
        for (unsigned t = 0; t < 16; ++t)
          codes |= std::uint64_t{beside_seven && t % 2 == 1 ? 7u : code} << (3 * t);
        for (unsigned i = 0; i < 6; ++i) block[2 + i] = static_cast<std::uint8_t>(codes >> (8 * i));
        ASSERT_TRUE(DecodeDxt(block, 4, 4, DxtKind::dxt5, image, why)) << why;
        bool opaque = true;
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) opaque &= image.pixels[i] == 255;
        ASSERT_EQ(DxtIsOpaque(block.data(), 4, 4, DxtKind::dxt5), opaque)
            << "a0 " << (pair & 255) << " a1 " << (pair >> 8) << " code " << code
            << (beside_seven ? " and 7" : "");
      }
    }
  }
}

// Texels of edge blocks outside the picture do not make it transparent: every block opaque but
// for one clear texel, at each of the 16 places, in pictures that cut blocks at both edges.
TEST(DxtIsOpaque, CountsOnlyTexelsInsideThePicture) {
  const DxtCase cases[] = {{1, 1, DxtKind::dxt1}, {6, 3, DxtKind::dxt1}, {4, 5, DxtKind::dxt1},
                           {3, 2, DxtKind::dxt5}, {5, 7, DxtKind::dxt5}, {8, 8, DxtKind::dxt5}};
  for (const DxtCase& c : cases) {
    const std::size_t block = c.kind == DxtKind::dxt5 ? 16 : 8;
    for (unsigned clear = 0; clear < 16; ++clear) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " clear texel " +
                   std::to_string(clear));
      Bytes data(static_cast<std::size_t>(DxtPixelBytes(c.width, c.height, c.kind)));
      for (std::size_t at = 0; at < data.size(); at += block) {
        std::uint8_t* b = data.data() + at;
        if (c.kind == DxtKind::dxt5) {
          b[0] = 255;  // a0 > a1: code 0 is 255, code 1 is 0
          b[1] = 0;
          const std::uint64_t codes = std::uint64_t{1} << (3 * clear);
          for (unsigned i = 0; i < 6; ++i) b[2 + i] = static_cast<std::uint8_t>(codes >> (8 * i));
        } else {
          b[2] = 1;  // first colour 0, not above the second: three colours and clear index 3
          const std::uint32_t indices = 3u << (2 * clear);
          for (unsigned i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(indices >> (8 * i));
        }
      }
      RgbaImage image;
      std::string why;
      ASSERT_TRUE(DecodeDxt(data, c.width, c.height, c.kind, image, why)) << why;
      bool opaque = true;
      for (std::size_t i = 3; i < image.pixels.size(); i += 4) opaque &= image.pixels[i] == 255;
      EXPECT_EQ(DxtIsOpaque(data.data(), c.width, c.height, c.kind), opaque);
    }
  }
}

TEST(DecodeDxt, RefusesShortDataAndEmptyPictures) {
  RgbaImage image;
  std::string why;
  EXPECT_FALSE(DecodeDxt(Bytes(8 * 3), 8, 8, DxtKind::dxt1, image, why));
  EXPECT_NE(why.find("needs 32"), std::string::npos) << why;
  EXPECT_FALSE(DecodeDxt(Bytes(64), 0, 4, DxtKind::dxt1, image, why));
}

// Previews written straight from DXT blocks, four rows at a time, equal the decoded picture; tall
// pictures take their codes from a sample of the rows, which must still code every row. A vector
// kept from the pictures before, larger or smaller, gets the same bytes as a new one.
TEST_P(DxtPaths, PreviewReadsBackAsTheDecodedPicture) {
  const DxtCase cases[] = {{1, 1, DxtKind::dxt1},    {7, 5, DxtKind::dxt1},  {64, 64, DxtKind::dxt1},
                           {33, 130, DxtKind::dxt1}, {5, 67, DxtKind::dxt5}, {128, 96, DxtKind::dxt5}};
  std::mt19937 rng(3);
  Bytes kept;
  for (const DxtCase& c : cases) {
    for (const char* shape : {"random", "opaque"}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                   (c.kind == DxtKind::dxt5 ? " DXT5 " : " DXT1 ") + shape);
      const bool opaque = shape[0] == 'o';
      const std::size_t block = c.kind == DxtKind::dxt5 ? 16 : 8;
      Bytes data(static_cast<std::size_t>(DxtPixelBytes(c.width, c.height, c.kind)));
      for (std::size_t i = 0; i < data.size(); ++i) {
        // Smooth-ish blocks with runs, so copies and literals both occur.
        data[i] = static_cast<std::uint8_t>((i / block) % 7 == 0 ? 0 : rng() % 4);
        if (opaque && c.kind == DxtKind::dxt5 && i % block < 2) data[i] = 255;
        if (opaque && c.kind == DxtKind::dxt5 && i % block >= 2 && i % block < 8) data[i] = 0;
        if (opaque && c.kind == DxtKind::dxt1 && i % block == 1) data[i] = 0xF0;  // first colour above
      }
      RgbaImage image;
      std::string why;
      ASSERT_TRUE(DecodeDxt(data, c.width, c.height, c.kind, image, why)) << why;
      Bytes png;
      WriteDxtPreviewPng(data.data(), c.width, c.height, c.kind, png);
      WriteDxtPreviewPng(data.data(), c.width, c.height, c.kind, kept);
      EXPECT_EQ(kept, png);
      bool decoded_opaque = true;
      for (std::size_t i = 3; i < image.pixels.size(); i += 4) decoded_opaque &= image.pixels[i] == 255;
      if (opaque) {
        ASSERT_TRUE(decoded_opaque);
      }
      EXPECT_EQ(DxtIsOpaque(data.data(), c.width, c.height, c.kind), decoded_opaque);
      EXPECT_EQ(png[25], decoded_opaque ? 2 : 6) << "colour type: truecolour, with alpha or not";
      RgbaImage back;
      ASSERT_TRUE(DecodePng(png, back, why)) << why;
      EXPECT_EQ(back.pixels, image.pixels);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Decoders, DxtPaths,
                         ::testing::Values(DxtDecodePath::automatic, DxtDecodePath::portable),
                         [](const ::testing::TestParamInfo<DxtDecodePath>& param) {
                           return param.param == DxtDecodePath::automatic ? "fastest" : "portable";
                         });

}  // namespace
}  // namespace rv2k
