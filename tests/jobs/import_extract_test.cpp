// The import into a work tree that lacks the entry: the entry taken from the game's archive and
// written there as the export writes it, so that the import gives what an export followed by the
// import gives, byte for byte; and every check still made before the first write.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jobs/archive_io.h"
#include "jobs/export_job.h"
#include "jobs/import_job.h"
#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "picture/png_codec.h"
#include "support/folder_snapshot.h"
#include "support/import_support.h"
#include "support/permissions.h"
#include "support/png_encode.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"
#include "support/texture_game.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

Bytes GradientPng(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  RgbaImage image{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(x * 7 + seed),
                                               static_cast<std::uint8_t>(y * 5), seed, 200});
    }
  }
  Bytes png;
  std::string why;
  EXPECT_TRUE(EncodePng(image, false, png, why)) << why;
  return png;
}

// What an import left: its end, its files in the game folder and on drive D, and the work tree.
struct Imported {
  JobOutcome outcome = JobOutcome::failed;
  std::vector<std::string> messages;
  Bytes rebuilt, manifest, staging;
  std::map<std::string, Bytes> work;  // the work tree, by path below it
};

// The game, its pictures to import, and a drive D of its own for each way of importing.
class ImportExtractTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path game = tmp.path() / PathFromUtf8("游戏");
  TextureGame tg = MakeTextureGame();

  // Every import at one fixed time, so that their manifests can be compared byte for byte.
  void SetUp() override {
    WriteFileBytes(GameArchive(game), tg.archive);
    SetEnv("SOURCE_DATE_EPOCH", "1800000000");
  }
  void TearDown() override { UnsetEnv("SOURCE_DATE_EPOCH"); }

  std::string Picture(const std::string& name, const Bytes& bytes) {
    const fs::path p = tmp.path() / "pictures" / PathFromUtf8(name);
    WriteFileBytes(p, bytes);
    return PathToUtf8(p);
  }

  // Imports `replacements` with drive D at `drive`, after a whole export into it when asked.
  Imported Import(const fs::path& drive, const std::vector<Replacement>& replacements, bool export_first,
                  CountingDialog* dialog = nullptr) {
    const ScopedDriveD scoped(drive);
    if (export_first) {
      RecordingDialog ex;
      ex.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}, {IDC_PICTURE_DIR, PathToUtf8(drive / "pics")}};
      EXPECT_NE(ExportWorker(ex, ExportOptions{.png = false, .index = false}).outcome, JobOutcome::failed);
    }
    fs::remove(RebuiltArchive(game));
    fs::remove(ManifestPath(RebuiltArchive(game)));
    CountingDialog own;
    CountingDialog& dlg = dialog ? *dialog : own;
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}};
    Imported out;
    out.outcome = ImportReplacements(dlg, replacements).outcome;
    out.messages = dlg.messages;
    if (fs::exists(RebuiltArchive(game))) out.rebuilt = ReadFileBytes(RebuiltArchive(game));
    if (fs::exists(ManifestPath(RebuiltArchive(game))))
      out.manifest = ReadFileBytes(ManifestPath(RebuiltArchive(game)));
    if (fs::exists(StagingFile())) out.staging = ReadFileBytes(StagingFile());
    out.work = FileTree(WorkTree());
    return out;
  }
};

// The work-tree files of the replaced entries: their dumps and records.
std::set<std::string> WorkFilesOf(const std::vector<Replacement>& replacements) {
  std::set<std::string> names;
  for (const Replacement& r : replacements) {
    const std::string folder = "Link_" + std::to_string(r.key.block) + "/";
    names.insert(folder + "DATA_" + std::to_string(r.key.entry));
    names.insert(folder + "DATA_extract_" + std::to_string(r.key.entry));
  }
  return names;
}

TEST_F(ImportExtractTest, import_into_an_empty_work_tree_equals_export_then_import) {
  struct Case {
    const char* name;
    std::vector<Replacement> replacements;
  };
  const std::string dds = Picture("a.dds", DdsFile(32, 32, DxtKind::dxt5, PatternBytes(1024, 5)));
  const std::string png = Picture("b.png", GradientPng(16, 16, 9));
  const std::string portrait = Picture("c.png", GradientPng(32, 32, 3));
  const std::string small = Picture("d.dds", DdsFile(8, 8, DxtKind::dxt5, PatternBytes(64, 6)));
  const Case cases[] = {
      {"DDS picture", {{3, 1, dds}}},
      {"PNG picture", {{3, 2, png}}},
      {"queue across blocks, one entry twice",
       {{3, 1, dds},
        {33, 0, portrait},
        {40, 0, small},
        {3, 2, png},
        {3, 1, Picture("e.dds", DdsFile(32, 32, DxtKind::dxt5, PatternBytes(1024, 8)))}}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++run;
    const Imported exported = Import(tmp.path() / ("exported" + std::to_string(run)), c.replacements, true);
    const Imported alone = Import(tmp.path() / ("empty" + std::to_string(run)), c.replacements, false);
    ASSERT_EQ(exported.outcome, JobOutcome::ok) << testing::PrintToString(exported.messages);
    ASSERT_EQ(alone.outcome, JobOutcome::ok) << testing::PrintToString(alone.messages);
    EXPECT_TRUE(alone.rebuilt == exported.rebuilt);
    EXPECT_TRUE(alone.manifest == exported.manifest);
    EXPECT_TRUE(alone.staging == exported.staging);
    // The import wrote the replaced entries' two files each, as the export wrote them, and nothing else.
    const std::set<std::string> names = WorkFilesOf(c.replacements);
    std::set<std::string> written;
    for (const auto& [name, bytes] : alone.work) written.insert(name);
    EXPECT_EQ(written, names);
    for (const std::string& name : names) {
      ASSERT_TRUE(exported.work.count(name) && alone.work.count(name)) << name;
      EXPECT_TRUE(alone.work.at(name) == exported.work.at(name)) << name;
    }
  }
}

TEST_F(ImportExtractTest, missing_record_is_extracted_beside_the_dump_left_as_it_was) {
  const std::vector<Replacement> reps = {{3, 2, Picture("b.png", GradientPng(16, 16, 9))}};
  const fs::path drive = tmp.path() / "D";
  const Imported reference = Import(tmp.path() / "reference", reps, true);
  // Only the raw dump is there, as the export wrote it; it is not written again, so it keeps its time.
  fs::file_time_type dump_time;
  {
    const ScopedDriveD scoped(drive);
    WriteFileBytes(EntryDump(3, 2), reference.work.at("Link_3/DATA_2"));
    // Whole seconds: Windows keeps file times in steps of 100 ns.
    dump_time = fs::file_time_type(std::chrono::floor<std::chrono::seconds>(
        (fs::file_time_type::clock::now() - std::chrono::hours(24)).time_since_epoch()));
    fs::last_write_time(EntryDump(3, 2), dump_time);
  }
  const Imported alone = Import(drive, reps, false);
  ASSERT_EQ(alone.outcome, JobOutcome::ok) << testing::PrintToString(alone.messages);
  EXPECT_TRUE(alone.rebuilt == reference.rebuilt);
  EXPECT_TRUE(alone.work ==
              (std::map<std::string, Bytes>{{"Link_3/DATA_2", reference.work.at("Link_3/DATA_2")},
                                            {"Link_3/DATA_extract_2", tg.textures.at({3, 2})}}));
  const ScopedDriveD scoped(drive);
  EXPECT_EQ(fs::last_write_time(EntryDump(3, 2)), dump_time);
}

// A record that cannot be told to come from this archive (its dump is missing or cut short, or its
// header is not what the entry decodes to: edited, or another game's export wrote it after the dump)
// is written again from the archive only after the user says yes; after no, nothing is written. A
// dump cut short with no record beside it is simply written again.
TEST_F(ImportExtractTest, records_not_from_this_archive_are_replaced_only_after_asking) {
  const std::vector<Replacement> reps = {{3, 2, Picture("b.png", GradientPng(16, 16, 9))}};
  const Imported reference = Import(tmp.path() / "reference", reps, true);
  const Bytes dump = reference.work.at("Link_3/DATA_2");
  const Bytes cut(dump.begin(), dump.begin() + static_cast<std::ptrdiff_t>(dump.size() / 2));
  const Bytes edited(200, 0x5A);
  const Bytes foreign = tg.textures.at({3, 1});  // another texture's record: 32×32 DXT5, not 16×16 DXT1
  struct Case {
    const char* name;
    std::map<std::string, Bytes> work;  // the work tree before the import
    bool asks;
  };
  const Case cases[] = {
      {"record without its dump", {{"Link_3/DATA_extract_2", edited}}, true},
      {"another game's record beside this dump",
       {{"Link_3/DATA_2", dump}, {"Link_3/DATA_extract_2", foreign}},
       true},
      {"dump cut short, another record beside it",
       {{"Link_3/DATA_2", cut}, {"Link_3/DATA_extract_2", foreign}},
       true},
      {"dump cut short, no record", {{"Link_3/DATA_2", cut}}, false},
  };
  int run = 0;
  for (const Case& c : cases) {
    for (const bool answer : {false, true}) {
      if (!c.asks && !answer) continue;
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(answer ? "yes" : "no");
      const fs::path drive = tmp.path() / "D" / std::to_string(++run);
      {
        const ScopedDriveD scoped(drive);
        for (const auto& [name, bytes] : c.work) WriteFileBytes(WorkTree() / name, bytes);
      }
      CountingDialog dlg;
      dlg.answer = answer;
      const Imported imported = Import(drive, reps, false, &dlg);
      ASSERT_EQ(dlg.questions.size(), c.asks ? 1u : 0u);
      if (c.asks) {
        EXPECT_NE(dlg.questions[0].find("DATA_extract_2"), std::string::npos) << dlg.questions[0];
      }
      if (answer) {
        ASSERT_EQ(imported.outcome, JobOutcome::ok) << testing::PrintToString(imported.messages);
        EXPECT_TRUE(imported.rebuilt == reference.rebuilt);
        EXPECT_TRUE(imported.work ==
                    (std::map<std::string, Bytes>{{"Link_3/DATA_2", dump},
                                                  {"Link_3/DATA_extract_2", tg.textures.at({3, 2})}}));
      } else {
        EXPECT_NE(imported.outcome, JobOutcome::ok);
        EXPECT_TRUE(imported.rebuilt.empty());
        EXPECT_TRUE(imported.work == c.work);
      }
    }
  }
}

// Refused before anything is written: the game folder and drive D stay as they were.
TEST_F(ImportExtractTest, entries_that_cannot_be_taken_from_the_archive_are_refused_before_any_write) {
  struct Case {
    const char* name;
    std::vector<Replacement> replacements;
    std::function<void()> setup;  // with drive D in place
    std::string message;          // the message holds this
  };
  const std::string dds = Picture("a.dds", DdsFile(32, 32, DxtKind::dxt5, PatternBytes(1024, 5)));
  const std::string png = Picture("b.png", GradientPng(16, 16, 9));
  const auto no_setup = [] {};
  const Case cases[] = {
      {"raw entry",
       {{RAW_ENTRY.first, RAW_ENTRY.second, dds}},
       no_setup,
       msg::CannotExtract(3, 0, msg::NOT_LWC_ENTRY)},
      {"record that unpacks to nothing",
       {{EMPTY_RECORD_ENTRY.first, EMPTY_RECORD_ENTRY.second, dds}},
       no_setup,
       msg::CannotExtract(3, 3, msg::EMPTY_RECORD)},
      {"record shorter than its header",
       {{SHORT_RECORD_ENTRY.first, SHORT_RECORD_ENTRY.second, dds}},
       no_setup,
       msg::CannotExtract(3, 4, msg::NoPicture(msg::Describe(LayoutStatus::record_too_short)))},
      {"raw entry after a texture: the texture is not extracted either",
       {{3, 1, dds}, {33, 1, dds}},
       no_setup,
       msg::ReplacementLabel(2, 33, 1) + msg::CannotExtract(33, 1, msg::NOT_LWC_ENTRY)},
      {"record missing beside a dump of another archive",
       {{3, 1, dds}},
       [] { WriteFileBytes(EntryDump(3, 1), PatternBytes(40, 1)); },
       msg::FOREIGN_WORK_TREE},
      {"texture after a foreign dump",
       {{3, 2, png}, {3, 1, dds}},
       [] { WriteFileBytes(EntryDump(3, 1), PatternBytes(40, 1)); },
       msg::ReplacementLabel(2, 3, 1) + msg::FOREIGN_WORK_TREE},
      {"block folder is a file",
       {{3, 1, dds}},
       [] { WriteFileBytes(BlockFolder(3), PatternBytes(4, 1)); },
       msg::FOLDER_ERROR},
      {"texture beyond the decode budget",
       {{3, 1, dds}},
       [] {
         MemoryLimits limits;
         limits.decode_budget = 1000;  // below the record's decode buffer
         SetMemoryLimits(limits);
       },
       "无法导入目录 3 文件 "
       "1：工作目录里没有它的导出文件，从游戏存档取出后发现它不是可以替换的贴图（内存不足："},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path drive = tmp.path() / ("drive" + std::to_string(++run));
    fs::create_directories(drive);
    {
      const ScopedDriveD scoped(drive);
      c.setup();
    }
    const auto before = Snapshot(tmp.path());
    const Imported got = Import(drive, c.replacements, false);
    SetMemoryLimits(MemoryLimits{});
    EXPECT_EQ(got.outcome, JobOutcome::failed);
    ASSERT_EQ(got.messages.size(), 1u);
    EXPECT_NE(got.messages[0].find(c.message), std::string::npos) << got.messages[0];
    EXPECT_TRUE(Snapshot(tmp.path()) == before) << "a file changed";
  }
}

// However far an import got before it was stopped, every work-tree file it left is whole and what
// the export writes, and no temporary file is left.
TEST_F(ImportExtractTest, stopped_import_leaves_only_whole_extracted_files) {
  const std::vector<Replacement> reps = {
      {3, 1, Picture("a.dds", DdsFile(32, 32, DxtKind::dxt5, PatternBytes(1024, 5)))},
      {33, 0, Picture("c.png", GradientPng(32, 32, 3))}};
  const Imported reference = Import(tmp.path() / "reference", reps, true);
  ASSERT_EQ(reference.outcome, JobOutcome::ok);
  bool finished = false;
  for (int stop_at = 1; !finished && stop_at < 100; ++stop_at) {
    SCOPED_TRACE(stop_at);
    const fs::path drive = tmp.path() / ("drive" + std::to_string(stop_at));
    CountingDialog dlg;
    dlg.stop_at = stop_at;
    const Imported got = Import(drive, reps, false, &dlg);
    finished = got.outcome == JobOutcome::ok;
    if (!finished) {
      EXPECT_EQ(got.outcome, JobOutcome::cancelled);
      EXPECT_TRUE(got.rebuilt.empty());
    }
    for (const auto& [name, bytes] : got.work) {
      ASSERT_TRUE(reference.work.count(name)) << name;
      EXPECT_TRUE(bytes == reference.work.at(name)) << name;
    }
    const ScopedDriveD scoped(drive);
    EXPECT_FALSE(ImportLeftJobFiles(game));
    for (std::uint32_t n : {3u, 33u}) EXPECT_TRUE(JobFilesLeftIn(BlockFolder(n)).empty());
  }
  EXPECT_TRUE(finished);
}

// A work-tree file that cannot be written fails the import with its path: what was extracted before
// it stays whole, nothing is half-written, and neither the rebuilt archive nor the staging file is
// written.
TEST_F(ImportExtractTest, unwritable_block_folder_fails_after_the_entries_extracted_before) {
  const std::vector<Replacement> reps = {{33, 0, Picture("c.png", GradientPng(32, 32, 3))},
                                         {3, 2, Picture("b.png", GradientPng(16, 16, 9))}};
  const Imported reference = Import(tmp.path() / "reference", reps, true);
  ASSERT_EQ(reference.outcome, JobOutcome::ok);
  const fs::path drive = tmp.path() / "D";
  fs::path folder;
  {
    const ScopedDriveD scoped(drive);
    WriteFileBytes(EntryDump(3, 2), reference.work.at("Link_3/DATA_2"));
    folder = BlockFolder(3);
  }
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  Imported got;
  CountingDialog dlg;
  {
    const ScopedPermissionsEnforced enforced;
    if (!WritesRefusedIn(folder)) {
      fs::permissions(folder, fs::perms::owner_all);
      GTEST_SKIP() << "folder permissions are not enforced for this user";
    }
    got = Import(drive, reps, false, &dlg);
  }
  fs::permissions(folder, fs::perms::owner_all);

  EXPECT_EQ(got.outcome, JobOutcome::failed);
  ASSERT_EQ(got.messages.size(), 1u);
  EXPECT_TRUE(StartsWith(got.messages[0], msg::WRITE_ERROR)) << got.messages[0];
  EXPECT_NE(got.messages[0].find("DATA_extract_2"), std::string::npos) << got.messages[0];
  EXPECT_TRUE(got.rebuilt.empty());
  EXPECT_TRUE(got.staging.empty());
  EXPECT_TRUE(got.work == (std::map<std::string, Bytes>{
                              {"Link_3/DATA_2", reference.work.at("Link_3/DATA_2")},
                              {"Link_33/DATA_0", reference.work.at("Link_33/DATA_0")},
                              {"Link_33/DATA_extract_0", reference.work.at("Link_33/DATA_extract_0")}}));
  const ScopedDriveD scoped(drive);
  EXPECT_FALSE(ImportLeftJobFiles(game));
  for (std::uint32_t n : {3u, 33u}) EXPECT_TRUE(JobFilesLeftIn(BlockFolder(n)).empty());
}

}  // namespace
}  // namespace rv2k::test
