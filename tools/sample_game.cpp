// The sample game generator.
//
// Everything follows from the seed through the generator's own random numbers (SplitMix64), so the
// same seed gives the same archive on every platform that has the same libsquish; the thread count
// only changes who does the work. A game is made in three steps:
//
//   1. A plan: which of the 49 rows hold link blocks, and for each block its entries: LWC texture
//      records (an image painter, its size as the record's exponent byte, DXT1 or DXT5, an alpha
//      rule), uncompressed entries (tables, text, palettes, plain texture records) and, in the
//      small game, a few harmless oddities of layout.
//   2. The textures, in parallel: each image is painted procedurally (gradients, flat shapes,
//      bricks, marble, wood, metal panels, emblems, portraits), block-compressed 4 x 4 pixels at a
//      time with libsquish, given its 56-byte record header and LWC-encoded.
//   3. The archive: 16 head bytes, the info_table, then the link blocks ("LINK", count, 24 bytes,
//      entry table, entry data). Every LWC entry sits at a block offset from 256 to 16777216, where
//      the export examines it; a block that would push one further is a generator fault.
//
// Painters use only arithmetic, floor and square roots: no libm curves, whose last bits vary
// between libraries.
#include "sample_game.h"

#include <squish.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "archive/archive_layout.h"
#include "archive/archive_walker.h"
#include "archive/archive_writer.h"
#include "archive/byte_io.h"
#include "archive/lwc_codec.h"
#include "archive/lwc_encoder.h"
#include "jobs/worker_pool.h"

namespace rv2k::sample {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint64_t Mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A seed for one part of the game, from the game's seed and the part's own numbers.
std::uint64_t SubSeed(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0) {
  return Mix64(Mix64(seed ^ 0x5EED5A3D1EULL) + 0x9E3779B97F4A7C15ull * (a + 1) + Mix64(b + 0x51u));
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    return Mix64(state_);
  }
  std::uint32_t Next32() { return static_cast<std::uint32_t>(Next() >> 32); }
  // Uniform in [0, n), n > 0.
  std::uint32_t Below(std::uint32_t n) {
    return static_cast<std::uint32_t>((std::uint64_t{Next32()} * n) >> 32);
  }
  std::uint32_t Between(std::uint32_t lo, std::uint32_t hi) { return lo + Below(hi - lo + 1); }
  // Uniform in [0, 1), exactly representable: 24 random bits.
  float Unit() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }
  float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
  bool Chance(float p) { return Unit() < p; }

 private:
  std::uint64_t state_;
};

struct Rgb {
  float r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb Scale(Rgb a, float k) {
  return {a.r * k, a.g * k, a.b * k};
}
Rgb Offset(Rgb a, float d) {
  return {a.r + d, a.g + d, a.b + d};
}

float Clamp01(float x) {
  return std::clamp(x, 0.0f, 1.0f);
}
float Smooth(float e0, float e1, float x) {
  const float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
float Frac(float x) {
  return x - std::floor(x);
}

std::uint8_t ToByte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

// Base colours of the kind that game textures are made of; each use jitters them.
constexpr std::array<Rgb, 14> PALETTE = {{
    {128, 124, 118},  // stone
    {150, 62, 44},    // brick
    {196, 170, 120},  // sand
    {70, 120, 50},    // grass
    {90, 150, 220},   // sky
    {140, 95, 55},    // wood
    {150, 155, 165},  // metal
    {50, 60, 72},     // slate
    {100, 60, 130},   // cloth
    {200, 160, 60},   // gold
    {40, 130, 130},   // teal
    {228, 226, 218},  // chalk
    {170, 40, 50},    // banner red
    {30, 70, 140},    // deep blue
}};

Rgb Jitter(Rng& rng, Rgb c, float amount) {
  return {c.r + rng.Range(-amount, amount), c.g + rng.Range(-amount, amount),
          c.b + rng.Range(-amount, amount)};
}
Rgb PickColour(Rng& rng, float jitter = 18.0f) {
  return Jitter(rng, PALETTE[rng.Below(static_cast<std::uint32_t>(PALETTE.size()))], jitter);
}

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;  // row by row, 4 bytes a pixel; alpha first holds the painter's figure coverage
};

// What a painter gives for one pixel: its colour and how much of it belongs to the figure (the
// part that an alpha mask keeps).
struct Px {
  Rgb c;
  float cover = 1.0f;
};

// Calls paint(X, Y) for the centre of every pixel, in units of the image's longer side: X runs
// over [0, ax] and Y over [0, ay], one of them 1.
template <typename Paint>
void PaintImage(Image& img, Paint paint) {
  const float m = static_cast<float>(std::max(img.width, img.height));
  img.rgba.resize(std::size_t{img.width} * img.height * 4);
  std::uint8_t* p = img.rgba.data();
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const float fy = (static_cast<float>(y) + 0.5f) / m;
    for (std::uint32_t x = 0; x < img.width; ++x, p += 4) {
      const Px px = paint((static_cast<float>(x) + 0.5f) / m, fy);
      p[0] = ToByte(px.c.r);
      p[1] = ToByte(px.c.g);
      p[2] = ToByte(px.c.b);
      p[3] = ToByte(px.cover * 255.0f);
    }
  }
}

// Tileable fractal value noise, one table shared by all painters: a 256 x 256 tile, values in
// [0, 1], smooth at the scale of a few table cells.
class NoiseField {
 public:
  explicit NoiseField(std::uint64_t seed) : v_(SIZE * SIZE, 0.0f) {
    Rng rng(seed);
    float amp = 1.0f;
    for (std::uint32_t cells = 4; cells <= 64; cells *= 2) {
      std::vector<float> lattice(std::size_t{cells} * cells);
      for (auto& l : lattice) l = rng.Unit();
      const float cell = static_cast<float>(SIZE) / static_cast<float>(cells);
      for (std::uint32_t y = 0; y < SIZE; ++y) {
        const float gy = static_cast<float>(y) / cell;
        const auto y0 = static_cast<std::uint32_t>(gy);
        const float ty = Smooth(0.0f, 1.0f, gy - static_cast<float>(y0));
        const std::uint32_t y1 = (y0 + 1) % cells;
        for (std::uint32_t x = 0; x < SIZE; ++x) {
          const float gx = static_cast<float>(x) / cell;
          const auto x0 = static_cast<std::uint32_t>(gx);
          const float tx = Smooth(0.0f, 1.0f, gx - static_cast<float>(x0));
          const std::uint32_t x1 = (x0 + 1) % cells;
          const float top =
              lattice[y0 * cells + x0] + (lattice[y0 * cells + x1] - lattice[y0 * cells + x0]) * tx;
          const float bottom =
              lattice[y1 * cells + x0] + (lattice[y1 * cells + x1] - lattice[y1 * cells + x0]) * tx;
          v_[y * SIZE + x] += amp * (top + (bottom - top) * ty);
        }
      }
      amp *= 0.5f;
    }
    float lo = 1e9f, hi = -1e9f;
    for (float v : v_) lo = std::min(lo, v), hi = std::max(hi, v);
    for (float& v : v_) v = (v - lo) / (hi - lo);
  }

  // x and y in table cells; the table repeats every 256 of them.
  float At(float x, float y) const {
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    const auto ix = static_cast<std::uint32_t>(static_cast<std::int64_t>(fx) & (SIZE - 1));
    const auto iy = static_cast<std::uint32_t>(static_cast<std::int64_t>(fy) & (SIZE - 1));
    const std::uint32_t jx = (ix + 1) & (SIZE - 1), jy = (iy + 1) & (SIZE - 1);
    const float a = v_[iy * SIZE + ix], b = v_[iy * SIZE + jx];
    const float c = v_[jy * SIZE + ix], d = v_[jy * SIZE + jx];
    const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
  }

 private:
  static constexpr std::uint32_t SIZE = 256;
  std::vector<float> v_;
};

// A view of the noise for one image: its own offset and frequency (tiles per image side).
struct NoiseView {
  const NoiseField* field;
  float ox, oy, freq;
  NoiseView(const NoiseField& f, Rng& rng, float lo, float hi)
      : field(&f), ox(rng.Range(0, 256)), oy(rng.Range(0, 256)), freq(rng.Range(lo, hi) * 256.0f) {}
  float operator()(float x, float y) const { return field->At(ox + x * freq, oy + y * freq); }
  // Stretched along one axis, for grain and brushed metal.
  float Stretched(float x, float y, float sx, float sy) const {
    return field->At(ox + x * freq * sx, oy + y * freq * sy);
  }
};

enum class Painter { sky, shapes, bricks, marble, wood, metal, emblem, portrait };
enum class AlphaRule { opaque, figure, gradient, cloud };

struct Extent {
  float ax, ay;  // the image's sides in units of its longer side
};

Extent ExtentOf(const Image& img) {
  const float m = static_cast<float>(std::max(img.width, img.height));
  return {static_cast<float>(img.width) / m, static_cast<float>(img.height) / m};
}

void PaintSky(Image& img, Rng& rng, const NoiseField& field) {
  const Extent e = ExtentOf(img);
  const bool dusk = rng.Chance(0.35f);
  const Rgb top = dusk ? Jitter(rng, {70, 50, 120}, 15) : Jitter(rng, {60, 110, 200}, 15);
  const Rgb bottom = dusk ? Jitter(rng, {240, 150, 80}, 15) : Jitter(rng, {190, 215, 240}, 15);
  const Rgb sun = dusk ? Rgb{255, 200, 120} : Rgb{255, 250, 225};
  const float sx = rng.Range(0.1f, 0.9f) * e.ax, sy = rng.Range(0.15f, 0.6f) * e.ay;
  const float r = rng.Range(0.04f, 0.12f);
  const float cloudiness = rng.Range(0.3f, 1.0f);
  const float threshold = rng.Range(0.45f, 0.6f);
  const NoiseView n(field, rng, 0.5f, 1.5f);
  PaintImage(img, [&](float x, float y) {
    Rgb c = Mix(top, bottom, Clamp01(y / e.ay));
    const float d2 = ((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (r * r);
    if (d2 < 1.0f) {
      c = sun;
    } else if (d2 < 9.0f) {
      const float g = 1.0f - d2 / 9.0f;
      c = Mix(c, sun, g * g);
    }
    // Clouds thin out towards the horizon.
    const float k = Smooth(threshold, threshold + 0.2f, n.Stretched(x, y, 1.0f, 2.5f)) * cloudiness;
    c = Mix(c, {245, 245, 248}, k);
    return Px{c, k};
  });
}

void PaintShapes(Image& img, Rng& rng, const NoiseField&) {
  const Extent e = ExtentOf(img);
  struct Shape {
    int type;  // 0 box, 1 disc, 2 ring, 3 diamond
    float cx, cy, a, b;
    Rgb c;
  };
  const Rgb bg = PickColour(rng, 10);
  const bool split = rng.Chance(0.4f);
  const Rgb bg2 = Scale(bg, rng.Range(0.6f, 0.85f));
  const float split_at = rng.Range(0.5f, 0.8f) * e.ay;
  std::vector<Shape> shapes(rng.Between(3, 8));
  for (auto& s : shapes) {
    s.type = static_cast<int>(rng.Below(4));
    s.cx = rng.Range(0.05f, 0.95f) * e.ax;
    s.cy = rng.Range(0.05f, 0.95f) * e.ay;
    s.a = rng.Range(0.05f, 0.3f);
    s.b = s.type == 0 ? rng.Range(0.05f, 0.3f) : s.a * rng.Range(0.3f, 0.7f);
    s.c = PickColour(rng, 12);
  }
  PaintImage(img, [&](float x, float y) {
    Px px{split && y > split_at ? bg2 : bg, 0.0f};
    for (const auto& s : shapes) {
      const float dx = x - s.cx, dy = y - s.cy;
      bool in = false;
      switch (s.type) {
        case 0:
          in = std::abs(dx) < s.a && std::abs(dy) < s.b;
          break;
        case 1:
          in = dx * dx + dy * dy < s.a * s.a;
          break;
        case 2: {
          const float d2 = dx * dx + dy * dy;
          in = d2 < s.a * s.a && d2 > s.b * s.b;
          break;
        }
        default:
          in = std::abs(dx) + std::abs(dy) < s.a;
          break;
      }
      if (in) px = Px{s.c, 1.0f};
    }
    return px;
  });
}

void PaintBricks(Image& img, Rng& rng, const NoiseField& field) {
  const Rgb brick = rng.Chance(0.6f) ? Jitter(rng, PALETTE[1], 15) : PickColour(rng, 15);
  const Rgb mortar = Jitter(rng, {175, 170, 160}, 10);
  const float bw = 1.0f / static_cast<float>(rng.Between(3, 8));
  const float bh = bw * rng.Range(0.35f, 0.5f);
  const float joint = bw * rng.Range(0.04f, 0.08f);
  const float roughness = rng.Range(6.0f, 22.0f);
  const std::uint64_t tint_seed = rng.Next();
  const NoiseView n(field, rng, 1.0f, 3.0f);
  PaintImage(img, [&](float x, float y) {
    const float row = std::floor(y / bh);
    const float shifted = x + (static_cast<std::int64_t>(row) % 2 != 0 ? bw * 0.5f : 0.0f);
    const float col = std::floor(shifted / bw);
    const float fx = shifted - col * bw, fy = y - row * bh;
    const float grain = (n(x, y) - 0.5f) * roughness;
    if (fx < joint || fy < joint) return Px{Offset(mortar, grain * 0.5f), 0.0f};
    const std::uint64_t h =
        Mix64(tint_seed ^ (static_cast<std::uint64_t>(static_cast<std::int64_t>(row)) << 20) ^
              static_cast<std::uint64_t>(static_cast<std::int64_t>(col) + 4096));
    const float tint = 0.82f + 0.36f * static_cast<float>(h >> 40) / 16777216.0f;
    return Px{Offset(Scale(brick, tint), grain), 1.0f};
  });
}

void PaintMarble(Image& img, Rng& rng, const NoiseField& field) {
  const Rgb c0 = PickColour(rng, 20), c1 = Jitter(rng, {225, 222, 215}, 15);
  const Rgb vein = Scale(c0, 0.45f);
  const float bands = rng.Range(3.0f, 7.0f);
  const NoiseView n(field, rng, 0.5f, 2.0f);
  const NoiseView m(field, rng, 1.0f, 3.0f);
  PaintImage(img, [&](float x, float y) {
    const float v = n(x, y);
    const float w = v + 0.35f * m(x, y);
    Rgb c = Mix(c0, c1, Smooth(0.25f, 0.75f, v));
    const float f = Frac(w * bands);
    const float line = 1.0f - std::abs(2.0f * f - 1.0f);
    c = Mix(c, vein, Smooth(0.88f, 1.0f, line) * 0.8f);
    return Px{c, Smooth(0.35f, 0.55f, v)};
  });
}

void PaintWood(Image& img, Rng& rng, const NoiseField& field) {
  const Extent e = ExtentOf(img);
  const Rgb light = Jitter(rng, {190, 140, 90}, 18), dark = Scale(light, rng.Range(0.55f, 0.7f));
  const float cx = rng.Range(-0.5f, 1.5f) * e.ax, cy = rng.Range(-3.0f, -1.0f);
  const float rings = rng.Range(10.0f, 30.0f);
  const float planks = static_cast<float>(rng.Between(2, 6));
  const float wobble = rng.Range(1.0f, 3.0f);
  const NoiseView n(field, rng, 0.5f, 1.5f);
  PaintImage(img, [&](float x, float y) {
    const float dx = (x - cx) * 6.0f, dy = y - cy;
    const float r = std::sqrt(dx * dx + dy * dy) * rings + n.Stretched(x, y, 4.0f, 0.5f) * wobble;
    const float t = Smooth(0.3f, 0.9f, Frac(r));
    Rgb c = Mix(light, dark, t * t);
    const float px = Frac(x * planks / e.ax);
    if (px < 0.012f || px > 0.988f) c = Scale(dark, 0.6f);
    return Px{c, 1.0f};
  });
}

void PaintMetal(Image& img, Rng& rng, const NoiseField& field) {
  const Extent e = ExtentOf(img);
  const Rgb base = rng.Chance(0.7f) ? Jitter(rng, PALETTE[6], 12) : PickColour(rng, 10);
  const float panel = 1.0f / static_cast<float>(rng.Between(1, 4));
  const float seam = rng.Range(0.004f, 0.01f);
  const float rivet = rng.Range(0.008f, 0.018f);
  const float inset = rivet * 2.5f;
  const float brushed = rng.Range(4.0f, 16.0f);
  const NoiseView n(field, rng, 1.0f, 2.0f);
  PaintImage(img, [&](float x, float y) {
    const float shade = 1.05f - 0.2f * (y / e.ay);
    Rgb c = Offset(Scale(base, shade), (n.Stretched(x, y, 0.05f, 4.0f) - 0.5f) * brushed);
    const float fx = Frac(x / panel) * panel, fy = Frac(y / panel) * panel;
    if (fx < seam || fy < seam) return Px{Scale(base, 0.35f), 0.0f};
    // Rivets near each panel corner, lit from the upper left.
    const float rx = fx < panel * 0.5f ? inset : panel - inset;
    const float ry = fy < panel * 0.5f ? inset : panel - inset;
    const float dx = fx - rx, dy = fy - ry;
    const float d2 = (dx * dx + dy * dy) / (rivet * rivet);
    if (d2 < 1.0f) c = Scale(base, 1.25f - 0.35f * (dx + dy) / rivet);
    return Px{c, 1.0f};
  });
}

void PaintEmblem(Image& img, Rng& rng, const NoiseField&) {
  const Extent e = ExtentOf(img);
  const Rgb bg = Jitter(rng, {20, 20, 24}, 6);
  const Rgb fill = PickColour(rng, 15), border = Jitter(rng, PALETTE[9], 15), mark = PickColour(rng, 15);
  const float margin = rng.Range(0.04f, 0.1f), corner = rng.Range(0.05f, 0.15f);
  const float band = rng.Range(0.025f, 0.05f);
  const float disc = rng.Range(0.15f, 0.3f) * std::min(e.ax, e.ay);
  const float bar = disc * rng.Range(0.15f, 0.3f);
  const bool cross = rng.Chance(0.5f);
  const float cx = e.ax * 0.5f, cy = e.ay * 0.5f;
  const float hx = cx - margin, hy = cy - margin;
  PaintImage(img, [&](float x, float y) {
    // Distance outside a rounded rectangle of half sides hx, hy.
    const float qx = std::max(std::abs(x - cx) - (hx - corner), 0.0f);
    const float qy = std::max(std::abs(y - cy) - (hy - corner), 0.0f);
    const float out = std::sqrt(qx * qx + qy * qy) - corner;
    if (out > 0.0f) return Px{bg, 0.0f};
    Rgb c = out > -band ? border : fill;
    const float dx = x - cx, dy = y - cy;
    if (dx * dx + dy * dy < disc * disc) {
      c = mark;
      if (cross && (std::abs(dx) < bar || std::abs(dy) < bar)) c = border;
    }
    return Px{c, 1.0f};
  });
}

// A head and shoulders: layered ellipses with soft shading, enough to read as a face.
void PaintPortrait(Image& img, Rng& rng, const NoiseField& field) {
  const Extent e = ExtentOf(img);
  constexpr std::array<Rgb, 5> SKINS = {
      {{236, 200, 170}, {222, 178, 140}, {190, 140, 100}, {140, 95, 65}, {250, 215, 190}}};
  constexpr std::array<Rgb, 6> HAIRS = {
      {{40, 28, 20}, {90, 55, 30}, {200, 160, 80}, {160, 60, 30}, {30, 30, 35}, {190, 190, 200}}};
  const Rgb skin = Jitter(rng, SKINS[rng.Below(5)], 8);
  const Rgb hair = Jitter(rng, HAIRS[rng.Below(6)], 8);
  const Rgb iris = PickColour(rng, 20);
  const Rgb cloth = PickColour(rng, 20), trim = Jitter(rng, PALETTE[9], 20);
  const Rgb lips = Mix(skin, {190, 60, 70}, rng.Range(0.35f, 0.6f));
  const Rgb bg_top = PickColour(rng, 15), bg_bottom = Scale(bg_top, rng.Range(0.4f, 0.7f));
  const float s = std::min(e.ax, e.ay);
  const float hx = e.ax * 0.5f + rng.Range(-0.03f, 0.03f) * s, hy = e.ay * 0.44f;
  const float rx = s * rng.Range(0.19f, 0.23f), ry = s * rng.Range(0.25f, 0.29f);
  const float hair_len = rng.Range(0.9f, 1.6f);
  const float fringe = rng.Range(0.2f, 0.5f);
  const NoiseView n(field, rng, 1.0f, 2.0f);
  auto ell = [](float dx, float dy, float a, float b) { return (dx * dx) / (a * a) + (dy * dy) / (b * b); };
  PaintImage(img, [&](float x, float y) {
    const float dx = x - hx, dy = y - hy;
    Px px{Mix(bg_top, bg_bottom, Clamp01(y / e.ay)), 0.0f};
    // Hair behind the head, falling to the shoulders.
    const float strands = 0.8f + 0.4f * n.Stretched(x, y, 12.0f, 0.8f);
    if (ell(dx, dy - ry * 0.15f * hair_len, rx * 1.3f, ry * 1.05f * hair_len) < 1.0f && dy > -ry * 1.2f) {
      px = Px{Scale(hair, strands), 1.0f};
    }
    // Shoulders and neck.
    const float sy = hy + ry + 0.3f * s;
    if (ell(dx, y - sy - 0.2f * s, rx * 2.3f, 0.4f * s) < 1.0f && y > hy + ry * 0.8f) {
      const bool edge = ell(dx, y - sy - 0.2f * s, rx * 2.3f, 0.4f * s) > 0.85f;
      px = Px{edge ? trim : Scale(cloth, 1.0f - 0.3f * Clamp01((y - sy) / (0.4f * s))), 1.0f};
    }
    if (std::abs(dx) < rx * 0.45f && dy > 0 && dy < ry + 0.32f * s && y < sy + 0.02f * s) {
      px = Px{Scale(skin, 0.78f), 1.0f};
    }
    // The face, darker towards its rim and lit from the left.
    const float f = ell(dx, dy, rx, ry);
    if (f < 1.0f) {
      Rgb c = Scale(skin, 1.02f - 0.22f * f * f - 0.08f * dx / rx);
      // Cheeks.
      const float ch = std::min(ell(dx - rx * 0.5f, dy - ry * 0.25f, rx * 0.2f, ry * 0.12f),
                                ell(dx + rx * 0.5f, dy - ry * 0.25f, rx * 0.2f, ry * 0.12f));
      if (ch < 1.0f) c = Mix(c, {230, 120, 120}, 0.25f * (1.0f - ch));
      // Eyes: white, iris, pupil, a glint; brows above them.
      const float ex = std::abs(dx) - rx * 0.38f, ey = dy + ry * 0.08f;
      if (ell(ex, ey, rx * 0.22f, ry * 0.09f) < 1.0f) {
        c = {240, 238, 232};
        const float id = ell(ex, ey, rx * 0.1f, rx * 0.1f);
        if (id < 1.0f) c = Scale(iris, 1.1f - 0.4f * id);
        if (id < 0.25f) c = {15, 12, 12};
        if (ell(ex + rx * 0.03f, ey + rx * 0.03f, rx * 0.025f, rx * 0.025f) < 1.0f) c = {250, 250, 250};
      }
      if (ell(ex, dy + ry * 0.28f, rx * 0.26f, ry * 0.04f) < 1.0f) c = Scale(hair, 0.8f);
      // Nose shadow and mouth.
      if (ell(dx - rx * 0.05f, dy - ry * 0.22f, rx * 0.07f, ry * 0.13f) < 1.0f) c = Scale(c, 0.86f);
      const float m = ell(dx, dy - ry * 0.56f, rx * 0.3f, ry * 0.075f);
      if (m < 1.0f) c = std::abs(dy - ry * 0.56f) < ry * 0.012f ? Scale(lips, 0.55f) : lips;
      px = Px{c, 1.0f};
    }
    // Fringe over the forehead, with a ragged lower edge.
    const float edge = -ry * fringe + (n.Stretched(x, y, 6.0f, 0.3f) - 0.5f) * ry * 0.4f;
    if (f < 1.15f && dy < edge && ell(dx, dy, rx * 1.12f, ry * 1.1f) < 1.0f) {
      px = Px{Scale(hair, strands * 1.05f), 1.0f};
    }
    return px;
  });
}

void ApplyAlpha(Image& img, AlphaRule rule, Rng& rng, const NoiseField& field) {
  const NoiseView n(field, rng, 0.5f, 2.0f);
  const float m = static_cast<float>(std::max(img.width, img.height));
  const bool fade_up = rng.Chance(0.5f);
  std::uint8_t* p = img.rgba.data();
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x, p += 4) {
      switch (rule) {
        case AlphaRule::opaque:
          p[3] = 255;
          break;
        case AlphaRule::figure:
          break;  // the painter's coverage
        case AlphaRule::gradient: {
          const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(img.height);
          p[3] = ToByte(255.0f * Smooth(0.1f, 0.9f, fade_up ? t : 1.0f - t));
          break;
        }
        case AlphaRule::cloud: {
          const float v = n((static_cast<float>(x) + 0.5f) / m, (static_cast<float>(y) + 0.5f) / m);
          p[3] = ToByte(255.0f * Smooth(0.35f, 0.65f, v));
          break;
        }
      }
    }
  }
}

struct TextureSpec {
  std::uint8_t exponents = 0x77;  // high nibble: height 2^h, low nibble: width 2^l
  bool dxt5 = false;
  Painter painter = Painter::shapes;
  AlphaRule alpha = AlphaRule::opaque;
  bool cluster_fit = false;  // better colours, 40 times slower: the small game only
  std::uint64_t seed = 0;
};

std::uint32_t HeightOf(const TextureSpec& t) {
  return 1u << (t.exponents >> 4);
}
std::uint32_t WidthOf(const TextureSpec& t) {
  return 1u << (t.exponents & 0x0F);
}
std::uint32_t PixelBytesOf(const TextureSpec& t) {
  const std::uint32_t area = HeightOf(t) * WidthOf(t);
  return t.dxt5 ? area : area / 2;
}

// Painted surfaces are smooth at the scale of a pixel, far smoother than the textures of a game,
// whose DXT blocks the LWC format packs only to about half. Grain over part of each image (where a
// coarse noise is high) gives the blocks that variety back; the rest stays smooth.
struct Grain {
  float lo, hi;  // the range of its amplitude, in levels of 255
};
constexpr std::array<Grain, 8> GRAIN = {{
    {4, 10},   // sky
    {6, 16},   // shapes
    {12, 28},  // bricks
    {8, 20},   // marble
    {8, 18},   // wood
    {6, 16},   // metal
    {3, 10},   // emblem
    {4, 10},   // portrait
}};

void AddGrain(Image& img, Rng& rng, const NoiseField& field, Grain grain) {
  const float amount = rng.Range(grain.lo, grain.hi);
  const float threshold = rng.Range(0.3f, 0.7f);
  const std::uint64_t seed = rng.Next();
  const NoiseView where(field, rng, 0.5f, 2.0f);
  const float m = static_cast<float>(std::max(img.width, img.height));
  std::uint8_t* p = img.rgba.data();
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const float fy = (static_cast<float>(y) + 0.5f) / m;
    auto state = static_cast<std::uint32_t>(Mix64(seed + y)) | 1u;
    for (std::uint32_t x = 0; x < img.width; ++x, p += 4) {
      state ^= state << 13;  // xorshift32: one draw a pixel, cheap
      state ^= state >> 17;
      state ^= state << 5;
      const float k =
          Smooth(threshold - 0.1f, threshold + 0.1f, where((static_cast<float>(x) + 0.5f) / m, fy));
      if (k <= 0.0f) continue;
      const float g = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * amount * k;
      for (int c = 0; c < 3; ++c) p[c] = ToByte(static_cast<float>(p[c]) + g);
    }
  }
}

Image Paint(const TextureSpec& t, const NoiseField& field) {
  Image img;
  img.width = WidthOf(t);
  img.height = HeightOf(t);
  Rng rng(SubSeed(t.seed, 1));
  switch (t.painter) {
    case Painter::sky:
      PaintSky(img, rng, field);
      break;
    case Painter::shapes:
      PaintShapes(img, rng, field);
      break;
    case Painter::bricks:
      PaintBricks(img, rng, field);
      break;
    case Painter::marble:
      PaintMarble(img, rng, field);
      break;
    case Painter::wood:
      PaintWood(img, rng, field);
      break;
    case Painter::metal:
      PaintMetal(img, rng, field);
      break;
    case Painter::emblem:
      PaintEmblem(img, rng, field);
      break;
    case Painter::portrait:
      PaintPortrait(img, rng, field);
      break;
  }
  AddGrain(img, rng, field, GRAIN[static_cast<std::size_t>(t.painter)]);
  ApplyAlpha(img, t.dxt5 ? t.alpha : AlphaRule::opaque, rng, field);
  return img;
}

// Block-compresses an image whose sides are multiples of 4, blocks row by row as DDS keeps them.
Bytes CompressDxt(const Image& img, bool dxt5, bool cluster_fit) {
  const int flags = (dxt5 ? squish::kDxt5 : squish::kDxt1) |
                    (cluster_fit ? squish::kColourClusterFit : squish::kColourRangeFit);
  const std::uint32_t block_bytes = dxt5 ? 16 : 8;
  const std::uint32_t bx_count = img.width / 4, by_count = img.height / 4;
  Bytes out(std::size_t{bx_count} * by_count * block_bytes);
  std::array<std::uint8_t, 64> px{};
  std::uint8_t* dst = out.data();
  for (std::uint32_t by = 0; by < by_count; ++by) {
    for (std::uint32_t bx = 0; bx < bx_count; ++bx, dst += block_bytes) {
      for (std::uint32_t row = 0; row < 4; ++row) {
        const std::uint8_t* src = img.rgba.data() + (std::size_t{by * 4 + row} * img.width + bx * 4) * 4;
        std::copy(src, src + 16, px.begin() + row * 16);
      }
      squish::Compress(px.data(), dst, flags);
    }
  }
  return out;
}

// The 56-byte header: record size at 8 and exponents at 38 are what the tools read; the rest
// looks like a game's bookkeeping (an id, a version, the sizes, the pixel format, flags).
Bytes MakeRecord(const TextureSpec& t, const Bytes& pixels) {
  Rng rng(SubSeed(t.seed, 2));
  Bytes r(RECORD_HEADER_SIZE, 0);
  std::uint32_t id = rng.Next32();
  if (id == LWC_MAGIC) id ^= 1;  // a plain record must not pass for an LWC block
  StoreLe32(r.data(), id);
  StoreLe32(r.data() + 4, 0x00010002);
  StoreLe32(r.data() + RECORD_SIZE_OFFSET, static_cast<std::uint32_t>(RECORD_HEADER_SIZE + pixels.size()));
  StoreLe32(r.data() + 12, WidthOf(t) | (HeightOf(t) << 16));
  r[16] = 'D';
  r[17] = 'X';
  r[18] = 'T';
  r[19] = t.dxt5 ? '5' : '1';
  StoreLe32(r.data() + 20, static_cast<std::uint32_t>(pixels.size()));
  for (std::uint32_t i = 24; i < RECORD_EXPONENT_OFFSET; ++i) r[i] = static_cast<std::uint8_t>(rng.Below(4));
  r[RECORD_EXPONENT_OFFSET] = t.exponents;
  StoreLe32(r.data() + 40, rng.Next32() & 0x00FF00FFu);
  r.insert(r.end(), pixels.begin(), pixels.end());
  return r;
}

enum class EntryKind {
  texture,  // an LWC-compressed texture record
  plain,    // uncompressed bytes (see PlainKind)
  empty,    // offset 0, size 0
  low_lwc,  // an LWC block stored below offset 256: dumped, never examined
};
enum class PlainKind { table, text, palette, record };

struct EntrySpec {
  EntryKind kind = EntryKind::texture;
  TextureSpec tex;  // texture, low_lwc, plain record
  PlainKind plain = PlainKind::table;
  std::uint32_t plain_size = 0;  // table and text
  std::uint64_t seed = 0;
};

struct BlockSpec {
  std::uint32_t row = 0;
  std::vector<EntrySpec> entries;
  bool shuffle_data = false;  // entry data in another order than the entry table
  std::uint32_t lead = 0;     // extra bytes between 256 and the first entry at or after it
  std::uint32_t align = 16;
};

struct Plan {
  std::vector<BlockSpec> blocks;  // by row
  bool shuffle_blocks = false;    // blocks in the file in another order than their rows
  bool gaps = false;              // filler bytes between blocks
};

EntrySpec Texture(Rng& rng, std::uint8_t exponents, bool dxt5, Painter painter, AlphaRule alpha,
                  bool cluster_fit) {
  EntrySpec e;
  e.kind = EntryKind::texture;
  e.tex = {exponents, dxt5, painter, alpha, cluster_fit, rng.Next()};
  return e;
}

EntrySpec Plain(Rng& rng, PlainKind kind, std::uint32_t size) {
  EntrySpec e;
  e.kind = EntryKind::plain;
  e.plain = kind;
  e.plain_size = size;
  e.seed = rng.Next();
  if (kind == PlainKind::record) e.tex = {0x55, false, Painter::shapes, AlphaRule::opaque, true, rng.Next()};
  return e;
}

// A handful of blocks with a few small textures each, covering every kind the tools meet, and the
// harmless oddities of layout that a real archive may have.
Plan SmallPlan(std::uint32_t seed) {
  Rng rng(SubSeed(seed, 100));
  using P = Painter;
  using A = AlphaRule;
  auto tex = [&](std::uint8_t ex, bool dxt5, P p, A a = A::opaque) {
    // Cluster fit gives nicer colours but is 40 times slower than range fit: small images only.
    return Texture(rng, ex, dxt5, p, a, (ex >> 4) + (ex & 0x0F) <= 14);
  };
  auto portrait = [&](std::uint8_t ex, bool dxt5) {
    return tex(ex, dxt5, P::portrait, rng.Chance(0.5f) ? A::figure : A::opaque);
  };
  Plan plan;
  plan.shuffle_blocks = true;
  plan.gaps = true;
  auto block = [&](std::uint32_t row, std::vector<EntrySpec> entries) {
    BlockSpec b;
    b.row = row;
    b.entries = std::move(entries);
    b.lead = 16 * rng.Below(3);
    b.align = rng.Chance(0.5f) ? 4 : 16;
    plan.blocks.push_back(std::move(b));
  };
  block(0, {tex(0x77, true, P::shapes, A::figure), tex(0x77, false, P::sky),
            Plain(rng, PlainKind::table, 300), tex(0x44, false, P::bricks), tex(0x88, false, P::wood)});
  {
    EntrySpec low = tex(0x33, false, P::emblem);
    low.kind = EntryKind::low_lwc;
    EntrySpec empty;
    empty.kind = EntryKind::empty;
    block(1, {low, tex(0x76, true, P::marble, A::figure), tex(0x67, false, P::wood), empty});
  }
  block(5, {});  // a "LINK" block with no entries
  block(12, {Plain(rng, PlainKind::text, 700), Plain(rng, PlainKind::record, 0), tex(0x22, true, P::shapes),
             tex(0x56, true, P::emblem, A::figure), Plain(rng, PlainKind::palette, 0)});
  plan.blocks.back().shuffle_data = true;
  block(31, {tex(0x66, false, P::metal), tex(0x55, true, P::emblem, A::figure), tex(0x88, true, P::bricks)});
  block(32, {portrait(0x77, true), portrait(0x66, false)});
  block(33, {portrait(0x77, false), portrait(0x88, true)});
  block(34, {portrait(0x76, true), Plain(rng, PlainKind::table, 96)});
  block(35, {portrait(0x66, true), portrait(0x66, false), portrait(0x55, true)});
  plan.blocks.back().shuffle_data = true;
  block(36, {portrait(0x77, false), Plain(rng, PlainKind::text, 240)});
  block(37, {tex(0x65, false, P::bricks), tex(0x44, true, P::sky, A::cloud), tex(0x98, false, P::marble)});
  block(48, {tex(0x66, true, P::sky, A::gradient), Plain(rng, PlainKind::table, 1024),
             tex(0x87, true, P::metal, A::opaque)});
  return plan;
}

// About 170 MB of texture records in some 450 entries over 44 blocks (textures of 256 to 1024
// pixels a side), five empty rows, portraits in 32 to 36. No block grows past about 5.3 MB of
// entries, so even data that the LWC format expands (by half at worst) stays far below the 16 MB
// limit of examined entries.
Plan FullPlan(std::uint32_t seed) {
  constexpr std::uint64_t BLOCK_BUDGET = 6'600'000;  // records per block: about 150 MB of archive in all
  Rng rng(SubSeed(seed, 200));
  std::array<bool, INFO_TABLE_ROWS> empty{};
  for (std::uint32_t n = 0; n < 5;) {
    const std::uint32_t r = rng.Below(INFO_TABLE_ROWS);
    if (IsPortraitBlock(r) || empty[r]) continue;
    empty[r] = true;
    ++n;
  }
  constexpr std::array<Painter, 11> PAINTERS = {
      Painter::sky,  Painter::shapes, Painter::shapes, Painter::bricks, Painter::bricks, Painter::marble,
      Painter::wood, Painter::wood,   Painter::metal,  Painter::metal,  Painter::emblem};
  auto alpha = [&](Painter p) {
    const std::uint32_t k = rng.Below(20);
    if (k < 8) return AlphaRule::opaque;
    if (k < 15) return p == Painter::sky ? AlphaRule::cloud : AlphaRule::figure;
    return k < 17 ? AlphaRule::gradient : AlphaRule::cloud;
  };
  Plan plan;
  for (std::uint32_t r = 0; r < INFO_TABLE_ROWS; ++r) {
    if (empty[r]) continue;
    BlockSpec b;
    b.row = r;
    if (IsPortraitBlock(r)) {
      const std::uint32_t count = rng.Between(4, 8);
      for (std::uint32_t i = 0; i < count; ++i) {
        constexpr std::array<std::uint8_t, 4> SIZES = {0x88, 0x99, 0x99, 0x98};
        const bool dxt5 = rng.Chance(0.5f);
        const std::uint8_t ex = SIZES[rng.Below(4)];
        const AlphaRule a = rng.Chance(0.6f) ? AlphaRule::figure : AlphaRule::opaque;
        b.entries.push_back(Texture(rng, ex, dxt5, Painter::portrait, a, false));
      }
      b.entries.push_back(Plain(rng, PlainKind::table, rng.Between(64, 2048)));
    } else {
      std::uint64_t bytes = 0;
      while (bytes < BLOCK_BUDGET) {
        if (rng.Chance(0.1f)) {
          const std::uint32_t k = rng.Below(4);
          const std::uint32_t size = rng.Between(256, 48 * 1024);
          b.entries.push_back(Plain(rng, static_cast<PlainKind>(k), size));
          bytes += size;
          continue;
        }
        const std::uint32_t pick = rng.Below(20);
        const std::uint32_t level = pick < 11 ? 10 : (pick < 18 ? 9 : 8);
        const std::uint32_t shape = rng.Below(20);
        const std::uint32_t h = shape < 3 ? level - 1 : level;
        const std::uint32_t l = shape >= 3 && shape < 6 ? level - 1 : level;
        const Painter p = PAINTERS[rng.Below(static_cast<std::uint32_t>(PAINTERS.size()))];
        const bool dxt5 = rng.Chance(0.5f);
        const auto ex = static_cast<std::uint8_t>((h << 4) | l);
        b.entries.push_back(Texture(rng, ex, dxt5, p, alpha(p), false));
        bytes += RECORD_HEADER_SIZE + PixelBytesOf(b.entries.back().tex);
      }
    }
    plan.blocks.push_back(std::move(b));
  }
  return plan;
}

// The later version of a game: the same plan, then changed as an update changes a game. Four blocks
// of at least three textures each take the changes (every plan has them): the first has two textures
// trade places, the second grows by a plain entry at its end, the third has one texture repainted
// at its size, one of another size and one texture added at its end, the fourth loses its first
// texture (those after it move up one place).
Plan Updated(Plan plan, std::uint64_t seed, SampleChanges& changes) {
  std::vector<BlockSpec*> chosen;
  for (BlockSpec& b : plan.blocks) {
    const auto textures = std::count_if(b.entries.begin(), b.entries.end(),
                                        [](const EntrySpec& e) { return e.kind == EntryKind::texture; });
    if (textures >= 3 && chosen.size() < 4) chosen.push_back(&b);
  }
  if (chosen.size() < 4) throw std::logic_error("sample game: too few blocks for the later version");
  const auto textures_of = [](const BlockSpec& b) {
    std::vector<std::uint32_t> at;
    for (std::uint32_t e = 0; e < b.entries.size(); ++e) {
      if (b.entries[e].kind == EntryKind::texture) at.push_back(e);
    }
    return at;
  };
  Rng rng(SubSeed(seed, 500));
  {
    BlockSpec& b = *chosen[0];
    const std::vector<std::uint32_t> t = textures_of(b);
    std::swap(b.entries[t[0]], b.entries[t[1]]);
    changes.moved.push_back({{b.row, t[0]}, {b.row, t[1]}});
    changes.moved.push_back({{b.row, t[1]}, {b.row, t[0]}});
  }
  {
    BlockSpec& b = *chosen[1];
    b.entries.push_back(Plain(rng, PlainKind::table, 4096));
    changes.grown = b.row;
  }
  {
    BlockSpec& b = *chosen[2];
    const std::vector<std::uint32_t> t = textures_of(b);
    b.entries[t[0]].tex.seed = rng.Next();
    changes.changed_same_shape = {b.row, t[0]};
    std::uint8_t& ex = b.entries[t[1]].tex.exponents;
    ex = static_cast<std::uint8_t>(ex >= 0x33 ? ex - 0x11 : ex + 0x11);
    b.entries[t[1]].tex.seed = rng.Next();
    changes.changed_other_shape = {b.row, t[1]};
    const TextureSpec& like = b.entries[t[2]].tex;
    b.entries.push_back(Texture(rng, like.exponents, like.dxt5, like.painter, like.alpha, like.cluster_fit));
    changes.added = {b.row, static_cast<std::uint32_t>(b.entries.size() - 1)};
  }
  {
    BlockSpec& b = *chosen[3];
    const std::uint32_t r = textures_of(b)[0];
    changes.removed = {b.row, r};
    for (std::uint32_t e = r + 1; e < b.entries.size(); ++e) {
      if (b.entries[e].kind == EntryKind::texture) changes.moved.push_back({{b.row, e}, {b.row, e - 1}});
    }
    b.entries.erase(b.entries.begin() + r);
  }
  return plan;
}

Bytes MakePlain(const EntrySpec& e) {
  Rng rng(e.seed);
  Bytes out;
  switch (e.plain) {
    case PlainKind::table: {
      // Rising 32-bit values with small steps, like an index or an animation table.
      std::uint32_t v = rng.Below(1000);
      out.resize(e.plain_size & ~3u);
      for (std::size_t i = 0; i + 4 <= out.size(); i += 4) {
        StoreLe32(out.data() + i, v);
        v += rng.Below(64);
      }
      break;
    }
    case PlainKind::text: {
      constexpr std::array<const char*, 8> KEYS = {"name",  "frame", "speed", "layer",
                                                   "blend", "scale", "tint",  "sound"};
      while (out.size() < e.plain_size) {
        std::string line = KEYS[rng.Below(8)];
        line += '=';
        line += std::to_string(rng.Below(10000));
        line += "\r\n";
        out.insert(out.end(), line.begin(), line.end());
      }
      out.resize(e.plain_size);
      break;
    }
    case PlainKind::palette: {
      // 256 RGBA colours along a ramp between two palette colours.
      const Rgb a = PickColour(rng), b = PickColour(rng);
      for (std::uint32_t i = 0; i < 256; ++i) {
        const Rgb c = Mix(a, b, static_cast<float>(i) / 255.0f);
        out.push_back(ToByte(c.r));
        out.push_back(ToByte(c.g));
        out.push_back(ToByte(c.b));
        out.push_back(255);
      }
      break;
    }
    case PlainKind::record:
      break;  // made with the textures
  }
  // Uncompressed entries never begin with the LWC magic.
  if (out.size() >= 4 && LoadLe32(out.data()) == LWC_MAGIC) out[0] ^= 0x80;
  return out;
}

struct Made {
  Bytes record;   // the texture record
  Bytes encoded;  // its LWC block, when the entry is compressed
};

std::uint32_t AlignUp(std::uint32_t v, std::uint32_t a) {
  return (v + a - 1) / a * a;
}

std::uint32_t Size32(std::size_t n) {
  if (n > 0xFFFFFFFFu) throw std::length_error("sample game: a part outgrew 32-bit sizes");
  return static_cast<std::uint32_t>(n);
}

}  // namespace

SampleGame GenerateSampleGame(const SampleOptions& options) {
  const bool small = options.size == SampleSize::small;
  Plan plan = small ? SmallPlan(options.seed) : FullPlan(options.seed);
  SampleChanges changes;
  if (options.update) plan = Updated(std::move(plan), options.seed, changes);
  const NoiseField field(SubSeed(options.seed, 300));

  // Everything that needs painting, biggest first so the threads finish together.
  struct Job {
    std::size_t block, entry;
    bool encode;
  };
  std::vector<Job> jobs;
  for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
    for (std::size_t e = 0; e < plan.blocks[b].entries.size(); ++e) {
      const EntrySpec& planned = plan.blocks[b].entries[e];
      const bool encode = planned.kind == EntryKind::texture || planned.kind == EntryKind::low_lwc;
      if (encode || (planned.kind == EntryKind::plain && planned.plain == PlainKind::record))
        jobs.push_back({b, e, encode});
    }
  }
  auto area = [&](const Job& j) { return PixelBytesOf(plan.blocks[j.block].entries[j.entry].tex); };
  std::stable_sort(jobs.begin(), jobs.end(), [&](const Job& a, const Job& b) { return area(a) > area(b); });

  std::vector<std::vector<Made>> made(plan.blocks.size());
  for (std::size_t b = 0; b < plan.blocks.size(); ++b) made[b].resize(plan.blocks[b].entries.size());
  // The calling thread paints too: the pool has one thread fewer than there are to be.
  const unsigned threads = static_cast<unsigned>(
      std::min<std::size_t>(options.threads == 0 ? HardwareThreads() : options.threads, jobs.size()));
  WorkerPool workers(threads > 1 ? threads - 1 : 0);
  workers.ParallelFor(jobs.size(), [&](std::size_t i) {
    const Job& j = jobs[i];
    const TextureSpec& t = plan.blocks[j.block].entries[j.entry].tex;
    const Image img = Paint(t, field);
    Made& m = made[j.block][j.entry];
    m.record = MakeRecord(t, CompressDxt(img, t.dxt5, t.cluster_fit));
    if (j.encode) m.encoded = EncodeLwcBlock(m.record);
  });

  SampleGame game;
  game.changes = changes;
  Rng layout(SubSeed(options.seed, 400));
  std::vector<Bytes> blocks(plan.blocks.size());
  for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
    const BlockSpec& planned = plan.blocks[b];
    const auto count = Size32(planned.entries.size());
    std::vector<Bytes> data(count);
    for (std::uint32_t e = 0; e < count; ++e) {
      const EntrySpec& es = planned.entries[e];
      switch (es.kind) {
        case EntryKind::texture:
        case EntryKind::low_lwc:
          data[e] = std::move(made[b][e].encoded);
          break;
        case EntryKind::plain:
          data[e] = es.plain == PlainKind::record ? std::move(made[b][e].record) : MakePlain(es);
          break;
        case EntryKind::empty:
          break;
      }
    }
    LinkBlockWriter out(count);
    // Bytes 8 to 31 are the game's own: a block id, a version and flags, then zeros.
    StoreLe32(out.header().data() + 8, 0x1000u + planned.row);
    StoreLe32(out.header().data() + 12, 3);
    StoreLe32(out.header().data() + 16, layout.Next32() & 0xFFFFu);
    std::vector<std::uint32_t> order;
    for (std::uint32_t e = 0; e < count; ++e) {
      if (planned.entries[e].kind == EntryKind::low_lwc) {
        const std::uint32_t at = AlignUp(Size32(out.size()), 16);
        if (at >= LWC_MIN_OFFSET)
          throw std::logic_error("sample game: a low LWC entry does not fit below 256");
        out.Place(e, at, data[e]);
      } else if (planned.entries[e].kind != EntryKind::empty) {
        order.push_back(e);
      }
    }
    if (planned.shuffle_data) {
      for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[layout.Below(Size32(i))]);
    }
    std::uint32_t at = std::max(Size32(out.size()), LWC_MIN_OFFSET) + planned.lead;
    for (const std::uint32_t e : order) {
      at = AlignUp(at, planned.align);
      if (planned.entries[e].kind == EntryKind::texture && at > LWC_MAX_OFFSET) {
        throw std::logic_error("sample game: block " + std::to_string(planned.row) +
                               " puts an LWC entry past the examined offsets");
      }
      out.Place(e, at, data[e]);
      at = Size32(out.size());
    }
    blocks[b] = out.Take();
  }

  ArchiveWriter archive;
  std::uint64_t total = ARCHIVE_HEADER_SIZE;
  for (const auto& b : blocks) total += b.size() + 64;
  archive.Reserve(total);
  std::array<std::uint8_t, INFO_TABLE_OFFSET> head{};
  for (std::uint8_t& h : head) h = static_cast<std::uint8_t>(layout.Next32());
  archive.SetHead(head);
  std::vector<std::size_t> file_order(blocks.size());
  for (std::size_t i = 0; i < file_order.size(); ++i) file_order[i] = i;
  if (plan.shuffle_blocks) {
    for (std::size_t i = file_order.size(); i > 1; --i) {
      std::swap(file_order[i - 1], file_order[layout.Below(Size32(i))]);
    }
  }
  for (const std::size_t b : file_order) {
    std::uint64_t at = (archive.size() + 15) & ~std::uint64_t{15};
    if (plan.gaps) at += 16 * layout.Below(3);
    Bytes gap;
    while (archive.size() + gap.size() < at)
      gap.push_back(static_cast<std::uint8_t>(0xC0 | layout.Below(64)));
    archive.Append(gap);
    archive.AppendBlock(plan.blocks[b].row, blocks[b]);
    Bytes().swap(blocks[b]);
  }
  game.archive = archive.Take();

  for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
    for (std::size_t e = 0; e < plan.blocks[b].entries.size(); ++e) {
      if (plan.blocks[b].entries[e].kind != EntryKind::texture) continue;
      game.textures.push_back(
          {plan.blocks[b].row, static_cast<std::uint32_t>(e), std::move(made[b][e].record)});
    }
  }
  return game;
}

std::filesystem::path SampleArchivePath(const std::filesystem::path& game_dir) {
  return game_dir / "RES_PK" / "res_grp.bin";
}

bool WriteSampleGame(const std::filesystem::path& game_dir, const SampleGame& game, std::string& error) {
  const std::filesystem::path file = SampleArchivePath(game_dir);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    error = "cannot create the folder " + file.parent_path().string() + ": " + ec.message();
    return false;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot create " + file.string();
    return false;
  }
  out.write(reinterpret_cast<const char*>(game.archive.data()),
            static_cast<std::streamsize>(game.archive.size()));
  out.close();
  if (!out) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

bool WriteSampleGame(const std::filesystem::path& game_dir, const SampleOptions& options,
                     std::string& error) {
  SampleGame game;
  try {
    game = GenerateSampleGame(options);
  } catch (const std::exception& ex) {
    error = std::string("cannot generate the sample game: ") + ex.what();
    return false;
  }
  return WriteSampleGame(game_dir, game, error);
}

SampleSummary Summarize(const SampleGame& game) {
  SampleSummary s;
  s.archive_bytes = game.archive.size();
  struct Counter final : ArchiveVisitor {
    SampleSummary& s;
    explicit Counter(SampleSummary& summary) : s(summary) {}
    void Row(std::uint32_t, const InfoRow& row, LayoutStatus) override {
      ++(row.size == 0 ? s.empty_rows : s.link_blocks);
    }
    void Block(std::uint32_t, const LinkBlockView& block) override {
      if (block.HasLinkMagic()) s.entries += block.Count();
    }
    void Entry(const WalkedEntry& entry) override {
      if (entry.status == LayoutStatus::ok && entry.lwc) s.lwc_bytes += entry.row.size;
    }
  } counter(s);
  if (WalkArchive(game.archive, counter) != LayoutStatus::ok) return s;
  for (const SampleTexture& t : game.textures) {
    s.texture_bytes += t.record.size();
    TextureRecordInfo info;
    if (ParseTextureRecord(t.record, info) != LayoutStatus::ok) continue;
    ++(info.kind == DxtKind::dxt5 ? s.dxt5 : s.dxt1);
  }
  return s;
}

}  // namespace rv2k::sample
