#include "picture/dxt_decoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "archive/byte_io.h"
#include "archive/cpu_features.h"

#if RV2K_X86_DISPATCH
#include <immintrin.h>
#endif

namespace rv2k {

namespace {

std::atomic<DxtDecodePath> g_dxt_path{DxtDecodePath::automatic};

// A pixel's RGBA bytes as the 32-bit word that loads from them.
constexpr std::uint32_t PackRgba(unsigned r, unsigned g, unsigned b, unsigned a) {
  if constexpr (std::endian::native == std::endian::little) {
    return r | (g << 8) | (b << 16) | (a << 24);
  } else {
    return (r << 24) | (g << 16) | (b << 8) | a;
  }
}

// The four colours of a colour block as pixel words; DXT1 blocks whose first colour is not above
// the second have three colours and transparent black. Built in registers: no byte stores that a
// wider load would have to wait for.
inline void ColourPalette(const std::uint8_t* block, bool dxt1, std::uint32_t palette[4]) {
  const unsigned a = block[0] | (unsigned{block[1]} << 8);
  const unsigned b = block[2] | (unsigned{block[3]} << 8);
  const unsigned r0 = (a >> 11) & 31, g0 = (a >> 5) & 63, b0 = a & 31;
  const unsigned r1 = (b >> 11) & 31, g1 = (b >> 5) & 63, b1 = b & 31;
  const unsigned c[3] = {(r0 << 3) | (r0 >> 2), (g0 << 2) | (g0 >> 4), (b0 << 3) | (b0 >> 2)};
  const unsigned d[3] = {(r1 << 3) | (r1 >> 2), (g1 << 2) | (g1 >> 4), (b1 << 3) | (b1 >> 2)};
  palette[0] = PackRgba(c[0], c[1], c[2], 255);
  palette[1] = PackRgba(d[0], d[1], d[2], 255);
  if (dxt1 && a <= b) {
    palette[2] = PackRgba((c[0] + d[0]) / 2, (c[1] + d[1]) / 2, (c[2] + d[2]) / 2, 255);
    palette[3] = 0;
  } else {
    palette[2] = PackRgba((2 * c[0] + d[0]) / 3, (2 * c[1] + d[1]) / 3, (2 * c[2] + d[2]) / 3, 255);
    palette[3] = PackRgba((c[0] + 2 * d[0]) / 3, (c[1] + 2 * d[1]) / 3, (c[2] + 2 * d[2]) / 3, 255);
  }
}

// The eight alpha values of a DXT5 alpha block.
void AlphaPalette(const std::uint8_t* block, std::uint8_t alpha[8]) {
  const unsigned a0 = block[0], a1 = block[1];
  alpha[0] = static_cast<std::uint8_t>(a0);
  alpha[1] = static_cast<std::uint8_t>(a1);
  if (a0 <= a1) {
    for (unsigned i = 1; i < 5; ++i) alpha[1 + i] = static_cast<std::uint8_t>(((5 - i) * a0 + i * a1) / 5);
    alpha[6] = 0;
    alpha[7] = 255;
  } else {
    for (unsigned i = 1; i < 7; ++i) alpha[1 + i] = static_cast<std::uint8_t>(((7 - i) * a0 + i * a1) / 7);
  }
}

// Where a pixel's alpha byte sits in a 32-bit word loaded from its RGBA bytes.
constexpr unsigned ALPHA_SHIFT = std::endian::native == std::endian::little ? 24 : 0;
constexpr std::uint32_t RGB_MASK = ~(std::uint32_t{0xFF} << ALPHA_SHIFT);

// One row of blocks; `count` pixel rows of them (four, or fewer at the bottom edge). RGB output
// (`kChannels` 3) leaves alpha out.
template <bool kDxt5, unsigned kChannels>
void DecodeBlockRow(const std::uint8_t* data, std::size_t width, std::size_t count, std::uint8_t* rows,
                    std::size_t row_bytes) {
  constexpr std::size_t BLOCK_SIZE = kDxt5 ? 16 : 8;
  constexpr bool ALPHA = kDxt5 && kChannels == 4;
  for (std::size_t bx = 0; bx < width; bx += 4, data += BLOCK_SIZE) {
    const std::uint8_t* colour = kDxt5 ? data + 8 : data;
    std::uint32_t palette[4];
    ColourPalette(colour, !kDxt5, palette);
    std::uint64_t alpha_bits = 0;
    std::uint32_t alpha[8];
    if constexpr (ALPHA) {
      std::uint8_t alpha_bytes[8];
      AlphaPalette(data, alpha_bytes);
      for (unsigned k = 0; k < 8; ++k) alpha[k] = std::uint32_t{alpha_bytes[k]} << ALPHA_SHIFT;
      for (unsigned k = 0; k < 6; ++k) alpha_bits |= std::uint64_t{data[2 + k]} << (8 * k);
      for (auto& p : palette) p &= RGB_MASK;
    }
    // Each pixel stored as one word (a 16-byte store of words just built would wait for them);
    // RGB pixels overlap, each word's fourth byte overwritten by the next pixel or left in the
    // byte of room past the row.
    auto texel = [&](std::size_t r, std::size_t c) {
      std::uint32_t t = palette[(colour[4 + r] >> (2 * c)) & 3];
      if constexpr (ALPHA) t |= alpha[(alpha_bits >> (3 * (4 * r + c))) & 7];
      std::memcpy(rows + r * row_bytes + (bx + c) * kChannels, &t, 4);
    };
    if (count == 4 && width - bx >= 4) {
      for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) texel(r, c);
      }
    } else {
      const std::size_t cols = std::min<std::size_t>(4, width - bx);
      for (std::size_t r = 0; r < count; ++r) {
        for (std::size_t c = 0; c < cols; ++c) texel(r, c);
      }
    }
  }
}

#if RV2K_X86_DISPATCH
// On x86-64 processors with SSSE3 and SSE4.1, each row of a block is one byte shuffle of its four
// colours, and a DXT5 block's sixteen alpha codes, spread to bytes, are looked up with one more.
#define RV2K_DXT_TARGET [[gnu::target("ssse3,sse4.1")]]

bool HaveVectorInstructionsOnCpu() {
  static const bool have = ThisCpu().ssse3 && ThisCpu().sse41;
  return have;
}

// Eight 3-bit codes (the low 24 bits) one to a byte: halves, quarters, then eighths moved apart.
inline std::uint64_t SpreadCodes(std::uint64_t c) {
  c = (c & 0xFFF) | ((c & 0xFFF000) << 20);
  c = (c & 0x0000003F0000003Full) | ((c & 0x00000FC000000FC0ull) << 10);
  return (c & 0x0007000700070007ull) | ((c & 0x0038003800380038ull) << 5);
}

// For each of the 256 index bytes of a block row, the shuffle that takes its four texels from a
// palette of four RGBA words: as RGBA, and as RGB in the first 12 bytes (the last 4 cleared).
struct RowShuffles {
  alignas(16) std::uint8_t rgba[256][16];
  alignas(16) std::uint8_t rgb[256][16];
};
constexpr RowShuffles MakeRowShuffles() {
  RowShuffles t{};
  for (unsigned idx = 0; idx < 256; ++idx) {
    for (unsigned c = 0; c < 4; ++c) {
      const unsigned from = 4 * ((idx >> (2 * c)) & 3);
      for (unsigned k = 0; k < 4; ++k) t.rgba[idx][4 * c + k] = static_cast<std::uint8_t>(from + k);
      for (unsigned k = 0; k < 3; ++k) t.rgb[idx][3 * c + k] = static_cast<std::uint8_t>(from + k);
    }
    for (unsigned k = 12; k < 16; ++k) t.rgb[idx][k] = 0x80;
  }
  return t;
}
constexpr RowShuffles ROW_SHUFFLES = MakeRowShuffles();

// Where the alpha bytes of row r's four texels go in its RGBA pixels.
alignas(16) constexpr std::uint8_t ALPHA_TO_ROW[4][16] = {
    {0x80, 0x80, 0x80, 0, 0x80, 0x80, 0x80, 1, 0x80, 0x80, 0x80, 2, 0x80, 0x80, 0x80, 3},
    {0x80, 0x80, 0x80, 4, 0x80, 0x80, 0x80, 5, 0x80, 0x80, 0x80, 6, 0x80, 0x80, 0x80, 7},
    {0x80, 0x80, 0x80, 8, 0x80, 0x80, 0x80, 9, 0x80, 0x80, 0x80, 10, 0x80, 0x80, 0x80, 11},
    {0x80, 0x80, 0x80, 12, 0x80, 0x80, 0x80, 13, 0x80, 0x80, 0x80, 14, 0x80, 0x80, 0x80, 15}};

inline std::uint64_t LoadLe64(const std::uint8_t* p) {
  return LoadLe32(p) | (std::uint64_t{LoadLe32(p + 4)} << 32);
}

// The alpha of each of a DXT5 block's sixteen texels, in texel order.
RV2K_DXT_TARGET inline __m128i BlockAlpha(const std::uint8_t* block) {
  const unsigned a0 = block[0], a1 = block[1];
  // Codes 2-7 between the two values: sevenths when a0 > a1; else fifths, then 0 and 255. The
  // divisions are exact as multiplications by 9363 / 2^16 and 13108 / 2^16 at these magnitudes.
  const __m128i v0 = _mm_set1_epi16(static_cast<short>(a0)), v1 = _mm_set1_epi16(static_cast<short>(a1));
  const __m128i sevenths =
      _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(v0, _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1)),
                                    _mm_mullo_epi16(v1, _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6))),
                      _mm_set1_epi16(9363));
  const __m128i fifths =
      _mm_or_si128(_mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(v0, _mm_setr_epi16(5, 0, 4, 3, 2, 1, 0, 0)),
                                                 _mm_mullo_epi16(v1, _mm_setr_epi16(0, 5, 1, 2, 3, 4, 0, 0))),
                                   _mm_set1_epi16(13108)),
                   _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255));
  __m128i palette = _mm_blendv_epi8(fifths, sevenths, _mm_set1_epi16(a0 > a1 ? -1 : 0));
  palette = _mm_packus_epi16(palette, palette);
  const std::uint64_t bits = LoadLe64(block) >> 16;
  const __m128i codes = _mm_set_epi64x(static_cast<long long>(SpreadCodes(bits >> 24)),
                                       static_cast<long long>(SpreadCodes(bits & 0xFFFFFF)));
  return _mm_shuffle_epi8(palette, codes);
}

// The four colours of a colour block as RGBA words, as ColourPalette gives them: both endpoints
// widened from 5:6:5 in 16-bit lanes, [c0 | c1], then the thirds as (2 [c0 | c1] + [c1 | c0]) / 3,
// or the half and transparent black for a DXT1 block whose first colour is not above the second.
// Widening is a multiplication: (v << 3) | (v >> 2) is v * 8.25 for 5 bits, (v << 2) | (v >> 4)
// is v * 4.0625 for 6; the division by 3 is exact as a multiplication by 21846 / 2^16 up to 765.
RV2K_DXT_TARGET inline __m128i BlockColours(const std::uint8_t* block, bool dxt1) {
  const std::uint32_t ends = LoadLe32(block);
  __m128i v = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(ends)),
                               _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3));
  v = _mm_and_si128(v, _mm_setr_epi16(-2048, 0x07E0, 0x001F, 0, -2048, 0x07E0, 0x001F, 0));
  v = _mm_mullo_epi16(v, _mm_setr_epi16(1, 1, 2048, 0, 1, 1, 2048, 0));
  v = _mm_mulhi_epu16(v, _mm_setr_epi16(264, 8320, 264, 0, 264, 8320, 264, 0));
  const __m128i ends16 = _mm_or_si128(v, _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255));
  const __m128i swapped = _mm_shuffle_epi32(ends16, 0x4E);
  __m128i between =
      _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(ends16, ends16), swapped), _mm_set1_epi16(21846));
  if (dxt1) {
    const __m128i half =
        _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(ends16, swapped), 1), _mm_setr_epi32(-1, -1, 0, 0));
    const bool three = (ends & 0xFFFF) <= (ends >> 16);
    between = _mm_blendv_epi8(between, half, _mm_set1_epi32(three ? -1 : 0));
  }
  return _mm_packus_epi16(ends16, between);
}

template <bool kDxt5, unsigned kChannels>
RV2K_DXT_TARGET void DecodeBlockRowVector(const std::uint8_t* data, std::size_t width, std::size_t count,
                                          std::uint8_t* rows, std::size_t row_bytes) {
  constexpr std::size_t BLOCK_SIZE = kDxt5 ? 16 : 8;
  constexpr bool ALPHA = kDxt5 && kChannels == 4;
  const std::size_t full = width / 4 * 4;  // texels in whole blocks
  std::size_t bx = 0;
  for (; bx < full; bx += 4, data += BLOCK_SIZE) {
    const std::uint8_t* colour = kDxt5 ? data + 8 : data;
    __m128i palette = BlockColours(colour, !kDxt5);
    __m128i alpha = _mm_setzero_si128();
    if constexpr (ALPHA) {
      palette = _mm_and_si128(palette, _mm_set1_epi32(static_cast<int>(RGB_MASK)));
      alpha = BlockAlpha(data);
    }
    for (std::size_t r = 0; r < count; ++r) {
      const unsigned idx = colour[4 + r];
      std::uint8_t* out = rows + r * row_bytes + bx * kChannels;
      if constexpr (kChannels == 4) {
        __m128i texels = _mm_shuffle_epi8(
            palette, _mm_load_si128(reinterpret_cast<const __m128i*>(ROW_SHUFFLES.rgba[idx])));
        if constexpr (ALPHA) {
          texels = _mm_or_si128(
              texels,
              _mm_shuffle_epi8(alpha, _mm_load_si128(reinterpret_cast<const __m128i*>(ALPHA_TO_ROW[r]))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), texels);
      } else {
        const __m128i texels = _mm_shuffle_epi8(
            palette, _mm_load_si128(reinterpret_cast<const __m128i*>(ROW_SHUFFLES.rgb[idx])));
        if (bx + 4 < width) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), texels);  // 4 bytes the next block writes
        } else {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out), texels);
          const auto last = static_cast<std::uint32_t>(_mm_extract_epi32(texels, 2));
          std::memcpy(out + 8, &last, 4);
        }
      }
    }
  }
  if (bx < width) DecodeBlockRow<kDxt5, kChannels>(data, width - bx, count, rows + bx * kChannels, row_bytes);
}
#endif

// Whether the texels of a DXT1 block marked in `mask` (the low bit of each one's 2-bit index) are
// opaque: only three-colour blocks (first colour not above the second) have a clear one, index 3.
inline bool Dxt1ColourOpaque(const std::uint8_t* block, std::uint64_t mask) {
  if ((block[0] | (unsigned{block[1]} << 8)) > (block[2] | (unsigned{block[3]} << 8))) return true;
  const std::uint32_t indices = LoadLe32(block + 4);
  return (indices & (indices >> 1) & mask) == 0;
}

// Whether the texels of a DXT5 block marked in `mask` (the low bit of each one's 3-bit alpha code)
// have codes whose value is 255. With a0 > a1 only code 0 can be (when a0 is 255): the codes
// between fall short of a0. With a0 <= a1, code 7 is, code 0 when a0 is 255, code 1 when a1 is,
// and the codes between only when both are.
inline bool Dxt5AlphaOpaque(const std::uint8_t* block, std::uint64_t mask) {
  const unsigned a0 = block[0], a1 = block[1];
  std::uint64_t codes = 0;
  for (unsigned k = 0; k < 6; ++k) codes |= std::uint64_t{block[2 + k]} << (8 * k);
  unsigned full = 0;  // bit k: code k is 255
  if (a0 > a1) {
    full = a0 == 255 ? 1u : 0u;
  } else {
    full = 0x80u | (a0 == 255 ? 1u : 0u) | (a1 == 255 ? 2u : 0u) | (a0 == 255 && a1 == 255 ? 0x3Cu : 0u);
  }
  if (full <= 1) return full == 1 && (codes & mask * 7) == 0;
  // Mark the codes that are one of the full ones, each at its low bit.
  constexpr std::uint64_t FIELD_BASES = 0x249249249249ull;
  std::uint64_t covered = 0;
  for (unsigned k = 0; k < 8; ++k) {
    if ((full >> k & 1u) == 0) continue;
    const std::uint64_t diff = codes ^ (FIELD_BASES * k);  // a code equal to k becomes 0
    covered |= ~(diff | diff >> 1 | diff >> 2) & FIELD_BASES;
  }
  return (covered & mask) == mask;
}

}  // namespace

void DecodeDxtBlockRow(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                       std::uint32_t block_row, std::uint8_t* rows, std::size_t row_bytes,
                       unsigned channels) {
  const bool dxt5 = kind == DxtKind::dxt5;
  const std::size_t blocks_across = (std::size_t{width} + 3) / 4;
  data += std::size_t{block_row} * blocks_across * (dxt5 ? 16 : 8);
  const std::size_t count = std::min<std::size_t>(4, height - std::size_t{block_row} * 4);
  using Decode = void (*)(const std::uint8_t*, std::size_t, std::size_t, std::uint8_t*, std::size_t);
  // By kind (DXT1, DXT5), then channels (RGB, RGBA).
  static constexpr Decode PORTABLE[2][2] = {{DecodeBlockRow<false, 3>, DecodeBlockRow<false, 4>},
                                            {DecodeBlockRow<true, 3>, DecodeBlockRow<true, 4>}};
  const Decode* decode = PORTABLE[dxt5 ? 1 : 0];
#if RV2K_X86_DISPATCH
  static constexpr Decode VECTOR[2][2] = {{DecodeBlockRowVector<false, 3>, DecodeBlockRowVector<false, 4>},
                                          {DecodeBlockRowVector<true, 3>, DecodeBlockRowVector<true, 4>}};
  if (HaveVectorInstructionsOnCpu() &&
      g_dxt_path.load(std::memory_order_relaxed) == DxtDecodePath::automatic) {
    decode = VECTOR[dxt5 ? 1 : 0];
  }
#endif
  decode[channels == 3 ? 0 : 1](data, width, count, rows, row_bytes);
}

bool FasterDxtDecoderAvailable() {
#if RV2K_X86_DISPATCH
  return HaveVectorInstructionsOnCpu();
#else
  return false;
#endif
}

void SetDxtDecodePath(DxtDecodePath path) {
  g_dxt_path.store(path, std::memory_order_relaxed);
}

bool DxtIsOpaque(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind) {
  // Texels of the blocks at the right and bottom edges that lie outside the picture do not count:
  // `visible` has the low bit of each texel's code inside it, texel 4 * row + column.
  if (width == 0 || height == 0) return true;
  const bool dxt5 = kind == DxtKind::dxt5;
  const unsigned bits = dxt5 ? 3 : 2;
  auto visible = [bits](unsigned cols, unsigned rows) {
    std::uint64_t mask = 0;
    for (unsigned r = 0; r < rows; ++r) {
      for (unsigned c = 0; c < cols; ++c) mask |= std::uint64_t{1} << (bits * (4 * r + c));
    }
    return mask;
  };
  const std::size_t across = (std::size_t{width} + 3) / 4, down = (std::size_t{height} + 3) / 4;
  const auto last_cols = static_cast<unsigned>(width - 4 * (across - 1));
  const auto last_rows = static_cast<unsigned>(height - 4 * (down - 1));
  // By [last row][last column].
  const std::uint64_t masks[2][2] = {{visible(4, 4), visible(last_cols, 4)},
                                     {visible(4, last_rows), visible(last_cols, last_rows)}};
  for (std::size_t by = 0; by < down; ++by) {
    const std::uint64_t* row_masks = masks[by + 1 == down ? 1 : 0];
    for (std::size_t bx = 0; bx < across; ++bx, data += dxt5 ? 16 : 8) {
      const std::uint64_t mask = row_masks[bx + 1 == across ? 1 : 0];
      if (!(dxt5 ? Dxt5AlphaOpaque(data, mask) : Dxt1ColourOpaque(data, mask))) return false;
    }
  }
  return true;
}

bool CheckDxtPicture(ByteSpan data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                     std::string& why) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0 || pixels > MAX_IMAGE_PIXELS) {
    why = "picture of " + std::to_string(width) + "x" + std::to_string(height) + " cannot be previewed";
    return false;
  }
  const std::uint64_t need = DxtPixelBytes(width, height, kind);
  if (data.size() < need) {
    why = std::to_string(data.size()) + " bytes of pixel data, a " + std::to_string(width) + "x" +
          std::to_string(height) + " " + DxtKindName(kind) + " picture needs " + std::to_string(need);
    return false;
  }
  return true;
}

bool DecodeDxt(ByteSpan data, std::uint32_t width, std::uint32_t height, DxtKind kind, RgbaImage& image,
               std::string& why) {
  if (!CheckDxtPicture(data, width, height, kind, why)) return false;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  image.width = width;
  image.height = height;
  // Every pixel is written below; a buffer reused from an earlier picture is not cleared first.
  image.pixels.resize(pixels * 4);
  for (std::uint32_t block_row = 0; block_row * 4 < height; ++block_row) {
    DecodeDxtBlockRow(data.data(), width, height, kind, block_row,
                      image.pixels.data() + std::size_t{block_row} * 4 * width * 4, std::size_t{width} * 4);
  }
  return true;
}

}  // namespace rv2k
