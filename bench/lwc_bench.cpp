// LWC decoding and encoding speed on the texture records of the full-size sample game.
//
// Every decoder is measured in MB/s of output over all LWC entries of the archive: the decoder of
// the archive library, the step-by-step decoder that follows the format literally (the
// yardstick), zstd at its default level on the same records, and memcpy of the records as the
// ceiling. The last benchmark reports the ratios of the fast decoder to the others as counters,
// from each decoder's best repetition (e.g. --benchmark_repetitions=5).
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/archive_walker.h"
#include "archive/lwc_codec.h"
#include "archive/lwc_encoder.h"
#include "cpu_passes.h"
#include "lwc_bench_data.h"
#include "lwc_literal_decoder.h"

#if defined(RV2K_HAVE_SAMPLE_GAME)
#include "sample_game.h"
#endif

namespace {

using rv2k::ByteSpan;
using Bytes = std::vector<std::uint8_t>;

struct Corpus {
  std::vector<Bytes> blocks;   // every LWC entry, as stored
  std::vector<Bytes> records;  // what each decodes to (unpacked size bytes)
  std::vector<Bytes> zstd;     // each record compressed by zstd at its default level
  std::size_t unpacked_total = 0;
  std::size_t packed_total = 0;
  std::size_t zstd_total = 0;
  std::size_t largest_buffer = 0;
  std::string source;
};

// The LWC entries of an archive, found the way the export finds them.
std::vector<Bytes> CollectLwcEntries(const Bytes& archive) {
  struct Collector final : rv2k::ArchiveVisitor {
    std::vector<Bytes> blocks;
    void Entry(const rv2k::WalkedEntry& entry) override {
      if (entry.status == rv2k::LayoutStatus::ok && entry.lwc)
        blocks.emplace_back(entry.data.begin(), entry.data.end());
    }
  } collector;
  (void)rv2k::WalkArchive(archive, collector);
  return std::move(collector.blocks);
}

Corpus BuildCorpus() {
  Corpus c;
#if defined(RV2K_HAVE_SAMPLE_GAME)
  const rv2k::sample::SampleGame game = rv2k::sample::GenerateSampleGame({1, rv2k::sample::SampleSize::full});
  c.blocks = CollectLwcEntries(game.archive);
  c.source = "sample game";
#else
  for (const Bytes& record : rv2k::bench::MakeDxtRecords(1, 150u << 20)) {
    c.blocks.push_back(rv2k::EncodeLwcBlock(record));
  }
  c.source = "bench DXT pictures";
#endif
  for (const Bytes& block : c.blocks) {
    rv2k::LwcHeader header;
    if (rv2k::ParseLwcHeader(block, header) != rv2k::LwcStatus::ok) continue;
    Bytes out(rv2k::LwcOutputBufferSize(header.unpacked_size));
    if (rv2k::DecodeLwcBlock(block, out) != rv2k::LwcStatus::ok) {
      std::fprintf(stderr, "lwc_bench: an entry does not decode\n");
      std::exit(1);
    }
    out.resize(header.unpacked_size);
    c.largest_buffer = std::max(c.largest_buffer, rv2k::LwcOutputBufferSize(header.unpacked_size));
    c.unpacked_total += out.size();
    c.packed_total += block.size();
    Bytes z(ZSTD_compressBound(out.size()));
    z.resize(ZSTD_compress(z.data(), z.size(), out.data(), out.size(), ZSTD_CLEVEL_DEFAULT));
    c.zstd_total += z.size();
    c.zstd.push_back(std::move(z));
    c.records.push_back(std::move(out));
  }
  std::fprintf(stderr, "lwc_bench: %zu LWC entries from the %s, %.1f MB unpacked, LWC %.3f, zstd %.3f\n",
               c.records.size(), c.source.c_str(), static_cast<double>(c.unpacked_total) / 1e6,
               static_cast<double>(c.packed_total) / static_cast<double>(c.unpacked_total),
               static_cast<double>(c.zstd_total) / static_cast<double>(c.unpacked_total));
  return c;
}

const Corpus& TheCorpus() {
  static const Corpus corpus = BuildCorpus();
  return corpus;
}

// MB/s of output of each decoder, as last measured, for the ratios.
std::map<std::string, double>& Speeds() {
  static std::map<std::string, double> speeds;
  return speeds;
}

// Runs `pass` (one pass over the whole corpus) under the benchmark's timing and records its MB/s.
template <typename Pass>
void RunPasses(benchmark::State& state, const std::string& name, Pass pass) {
  const Corpus& c = TheCorpus();
  const rv2k::bench::PassTimes t = rv2k::bench::TimePasses(state, [&] { pass(c); });
  state.SetBytesProcessed(t.passes * static_cast<std::int64_t>(c.unpacked_total));
  const double mbps = static_cast<double>(t.passes) * static_cast<double>(c.unpacked_total) / t.seconds / 1e6;
  state.counters["MB/s"] = mbps;
  // With --benchmark_repetitions, each decoder's best run goes into the ratios, so that a burst
  // of other work on the machine during one run does not decide them.
  double& best = Speeds()[name];
  best = std::max(best, mbps);
}

void BM_LwcDecode(benchmark::State& state) {
  Bytes out(TheCorpus().largest_buffer);
  RunPasses(state, "lwc", [&](const Corpus& c) {
    for (const Bytes& block : c.blocks) {
      benchmark::DoNotOptimize(rv2k::DecodeLwcBlock(block, out));
      benchmark::ClobberMemory();
    }
  });
}
BENCHMARK(BM_LwcDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LwcDecodeLiteral(benchmark::State& state) {
  Bytes out(TheCorpus().largest_buffer);
  RunPasses(state, "literal", [&](const Corpus& c) {
    for (const Bytes& block : c.blocks) {
      benchmark::DoNotOptimize(rv2k::bench::DecodeLwcBlockLiterally(block, out));
      benchmark::ClobberMemory();
    }
  });
}
BENCHMARK(BM_LwcDecodeLiteral)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ZstdDecompress(benchmark::State& state) {
  Bytes out(TheCorpus().largest_buffer);
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  RunPasses(state, "zstd", [&](const Corpus& c) {
    for (const Bytes& z : c.zstd) {
      benchmark::DoNotOptimize(ZSTD_decompressDCtx(dctx, out.data(), out.size(), z.data(), z.size()));
      benchmark::ClobberMemory();
    }
  });
  ZSTD_freeDCtx(dctx);
}
BENCHMARK(BM_ZstdDecompress)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Memcpy(benchmark::State& state) {
  Bytes out(TheCorpus().largest_buffer);
  RunPasses(state, "memcpy", [&](const Corpus& c) {
    for (const Bytes& r : c.records) {
      std::memcpy(out.data(), r.data(), r.size());
      benchmark::ClobberMemory();
    }
  });
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The encoder over the first 32 MB of records; reports MB/s of input and the size it reached.
void BM_LwcEncode(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  std::vector<const Bytes*> subset;
  std::size_t in = 0;
  for (const Bytes& r : c.records) {
    if (in >= (32u << 20)) break;
    subset.push_back(&r);
    in += r.size();
  }
  std::size_t out = 0;
  for (auto _ : state) {
    out = 0;
    for (const Bytes* r : subset) out += rv2k::EncodeLwcBlock(*r).size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in));
  state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(in);
}
BENCHMARK(BM_LwcEncode)->Unit(benchmark::kMillisecond)->Iterations(2);

// Ratios of the fast decoder to the others, from the runs above (0 where one did not run).
void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& s = Speeds();
  auto ratio = [&](const char* a, const char* b) { return s.count(a) && s[b] > 0 ? s[a] / s[b] : 0.0; };
  state.counters["lwc_vs_literal"] = ratio("lwc", "literal");
  state.counters["lwc_vs_zstd"] = ratio("lwc", "zstd");
  state.counters["lwc_vs_memcpy"] = ratio("lwc", "memcpy");
  const Corpus& c = TheCorpus();
  state.counters["lwc_size"] = static_cast<double>(c.packed_total) / static_cast<double>(c.unpacked_total);
  state.counters["zstd_size"] = static_cast<double>(c.zstd_total) / static_cast<double>(c.unpacked_total);
}
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
