// DXT encoding of the import, setting against setting: libsquish's three colour fits (range fit,
// cluster fit, iterative cluster fit), stb_dxt (normal and high quality) and EncodeDxt as the
// import runs it.
//
// Without --psnr it times, with Google Benchmark, the encoding of 1024x1024 pictures to DXT1 and
// to DXT5 in each setting (wall time: EncodeDxt may run on several threads). The pictures are drawn
// here: "painted" as a modder might paint one (smooth colour fields, hard-edged shapes, grain, an
// alpha channel of soft and hard edges: nearly every block holds 16 colours, which is what makes
// libsquish's cluster fits slow), and "six-colour-blocks", EncodeDxt's slowest case. --picture
// FILE.png times that picture instead. (A texture's exported PNG preview holds at most four colours
// a block, which every encoder finds quickly.)
//
//   encoder_bench [--picture FILE.png] [benchmark options]
//
// With --psnr it encodes every PNG picture under DIR (an exported picture tree: the previews of the
// textures) to its texture's DXT kind, as the import would, decodes the blocks and compares them
// with the picture: PSNR of RGB over every picture (in DXT1, of the pixels it keeps opaque), and of
// alpha over the DXT5 ones, the mean and the worst picture, with the time the setting took over all
// of them. The kind is the FourCC of
// the DDS picture beside the PNG (the export writes both); without one, DXT5 when the picture has
// transparency. For DXT1 it also counts the pixels whose one-bit alpha came out wrong.
//
//   encoder_bench --psnr DIR [--every N] [--settings a,b,...]
//
// --every N takes every Nth picture only; --settings the settings by their short names (see
// --list). --draw DIR N writes N drawn pictures of 512x512 into DIR for --psnr (named _dxt1.png
// or _dxt5.png for the kind they are for).
//
//   encoder_bench --draw DIR N
#include <benchmark/benchmark.h>
#include <squish.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>  // before stb_dxt.h, which uses memcpy without including it
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/byte_io.h"
#include "archive/dds_header.h"
#include "picture/dxt_decoder.h"
#include "picture/dxt_encoder.h"
#include "picture/png_codec.h"
#include "picture/png_writer.h"
#include "picture/rgba_image.h"

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using rv2k::DxtKind;
using rv2k::RgbaImage;

// Encodes one 4x4 block: 16 RGBA pixels, row by row; `mask` has bit 4 * y + x set for the pixels
// inside the picture (the others repeat the nearest pixel inside). DXT5 blocks are 16 bytes, DXT1 8.
using BlockEncoder = void (*)(const std::uint8_t* rgba, int mask, std::uint8_t* block, DxtKind kind);

int SquishKind(DxtKind kind) {
  return kind == DxtKind::dxt5 ? squish::kDxt5 : squish::kDxt1;
}
void SquishRange(const std::uint8_t* rgba, int mask, std::uint8_t* block, DxtKind kind) {
  squish::CompressMasked(rgba, mask, block, SquishKind(kind) | squish::kColourRangeFit);
}
void SquishCluster(const std::uint8_t* rgba, int mask, std::uint8_t* block, DxtKind kind) {
  squish::CompressMasked(rgba, mask, block, SquishKind(kind) | squish::kColourClusterFit);
}
void SquishIterative(const std::uint8_t* rgba, int mask, std::uint8_t* block, DxtKind kind) {
  squish::CompressMasked(rgba, mask, block, SquishKind(kind) | squish::kColourIterativeClusterFit);
}
// stb_dxt has no transparent colour in DXT1: every pixel comes out opaque.
void StbNormal(const std::uint8_t* rgba, int, std::uint8_t* block, DxtKind kind) {
  stb_compress_dxt_block(block, rgba, kind == DxtKind::dxt5 ? 1 : 0, STB_DXT_NORMAL);
}
void StbHigh(const std::uint8_t* rgba, int, std::uint8_t* block, DxtKind kind) {
  stb_compress_dxt_block(block, rgba, kind == DxtKind::dxt5 ? 1 : 0, STB_DXT_HIGHQUAL);
}

// Every block of the picture, one after the other on this thread.
Bytes EncodeBlocks(const RgbaImage& image, DxtKind kind, BlockEncoder encode) {
  const std::size_t block_bytes = kind == DxtKind::dxt5 ? 16 : 8;
  Bytes out(static_cast<std::size_t>(rv2k::DxtPixelBytes(image.width, image.height, kind)));
  std::uint8_t* block = out.data();
  std::uint8_t rgba[64];
  for (std::uint32_t by = 0; by < image.height; by += 4) {
    for (std::uint32_t bx = 0; bx < image.width; bx += 4, block += block_bytes) {
      int mask = 0;
      for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
          const std::uint32_t sx = std::min(bx + x, image.width - 1);
          const std::uint32_t sy = std::min(by + y, image.height - 1);
          std::memcpy(rgba + 16 * y + 4 * x, image.pixels.data() + (std::size_t{sy} * image.width + sx) * 4,
                      4);
          if (bx + x < image.width && by + y < image.height) mask |= 1 << (4 * y + x);
        }
      }
      encode(rgba, mask, block, kind);
    }
  }
  return out;
}

struct Setting {
  const char* key;   // for --settings
  const char* name;  // in the table
  std::function<Bytes(const RgbaImage&, DxtKind)> encode;
};

std::vector<Setting> AllSettings() {
  auto blocks = [](BlockEncoder e) {
    return [e](const RgbaImage& image, DxtKind kind) { return EncodeBlocks(image, kind, e); };
  };
  return {
      {"range", "libsquish range fit", blocks(SquishRange)},
      {"cluster", "libsquish cluster fit", blocks(SquishCluster)},
      {"iterative", "libsquish iterative cluster fit", blocks(SquishIterative)},
      {"stb", "stb_dxt", blocks(StbNormal)},
      {"stb-hq", "stb_dxt high quality", blocks(StbHigh)},
      {"rv2k", "EncodeDxt (the import's)",
       [](const RgbaImage& image, DxtKind kind) { return rv2k::EncodeDxt(image, kind); }},
  };
}

// --- The timed picture ---

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x85EBCA6Bu;
  h ^= h >> 16;
  return h;
}

// Smooth value noise in [0, 1): cells of `cell` pixels, interpolated.
float ValueNoise(float x, float y, float cell, std::uint32_t seed) {
  const float fx = x / cell, fy = y / cell;
  const auto ix = static_cast<std::uint32_t>(fx), iy = static_cast<std::uint32_t>(fy);
  const float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
  auto v = [&](std::uint32_t dx, std::uint32_t dy) {
    return static_cast<float>(Hash(ix + dx, iy + dy, seed) >> 8) / 16777216.0f;
  };
  const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const float top = v(0, 0) + (v(1, 0) - v(0, 0)) * sx;
  const float bottom = v(0, 1) + (v(1, 1) - v(0, 1)) * sx;
  return top + (bottom - top) * sy;
}

std::uint8_t ToByte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

// How a drawn picture's alpha is made.
enum class DrawnAlpha {
  opaque,
  cutout,  // a hard-edged figure, the rest transparent: what DXT1 keeps in one bit
  soft,    // soft clouds and a hard-edged figure: for DXT5
};

// A picture as a modder might paint one: colour fields of several scales, circles and bars with
// hard edges and pixel grain, so that nearly every block holds 16 different colours.
RgbaImage DrawPicture(std::uint32_t width, std::uint32_t height, std::uint32_t seed, DrawnAlpha alpha) {
  RgbaImage image{width, height, Bytes(std::size_t{width} * height * 4)};
  const float period = 96.0f + static_cast<float>(Hash(seed, 0, 1) % 128);
  const float radius = period * (0.2f + static_cast<float>(Hash(seed, 0, 2) % 20) / 100.0f);
  const float grain_amount = 8.0f + static_cast<float>(Hash(seed, 0, 3) % 24);
  std::uint8_t* p = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
      float rgb[3];
      for (std::uint32_t c = 0; c < 3; ++c) {
        const std::uint32_t k = 10 * seed + 3 * c;
        rgb[c] = 255.0f * (0.55f * ValueNoise(fx, fy, 97, k) + 0.3f * ValueNoise(fx, fy, 23, k + 1) +
                           0.15f * ValueNoise(fx, fy, 5, k + 2));
      }
      const float cx = std::fmod(fx, period) - period / 2, cy = std::fmod(fy, period) - period / 2;
      if (cx * cx + cy * cy < radius * radius) {
        rgb[seed % 3] = 0.3f * rgb[seed % 3] + 170;
        rgb[(seed + 2) % 3] *= 0.4f;
      }
      if ((x / 8 + y / 64 + seed) % 11 == 0) {
        for (float& c : rgb) c *= 0.35f;
      }
      const float grain = (static_cast<float>(Hash(x, y, seed + 99) >> 24) / 255.0f - 0.5f) * grain_amount;
      for (std::uint32_t c = 0; c < 3; ++c) p[c] = ToByte(rgb[c] + grain);
      const bool figure =
          cx > -0.4f * period && cx < 0.15f * period && cy > -0.45f * period && cy < 0.3f * period;
      switch (alpha) {
        case DrawnAlpha::opaque:
          p[3] = 255;
          break;
        case DrawnAlpha::cutout:
          p[3] = figure ? 255 : 0;
          break;
        case DrawnAlpha::soft:
          p[3] = figure ? 255 : ToByte((ValueNoise(fx, fy, 61, seed + 7) - 0.25f) * 2 * 255);
          break;
      }
    }
  }
  return image;
}

// Every 4x4 block of six colours, each pixel one of them: a block that EncodeDxt tries with both of
// its encoders, with as many colours as it does that for, so its slowest case.
RgbaImage SixColourBlocks(std::uint32_t size) {
  RgbaImage image{size, size, Bytes(std::size_t{size} * size * 4)};
  for (std::uint32_t by = 0; by < size; by += 4) {
    for (std::uint32_t bx = 0; bx < size; bx += 4) {
      std::uint32_t colours[6];
      for (std::uint32_t k = 0; k < 6; ++k) colours[k] = Hash(bx, by, k);
      for (std::uint32_t i = 0; i < 16; ++i) {
        // The first six pixels take the six colours, the others any of them.
        const std::uint32_t c = colours[i < 6 ? i : Hash(bx + i, by, 77) % 6];
        std::uint8_t* p = image.pixels.data() + (std::size_t{by + i / 4} * size + bx + i % 4) * 4;
        p[0] = static_cast<std::uint8_t>(c);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c >> 16);
        p[3] = static_cast<std::uint8_t>(c >> 24 | 0x80);
      }
    }
  }
  return image;
}

struct TimedPicture {
  std::string name;
  RgbaImage image;
};

std::vector<TimedPicture>& TimedPictures() {
  static std::vector<TimedPicture> pictures;
  return pictures;
}

void BM_Encode(benchmark::State& state, const Setting* setting, const RgbaImage* picture, DxtKind kind) {
  for (auto _ : state) {
    Bytes blocks = setting->encode(*picture, kind);
    benchmark::DoNotOptimize(blocks.data());
  }
  const double pixels = static_cast<double>(picture->width) * picture->height;
  state.counters["Mpixel/s"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// --- PSNR over a picture tree ---

bool ReadFile(const fs::path& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

// The DXT kind of the texture the PNG picture shows: the FourCC of the DDS picture beside it, else
// what its name ends with (_dxt1.png, _dxt5.png), else DXT5 for a picture with transparency.
DxtKind KindOf(const fs::path& png, const RgbaImage& image) {
  fs::path dds = png;
  dds.replace_extension(".dds");
  std::ifstream in(dds, std::ios::binary);
  std::uint8_t head[rv2k::DDS_FOURCC_OFFSET + 4];
  if (in.read(reinterpret_cast<char*>(head), sizeof head)) {
    const std::uint32_t fourcc = rv2k::LoadLe32(head + rv2k::DDS_FOURCC_OFFSET);
    if (fourcc == rv2k::DDS_FOURCC_DXT5) return DxtKind::dxt5;
    if (fourcc == rv2k::DDS_FOURCC_DXT1) return DxtKind::dxt1;
  }
  const std::string stem = png.stem().string();
  if (stem.ends_with("_dxt1")) return DxtKind::dxt1;
  if (stem.ends_with("_dxt5")) return DxtKind::dxt5;
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] != 255) return DxtKind::dxt5;
  }
  return DxtKind::dxt1;
}

// PSNR of a mean squared error, capped for pictures that come out exactly.
constexpr double PSNR_CAP = 99.0;
double Psnr(double sum_squares, double samples) {
  if (sum_squares == 0 || samples == 0) return PSNR_CAP;
  return std::min(PSNR_CAP, 10 * std::log10(255.0 * 255.0 * samples / sum_squares));
}

struct Tally {
  double rgb_sum = 0, rgb_min = std::numeric_limits<double>::infinity();
  double alpha_sum = 0, alpha_min = std::numeric_limits<double>::infinity();
  std::size_t pictures = 0, alpha_pictures = 0;
  std::uint64_t alpha_bit_errors = 0;  // DXT1: pixels whose transparency came out wrong
  double seconds = 0;
  double dxt5_1024_seconds = 0;  // of the 1024x1024 DXT5 pictures
  std::size_t dxt5_1024 = 0;
  std::string worst;
};

int RunPsnr(const fs::path& dir, std::size_t every, const std::vector<const Setting*>& settings) {
  std::vector<fs::path> pngs;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".png") pngs.push_back(it->path());
  }
  if (ec || pngs.empty()) {
    std::fprintf(stderr, "encoder_bench: no PNG pictures under %s\n", dir.string().c_str());
    return 1;
  }
  std::sort(pngs.begin(), pngs.end());
  std::vector<Tally> tallies(settings.size());
  std::size_t pictures = 0, dxt1 = 0;
  double megapixels = 0;
  for (std::size_t i = 0; i < pngs.size(); i += every) {
    Bytes file;
    RgbaImage image;
    std::string why;
    if (!ReadFile(pngs[i], file) || !rv2k::DecodePng(rv2k::ByteSpan(file), image, why)) {
      std::fprintf(stderr, "encoder_bench: %s: cannot read %s\n", pngs[i].string().c_str(), why.c_str());
      return 1;
    }
    const DxtKind kind = KindOf(pngs[i], image);
    const double pixels = static_cast<double>(image.width) * image.height;
    ++pictures;
    dxt1 += kind == DxtKind::dxt1;
    megapixels += pixels / 1e6;
    for (std::size_t s = 0; s < settings.size(); ++s) {
      const auto t0 = std::chrono::steady_clock::now();
      const Bytes blocks = settings[s]->encode(image, kind);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      RgbaImage decoded;
      if (!rv2k::DecodeDxt(rv2k::ByteSpan(blocks), image.width, image.height, kind, decoded, why)) {
        std::fprintf(stderr, "encoder_bench: %s: %s\n", settings[s]->name, why.c_str());
        return 1;
      }
      double rgb = 0, alpha = 0, rgb_samples = 0;
      std::uint64_t bit_errors = 0;
      for (std::size_t k = 0; k < image.pixels.size(); k += 4) {
        // DXT1 stores no colour for a transparent pixel: its error is in bit_errors.
        if (kind == DxtKind::dxt5 || image.pixels[k + 3] >= 128) {
          for (std::size_t c = 0; c < 3; ++c) {
            const int d = image.pixels[k + c] - decoded.pixels[k + c];
            rgb += d * d;
          }
          rgb_samples += 3;
        }
        const int d = image.pixels[k + 3] - decoded.pixels[k + 3];
        alpha += d * d;
        bit_errors += (image.pixels[k + 3] >= 128) != (decoded.pixels[k + 3] >= 128);
      }
      Tally& t = tallies[s];
      const double rgb_psnr = Psnr(rgb, rgb_samples);
      t.rgb_sum += rgb_psnr;
      if (rgb_psnr < t.rgb_min) {
        t.rgb_min = rgb_psnr;
        t.worst = pngs[i].lexically_relative(dir).string();
      }
      if (kind == DxtKind::dxt5) {
        const double alpha_psnr = Psnr(alpha, pixels);
        t.alpha_sum += alpha_psnr;
        t.alpha_min = std::min(t.alpha_min, alpha_psnr);
        ++t.alpha_pictures;
        if (image.width == 1024 && image.height == 1024) {
          t.dxt5_1024_seconds += seconds;
          ++t.dxt5_1024;
        }
      } else {
        t.alpha_bit_errors += bit_errors;
      }
      ++t.pictures;
      t.seconds += seconds;
    }
    if (pictures % 50 == 0) std::fprintf(stderr, "encoder_bench: %zu pictures\n", pictures);
  }
  std::printf("%zu pictures (%zu DXT1, %zu DXT5), %.1f Mpixel, from %s\n", pictures, dxt1, pictures - dxt1,
              megapixels, dir.string().c_str());
  std::printf(
      "PSNR in dB (capped at %.0f for a picture that comes out exactly); RGB of DXT1 over the pixels it\n"
      "keeps opaque (alpha >= 128), alpha over the DXT5 pictures; DXT1 A err: pixels whose one-bit alpha\n"
      "came out wrong\n",
      PSNR_CAP);
  std::printf("%-34s %9s %9s %9s %9s %12s %9s %10s %12s\n", "setting", "RGB mean", "RGB min", "A mean",
              "A min", "DXT1 A err", "total s", "ms/Mpixel", "ms/1024 DXT5");
  for (std::size_t s = 0; s < settings.size(); ++s) {
    const Tally& t = tallies[s];
    const double n = static_cast<double>(t.pictures);
    const double na = static_cast<double>(t.alpha_pictures);
    std::printf("%-34s %9.2f %9.2f %9.2f %9.2f %12llu %9.2f %10.1f %12.1f\n", settings[s]->name,
                t.rgb_sum / n, t.rgb_min, na > 0 ? t.alpha_sum / na : 0.0, na > 0 ? t.alpha_min : 0.0,
                static_cast<unsigned long long>(t.alpha_bit_errors), t.seconds, t.seconds * 1e3 / megapixels,
                t.dxt5_1024 > 0 ? t.dxt5_1024_seconds * 1e3 / static_cast<double>(t.dxt5_1024) : 0.0);
  }
  std::printf("worst picture (RGB):\n");
  for (std::size_t s = 0; s < settings.size(); ++s) {
    std::printf("  %-32s %s\n", settings[s]->name, tallies[s].worst.c_str());
  }
  return 0;
}

// Writes `count` drawn pictures of 512x512 into `dir`, named by the kind they are for: a third
// opaque and a third with a cut-out figure for DXT1, a third with soft alpha for DXT5.
int WriteDrawn(const fs::path& dir, std::uint32_t count) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (std::uint32_t seed = 1; seed <= count; ++seed) {
    const auto alpha = static_cast<DrawnAlpha>(seed % 3);
    const RgbaImage image = DrawPicture(512, 512, seed, alpha);
    Bytes png;
    rv2k::WritePreviewPng(image, png);
    const std::string name =
        "drawn_" + std::to_string(seed) + (alpha == DrawnAlpha::soft ? "_dxt5.png" : "_dxt1.png");
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) {
      std::fprintf(stderr, "encoder_bench: cannot write %s\n", (dir / name).string().c_str());
      return 1;
    }
  }
  return 0;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: encoder_bench [--picture FILE.png] [benchmark options]\n"
               "       encoder_bench --psnr DIR [--every N] [--settings KEY,KEY,...]\n"
               "       encoder_bench --draw DIR N\n"
               "       encoder_bench --list\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Setting> all = AllSettings();
  std::vector<const Setting*> chosen;
  for (const Setting& s : all) chosen.push_back(&s);
  fs::path psnr_dir, picture_path;
  std::size_t every = 1;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&] {
      if (i + 1 >= argc) Usage();
      return std::string(argv[++i]);
    };
    if (arg == "--psnr") {
      psnr_dir = value();
    } else if (arg == "--draw") {
      const fs::path dir = value();
      return WriteDrawn(dir, static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10)));
    } else if (arg == "--picture") {
      picture_path = value();
    } else if (arg == "--every") {
      every = std::max<std::size_t>(1, std::strtoul(value().c_str(), nullptr, 10));
    } else if (arg == "--settings") {
      chosen.clear();
      const std::string keys = value() + ",";
      for (std::size_t at = 0, comma; (comma = keys.find(',', at)) != std::string::npos; at = comma + 1) {
        const std::string key = keys.substr(at, comma - at);
        auto it = std::find_if(all.begin(), all.end(), [&](const Setting& s) { return key == s.key; });
        if (it == all.end()) Usage();
        chosen.push_back(&*it);
      }
    } else if (arg == "--list") {
      for (const Setting& s : all) std::printf("%-10s %s\n", s.key, s.name);
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!psnr_dir.empty()) return RunPsnr(psnr_dir, every, chosen);

  std::vector<TimedPicture>& pictures = TimedPictures();
  if (picture_path.empty()) {
    pictures.push_back({"painted", DrawPicture(1024, 1024, 2, DrawnAlpha::soft)});
    pictures.push_back({"six-colour-blocks", SixColourBlocks(1024)});
  } else {
    Bytes file;
    std::string why;
    RgbaImage image;
    if (!ReadFile(picture_path, file) || !rv2k::DecodePng(rv2k::ByteSpan(file), image, why)) {
      std::fprintf(stderr, "encoder_bench: cannot read %s: %s\n", picture_path.string().c_str(), why.c_str());
      return 1;
    }
    std::fprintf(stderr, "encoder_bench: %s, %ux%u\n", picture_path.string().c_str(), image.width,
                 image.height);
    pictures.push_back({"file", std::move(image)});
  }
  for (const TimedPicture& picture : pictures) {
    for (const Setting* s : chosen) {
      for (const DxtKind kind : {DxtKind::dxt1, DxtKind::dxt5}) {
        const std::string name = "encode/" + picture.name + "/" + s->key + "/" + rv2k::DxtKindName(kind);
        benchmark::RegisterBenchmark(name.c_str(), BM_Encode, s, &picture.image, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
      }
    }
  }
  int bench_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&bench_argc, rest.data());
  if (benchmark::ReportUnrecognizedArguments(bench_argc, rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
