/*
 * Builds synthetic texture records from one seeded random generator. A record starts as an RGBA
 * picture, which is cut into 4x4 tiles, and each tile is encoded as a colour block, preceded by an
 * alpha block when the record is DXT5. All random draws come from the same generator in sequence,
 * so adding, removing or reordering a draw changes everything generated after it.
 */
#include "lwc_bench_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace rv2k::bench {

namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

std::uint8_t Clamp(double v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

std::uint16_t To565(const Rgba& c) {
  return static_cast<std::uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

// The top bits are copied into the empty low ones so that full intensity survives: red 31 becomes
// 248, then 248 | 7 = 255.
Rgba From565(std::uint16_t v) {
  const auto r = static_cast<std::uint8_t>((v >> 11) << 3);
  const auto g = static_cast<std::uint8_t>(((v >> 5) & 63) << 2);
  const auto b = static_cast<std::uint8_t>((v & 31) << 3);
  return {static_cast<std::uint8_t>(r | (r >> 5)), static_cast<std::uint8_t>(g | (g >> 6)),
          static_cast<std::uint8_t>(b | (b >> 5)), 255};
}

// Squared distance over colour alone; alpha is ignored, so transparent pixels are matched by their
// hidden colour too.
int Dist(const Rgba& a, const Rgba& b) {
  return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// A plain DXT1 colour block: endpoints at the extremes of luminance, each pixel to its nearest
// palette colour.
void ColorBlock(const Rgba* px, std::uint8_t* out) {
  int lo = 0, hi = 0;
  auto lum = [](const Rgba& c) { return c.r * 3 + c.g * 6 + c.b; };
  for (int i = 1; i < 16; ++i) {
    if (lum(px[i]) < lum(px[lo])) lo = i;
    if (lum(px[i]) > lum(px[hi])) hi = i;
  }
  std::uint16_t c0 = To565(px[hi]), c1 = To565(px[lo]);
  // In DXT1, c0 > c1 selects the palette of four opaque colours. Luminance order does not
  // guarantee this: blue (0,0,255) outweighs red (80,0,0) by 255 to 240, yet packs to 0x001F
  // against 0x5000.
  if (c0 < c1) std::swap(c0, c1);
  std::uint32_t indices = 0;
  // With equal endpoints the indices stay 0, so every pixel takes c0 and the choice of palette
  // mode does not matter.
  if (c0 != c1) {
    const Rgba a = From565(c0), b = From565(c1);
    const std::array<Rgba, 4> pal = {
        a, b,
        Rgba{static_cast<std::uint8_t>((2 * a.r + b.r) / 3), static_cast<std::uint8_t>((2 * a.g + b.g) / 3),
             static_cast<std::uint8_t>((2 * a.b + b.b) / 3), 255},
        Rgba{static_cast<std::uint8_t>((a.r + 2 * b.r) / 3), static_cast<std::uint8_t>((a.g + 2 * b.g) / 3),
             static_cast<std::uint8_t>((a.b + 2 * b.b) / 3), 255}};
    for (int i = 0; i < 16; ++i) {
      int best = 0;
      for (int k = 1; k < 4; ++k) {
        if (Dist(px[i], pal[k]) < Dist(px[i], pal[best])) best = k;
      }
      indices |= static_cast<std::uint32_t>(best) << (2 * i);
    }
  }
  out[0] = static_cast<std::uint8_t>(c0);
  out[1] = static_cast<std::uint8_t>(c0 >> 8);
  out[2] = static_cast<std::uint8_t>(c1);
  out[3] = static_cast<std::uint8_t>(c1 >> 8);
  std::memcpy(out + 4, &indices, 4);
}

// Storing the larger alpha first selects the eight-level mode. A tile of uniform alpha keeps all
// indices at 0, which also avoids dividing by zero.
void AlphaBlock(const Rgba* px, std::uint8_t* out) {
  std::uint8_t lo = 255, hi = 0;
  for (int i = 0; i < 16; ++i) {
    lo = std::min(lo, px[i].a);
    hi = std::max(hi, px[i].a);
  }
  out[0] = hi;
  out[1] = lo;
  std::uint64_t bits = 0;
  if (hi != lo) {
    for (int i = 0; i < 16; ++i) {
      // 8 levels from hi (index 0) to lo (index 1), the six between as indices 2..7.
      const int t = (7 * (hi - px[i].a) + (hi - lo) / 2) / (hi - lo);
      // With hi 255, lo 0 and alpha 128, t = (889 + 127) / 255 = 3, giving index 4.
      const int index = t == 0 ? 0 : t == 7 ? 1 : t + 1;
      bits |= static_cast<std::uint64_t>(index) << (3 * i);
    }
  }
  // Sixteen 3-bit indices fill 48 bits, written lowest byte first.
  for (int k = 0; k < 6; ++k) out[2 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
}

std::vector<Rgba> DrawPicture(std::mt19937& rng, int w, int h, bool alpha) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Rgba> px(static_cast<std::size_t>(w) * h);
  const double fx = 1 + 6 * u(rng), fy = 1 + 6 * u(rng), phase = 6.28 * u(rng);
  const Rgba base{Clamp(255 * u(rng)), Clamp(255 * u(rng)), Clamp(255 * u(rng)), 255};
  const double noise = u(rng) < 0.5 ? 4 : 24;
  std::normal_distribution<double> n(0.0, noise);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // One smooth wave drives all channels; alpha follows it without noise.
      const double s = std::sin(fx * x / w * 6.28 + phase) * std::cos(fy * y / h * 6.28);
      px[static_cast<std::size_t>(y) * w + x] = {
          Clamp(base.r + 60 * s + n(rng)), Clamp(base.g + 40 * s + n(rng)), Clamp(base.b - 50 * s + n(rng)),
          static_cast<std::uint8_t>(alpha ? Clamp(128 + 127 * s) : 255)};
    }
  }
  // Flat shapes, as in drawn sprites: whole blocks of one colour repeat exactly.
  const int shapes = 2 + static_cast<int>(8 * u(rng));
  for (int k = 0; k < shapes; ++k) {
    // The extra draw for alpha happens just for pictures with alpha; such a shape is either fully
    // clear or fully opaque.
    const Rgba c{Clamp(255 * u(rng)), Clamp(255 * u(rng)), Clamp(255 * u(rng)),
                 static_cast<std::uint8_t>(alpha ? (u(rng) < 0.5 ? 0 : 255) : 255)};
    const int cx = static_cast<int>(w * u(rng)), cy = static_cast<int>(h * u(rng));
    const int r = static_cast<int>(std::min(w, h) * (0.05 + 0.3 * u(rng)));
    for (int y = std::max(0, cy - r); y < std::min(h, cy + r); ++y) {
      for (int x = std::max(0, cx - r); x < std::min(w, cx + r); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) px[static_cast<std::size_t>(y) * w + x] = c;
      }
    }
  }
  return px;
}

std::vector<std::uint8_t> MakeRecord(std::mt19937& rng) {
  // Sides run from 64 to 1024, powers of two, so the tiles always cover the picture exactly.
  std::uniform_int_distribution<int> exp_dist(6, 10);
  const int he = exp_dist(rng), we = exp_dist(rng);
  const int w = 1 << we, h = 1 << he;
  const bool dxt5 = (rng() & 1) != 0;
  const std::vector<Rgba> px = DrawPicture(rng, w, h, dxt5);
  const std::size_t block_bytes = dxt5 ? 16 : 8;
  const std::size_t pixel_bytes = static_cast<std::size_t>(w / 4) * (h / 4) * block_bytes;
  std::vector<std::uint8_t> record(56 + pixel_bytes);
  for (std::size_t i = 0; i < 56; ++i) record[i] = static_cast<std::uint8_t>(i * 7);
  // The stored size counts the header too: a 64x64 DXT1 record has 2048 + 56 = 2104 bytes. This
  // and the exponent byte overwrite the filler, so they must come after it.
  const auto size = static_cast<std::uint32_t>(record.size());
  std::memcpy(record.data() + 8, &size, 4);
  // Height goes in the high four bits: 256 wide by 64 high gives 0x68.
  record[38] = static_cast<std::uint8_t>((he << 4) | we);
  std::uint8_t* out = record.data() + 56;
  std::array<Rgba, 16> block{};
  for (int by = 0; by < h; by += 4) {
    for (int bx = 0; bx < w; bx += 4) {
      for (int i = 0; i < 16; ++i) block[i] = px[static_cast<std::size_t>(by + i / 4) * w + bx + i % 4];
      if (dxt5) {
        AlphaBlock(block.data(), out);
        out += 8;
      }
      ColorBlock(block.data(), out);
      out += 8;
    }
  }
  return record;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> MakeDxtRecords(std::uint32_t seed, std::size_t total_bytes) {
  std::mt19937 rng(seed);
  std::vector<std::vector<std::uint8_t>> records;
  std::size_t total = 0;
  // The last record is kept whole, so the total may overshoot by less than that record's size; a
  // target of 0 yields no records.
  while (total < total_bytes) {
    records.push_back(MakeRecord(rng));
    total += records.back().size();
  }
  return records;
}

}  // namespace rv2k::bench
