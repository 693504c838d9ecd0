// BC7 blocks of every mode, each packed field by field as the format lays them out, decoded to the
// pixels the format's definition gives (worked out by hand: endpoints widened by repeating their
// top bits, P-bits appended, weights of 64ths rounded).
#include "picture/bc7_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rv2k {
namespace {

// Fields appended least significant bit first, as a BC7 block stores them.
class BlockWriter {
 public:
  // Takes the low `bits` bits of `value`, ignores any above them, and leaves `at_` on the first
  // bit after the field, so the order of the chained calls is the layout of the block.
  BlockWriter& Put(unsigned value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i, ++at_) {
      // Bits fill each byte from its lowest bit up: mode 1's Put(2, 2) then Put(13, 6) gives 2 |
      // 13 << 2 = 0x36 as the first byte. Zero bits write nothing and only move `at_`.
      if ((value >> i) & 1) block_[at_ / 8] = static_cast<std::uint8_t>(block_[at_ / 8] | (1u << (at_ % 8)));
    }
    return *this;
  }
  // Each of `values` in `bits` bits.
  BlockWriter& PutEach(const std::vector<unsigned>& values, unsigned bits) {
    for (unsigned v : values) Put(v, bits);
    return *this;
  }
  // Sixteen indices of `bits` bits, the anchors' one bit shorter.
  BlockWriter& PutIndices(const std::array<unsigned, 16>& indices, unsigned bits,
                          std::vector<unsigned> anchors) {
    // An anchor's top bit is implied zero by the format and is not stored, so an index given for
    // an anchor must be below 2^(bits - 1): with 3-bit indices at most 3, as Put would silently
    // drop the higher bit. `anchors` holds pixel 0 and one more pixel for each further subset.
    for (unsigned i = 0; i < 16; ++i) {
      bool anchor = false;
      for (unsigned a : anchors) anchor |= a == i;
      Put(indices[i], anchor ? bits - 1 : bits);
    }
    return *this;
  }
  std::array<std::uint8_t, 16> Done() const {
    // Catches a case with a field missing or of the wrong width. It runs while the table of cases
    // is being built, before any SCOPED_TRACE, so a failure here does not name the case.
    EXPECT_EQ(at_, 128u) << "the block's fields must fill its 128 bits";
    return block_;
  }

 private:
  // Must start zeroed, because Put only ever sets bits.
  std::array<std::uint8_t, 16> block_{};
  // Number of bits written so far, which is also the place of the next one.
  unsigned at_ = 0;
};

using Pixel = std::array<int, 4>;

struct Bc7Case {
  const char* name;
  std::array<std::uint8_t, 16> block;
  std::vector<std::pair<unsigned, Pixel>> pixels;  // pixel number (row by row) and its RGBA
};

// Pixels not named in `set` keep index 0 and so take their subset's first endpoint unmixed. Pixel
// numbers must be below 16.
std::array<unsigned, 16> Indices(std::vector<std::pair<unsigned, unsigned>> set) {
  std::array<unsigned, 16> out{};
  for (auto [pixel, index] : set) out[pixel] = index;
  return out;
}

TEST(Bc7Decoder, decodes_every_mode_as_the_format_defines_it) {
  // Each block opens with its mode number in zero bits and then a one, hence Put(1 << mode, mode +
  // 1). Widening, in mode 0: red 15 with P-bit 0 is 30 in 5 bits, and 30 << 3 | 30 >> 2 = 247.
  // Mixing, in mode 4: red runs from 0 to 255, and 2-bit index 1 weighs 21, so (255 * 21 + 32) >>
  // 6 = 84; alpha's 3-bit index 4 weighs 37 and gives 147. Index selection 1 exchanges those two
  // results, while mode 5's rotation 1 exchanges red and alpha after mixing.
  const std::vector<Bc7Case> cases = {
      {"mode 0: three subsets (shape 0), 4-bit endpoints with a P-bit each, 3-bit indices",
       BlockWriter()
           .Put(1, 1)
           .Put(0, 4)
           .PutEach({15, 15, 0, 0, 0, 0}, 4)  // red of subsets 0, 1, 2, two endpoints each
           .PutEach({0, 0, 15, 15, 0, 0}, 4)
           .PutEach({0, 0, 0, 0, 0, 15}, 4)
           .PutEach({0, 0, 1, 1, 0, 1}, 1)
           .PutIndices(Indices({{9, 7}, {15, 3}}), 3, {0, 3, 15})
           .Done(),
       {{0, {247, 0, 0, 255}}, {2, {8, 255, 8, 255}}, {9, {8, 8, 255, 255}}, {15, {3, 3, 108, 255}}}},
      {"mode 1: two subsets (shape 13), 6-bit endpoints with a shared P-bit, 3-bit indices",
       BlockWriter()
           .Put(2, 2)
           .Put(13, 6)
           .PutEach({63, 63, 0, 0}, 6)
           .PutEach({0, 0, 0, 63}, 6)
           .PutEach({0, 0, 0, 0}, 6)
           .PutEach({1, 0}, 1)
           .PutIndices(Indices({{12, 7}, {15, 3}}), 3, {0, 15})
           .Done(),
       {{0, {255, 2, 2, 255}}, {8, {0, 0, 0, 255}}, {12, {0, 253, 0, 255}}, {15, {0, 107, 0, 255}}}},
      {"mode 2: three subsets (shape 0), 5-bit endpoints, 2-bit indices",
       BlockWriter()
           .Put(4, 3)
           .Put(0, 6)
           .PutEach({31, 0, 0, 0, 0, 0}, 5)
           .PutEach({0, 0, 31, 31, 0, 0}, 5)
           .PutEach({0, 0, 0, 0, 0, 31}, 5)
           .PutIndices(Indices({{1, 2}, {12, 3}, {15, 1}}), 2, {0, 3, 15})
           .Done(),
       {{0, {255, 0, 0, 255}},
        {1, {84, 0, 0, 255}},
        {2, {0, 255, 0, 255}},
        {12, {0, 0, 255, 255}},
        {15, {0, 0, 84, 255}}}},
      {"mode 3: two subsets (shape 1), 7-bit endpoints with a P-bit each, 2-bit indices",
       BlockWriter()
           .Put(8, 4)
           .Put(1, 6)
           .PutEach({127, 0, 0, 127}, 7)
           .PutEach({127, 0, 0, 0}, 7)
           .PutEach({127, 0, 0, 0}, 7)
           .PutEach({1, 0, 1, 0}, 1)
           .PutIndices(Indices({{1, 1}, {15, 1}}), 2, {0, 15})
           .Done(),
       {{0, {255, 255, 255, 255}}, {1, {171, 171, 171, 255}}, {3, {1, 1, 1, 255}}, {15, {84, 1, 1, 255}}}},
      {"mode 4, colour from the 2-bit indices, alpha from the 3-bit ones",
       BlockWriter()
           .Put(16, 5)
           .Put(0, 2)
           .Put(0, 1)
           .PutEach({0, 31}, 5)
           .PutEach({31, 31}, 5)
           .PutEach({0, 0}, 5)
           .PutEach({0, 63}, 6)
           .PutIndices(Indices({{1, 1}}), 2, {0})
           .PutIndices(Indices({{1, 4}}), 3, {0})
           .Done(),
       {{0, {0, 255, 0, 0}}, {1, {84, 255, 0, 147}}}},
      {"mode 4, index selection 1: colour from the 3-bit indices, alpha from the 2-bit ones",
       BlockWriter()
           .Put(16, 5)
           .Put(0, 2)
           .Put(1, 1)
           .PutEach({0, 31}, 5)
           .PutEach({31, 31}, 5)
           .PutEach({0, 0}, 5)
           .PutEach({0, 63}, 6)
           .PutIndices(Indices({{1, 1}}), 2, {0})
           .PutIndices(Indices({{1, 4}}), 3, {0})
           .Done(),
       {{1, {147, 255, 0, 84}}}},
      {"mode 5: 7-bit colour, 8-bit alpha, two sets of 2-bit indices",
       BlockWriter()
           .Put(32, 6)
           .Put(0, 2)
           .PutEach({0, 127}, 7)
           .PutEach({127, 127}, 7)
           .PutEach({0, 0}, 7)
           .PutEach({0, 255}, 8)
           .PutIndices(Indices({{1, 1}, {2, 2}, {3, 3}}), 2, {0})
           .PutIndices(Indices({{1, 3}, {2, 1}, {3, 2}}), 2, {0})
           .Done(),
       {{0, {0, 255, 0, 0}}, {1, {84, 255, 0, 255}}, {2, {171, 255, 0, 84}}, {3, {255, 255, 0, 171}}}},
      {"mode 5, rotation 1: alpha and red swapped",
       BlockWriter()
           .Put(32, 6)
           .Put(1, 2)
           .PutEach({0, 127}, 7)
           .PutEach({127, 127}, 7)
           .PutEach({0, 0}, 7)
           .PutEach({0, 255}, 8)
           .PutIndices(Indices({{1, 1}}), 2, {0})
           .PutIndices(Indices({{1, 3}}), 2, {0})
           .Done(),
       {{1, {255, 255, 0, 84}}}},
      {"mode 6: one subset, 7-bit RGBA endpoints with a P-bit each, 4-bit indices",
       BlockWriter()
           .Put(64, 7)
           .PutEach({0, 127}, 7)
           .PutEach({127, 0}, 7)
           .PutEach({64, 64}, 7)
           .PutEach({127, 127}, 7)
           .PutEach({0, 1}, 1)
           .PutIndices(Indices({{1, 15}, {2, 8}}), 4, {0})
           .Done(),
       {{0, {0, 254, 128, 254}}, {1, {255, 1, 129, 255}}, {2, {135, 120, 129, 255}}}},
      {"mode 7: two subsets (shape 13), 5-bit RGBA endpoints with a P-bit each, 2-bit indices",
       BlockWriter()
           .Put(128, 8)
           .Put(13, 6)
           .PutEach({31, 0, 0, 0}, 5)
           .PutEach({0, 0, 0, 0}, 5)
           .PutEach({0, 0, 0, 31}, 5)
           .PutEach({31, 0, 0, 16}, 5)
           .PutEach({1, 0, 0, 0}, 1)
           .PutIndices(Indices({{1, 3}, {15, 1}}), 2, {0, 15})
           .Done(),
       {{0, {255, 4, 4, 255}}, {1, {0, 0, 0, 0}}, {15, {0, 0, 82, 43}}}},
  };
  // Only the pixels a case lists are compared; they are picked to reach its subsets, endpoints and
  // mixed indices.
  for (const Bc7Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sixteen pixels of four bytes, row by row without gaps, so pixel 15 lies at bytes 60 to 63.
    std::array<std::uint8_t, 64> rgba{};
    DecodeBc7Block(c.block.data(), rgba.data());
    for (const auto& [pixel, want] : c.pixels) {
      // Pixel holds ints rather than bytes so that a mismatch is printed as numbers, not
      // characters.
      const Pixel got{rgba[4 * pixel], rgba[4 * pixel + 1], rgba[4 * pixel + 2], rgba[4 * pixel + 3]};
      EXPECT_EQ(got, want) << "pixel " << pixel;
    }
  }
}

TEST(Bc7Decoder, a_block_without_a_mode_is_transparent_black) {
  std::array<std::uint8_t, 16> block;
  // The other fifteen bytes are not zero, so the result has to come from the empty first byte,
  // where the mode's one bit would be, and not from a block that is zero throughout.
  block.fill(0xA5);
  block[0] = 0;
  std::array<std::uint8_t, 64> rgba;
  // Filled with a value other than the expected one, so a decoder that returned without writing
  // its output would fail the test.
  rgba.fill(0x77);
  DecodeBc7Block(block.data(), rgba.data());
  // Covers alpha as well as colour: the pixels must be fully transparent, not opaque black.
  for (std::uint8_t v : rgba) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace rv2k
