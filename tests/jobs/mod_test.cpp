// The mod over its life: imports add up, an entry replaced again takes the new picture, a
// replacement can be undone alone or all of them, --fresh starts again, and a game that changed
// under the mod keeps only the replacements of entries it did not change. Every step leaves a
// rebuilt archive that verify passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "jobs/import_job.h"
#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/mod.h"
#include "jobs/paths.h"
#include "jobs/verify.h"
#include "support/archive_builder.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"
#include "support/texture_game.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

class ModTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedDriveD drive{tmp.path() / "D"};
  fs::path game = tmp.path() / "game";
  TextureGame tg = MakeTextureGame();

  void SetUp() override { WriteFileBytes(GameArchive(game), tg.archive); }

  // A DDS picture that fits entry `key` of the test game, told apart by `seed`.
  Replacement Picture(const Key& key, std::uint8_t seed) {
    static const std::map<Key, std::pair<std::uint32_t, DxtKind>> sizes = {{{3, 1}, {32, DxtKind::dxt5}},
                                                                           {{3, 2}, {16, DxtKind::dxt1}},
                                                                           {{33, 0}, {32, DxtKind::dxt1}},
                                                                           {{40, 0}, {8, DxtKind::dxt5}}};
    const auto [side, kind] = sizes.at(key);
    const std::size_t bytes = std::size_t{side} * side / (kind == DxtKind::dxt1 ? 2 : 1);
    const fs::path p =
        tmp.path() / "pictures" /
        (std::to_string(key.first) + "_" + std::to_string(key.second) + "_" + std::to_string(seed) + ".dds");
    WriteFileBytes(p, DdsFile(side, side, kind, PatternBytes(bytes, seed)));
    return {key.first, key.second, PathToUtf8(p)};
  }

  JobResult Import(const std::vector<Replacement>& replacements, const ImportOptions& options = {}) {
    RecordingDialog dlg;
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}};
    JobResult r = ImportReplacements(dlg, replacements, options);
    messages = dlg.messages;
    warnings = dlg.warnings;
    return r;
  }

  std::vector<ModEntry> Mod() {
    std::vector<ModEntry> entries;
    std::string error;
    EXPECT_TRUE(ReadMod(RebuiltArchive(game), entries, error)) << error;
    return entries;
  }

  // The record each replaced entry's row points at, by entry.
  std::map<Key, Bytes> Records() {
    const Bytes rebuilt = ReadFileBytes(RebuiltArchive(game));
    std::map<Key, Bytes> out;
    for (const ModEntry& e : Mod()) {
      const std::uint32_t off = LoadLe32(rebuilt.data() + INFO_TABLE_OFFSET + 8 * e.key.block);
      const std::uint32_t at = off + LoadLe32(rebuilt.data() + off + 32 + 8 * e.key.entry);
      const std::uint32_t size = LoadLe32(rebuilt.data() + off + 36 + 8 * e.key.entry);
      out[{e.key.block, e.key.entry}] = Bytes(rebuilt.begin() + at, rebuilt.begin() + at + size);
    }
    return out;
  }

  void ExpectVerifies() {
    VerifyReport report;
    std::string error;
    ASSERT_TRUE(VerifyRebuiltArchive(RebuiltArchive(game), GameArchive(game), report, error)) << error;
    EXPECT_TRUE(VerifyPassed(report)) << FormatVerifyReport(report);
  }

  std::vector<std::string> messages, warnings;
};

TEST_F(ModTest, imports_add_up_and_replacements_are_undone_one_by_one_or_all) {
  // Three, then one more: the three are kept byte for byte, the fourth added after them.
  ASSERT_EQ(Import({Picture({3, 1}, 1), Picture({3, 2}, 2), Picture({33, 0}, 3)}).outcome, JobOutcome::ok);
  const std::map<Key, Bytes> three = Records();
  ASSERT_EQ(three.size(), 3u);
  const JobResult fourth = Import({Picture({40, 0}, 4)});
  ASSERT_EQ(fourth.outcome, JobOutcome::ok);
  EXPECT_NE(fourth.summary.find(msg::ModSummary(1, 3, 0)), std::string::npos) << fourth.summary;
  std::map<Key, Bytes> four = Records();
  ASSERT_EQ(four.size(), 4u);
  for (const auto& [key, record] : three) EXPECT_TRUE(four.at(key) == record);
  ExpectVerifies();
  // The same imports in the same order give the same bytes, whatever came before.
  const Bytes built = ReadFileBytes(RebuiltArchive(game));
  fs::remove(RebuiltArchive(game));
  ASSERT_EQ(Import({Picture({3, 1}, 1), Picture({3, 2}, 2), Picture({33, 0}, 3)}).outcome, JobOutcome::ok);
  ASSERT_EQ(Import({Picture({40, 0}, 4)}).outcome, JobOutcome::ok);
  EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game)) == built);

  // The same entry again: the new picture takes its place, the rest stays.
  ASSERT_EQ(Import({Picture({3, 2}, 9)}).outcome, JobOutcome::ok);
  four = Records();
  ASSERT_EQ(four.size(), 4u);
  EXPECT_FALSE(four.at({3, 2}) == three.at({3, 2}));
  EXPECT_TRUE(four.at({3, 1}) == three.at({3, 1}));
  ExpectVerifies();

  // Undo one: its row is the game's again, the others unchanged.
  ASSERT_EQ(Import({}, {.fresh = false, .remove = {{3, 1}}, .offer_fresh = false}).outcome, JobOutcome::ok);
  const Bytes rebuilt = ReadFileBytes(RebuiltArchive(game));
  const std::uint32_t off = LoadLe32(tg.archive.data() + INFO_TABLE_OFFSET + 8 * 3);
  EXPECT_TRUE(
      std::equal(rebuilt.begin() + off + 40, rebuilt.begin() + off + 48, tg.archive.begin() + off + 40));
  const std::map<Key, Bytes> after = Records();
  EXPECT_EQ(after.size(), 3u);
  EXPECT_EQ(after.count({3, 1}), 0u);
  EXPECT_TRUE(after.at({33, 0}) == four.at({33, 0}));
  ExpectVerifies();

  // An entry the mod does not replace cannot be undone: nothing is written.
  EXPECT_EQ(Import({}, {.fresh = false, .remove = {{3, 1}}, .offer_fresh = false}).outcome,
            JobOutcome::failed);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], msg::NotReplaced(3, 1));
  EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game)) == rebuilt);

  // Undo the rest: the rebuilt archive is the game's archive again.
  ASSERT_EQ(Import({}, {.fresh = false, .remove = {{3, 2}, {33, 0}, {40, 0}}, .offer_fresh = false}).outcome,
            JobOutcome::ok);
  EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game)) == tg.archive);
  EXPECT_TRUE(Mod().empty());
  ExpectVerifies();
}

TEST_F(ModTest, fresh_starts_again_and_an_earlier_archive_that_cannot_be_kept_is_refused) {
  ASSERT_EQ(Import({Picture({3, 1}, 1), Picture({3, 2}, 2)}).outcome, JobOutcome::ok);
  const Bytes two = ReadFileBytes(RebuiltArchive(game));
  ASSERT_EQ(Import({Picture({40, 0}, 4)}, {.fresh = true, .remove = {}, .offer_fresh = false}).outcome,
            JobOutcome::ok);
  const Bytes fresh = ReadFileBytes(RebuiltArchive(game));
  ASSERT_EQ(Mod().size(), 1u);
  fs::remove(RebuiltArchive(game));
  ASSERT_EQ(Import({Picture({40, 0}, 4)}).outcome, JobOutcome::ok);
  EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game)) == fresh);

  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string message;
  };
  const fs::path rebuilt = RebuiltArchive(game);
  const Case cases[] = {
      {"a kept record changed",
       [&] {
         Bytes b = two;
         b[b.size() - 10] ^= 0x20;
         WriteFileBytes(rebuilt, b);
       },
       "之前重建的存档与它的清单不符"},
      {"no manifest", [&] { fs::remove(ManifestPath(rebuilt)); },
       msg::EarlierWithoutManifest(PathToUtf8(rebuilt))},
      {"manifest not one",
       [&] {
         WriteFileBytes(ManifestPath(rebuilt), Bytes{'x', '\n'});
       },
       "之前重建的存档与它的清单不符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(rebuilt);
    ASSERT_EQ(Import({Picture({3, 1}, 1), Picture({3, 2}, 2)}).outcome, JobOutcome::ok);
    c.damage();
    const Bytes before = ReadFileBytes(rebuilt);
    EXPECT_EQ(Import({Picture({40, 0}, 4)}).outcome, JobOutcome::failed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("--fresh"), std::string::npos) << messages[0];
    EXPECT_TRUE(ReadFileBytes(rebuilt) == before);
    // The dialog asks instead: 否 writes nothing, 是 starts again from the game's archive.
    for (const bool yes : {false, true}) {
      RecordingDialog dlg;
      dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}};
      dlg.answer = yes;
      const JobResult r =
          ImportReplacements(dlg, {Picture({40, 0}, 4)}, {.fresh = false, .remove = {}, .offer_fresh = true});
      ASSERT_EQ(dlg.questions.size(), 1u);
      EXPECT_NE(dlg.questions[0].find(c.message), std::string::npos) << dlg.questions[0];
      EXPECT_TRUE(dlg.messages.empty());
      EXPECT_EQ(r.outcome, yes ? JobOutcome::ok : JobOutcome::failed);
      EXPECT_TRUE(ReadFileBytes(rebuilt) == (yes ? fresh : before));
    }
    // Starting again is what it says.
    EXPECT_EQ(Import({Picture({40, 0}, 4)}, {.fresh = true, .remove = {}, .offer_fresh = false}).outcome,
              JobOutcome::ok);
    EXPECT_TRUE(ReadFileBytes(rebuilt) == fresh);
  }
}

// A game update changed entries 3:1 and 3:2 (other textures there): their replacements are left
// out and named, the others are kept and point into the new archive.
TEST_F(ModTest, a_changed_game_keeps_only_the_replacements_of_unchanged_entries) {
  ASSERT_EQ(Import({Picture({3, 1}, 1), Picture({3, 2}, 2), Picture({33, 0}, 3)}).outcome, JobOutcome::ok);
  const std::map<Key, Bytes> before = Records();
  // The update: 3:1 and 3:2 are other textures now; 33:0 and the rest as they were.
  WriteFileBytes(GameArchive(game), MakeTextureGame(true).archive);

  const JobResult result = Import({Picture({40, 0}, 4)});
  ASSERT_EQ(result.outcome, JobOutcome::skipped_entries) << (messages.empty() ? "" : messages[0]);
  // Both 3:1 and 3:2 changed in the other game; 33:0 did not.
  ASSERT_GE(warnings.size(), 2u);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), msg::LeftOut(3, 1, Picture({3, 1}, 1).picture)),
            warnings.end());
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), msg::LeftOut(3, 2, Picture({3, 2}, 2).picture)),
            warnings.end());
  const std::map<Key, Bytes> after = Records();
  EXPECT_EQ(after.size(), 2u);
  EXPECT_TRUE(after.at({33, 0}) == before.at({33, 0}));
  EXPECT_EQ(after.count({40, 0}), 1u);
  ExpectVerifies();
}

}  // namespace
}  // namespace rv2k::test
