// The sample game: the archive that the demo, the job tests and the benchmarks run on. These tests
// read it back through the archive layout and the LWC decoder, as the export does.
#include "sample_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/archive_walker.h"
#include "archive/lwc_codec.h"
#include "support/temp_dir.h"

namespace rv2k::sample {
namespace {

// One entry of the archive as the export meets it; `lwc`: examined for LWC (offset in
// [256, 16777216] and the magic).
using Walked = WalkedEntry;

struct Walk {
  InfoTable table{};
  std::vector<std::uint32_t> empty_rows;
  std::map<std::uint32_t, std::uint32_t> counts;  // block -> entry count
  std::vector<Walked> entries;
  std::shared_ptr<ArchiveWalker> walker;  // holds what `entries` point into
};

// Reads every row and entry, failing the test on any layout status other than ok.
Walk WalkArchive(const std::vector<std::uint8_t>& archive) {
  struct Checker final : ArchiveVisitor {
    Walk w;
    void Row(std::uint32_t r, const InfoRow& row, LayoutStatus status) override {
      EXPECT_EQ(status, LayoutStatus::ok) << "row " << r;
      if (row.size == 0) {
        EXPECT_EQ(row.offset, 0u) << "row " << r;
        w.empty_rows.push_back(r);
      }
    }
    void Block(std::uint32_t r, const LinkBlockView& block) override {
      EXPECT_TRUE(block.HasLinkMagic()) << "row " << r;
      EXPECT_EQ(block.RowsPresent(), block.Count()) << "row " << r;
      w.counts[r] = block.Count();
    }
    void Entry(const WalkedEntry& entry) override {
      EXPECT_EQ(entry.status, LayoutStatus::ok) << "block " << entry.block << " entry " << entry.entry;
      if (entry.status != LayoutStatus::ok) return;
      w.entries.push_back(entry);
    }
  } checker;
  // The entries' bytes point into the archive or into the walker's copy of a block that meets its
  // end: the walker stays as long as the walk.
  checker.w.walker = std::make_shared<ArchiveWalker>();
  EXPECT_EQ(checker.w.walker->Open(archive), LayoutStatus::ok);
  checker.w.table = checker.w.walker->table();
  checker.w.walker->Walk(checker);
  return std::move(checker.w);
}

const SampleGame& Small() {
  static const SampleGame game = GenerateSampleGame({});
  return game;
}

TEST(SampleGame, bytes_follow_the_seed_alone) {
  SampleOptions one_thread;
  one_thread.seed = 7;
  one_thread.threads = 1;
  SampleOptions three_threads = one_thread;
  three_threads.threads = 3;
  const SampleGame a = GenerateSampleGame(one_thread);
  const SampleGame b = GenerateSampleGame(three_threads);
  EXPECT_TRUE(a.archive == b.archive);
  ASSERT_EQ(a.textures.size(), b.textures.size());
  for (std::size_t i = 0; i < a.textures.size(); ++i) {
    EXPECT_EQ(a.textures[i].block, b.textures[i].block);
    EXPECT_EQ(a.textures[i].entry, b.textures[i].entry);
    EXPECT_TRUE(a.textures[i].record == b.textures[i].record) << "texture " << i;
  }

  SampleOptions other = one_thread;
  other.seed = 8;
  EXPECT_FALSE(GenerateSampleGame(other).archive == a.archive);
}

TEST(SampleGame, every_row_and_entry_parses) {
  const Walk w = WalkArchive(Small().archive);
  EXPECT_FALSE(w.empty_rows.empty());
  EXPECT_FALSE(w.entries.empty());
}

TEST(SampleGame, every_lwc_entry_decodes_to_its_record) {
  const SampleGame& game = Small();
  const Walk w = WalkArchive(game.archive);
  std::vector<const Walked*> lwc;
  for (const Walked& e : w.entries) {
    if (e.lwc) lwc.push_back(&e);
  }
  ASSERT_EQ(lwc.size(), game.textures.size());
  for (std::size_t i = 0; i < lwc.size(); ++i) {
    const Walked& e = *lwc[i];
    const SampleTexture& t = game.textures[i];
    SCOPED_TRACE("block " + std::to_string(e.block) + " entry " + std::to_string(e.entry));
    EXPECT_EQ(t.block, e.block);
    EXPECT_EQ(t.entry, e.entry);
    LwcHeader header;
    ASSERT_EQ(ParseLwcHeader(e.data, header), LwcStatus::ok);
    EXPECT_EQ(header.unpacked_size, t.record.size());
    // The export's buffer: floor(1.5 U) zero bytes, since copies may run past U.
    std::vector<std::uint8_t> out(LwcOutputBufferSize(header.unpacked_size), 0);
    ASSERT_EQ(DecodeLwcBlock(e.data, out), LwcStatus::ok);
    EXPECT_TRUE(std::equal(t.record.begin(), t.record.end(), out.begin()));
  }
}

TEST(SampleGame, records_hold_dxt_data_of_their_size) {
  std::set<std::uint8_t> exponents;
  std::set<DxtKind> kinds;
  for (const SampleTexture& t : Small().textures) {
    SCOPED_TRACE("block " + std::to_string(t.block) + " entry " + std::to_string(t.entry));
    TextureRecordInfo info;
    ASSERT_EQ(ParseTextureRecord(t.record, info), LayoutStatus::ok);
    EXPECT_EQ(info.record_size, t.record.size());
    EXPECT_GE(info.height, 4u);
    EXPECT_GE(info.width, 4u);
    // DXT5 keeps 16 bytes per 4 x 4 pixels, DXT1 8: the kind the export infers is the one drawn.
    const std::uint32_t area = info.height * info.width;
    EXPECT_EQ(info.pixels.size(), info.kind == DxtKind::dxt5 ? area : area / 2);
    exponents.insert(info.exponents);
    kinds.insert(info.kind);
  }
  EXPECT_EQ(kinds.size(), 2u);
  EXPECT_TRUE(exponents.count(0x76)) << "a texture twice as tall as wide";
  EXPECT_TRUE(exponents.count(0x77));
}

TEST(SampleGame, portrait_blocks_hold_textures) {
  std::set<std::uint32_t> blocks;
  for (const SampleTexture& t : Small().textures) blocks.insert(t.block);
  for (std::uint32_t n = FIRST_PORTRAIT_BLOCK; n <= LAST_PORTRAIT_BLOCK; ++n) {
    EXPECT_TRUE(blocks.count(n)) << "portrait block " << n;
  }
  EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](std::uint32_t b) { return !IsPortraitBlock(b); }));
}

// What the job tests rely on: uncompressed entries, and the harmless oddities that a real archive
// may have, all of which the export passes through without a complaint.
TEST(SampleGame, small_sample_holds_the_oddities_the_export_must_pass) {
  const SampleGame& game = Small();
  const Walk w = WalkArchive(game.archive);
  bool uncompressed = false, empty_entry = false, low_lwc = false;
  for (const Walked& e : w.entries) {
    if (e.lwc) continue;
    if (e.row.size == 0) empty_entry = true;
    if (e.row.offset < LWC_MIN_OFFSET && e.data.size() >= 4 && LoadLe32(e.data.data()) == LWC_MAGIC) {
      low_lwc = true;  // dumped, never decoded
    }
    if (e.row.offset >= LWC_MIN_OFFSET && e.data.size() >= 4) {
      uncompressed = true;
      EXPECT_NE(LoadLe32(e.data.data()), LWC_MAGIC) << "block " << e.block << " entry " << e.entry;
    }
  }
  EXPECT_TRUE(uncompressed);
  EXPECT_TRUE(empty_entry);
  EXPECT_TRUE(low_lwc);
  EXPECT_TRUE(std::any_of(w.counts.begin(), w.counts.end(), [](const auto& c) { return c.second == 0; }))
      << "a link block without entries";
  // Blocks are not stored in the order of their rows.
  std::vector<std::uint32_t> offsets;
  for (const InfoRow& row : w.table) {
    if (row.size) offsets.push_back(row.offset);
  }
  EXPECT_FALSE(std::is_sorted(offsets.begin(), offsets.end()));
}

TEST(SampleGame, summary_counts_what_the_archive_holds) {
  const SampleGame& game = Small();
  const SampleSummary s = Summarize(game);
  const Walk w = WalkArchive(game.archive);
  EXPECT_EQ(s.archive_bytes, game.archive.size());
  EXPECT_EQ(s.empty_rows, w.empty_rows.size());
  EXPECT_EQ(s.link_blocks + s.empty_rows, INFO_TABLE_ROWS);
  EXPECT_EQ(s.entries, w.entries.size());
  EXPECT_EQ(s.dxt1 + s.dxt5, game.textures.size());
  EXPECT_GT(s.dxt1, 0u);
  EXPECT_GT(s.dxt5, 0u);
  std::uint64_t records = 0;
  for (const auto& t : game.textures) records += t.record.size();
  EXPECT_EQ(s.texture_bytes, records);
  EXPECT_GT(s.lwc_bytes, 0u);
}

TEST(SampleGame, writes_the_archive_under_res_pk) {
  test::TempDir dir;
  const std::filesystem::path game_dir = dir.path() / "game";
  std::string error;
  ASSERT_TRUE(WriteSampleGame(game_dir, Small(), error)) << error;
  EXPECT_EQ(SampleArchivePath(game_dir), game_dir / "RES_PK" / "res_grp.bin");
  EXPECT_TRUE(test::ReadFileBytes(game_dir / "RES_PK" / "res_grp.bin") == Small().archive);
}

TEST(SampleGame, reports_a_game_folder_it_cannot_make) {
  test::TempDir dir;
  const std::filesystem::path file = dir.path() / "not_a_folder";
  test::WriteFileBytes(file, {1, 2, 3});
  std::string error;
  EXPECT_FALSE(WriteSampleGame(file / "game", SampleOptions{}, error));
  EXPECT_NE(error.find("not_a_folder"), std::string::npos) << error;
}

// The full game is large (some 80 MB of archive): one test walks it for what its size could break.
// Every texture must sit where the export examines it (block offsets up to 16 MB), whatever the
// encoder makes of its data.
TEST(SampleGame, full_sample_keeps_every_texture_examined) {
#ifndef NDEBUG
  GTEST_SKIP() << "the full sample takes minutes to generate without optimisation";
#endif
  SampleOptions options;
  options.size = SampleSize::full;
  const SampleGame game = GenerateSampleGame(options);
  const Walk w = WalkArchive(game.archive);
  std::size_t lwc = 0;
  for (const Walked& e : w.entries) lwc += e.lwc;
  EXPECT_EQ(lwc, game.textures.size());
  EXPECT_GE(game.textures.size(), 200u);
  EXPECT_GE(w.empty_rows.size(), 1u);
  for (std::uint32_t n = FIRST_PORTRAIT_BLOCK; n <= LAST_PORTRAIT_BLOCK; ++n) {
    EXPECT_GT(w.counts.count(n) ? w.counts.at(n) : 0u, 0u) << "portrait block " << n;
  }
  std::uint64_t records = 0;
  std::uint32_t largest = 0;
  for (const auto& t : game.textures) {
    records += t.record.size();
    largest = std::max(largest, static_cast<std::uint32_t>(t.record.size()));
  }
  EXPECT_GT(records, 100'000'000u);
  EXPECT_EQ(largest, RECORD_HEADER_SIZE + 1024u * 1024u) << "1024 x 1024 DXT5 textures";
}

}  // namespace
}  // namespace rv2k::sample
