// A sample game folder, generated from a seed: RES_PK/res_grp.bin with all 49 rows, empty rows,
// link blocks of LWC-compressed texture records (DXT1 and DXT5 of several sizes, drawn
// procedurally and block-compressed), some uncompressed entries, and the portrait blocks 32 to 36
// filled. Used by the README's demo, the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rv2k::sample {

enum class SampleSize {
  small,  // a few hundred KB: for tests
  full,   // about 150 MB, a few hundred entries: for benchmarks
};

struct SampleOptions {
  std::uint32_t seed = 1;
  SampleSize size = SampleSize::small;
};

struct SampleTexture {
  std::uint32_t block = 0;
  std::uint32_t entry = 0;
  std::vector<std::uint8_t> record;  // the decoded texture record (56-byte header + DXT data)
};

struct SampleGame {
  std::vector<std::uint8_t> archive;     // the bytes of res_grp.bin
  std::vector<SampleTexture> textures;   // every LWC entry, as it decodes
};

SampleGame GenerateSampleGame(const SampleOptions& options);

// Writes game_dir/RES_PK/res_grp.bin. Returns false with `error` set when it cannot.
bool WriteSampleGame(const std::filesystem::path& game_dir, const SampleOptions& options,
                     std::string& error);

}  // namespace rv2k::sample
