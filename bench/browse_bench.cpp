// browse_bench --game-dir GAME [--threads N]
//
// The texture browser's pass over a game: the archive listed with portraits first, each texture's
// record made into a 128-pixel thumbnail on the thread that decoded it, and the thumbnails kept as
// the browser's cache keeps them. Prints the time until the first 12 thumbnails of the portrait
// blocks exist, the time until all do, the processor time the thumbnails took, their bytes and the
// peak RSS of the process. GAME is typically the full-size sample game:
//   build/release/tools/make_sample_game --out GAME --size full
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "jobs/catalog.h"
#include "picture/thumbnail.h"

namespace {

constexpr std::uint32_t THUMBNAIL_SIDE = 128;
constexpr std::size_t FIRST_SCREEN = 12;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

int Usage() {
  std::fprintf(stderr, "usage: browse_bench --game-dir GAME [--threads N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path game;
  unsigned threads = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--game-dir" && i + 1 < argc) {
      game = argv[++i];
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return Usage();
    }
  }
  if (game.empty()) return Usage();

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto since_start = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

  std::mutex mu;
  std::vector<rv2k::Thumbnail> cache;
  std::size_t portraits = 0;
  double first_screen = -1;
  std::atomic<std::uint64_t> thumbnail_ns{0}, record_bytes{0}, failed{0};
  rv2k::ListOptions options;
  options.threads = threads;
  options.portraits_first = true;
  options.visit = [&](const rv2k::TextureRow& row, rv2k::ByteSpan record) {
    rv2k::TextureRecordInfo info;
    rv2k::Thumbnail thumbnail;
    std::string why;
    const double cpu0 = ThreadCpuSeconds();
    const bool made =
        rv2k::ParseTextureRecord(record, info) == rv2k::LayoutStatus::ok &&
        rv2k::MakeThumbnail(info.pixels, info.width, info.height, info.kind, THUMBNAIL_SIDE, thumbnail, why);
    thumbnail_ns += static_cast<std::uint64_t>((ThreadCpuSeconds() - cpu0) * 1e9);
    record_bytes += record.size();
    if (!made) {
      ++failed;
      return;
    }
    std::lock_guard lock(mu);
    cache.push_back(std::move(thumbnail));
    if (rv2k::IsPortraitBlock(row.block) && ++portraits == FIRST_SCREEN) first_screen = since_start();
  };

  std::vector<rv2k::TextureRow> rows;
  std::vector<std::string> problems;
  std::string error;
  if (!rv2k::ListArchive(game / "RES_PK" / "res_grp.bin", rows, problems, error, options)) {
    std::fprintf(stderr, "browse_bench: %s\n", error.c_str());
    return 1;
  }
  const double all = since_start();

  std::uint64_t bytes = 0;
  for (const auto& t : cache) bytes += t.rgb.size();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "%zu textures (%.0f MB of records), %zu thumbnails of at most %u px, %llu failed, %zu problems\n",
      rows.size(), static_cast<double>(record_bytes.load()) / 1e6, cache.size(), THUMBNAIL_SIDE,
      static_cast<unsigned long long>(failed.load()), problems.size());
  if (first_screen >= 0) {
    std::printf("first %zu portrait thumbnails: %.3f s\n", FIRST_SCREEN, first_screen);
  } else {
    std::printf("first portrait thumbnails: only %zu portraits\n", portraits);
  }
  std::printf("all thumbnails:                %.3f s\n", all);
  std::printf(
      "thumbnails' processor time:    %.3f s (%.2f ms each)\n", static_cast<double>(thumbnail_ns) * 1e-9,
      cache.empty() ? 0.0 : static_cast<double>(thumbnail_ns) * 1e-6 / static_cast<double>(cache.size()));
  std::printf("process processor time:        %.3f s user, %.3f s system\n", Seconds(usage.ru_utime),
              Seconds(usage.ru_stime));
  std::printf(
      "thumbnail bytes:               %llu (%.0f KB per hundred)\n", static_cast<unsigned long long>(bytes),
      cache.empty() ? 0.0 : static_cast<double>(bytes) / 1024.0 * 100.0 / static_cast<double>(cache.size()));
  std::printf("peak RSS:                      %ld MB\n", usage.ru_maxrss / 1024);
  return 0;
}
