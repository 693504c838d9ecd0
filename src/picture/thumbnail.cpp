#include "picture/thumbnail.h"

#include <algorithm>
#include <array>

#include "picture/dxt_decoder.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace rv2k {

namespace {

// Blocks decoded at once along a block row: 4 rows of 1024 RGBA pixels, 16 KiB.
constexpr std::uint32_t CHUNK_BLOCKS = 256;
// A thumbnail pixel this many picture pixels across (down) or more has one block column (row) in
// every box / SAMPLED_PIXELS decoded.
constexpr std::uint32_t SAMPLE_FROM_BOX = 16;
constexpr std::uint32_t SAMPLED_PIXELS = 8;

// Sums over the picture pixels of one thumbnail pixel: colours weighted by alpha, and alpha.
struct Sums {
  std::uint64_t r = 0, g = 0, b = 0, a = 0;
};

// One channel over the checkerboard's grey: (sum of colour x alpha + grey x (255 count - sum of
// alpha)) / (255 count), rounded.
inline std::uint8_t Composite(std::uint64_t colour_alpha, std::uint64_t alpha, std::uint64_t count,
                              std::uint8_t grey) {
  const std::uint64_t total = 255 * count;
  return static_cast<std::uint8_t>((colour_alpha + grey * (total - alpha) + total / 2) / total);
}

#if defined(__SSE2__) || defined(_M_X64)
// Four RGBA pixels' colours weighted by alpha, and alpha, summed: 32-bit lanes r, g, b, a.
inline __m128i WeightedSum4(const std::uint8_t* px) {
  const __m128i zero = _mm_setzero_si128();
  // Alpha in the colour lanes, 1 in the alpha lane: colour x alpha and alpha in one multiplication.
  const __m128i rgb = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  const __m128i one = _mm_setr_epi16(0, 0, 0, 1, 0, 0, 0, 1);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
  const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
  auto weights = [&](__m128i p) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xFF), 0xFF);
    return _mm_or_si128(_mm_and_si128(alpha, rgb), one);
  };
  const __m128i plo = _mm_mullo_epi16(lo, weights(lo)), phi = _mm_mullo_epi16(hi, weights(hi));
  return _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(plo, zero), _mm_unpackhi_epi16(plo, zero)),
                       _mm_add_epi32(_mm_unpacklo_epi16(phi, zero), _mm_unpackhi_epi16(phi, zero)));
}
#endif

// Adds `n` RGBA pixels of one row, picture columns x0 on, to the sums of the thumbnail columns they
// fall in; `column` is the thumbnail column of x0, `starts` the first picture column of each
// thumbnail column and one past the last. n is at most a chunk, so the 32-bit sums hold.
inline void AddRun(const std::uint8_t* px, std::uint32_t x0, std::uint32_t n, std::uint32_t column,
                   const std::uint32_t* starts, Sums* sums) {
  std::uint32_t x = x0;
  const std::uint32_t end = x0 + n;
  while (x < end) {
    const std::uint32_t stop = std::min(end, starts[column + 1]);
    std::uint32_t r = 0, g = 0, b = 0, a = 0;
#if defined(__SSE2__) || defined(_M_X64)
    if (stop - x >= 4) {
      __m128i v = _mm_setzero_si128();
      for (; stop - x >= 4; x += 4, px += 16) v = _mm_add_epi32(v, WeightedSum4(px));
      alignas(16) std::uint32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
      r = lanes[0];
      g = lanes[1];
      b = lanes[2];
      a = lanes[3];
    }
#endif
    for (; x < stop; ++x, px += 4) {
      const std::uint32_t alpha = px[3];
      r += px[0] * alpha;
      g += px[1] * alpha;
      b += px[2] * alpha;
      a += alpha;
    }
    Sums& s = sums[column++];
    s.r += r;
    s.g += g;
    s.b += b;
    s.a += a;
  }
}

// Which blocks along one axis are decoded: every one, or one in every `stride` at `phase`.
struct Sampling {
  std::uint32_t stride = 1;
  std::uint32_t phase = 0;
};

Sampling SamplingFor(std::uint32_t source, std::uint32_t target) {
  const std::uint32_t box = source / target;
  if (box < SAMPLE_FROM_BOX) return {};
  // A thumbnail pixel spans at least `box` >= 4 * stride picture pixels, so it touches at least
  // `stride` blocks in a row, one of them decoded.
  const std::uint32_t stride = box / SAMPLED_PIXELS;
  return {stride, stride / 2};
}

// The first picture pixel of each thumbnail pixel along one axis, and one past the last.
std::vector<std::uint32_t> Starts(std::uint32_t source, std::uint32_t target) {
  std::vector<std::uint32_t> starts(std::size_t{target} + 1);
  for (std::uint32_t i = 0; i <= target; ++i) {
    starts[i] = static_cast<std::uint32_t>((std::uint64_t{i} * source + target - 1) / target);
  }
  return starts;
}

}  // namespace

void ThumbnailSize(std::uint32_t width, std::uint32_t height, std::uint32_t max_side,
                   std::uint32_t& out_width, std::uint32_t& out_height) {
  max_side = std::max<std::uint32_t>(max_side, 1);
  out_width = width;
  out_height = height;
  if (width <= max_side && height <= max_side) return;
  auto shorter = [max_side](std::uint32_t s, std::uint32_t l) {
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (std::uint64_t{s} * max_side + l / 2) / l));
  };
  if (width >= height) {
    out_width = max_side;
    out_height = shorter(height, width);
  } else {
    out_height = max_side;
    out_width = shorter(width, height);
  }
}

bool MakeThumbnail(ByteSpan dxt, std::uint32_t width, std::uint32_t height, DxtKind kind,
                   std::uint32_t max_side, Thumbnail& out, std::string& why) {
  out = Thumbnail{};
  if (!CheckDxtPicture(dxt, width, height, kind, why)) return false;
  std::uint32_t tw = 0, th = 0;
  ThumbnailSize(width, height, max_side, tw, th);

  // Thumbnail pixels that no decoded pixel reaches stay the checkerboard.
  out.width = tw;
  out.height = th;
  out.rgb.resize(std::size_t{tw} * th * 3);
  for (std::uint32_t y = 0; y < th; ++y) {
    std::uint8_t* row = out.rgb.data() + std::size_t{y} * tw * 3;
    for (std::uint32_t x = 0; x < tw; ++x) std::fill_n(row + std::size_t{x} * 3, 3, CheckerGrey(x, y));
  }

  const std::vector<std::uint32_t> starts = Starts(width, tw);
  const Sampling across = SamplingFor(width, tw), down = SamplingFor(height, th);
  const std::uint32_t blocks_across = (width + 3) / 4, blocks_down = (height + 3) / 4;
  const std::size_t block_bytes = kind == DxtKind::dxt5 ? 16 : 8;

  // Decoded picture columns in each thumbnail column.
  std::vector<std::uint64_t> columns(tw);
  {
    std::uint32_t column = 0;
    for (std::uint32_t bx = across.phase; bx < blocks_across; bx += across.stride) {
      const std::uint32_t x_end = std::min(width, 4 * bx + 4);
      for (std::uint32_t x = 4 * bx; x < x_end; ++x) {
        while (starts[column + 1] <= x) ++column;
        ++columns[column];
      }
    }
  }

  // A block row's pixel rows fall in up to four thumbnail rows, the first of them `base`; a row
  // whose pixels go on in the next decoded block row waits in slot 0 for them.
  std::array<std::vector<Sums>, 4> slots;
  for (auto& s : slots) s.assign(tw, Sums{});
  std::array<std::uint64_t, 4> rows_in{};  // decoded picture rows in each slot
  auto thumb_row = [&](std::uint32_t y) {
    return static_cast<std::uint32_t>(std::uint64_t{y} * th / height);
  };
  auto flush = [&](std::size_t slot, std::uint32_t y) {
    std::uint8_t* row = out.rgb.data() + std::size_t{y} * tw * 3;
    const Sums* sums = slots[slot].data();
    for (std::uint32_t x = 0; x < tw; ++x, row += 3) {
      const std::uint64_t count = columns[x] * rows_in[slot];
      if (count == 0) continue;
      const std::uint8_t grey = CheckerGrey(x, y);
      row[0] = Composite(sums[x].r, sums[x].a, count, grey);
      row[1] = Composite(sums[x].g, sums[x].a, count, grey);
      row[2] = Composite(sums[x].b, sums[x].a, count, grey);
    }
    std::fill(slots[slot].begin(), slots[slot].end(), Sums{});
    rows_in[slot] = 0;
  };

  alignas(16) std::array<std::uint8_t, 4 * CHUNK_BLOCKS * 4 * 4> buffer;
  for (std::uint32_t by = down.phase; by < blocks_down; by += down.stride) {
    const std::uint32_t y0 = 4 * by;
    const std::uint32_t rows = std::min<std::uint32_t>(4, height - y0);
    const std::uint32_t base = thumb_row(y0);
    std::array<Sums*, 4> row_sums{};
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t slot = thumb_row(y0 + r) - base;
      row_sums[r] = slots[slot].data();
      ++rows_in[slot];
    }
    const std::uint8_t* block_row = dxt.data() + std::size_t{by} * blocks_across * block_bytes;
    std::uint32_t column = 0;
    if (across.stride == 1) {
      for (std::uint32_t bx = 0; bx < blocks_across; bx += CHUNK_BLOCKS) {
        const std::uint32_t x0 = 4 * bx;
        const std::uint32_t n = std::min(width - x0, 4 * CHUNK_BLOCKS);
        const std::size_t row_bytes = std::size_t{n} * 4;
        DecodeDxtBlockRow(block_row + bx * block_bytes, n, rows, kind, 0, buffer.data(), row_bytes);
        while (starts[column + 1] <= x0) ++column;
        for (std::uint32_t r = 0; r < rows; ++r) {
          AddRun(buffer.data() + r * row_bytes, x0, n, column, starts.data(), row_sums[r]);
        }
      }
    } else {
      for (std::uint32_t bx = across.phase; bx < blocks_across; bx += across.stride) {
        const std::uint32_t x0 = 4 * bx;
        const std::uint32_t n = std::min(width - x0, 4u);
        DecodeDxtBlockRow(block_row + bx * block_bytes, n, rows, kind, 0, buffer.data(), 16);
        while (starts[column + 1] <= x0) ++column;
        for (std::uint32_t r = 0; r < rows; ++r) {
          AddRun(buffer.data() + r * 16, x0, n, column, starts.data(), row_sums[r]);
        }
      }
    }
    // Thumbnail rows before the next decoded block row's first are complete.
    const std::uint32_t next_by = by + down.stride;
    const std::uint32_t next = next_by < blocks_down ? thumb_row(4 * next_by) : th;
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
      if (rows_in[slot] != 0 && base + slot < next) flush(slot, base + slot);
    }
    for (std::uint32_t slot = 1; slot < 4; ++slot) {
      if (rows_in[slot] != 0) {  // the row `next`, carried on
        std::swap(slots[0], slots[slot]);
        std::swap(rows_in[0], rows_in[slot]);
      }
    }
  }
  return true;
}

Thumbnail OverCheckerboard(const RgbaImage& image) {
  Thumbnail out;
  if (image.pixels.size() / 4 < std::uint64_t{image.width} * image.height) return out;  // not a whole picture
  out.width = image.width;
  out.height = image.height;
  out.rgb.resize(std::size_t{image.width} * image.height * 3);
  const std::uint8_t* px = image.pixels.data();
  std::uint8_t* rgb = out.rgb.data();
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x, px += 4, rgb += 3) {
      const std::uint8_t grey = CheckerGrey(x, y);
      for (unsigned c = 0; c < 3; ++c) rgb[c] = Composite(std::uint64_t{px[c]} * px[3], px[3], 1, grey);
    }
  }
  return out;
}

}  // namespace rv2k
