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
  // Worker threads that draw, block-compress and LWC-encode the textures; 0: one per core.
  // The bytes do not depend on it.
  unsigned threads = 0;
  // The later version of the same game, as an update leaves it: the same content, then entries
  // moved within a block, a block grown, some textures changed, an entry removed and one added
  // (SampleGame::changes says which).
  bool update = false;
};

struct SampleKey {
  std::uint32_t block = 0;
  std::uint32_t entry = 0;
  friend bool operator==(const SampleKey&, const SampleKey&) = default;
};

// What the later version changed, by the addresses of the first.
struct SampleChanges {
  // Textures of the same bytes at another entry of their block: two that traded places, and those
  // after the removed entry (one place up).
  std::vector<std::pair<SampleKey, SampleKey>> moved;  // (in the first version, in the later)
  SampleKey changed_same_shape;                        // other pixels of the same width, height and DXT kind
  SampleKey changed_other_shape;                       // another size
  SampleKey removed;                                   // a texture no longer there
  SampleKey added;          // a texture of the later version only (its address there)
  std::uint32_t grown = 0;  // a block with one more (plain) entry at its end
};

struct SampleTexture {
  std::uint32_t block = 0;
  std::uint32_t entry = 0;
  std::vector<std::uint8_t> record;  // the decoded texture record (56-byte header + DXT data)
};

struct SampleGame {
  std::vector<std::uint8_t> archive;    // the bytes of res_grp.bin
  std::vector<SampleTexture> textures;  // every LWC entry, as it decodes
  SampleChanges changes;                // SampleOptions::update
};

SampleGame GenerateSampleGame(const SampleOptions& options);

// Writes game_dir/RES_PK/res_grp.bin. Returns false with `error` set when it cannot.
bool WriteSampleGame(const std::filesystem::path& game_dir, const SampleOptions& options, std::string& error);

// Writes an already generated game's archive to game_dir/RES_PK/res_grp.bin.
bool WriteSampleGame(const std::filesystem::path& game_dir, const SampleGame& game, std::string& error);

// game_dir/RES_PK/res_grp.bin.
std::filesystem::path SampleArchivePath(const std::filesystem::path& game_dir);

// What a generated game holds, for printing.
struct SampleSummary {
  std::uint64_t archive_bytes = 0;
  std::uint32_t link_blocks = 0;  // rows that hold a block
  std::uint32_t empty_rows = 0;   // rows of size 0
  std::uint32_t entries = 0;      // rows of all entry tables
  std::uint32_t dxt1 = 0;         // LWC entries by the kind of their pixel data
  std::uint32_t dxt5 = 0;
  std::uint64_t texture_bytes = 0;  // the decoded records, added up
  std::uint64_t lwc_bytes = 0;      // the LWC entries that hold them, added up
};

SampleSummary Summarize(const SampleGame& game);

}  // namespace rv2k::sample
