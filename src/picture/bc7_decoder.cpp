/*
 * Turns one 16-byte BC7 block into 16 RGBA pixels, 64 bytes in all. The lowest set bit of the
 * first byte picks a row of MODES, and that row tells DecodeBc7Block how many bits to take for
 * each field. Bits is a forward-only reader, so fields must be taken in exactly the order they are
 * stored: shape, rotation, selector, endpoints, P-bits, indexes. The endpoints are then widened to
 * 8 bits, and each pixel blends the two endpoints of its subset by the weights its indexes select.
 */
#include "picture/bc7_decoder.h"

#include <cstring>
#include <utility>

namespace rv2k {

namespace {

// Each mode's layout: subsets, partition bits, rotation bits, index-selection bits, colour and
// alpha endpoint bits, P-bits (per endpoint or shared by a subset's two) and index bits of the
// first and second index sets.
struct Bc7Mode {
  unsigned subsets;
  unsigned partition_bits;
  unsigned rotation_bits;
  unsigned selector_bits;
  unsigned colour_bits;
  // 0 when the mode stores no alpha; its pixels then come out opaque.
  unsigned alpha_bits;
  unsigned endpoint_pbits;  // 1: one P-bit per endpoint
  unsigned shared_pbits;    // 1: one P-bit per subset
  unsigned index_bits;
  // 0 when there is one index set, which then drives colour and alpha alike.
  unsigned index2_bits;
};

// With its mode prefix, each row must account for exactly 128 bits. Mode 6, for example: 7 prefix
// bits, 2 * 4 * 7 = 56 endpoint bits, 2 P-bits and 16 * 4 - 1 = 63 index bits.
constexpr Bc7Mode MODES[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// The subset of each pixel for the 64 shapes of two subsets and of three, one digit per pixel.
constexpr const char* SHAPES2[64] = {
    "0011001100110011", "0001000100010001", "0111011101110111", "0001001100110111", "0000000100010011",
    "0011011101111111", "0001001101111111", "0000000100110111", "0000000000010011", "0011011111111111",
    "0000000101111111", "0000000000010111", "0001011111111111", "0000000011111111", "0000111111111111",
    "0000000000001111", "0000100011101111", "0111000100000000", "0000000010001110", "0111001100010000",
    "0011000100000000", "0000100011001110", "0000000010001100", "0111001100110001", "0011000100010000",
    "0000100010001100", "0110011001100110", "0011011001101100", "0001011111101000", "0000111111110000",
    "0111000110001110", "0011100110011100", "0101010101010101", "0000111100001111", "0101101001011010",
    "0011001111001100", "0011110000111100", "0101010110101010", "0110100101101001", "0101101010100101",
    "0111001111001110", "0001001111001000", "0011001001001100", "0011101111011100", "0110100110010110",
    "0011110011000011", "0110011010011001", "0000011001100000", "0100111001000000", "0010011100100000",
    "0000001001110010", "0000010011100100", "0110110010010011", "0011011011001001", "0110001110011100",
    "0011100111000110", "0110110011001001", "0110001100111001", "0111111010000001", "0001100011100111",
    "0000111100110011", "0011001111110000", "0010001011101110", "0100010001110111",
};
// Mode 0 has 4 partition bits and so reaches only the first 16 of these; mode 2 reaches all 64.
constexpr const char* SHAPES3[64] = {
    "0011001102212222", "0001001122112221", "0000200122112211", "0222002200110111", "0000000011221122",
    "0011001100220022", "0022002211111111", "0011001122112211", "0000000011112222", "0000111111112222",
    "0000111122222222", "0012001200120012", "0112011201120112", "0122012201220122", "0011011211221222",
    "0011200122002220", "0001001101121122", "0111001120012200", "0000112211221122", "0022002200221111",
    "0111011102220222", "0001000122212221", "0000001101220122", "0000110022102210", "0122012200110000",
    "0012001211222222", "0110122112210110", "0000011012211221", "0022110211020022", "0110011020022222",
    "0011012201220011", "0000200022112221", "0000000211221222", "0222002200120011", "0011001200220222",
    "0120012001200120", "0000111122220000", "0120120120120120", "0120201212010120", "0011220011220011",
    "0011112222000011", "0101010122222222", "0000000021212121", "0022112200221122", "0022001100220011",
    "0220122102201221", "0101222222220101", "0000212121212121", "0101010101012222", "0222011102220111",
    "0002111200021112", "0000211221122112", "0222011101110222", "0002111211120002", "0110011001102222",
    "0000000021122112", "0110011022222222", "0022001100110022", "0022112211220022", "0000000000002112",
    "0002000100020001", "0222122202221222", "0101222222222222", "0111201122012220",
};
// The anchor pixel of the second subset (two subsets), and of the second and third (three).
constexpr std::uint8_t ANCHOR2[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                      15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
                                      15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
                                      6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};
// Both anchor tables must stay in step with SHAPES3: for shape 1 the anchors are pixels 3 and 8,
// where its string has the digits 1 and 2.
constexpr std::uint8_t ANCHOR3_SECOND[64] = {3, 3,  15, 15, 8, 3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,
                                             3, 3,  8,  15, 3, 3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,
                                             8, 15, 3,  5,  6, 10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,
                                             3, 15, 5,  5,  5, 8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3};
constexpr std::uint8_t ANCHOR3_THIRD[64] = {15, 8, 8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,
                                            15, 8, 15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,
                                            15, 3, 15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,
                                            15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};

// Weights of the second endpoint in 64ths; index 0 gives the first endpoint exactly and the last
// index the second.
constexpr std::uint8_t WEIGHTS2[4] = {0, 21, 43, 64};
constexpr std::uint8_t WEIGHTS3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr std::uint8_t WEIGHTS4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// `bits` is 2, 3 or 4, and the caller's index must be below 1 << bits to stay inside the table.
const std::uint8_t* Weights(unsigned bits) {
  return bits == 2 ? WEIGHTS2 : bits == 3 ? WEIGHTS3 : WEIGHTS4;
}

// The block's bits, least significant first.
class Bits {
 public:
  explicit Bits(const std::uint8_t* block) { std::memcpy(bytes_, block, BC7_BLOCK_BYTES); }
  // The first bit read becomes bit 0 of the value, and a field may cross a byte boundary. Taking 0
  // bits gives 0 and moves nothing, which is how fields a mode lacks drop out. Past bit 128 the
  // missing bits read as 0.
  unsigned Take(unsigned count) {
    unsigned value = 0;
    for (unsigned i = 0; i < count && at_ < 128; ++i, ++at_) {
      value |= ((bytes_[at_ / 8] >> (at_ % 8)) & 1u) << i;
    }
    return value;
  }
  unsigned at() const { return at_; }

 private:
  std::uint8_t bytes_[BC7_BLOCK_BYTES];
  unsigned at_ = 0;
};

// An endpoint of `bits` bits widened to 8 by repeating its top bits.
std::uint8_t Widen(unsigned value, unsigned bits) {
  // Works for 4 to 8 bits; the modes give 5 to 8. For 5 bits, 22 becomes 176 | (176 >> 5) = 181,
  // and 31 becomes 255, so full scale stays full scale.
  const unsigned v = value << (8 - bits);
  return static_cast<std::uint8_t>(v | (v >> bits));
}

// Adding 32 rounds to nearest before the division by 64: from 0 to 255 with weight 21, (5355 + 32)
// >> 6 = 84.
std::uint8_t Interpolate(unsigned e0, unsigned e1, unsigned weight) {
  return static_cast<std::uint8_t>(((64 - weight) * e0 + weight * e1 + 32) >> 6);
}

}  // namespace

void DecodeBc7Block(const std::uint8_t* block, std::uint8_t* rgba) {
  unsigned mode_number = 0;
  while (mode_number < 8 && !(block[0] & (1u << mode_number))) ++mode_number;
  // A first byte of 0 names no mode; the block becomes transparent black, and MODES is not indexed
  // with 8.
  if (mode_number == 8) {
    std::memset(rgba, 0, 64);
    return;
  }
  const Bc7Mode& mode = MODES[mode_number];
  // The prefix is mode_number zeros and a 1, so mode 3 uses up 4 bits here.
  Bits bits(block);
  (void)bits.Take(mode_number + 1);
  const unsigned partition = bits.Take(mode.partition_bits);
  const unsigned rotation = bits.Take(mode.rotation_bits);
  const unsigned selector = bits.Take(mode.selector_bits);

  // Endpoints: channel by channel (red, green, blue, alpha), each subset's two in turn.
  unsigned endpoints[3][2][4] = {};
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned s = 0; s < mode.subsets; ++s) {
      for (unsigned e = 0; e < 2; ++e) endpoints[s][e][c] = bits.Take(mode.colour_bits);
    }
  }
  if (mode.alpha_bits) {
    for (unsigned s = 0; s < mode.subsets; ++s) {
      for (unsigned e = 0; e < 2; ++e) endpoints[s][e][3] = bits.Take(mode.alpha_bits);
    }
  }
  unsigned colour_bits = mode.colour_bits;
  unsigned alpha_bits = mode.alpha_bits;
  // P-bits are stored after all the endpoints, so they can only be joined on in a second pass.
  // Each becomes the lowest bit of every channel of its endpoint: a 6-bit 45 with P-bit 1 becomes
  // the 7-bit 91.
  if (mode.endpoint_pbits || mode.shared_pbits) {
    for (unsigned s = 0; s < mode.subsets; ++s) {
      unsigned p[2];
      if (mode.endpoint_pbits) {
        p[0] = bits.Take(1);
        p[1] = bits.Take(1);
      } else {
        p[0] = p[1] = bits.Take(1);
      }
      for (unsigned e = 0; e < 2; ++e) {
        // In modes without alpha this also puts the P-bit in the alpha slot, which does no harm
        // because 255 replaces it below.
        for (unsigned c = 0; c < 4; ++c) endpoints[s][e][c] = (endpoints[s][e][c] << 1) | p[e];
      }
    }
    ++colour_bits;
    if (alpha_bits) ++alpha_bits;
  }
  std::uint8_t ends[3][2][4] = {};
  for (unsigned s = 0; s < mode.subsets; ++s) {
    for (unsigned e = 0; e < 2; ++e) {
      for (unsigned c = 0; c < 3; ++c) ends[s][e][c] = Widen(endpoints[s][e][c], colour_bits);
      ends[s][e][3] = alpha_bits ? Widen(endpoints[s][e][3], alpha_bits) : 255;
    }
  }

  // Each pixel's subset, and whether it is its subset's anchor (whose index lacks its top bit).
  unsigned subset_of[16] = {};
  bool anchor[16] = {};
  // Every shape gives pixel 0 to subset 0, so it is that subset's anchor in every mode.
  anchor[0] = true;
  if (mode.subsets == 2) {
    for (unsigned i = 0; i < 16; ++i) subset_of[i] = static_cast<unsigned>(SHAPES2[partition][i] - '0');
    anchor[ANCHOR2[partition]] = true;
  } else if (mode.subsets == 3) {
    for (unsigned i = 0; i < 16; ++i) subset_of[i] = static_cast<unsigned>(SHAPES3[partition][i] - '0');
    anchor[ANCHOR3_SECOND[partition]] = true;
    anchor[ANCHOR3_THIRD[partition]] = true;
  }
  unsigned index1[16] = {};
  unsigned index2[16] = {};
  // An anchor's missing top bit counts as 0. Reading it at full width would shift every later
  // index by one bit.
  for (unsigned i = 0; i < 16; ++i) index1[i] = bits.Take(anchor[i] ? mode.index_bits - 1 : mode.index_bits);
  if (mode.index2_bits) {
    // A mode with a second set has a single subset, so pixel 0 is the only anchor here.
    for (unsigned i = 0; i < 16; ++i) index2[i] = bits.Take(i == 0 ? mode.index2_bits - 1 : mode.index2_bits);
  }

  for (unsigned i = 0; i < 16; ++i) {
    const std::uint8_t(&e)[2][4] = ends[subset_of[i]];
    unsigned colour_index = index1[i], colour_width = mode.index_bits;
    unsigned alpha_index = index1[i], alpha_width = mode.index_bits;
    if (mode.index2_bits) {
      // Modes 4 and 5: the second set gives alpha, or (selector 1) colour.
      alpha_index = index2[i];
      alpha_width = mode.index2_bits;
      // Index and width must change places together: in mode 4 a 3-bit index can be 7, beyond the
      // 4 entries of WEIGHTS2.
      if (selector) {
        std::swap(colour_index, alpha_index);
        std::swap(colour_width, alpha_width);
      }
    }
    std::uint8_t* px = rgba + 4 * i;
    const unsigned cw = Weights(colour_width)[colour_index];
    const unsigned aw = Weights(alpha_width)[alpha_index];
    for (unsigned c = 0; c < 3; ++c) px[c] = Interpolate(e[0][c], e[1][c], cw);
    px[3] = Interpolate(e[0][3], e[1][3], aw);
    // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. This comes after blending,
    // because the stored alpha endpoints and indexes belong to the exchanged channel.
    if (rotation) std::swap(px[3], px[rotation - 1]);
  }
}

}  // namespace rv2k
