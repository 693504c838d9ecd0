// make_sample_game --out GAME_DIR [--size small|full] [--seed N] [--update]
//
// Writes a made-up game folder, GAME_DIR/RES_PK/res_grp.bin, for trying RV2K without the game.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "sample_game.h"

// Turns the command line into SampleOptions, builds the whole game in memory, writes it in one go,
// then prints totals taken from the finished archive. Generation reports failure by exception and
// writing by a false return with a message; both end in exit code 1.
int main(int argc, char** argv) {
  using rv2k::sample::SampleSize;
  CLI::App app{"Writes a sample game folder (RES_PK/res_grp.bin) made of generated textures"};
  std::string out;
  std::string size_name = "small";
  std::uint32_t seed = 1;
  app.add_option("--out", out, "Game folder to write (created when missing)")->required();
  app.add_option("--size", size_name,
                 "small: a few hundred KB, for tests; full: a few hundred large textures, for benchmarks")
      ->check(CLI::IsMember({"small", "full"}));
  app.add_option("--seed", seed, "Seed of the generated content (default 1)");
  bool update = false;
  // Two runs form a before and after pair only with equal --seed and --size, since the changes are
  // applied to the plan those two produce.
  app.add_flag("--update", update,
               "The later version of the same game: entries moved, a block grown, textures changed, one "
               "removed, one added");
  // Returns from main on a bad option or --help, so no folder has been touched by then.
  CLI11_PARSE(app, argc, argv);

  rv2k::sample::SampleOptions options;
  options.seed = seed;
  // IsMember has already rejected other names, so the fallback can only mean "small".
  options.size = size_name == "full" ? SampleSize::full : SampleSize::small;
  options.update = update;
  const auto start = std::chrono::steady_clock::now();
  rv2k::sample::SampleGame game;
  try {
    game = rv2k::sample::GenerateSampleGame(options);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "make_sample_game: cannot generate the sample game: %s\n", ex.what());
    return 1;
  }
  std::string error;
  if (!rv2k::sample::WriteSampleGame(out, game, error)) {
    std::fprintf(stderr, "make_sample_game: %s\n", error.c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const rv2k::sample::SampleSummary s = rv2k::sample::Summarize(game);
  // Summarize leaves texture_bytes at 0 when the archive walk fails, hence the guard against 0/0.
  // Packing 100 record bytes into 50 prints 0.500.
  const double ratio =
      s.texture_bytes ? static_cast<double>(s.lwc_bytes) / static_cast<double>(s.texture_bytes) : 0.0;
  // The temporary path string lives until printf returns, which keeps c_str() valid.
  std::printf("wrote %s: %llu bytes in %.1f s (seed %u)\n",
              rv2k::sample::SampleArchivePath(out).string().c_str(),
              static_cast<unsigned long long>(s.archive_bytes), seconds, seed);
  std::printf("  %u link blocks, %u empty rows, %u entries\n", s.link_blocks, s.empty_rows, s.entries);
  std::printf("  %u LWC textures (%u DXT1, %u DXT5): %llu bytes of records in %llu bytes of LWC (%.3f)\n",
              s.dxt1 + s.dxt5, s.dxt1, s.dxt5, static_cast<unsigned long long>(s.texture_bytes),
              static_cast<unsigned long long>(s.lwc_bytes), ratio);
  return 0;
}
