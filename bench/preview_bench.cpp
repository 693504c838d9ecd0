// Preview speed on the texture records of the full-size sample game (seed 7, as the export bench
// makes it).
//
// Each benchmark makes one pass over every texture and reports MB/s of decoded pixels
// (width * height * 4 bytes per texture): DXT decoding block row by block row as the preview
// writer does it, the opacity check that picks RGB or RGBA, and the PNG writer of the previews.
// Beside them, on the same textures, the general libraries that the hand-written coders stand in
// for: libsquish's DXT decoder (whole pictures to RGBA, beside ours doing the same), and for the
// previews libdeflate at its fastest level (1) over rows Up-filtered as ours are, and libspng's
// encoder as it comes (every filter tried, zlib's default level). The PNG benchmarks also report
// the bytes they wrote.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <spng.h>
#include <squish.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_layout.h"
#include "cpu_passes.h"
#include "lwc_bench_data.h"
#include "picture/dxt_decoder.h"
#include "picture/dxt_preview.h"

#if defined(RV2K_HAVE_SAMPLE_GAME)
#include "sample_game.h"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Texture {
  const std::uint8_t* pixels = nullptr;  // DXT blocks inside the record
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  rv2k::DxtKind kind = rv2k::DxtKind::dxt1;
  bool opaque = false;  // what DxtIsOpaque says, computed once
};

struct Corpus {
  std::vector<Bytes> records;
  std::vector<Texture> textures;
  std::size_t pixel_bytes = 0;  // width * height * 4, added up
  std::size_t widest_row = 0;   // largest width * channels + 1
};

Corpus BuildCorpus() {
  Corpus c;
  std::string source;
#if defined(RV2K_HAVE_SAMPLE_GAME)
  rv2k::sample::SampleGame game = rv2k::sample::GenerateSampleGame({7, rv2k::sample::SampleSize::full});
  for (rv2k::sample::SampleTexture& t : game.textures) c.records.push_back(std::move(t.record));
  source = "sample game";
#else
  c.records = rv2k::bench::MakeDxtRecords(7, 150u << 20);
  source = "bench DXT pictures";
#endif
  for (const Bytes& record : c.records) {
    rv2k::TextureRecordInfo info;
    std::string why;
    // Only the textures the export would preview.
    if (rv2k::ParseTextureRecord(record, info) != rv2k::LayoutStatus::ok ||
        !rv2k::CheckDxtPicture(info.pixels, info.width, info.height, info.kind, why)) {
      continue;
    }
    Texture t{info.pixels.data(), info.width, info.height, info.kind, false};
    t.opaque = rv2k::DxtIsOpaque(t.pixels, t.width, t.height, t.kind);
    c.pixel_bytes += std::size_t{t.width} * t.height * 4;
    c.widest_row = std::max(c.widest_row, std::size_t{t.width} * (t.opaque ? 3 : 4) + 1);
    c.textures.push_back(t);
  }
  if (c.textures.empty()) {
    std::fprintf(stderr, "preview_bench: no texture to preview\n");
    std::exit(1);
  }
  std::fprintf(stderr, "preview_bench: %zu textures from the %s, %.1f MB of pixels\n", c.textures.size(),
               source.c_str(), static_cast<double>(c.pixel_bytes) / 1e6);
  return c;
}

const Corpus& TheCorpus() {
  static const Corpus corpus = BuildCorpus();
  return corpus;
}

// Runs `pass` (one pass over every texture) under the benchmark's timing and reports MB/s of
// decoded pixels, timed by the process's processor time as the library's own rates are.
template <typename Pass>
void RunPasses(benchmark::State& state, Pass pass) {
  const Corpus& c = TheCorpus();
  const rv2k::bench::PassTimes t = rv2k::bench::TimePasses(state, [&] { pass(c); });
  state.SetBytesProcessed(t.passes * static_cast<std::int64_t>(c.pixel_bytes));
  state.counters["MB/s"] =
      static_cast<double>(t.passes) * static_cast<double>(c.pixel_bytes) / t.seconds / 1e6;
}

// Every block row into four reused rows: RGB for opaque pictures, RGBA otherwise.
// Argument 0: the fastest decoder the processor allows; 1: the portable one.
void BM_DxtDecode(benchmark::State& state) {
  rv2k::SetDxtDecodePath(state.range(0) == 0 ? rv2k::DxtDecodePath::automatic
                                             : rv2k::DxtDecodePath::portable);
  Bytes rows(4 * TheCorpus().widest_row);
  RunPasses(state, [&](const Corpus& c) {
    for (const Texture& t : c.textures) {
      const unsigned channels = t.opaque ? 3 : 4;
      const std::size_t row_bytes = std::size_t{t.width} * channels + 1;
      const std::uint32_t block_rows = (t.height + 3) / 4;
      for (std::uint32_t b = 0; b < block_rows; ++b) {
        rv2k::DecodeDxtBlockRow(t.pixels, t.width, t.height, t.kind, b, rows.data(), row_bytes, channels);
        benchmark::ClobberMemory();
      }
    }
  });
  rv2k::SetDxtDecodePath(rv2k::DxtDecodePath::automatic);
}
BENCHMARK(BM_DxtDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_DxtIsOpaque(benchmark::State& state) {
  RunPasses(state, [&](const Corpus& c) {
    for (const Texture& t : c.textures) {
      benchmark::DoNotOptimize(rv2k::DxtIsOpaque(t.pixels, t.width, t.height, t.kind));
    }
  });
}
BENCHMARK(BM_DxtIsOpaque)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Every picture whole to RGBA, in one buffer reused: the form libsquish decodes to.
// Argument 0: our fastest decoder; 1: our portable one; 2: libsquish's.
void BM_DxtDecodeImage(benchmark::State& state) {
  const std::int64_t decoder = state.range(0);
  rv2k::SetDxtDecodePath(decoder == 1 ? rv2k::DxtDecodePath::portable : rv2k::DxtDecodePath::automatic);
  rv2k::RgbaImage image;
  Bytes squish_pixels;
  std::string why;
  RunPasses(state, [&](const Corpus& c) {
    for (const Texture& t : c.textures) {
      if (decoder == 2) {
        const std::size_t size = std::size_t{t.width} * t.height * 4;
        if (squish_pixels.size() < size) squish_pixels.resize(size);
        squish::DecompressImage(squish_pixels.data(), static_cast<int>(t.width), static_cast<int>(t.height),
                                t.pixels, t.kind == rv2k::DxtKind::dxt5 ? squish::kDxt5 : squish::kDxt1);
      } else {
        const auto size = static_cast<std::size_t>(rv2k::DxtPixelBytes(t.width, t.height, t.kind));
        if (!rv2k::DecodeDxt(rv2k::ByteSpan(t.pixels, size), t.width, t.height, t.kind, image, why)) {
          state.SkipWithError(why.c_str());
          return;
        }
      }
      benchmark::ClobberMemory();
    }
  });
  rv2k::SetDxtDecodePath(rv2k::DxtDecodePath::automatic);
}
BENCHMARK(BM_DxtDecodeImage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The PNG bytes written over one pass, and their share of the decoded pixels.
void ReportPngBytes(benchmark::State& state, std::size_t png_bytes) {
  state.counters["png_bytes"] = static_cast<double>(png_bytes);
  state.counters["png_ratio"] = static_cast<double>(png_bytes) / static_cast<double>(TheCorpus().pixel_bytes);
}

void BM_PreviewPng(benchmark::State& state) {
  Bytes png;
  std::size_t png_bytes = 0;
  RunPasses(state, [&](const Corpus& c) {
    png_bytes = 0;
    for (const Texture& t : c.textures) {
      rv2k::WriteDxtPreviewPng(t.pixels, t.width, t.height, t.kind, png);
      png_bytes += png.size();
      benchmark::ClobberMemory();
    }
  });
  ReportPngBytes(state, png_bytes);
}
BENCHMARK(BM_PreviewPng)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Calls `row(y, pixels)` for every row of a texture, top to bottom, decoded as the preview writer
// decodes them: a row of blocks at a time (RGB for opaque pictures) into two bands used in turn,
// so that the row before a band's first one is still there when it comes.
template <typename Row>
void ForEachRow(const Texture& t, Bytes& bands, Row&& row) {
  const unsigned channels = t.opaque ? 3 : 4;
  const std::size_t row_bytes = std::size_t{t.width} * channels + 1;  // a byte of room past RGB rows
  if (bands.size() < 8 * row_bytes) bands.resize(8 * row_bytes);
  for (std::uint32_t b = 0; b * 4 < t.height; ++b) {
    std::uint8_t* band = bands.data() + (b % 2) * 4 * row_bytes;
    rv2k::DecodeDxtBlockRow(t.pixels, t.width, t.height, t.kind, b, band, row_bytes, channels);
    const std::uint32_t count = std::min<std::uint32_t>(4, t.height - 4 * b);
    for (std::uint32_t r = 0; r < count; ++r) row(4 * b + r, band + r * row_bytes);
  }
}

void StoreBe32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

// A PNG chunk at `at`: its length, type, data (already in place after them) and CRC. Returns its end.
std::uint8_t* FinishChunk(std::uint8_t* at, const char* type, std::size_t length) {
  StoreBe32(at, static_cast<std::uint32_t>(length));
  std::memcpy(at + 4, type, 4);
  StoreBe32(at + 8 + length, static_cast<std::uint32_t>(libdeflate_crc32(0, at + 4, length + 4)));
  return at + 12 + length;
}

// The same PNG as ours but for its image data: the same rows, Up-filtered as ours are, compressed
// whole by libdeflate at level 1.
void BM_PreviewPngLibdeflate(benchmark::State& state) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  Bytes bands, filtered, png;
  std::size_t png_bytes = 0;
  RunPasses(state, [&](const Corpus& c) {
    png_bytes = 0;
    for (const Texture& t : c.textures) {
      const std::size_t stride = std::size_t{t.width} * (t.opaque ? 3 : 4);
      const std::size_t line = stride + 1;  // the filter byte, then the row
      if (filtered.size() < line * t.height) filtered.resize(line * t.height);
      const std::uint8_t* up = nullptr;
      ForEachRow(t, bands, [&](std::uint32_t y, const std::uint8_t* row) {
        std::uint8_t* out = filtered.data() + y * line;
        out[0] = 2;  // Up
        if (up == nullptr) {
          std::memcpy(out + 1, row, stride);
        } else {
          for (std::size_t x = 0; x < stride; ++x) out[1 + x] = static_cast<std::uint8_t>(row[x] - up[x]);
        }
        up = row;
      });
      const std::size_t data_size = line * t.height;
      const std::size_t bound = libdeflate_zlib_compress_bound(compressor, data_size);
      if (png.size() < 8 + 25 + 12 + bound + 12) png.resize(8 + 25 + 12 + bound + 12);
      static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      std::uint8_t* p = png.data();
      std::memcpy(p, SIGNATURE, 8);
      StoreBe32(p + 16, t.width);
      StoreBe32(p + 20, t.height);
      p[24] = 8;                  // bit depth
      p[25] = t.opaque ? 2 : 6;   // truecolour, with alpha or not
      p[26] = p[27] = p[28] = 0;  // deflate, adaptive filtering, no interlace
      p = FinishChunk(p + 8, "IHDR", 13);
      const std::size_t z = libdeflate_zlib_compress(compressor, filtered.data(), data_size, p + 8, bound);
      if (z == 0) {
        state.SkipWithError("libdeflate: no room for the compressed data");
        return;
      }
      p = FinishChunk(p, "IDAT", z);
      p = FinishChunk(p, "IEND", 0);
      png_bytes += static_cast<std::size_t>(p - png.data());
      benchmark::ClobberMemory();
    }
  });
  libdeflate_free_compressor(compressor);
  ReportPngBytes(state, png_bytes);
}
BENCHMARK(BM_PreviewPngLibdeflate)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// libspng's encoder with its default settings, given the same rows one by one.
void BM_PreviewPngSpng(benchmark::State& state) {
  Bytes bands;
  std::size_t png_bytes = 0;
  RunPasses(state, [&](const Corpus& c) {
    png_bytes = 0;
    for (const Texture& t : c.textures) {
      spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
      spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
      spng_ihdr ihdr{};
      ihdr.width = t.width;
      ihdr.height = t.height;
      ihdr.bit_depth = 8;
      ihdr.color_type = t.opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
      int rc = spng_set_ihdr(ctx, &ihdr);
      if (rc == 0)
        rc = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
      const std::size_t stride = std::size_t{t.width} * (t.opaque ? 3 : 4);
      ForEachRow(t, bands, [&](std::uint32_t, const std::uint8_t* row) {
        if (rc == 0) rc = spng_encode_row(ctx, row, stride);
      });
      std::size_t length = 0;
      void* buffer = rc == SPNG_EOI ? spng_get_png_buffer(ctx, &length, &rc) : nullptr;
      std::free(buffer);
      spng_ctx_free(ctx);
      if (buffer == nullptr) {
        state.SkipWithError((std::string("libspng: ") + spng_strerror(rc)).c_str());
        return;
      }
      png_bytes += length;
      benchmark::ClobberMemory();
    }
  });
  ReportPngBytes(state, png_bytes);
}
BENCHMARK(BM_PreviewPngSpng)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
