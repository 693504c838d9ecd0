// A mod saved on the sample game applies to the game's later version: textures that moved are
// found at their new places, those the update changed or removed are named and left alone, and the
// rest is byte for byte what importing the same pictures into the later version gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "jobs/import_job.h"
#include "jobs/mod_file.h"
#include "jobs/paths.h"
#include "sample_game.h"
#include "support/archive_builder.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;
using sample::SampleKey;

EntryKey Key(const SampleKey& k) {
  return {k.block, k.entry};
}

TEST(ModUpdate, a_mod_saved_on_a_game_applies_to_its_later_version) {
  TempDir tmp;
  ScopedDriveD drive(tmp.path() / "D");
  SetEnv("SOURCE_DATE_EPOCH", "1700000000");
  const sample::SampleGame first = sample::GenerateSampleGame({});
  sample::SampleOptions later_options;
  later_options.update = true;
  const sample::SampleGame later = sample::GenerateSampleGame(later_options);
  const sample::SampleChanges& ch = later.changes;
  ASSERT_FALSE(first.archive == later.archive);

  // A picture for every texture the update touched, and for two it left alone (one in the block
  // that grew).
  std::vector<SampleKey> chosen;
  for (const auto& [from, to] : ch.moved) chosen.push_back(from);
  chosen.push_back(ch.changed_same_shape);
  chosen.push_back(ch.changed_other_shape);
  chosen.push_back(ch.removed);
  std::map<std::pair<std::uint32_t, std::uint32_t>, const sample::SampleTexture*> textures;
  for (const sample::SampleTexture& t : first.textures) textures[{t.block, t.entry}] = &t;
  const auto grown = std::find_if(first.textures.begin(), first.textures.end(),
                                  [&](const sample::SampleTexture& t) { return t.block == ch.grown; });
  ASSERT_NE(grown, first.textures.end());
  chosen.push_back({grown->block, grown->entry});
  for (const sample::SampleTexture& t : first.textures) {
    const bool touched =
        std::any_of(chosen.begin(), chosen.end(), [&](const SampleKey& k) { return k.block == t.block; });
    if (!touched && t.block != ch.grown) {
      chosen.push_back({t.block, t.entry});
      break;
    }
  }
  std::vector<Replacement> pictures;
  for (const SampleKey& k : chosen) {
    const sample::SampleTexture* t = textures.at({k.block, k.entry});
    RecordHeader h;
    ASSERT_EQ(ParseRecordHeader(ByteSpan(t->record), t->record.size(), h), LayoutStatus::ok);
    const fs::path p =
        tmp.path() / "pictures" / (std::to_string(k.block) + "_" + std::to_string(k.entry) + ".dds");
    WriteFileBytes(p,
                   DdsFile(h.height, h.width, h.kind, PatternBytes(h.pixel_size(), k.block * 100 + k.entry)));
    pictures.push_back({k.block, k.entry, PathToUtf8(p)});
  }

  const fs::path game1 = tmp.path() / "first";
  WriteFileBytes(GameArchive(game1), first.archive);
  RecordingDialog dlg;
  dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game1)}};
  ASSERT_EQ(ImportReplacements(dlg, pictures).outcome, JobOutcome::ok);
  const fs::path mod = tmp.path() / "mod.rv2kmod";
  ASSERT_EQ(SaveModFile(dlg, PathToUtf8(mod), {.name = "sample", .author = "", .description = ""}).outcome,
            JobOutcome::ok);

  const fs::path game2 = tmp.path() / "later";
  WriteFileBytes(GameArchive(game2), later.archive);
  RecordingDialog dlg2;
  dlg2.inputs = {{IDC_GAME_DIR, PathToUtf8(game2)}};
  ModReport report;
  ASSERT_EQ(ApplyModFiles(dlg2, {PathToUtf8(mod)}, {}, report).outcome, JobOutcome::skipped_entries)
      << (dlg2.messages.empty() ? "" : dlg2.messages[0]);
  ASSERT_EQ(report.entries.size(), chosen.size());
  // The later version is another game: the report says so.
  EXPECT_NE(ModReportHead(report).find(std::to_string(first.archive.size())), std::string::npos);

  std::vector<Replacement> same_into_later;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const ModReportEntry& e = report.entries[i];
    SCOPED_TRACE(ModReportLine(report, e, false));
    EXPECT_EQ(e.key, Key(chosen[i]));
    const auto moved =
        std::find_if(ch.moved.begin(), ch.moved.end(), [&](const auto& m) { return m.first == chosen[i]; });
    if (moved != ch.moved.end()) {
      EXPECT_EQ(e.match, ModMatch::moved);
      EXPECT_EQ(e.targets, std::vector<EntryKey>{Key(moved->second)});
    } else if (chosen[i] == ch.changed_same_shape) {
      EXPECT_EQ(e.match, ModMatch::not_applied);
      EXPECT_TRUE(e.forceable);
    } else if (chosen[i] == ch.changed_other_shape || chosen[i] == ch.removed) {
      EXPECT_EQ(e.match, ModMatch::not_applied);
    } else {
      EXPECT_EQ(e.match, ModMatch::same_place);
    }
    for (const EntryKey& t : e.targets) same_into_later.push_back({t.block, t.entry, pictures[i].picture});
  }
  // Each entry not applied is named.
  EXPECT_EQ(dlg2.warnings.size(), 3u);

  // Imported with a work tree of its own: the one on drive D holds the first version's entries.
  ScopedDriveD other_drive(tmp.path() / "D2");
  const fs::path game3 = tmp.path() / "later_imported";
  WriteFileBytes(GameArchive(game3), later.archive);
  RecordingDialog dlg3;
  dlg3.inputs = {{IDC_GAME_DIR, PathToUtf8(game3)}};
  ASSERT_EQ(ImportReplacements(dlg3, same_into_later).outcome, JobOutcome::ok)
      << (dlg3.messages.empty() ? "" : dlg3.messages[0]);
  EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game2)) == ReadFileBytes(RebuiltArchive(game3)));
  UnsetEnv("SOURCE_DATE_EPOCH");
}

// The later version is the same content as the first but for the changes it names.
TEST(ModUpdate, the_later_version_differs_only_where_its_changes_say) {
  const sample::SampleGame first = sample::GenerateSampleGame({});
  sample::SampleOptions o;
  o.update = true;
  const sample::SampleGame later = sample::GenerateSampleGame(o);
  std::map<std::pair<std::uint32_t, std::uint32_t>, const std::vector<std::uint8_t>*> before, after;
  for (const auto& t : first.textures) before[{t.block, t.entry}] = &t.record;
  for (const auto& t : later.textures) after[{t.block, t.entry}] = &t.record;
  const sample::SampleChanges& ch = later.changes;
  EXPECT_EQ(after.size(), before.size());  // one removed, one added
  for (const auto& [from, to] : ch.moved)
    EXPECT_TRUE(*before.at({from.block, from.entry}) == *after.at({to.block, to.entry}));
  EXPECT_FALSE(*before.at({ch.changed_same_shape.block, ch.changed_same_shape.entry}) ==
               *after.at({ch.changed_same_shape.block, ch.changed_same_shape.entry}));
  EXPECT_EQ(before.at({ch.changed_same_shape.block, ch.changed_same_shape.entry})->size(),
            after.at({ch.changed_same_shape.block, ch.changed_same_shape.entry})->size());
  EXPECT_NE(before.at({ch.changed_other_shape.block, ch.changed_other_shape.entry})->size(),
            after.at({ch.changed_other_shape.block, ch.changed_other_shape.entry})->size());
  EXPECT_EQ(before.count({ch.added.block, ch.added.entry}), 0u);
  EXPECT_EQ(after.count({ch.added.block, ch.added.entry}), 1u);
  std::size_t same = 0;
  for (const auto& [key, record] : before) {
    const auto it = after.find(key);
    if (it != after.end() && *it->second == *record) ++same;
  }
  // Everything else is where it was: all but the moved, changed and removed ones.
  EXPECT_EQ(same, before.size() - ch.moved.size() - 3);
}

}  // namespace
}  // namespace rv2k::test
