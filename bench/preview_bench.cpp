// Preview speed on the texture records of the full-size sample game (seed 7, as the export bench
// makes it).
//
// Each benchmark makes one pass over every texture and reports MB/s of decoded pixels
// (width * height * 4 bytes per texture): DXT decoding block row by block row as the preview
// writer does it, the opacity check that picks RGB or RGBA, and the PNG writer of the previews.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Also reports the PNG bytes written over one pass.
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
  state.counters["png_bytes"] = static_cast<double>(png_bytes);
  state.counters["png_ratio"] = static_cast<double>(png_bytes) / static_cast<double>(TheCorpus().pixel_bytes);
}
BENCHMARK(BM_PreviewPng)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
