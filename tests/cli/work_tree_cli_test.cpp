// The console's jobs on single entries: rv2k import into an empty work tree against export then
// import, and rv2k export --entry against the whole export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "rv2k_process.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "support/texture_game.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

// An exported picture, to import back.
struct Picture {
  std::uint32_t block = 0, entry = 0;
  std::string path;
};

// A game folder (the small test game, or the generated sample game where the generator is built),
// exported once by the console into a work tree and picture folder of its own.
class WorkTreeCliTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path exported_drive = tmp.path() / "exported" / "D";
  fs::path exported_pics = tmp.path() / "exported" / "pics";

  // Every import at one fixed time, so that their manifests can be compared byte for byte.
  void SetUp() override { SetEnv("SOURCE_DATE_EPOCH", "1800000000"); }
  void TearDown() override { UnsetEnv("SOURCE_DATE_EPOCH"); }

  ProcessRun Rv2k(const fs::path& drive, const std::vector<std::string>& args) {
    const ScopedDriveD scoped(drive);
    return RunRv2k(tmp.path(), args);
  }

  // The games to run on, each written and exported.
  std::vector<fs::path> Games() {
    std::vector<fs::path> games = {tmp.path() / "game"};
    WriteFileBytes(GameArchive(games[0]), MakeTextureGame().archive);
#ifdef SAMPLE_EXE
    const fs::path sample = tmp.path() / "sample";
    const ProcessRun made =
        RunProgram(tmp.path(), SAMPLE_EXE, {"--out", PathToUtf8(sample), "--size", "small", "--seed", "3"});
    EXPECT_EQ(made.status, 0) << made.err;
    games.push_back(sample);
#endif
    return games;
  }

  // Exports `game` whole into exported_drive and exported_pics (emptied first).
  void ExportWhole(const fs::path& game) {
    fs::remove_all(tmp.path() / "exported");
    const ProcessRun r = Rv2k(exported_drive, {"export", "--game-dir", PathToUtf8(game), "--picture-dir",
                                               PathToUtf8(exported_pics)});
    EXPECT_TRUE(r.status == 0 || r.status == 3) << r.err;
  }

  // The exported pictures of `extension` (".dds" or ".png"), copied out of the picture tree, one
  // per block, at most `count`, the portrait blocks first.
  std::vector<Picture> Pictures(const std::string& extension, std::size_t count,
                                std::uint32_t skip_block = 99) {
    std::map<std::uint32_t, Picture> by_block;
    for (const auto& item : fs::recursive_directory_iterator(PictureRoot(exported_pics))) {
      Picture p;
      if (item.path().extension() != extension || !IdsFromPicturePath(item.path(), p.block, p.entry))
        continue;
      if (p.block == skip_block || by_block.count(p.block)) continue;
      const fs::path copy =
          tmp.path() / "pictures" / (std::to_string(p.block) + "_" + std::to_string(p.entry) + extension);
      fs::create_directories(copy.parent_path());
      WriteFileBytes(copy, ReadFileBytes(item.path()));
      p.path = PathToUtf8(copy);
      by_block[p.block] = p;
    }
    std::vector<Picture> out;
    for (std::uint32_t n : {32u, 33u, 34u, 35u, 36u}) {
      if (by_block.count(n) && out.size() < count) out.push_back(by_block[n]), by_block.erase(n);
    }
    for (const auto& [n, p] : by_block) {
      if (out.size() < count) out.push_back(p);
    }
    EXPECT_EQ(out.size(), count);
    return out;
  }
};

// Every file an import leaves: the rebuilt archive and its manifest, the staging file, and the
// work-tree files of the entries it replaced.
std::map<std::string, Bytes> ImportFiles(const fs::path& game, const fs::path& drive,
                                         const std::vector<Picture>& pictures) {
  std::map<std::string, Bytes> files;
  const ScopedDriveD scoped(drive);
  files["rebuilt"] = ReadFileBytes(RebuiltArchive(game));
  files["manifest"] = ReadFileBytes(ManifestPath(RebuiltArchive(game)));
  files["staging"] = ReadFileBytes(StagingFile());
  for (const Picture& p : pictures) {
    files[PathToGenericUtf8(EntryDump(p.block, p.entry).lexically_relative(drive))] =
        ReadFileBytes(EntryDump(p.block, p.entry));
    files[PathToGenericUtf8(RecordFile(p.block, p.entry).lexically_relative(drive))] =
        ReadFileBytes(RecordFile(p.block, p.entry));
  }
  return files;
}

TEST_F(WorkTreeCliTest, import_into_an_empty_work_tree_equals_export_then_import) {
  int run = 0;
  for (const fs::path& game : Games()) {
    SCOPED_TRACE(PathToUtf8(game.filename()));
    ExportWhole(game);
    const std::vector<Picture> dds = Pictures(".dds", 2);
    const std::vector<Picture> png = Pictures(".png", 2, dds.empty() ? 99 : dds[0].block);
    ASSERT_EQ(dds.size() + png.size(), 4u);
    const std::vector<std::vector<Picture>> cases = {{dds[0]}, {png[0]}, {dds[0], png[0], dds[1], png[1]}};
    for (const std::vector<Picture>& pictures : cases) {
      std::vector<std::string> args = {"import", "--game-dir", PathToUtf8(game)};
      for (const Picture& p : pictures) {
        args.push_back("--replace");
        args.push_back(std::to_string(p.block) + ":" + std::to_string(p.entry) + ":" + p.path);
      }
      SCOPED_TRACE(testing::PrintToString(args));
      fs::remove(RebuiltArchive(game));  // each import on its own, not on top of the one before
      const ProcessRun after_export = Rv2k(exported_drive, args);
      ASSERT_EQ(after_export.status, 0) << after_export.err;
      const auto expected = ImportFiles(game, exported_drive, pictures);
      const fs::path empty = tmp.path() / ("empty" + std::to_string(++run));
      fs::remove(RebuiltArchive(game));
      const ProcessRun alone = Rv2k(empty, args);
      ASSERT_EQ(alone.status, 0) << alone.err;
      EXPECT_TRUE(ImportFiles(game, empty, pictures) == expected);
      // Besides the staging file, only the replaced entries' files were written on drive D.
      std::set<std::string> written;
      for (const auto& [name, bytes] : FileTree(empty)) written.insert(name);
      std::set<std::string> want = {"00.dat"};
      for (const auto& [name, bytes] : expected) {
        if (name.rfind("TAMRIN", 0) == 0) want.insert(name);
      }
      EXPECT_EQ(written, want);
    }
  }
}

TEST_F(WorkTreeCliTest, export_of_chosen_entries_writes_their_files_as_the_whole_export_does) {
  for (const fs::path& game : Games()) {
    SCOPED_TRACE(PathToUtf8(game.filename()));
    ExportWhole(game);
    const std::vector<Picture> chosen = Pictures(".dds", 3);
    std::vector<std::string> args = {"export", "--game-dir", PathToUtf8(game), "--picture-dir",
                                     PathToUtf8(tmp.path() / "chosen" / "pics")};
    for (const Picture& p : chosen) {
      args.push_back("--entry");
      args.push_back(std::to_string(p.block) + ":" + std::to_string(p.entry));
    }
    const fs::path drive = tmp.path() / "chosen" / "D";
    fs::remove_all(tmp.path() / "chosen");

    ProcessRun r = Rv2k(drive, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(msg::ChosenExportDone(3, 3)), std::string::npos) << r.out;
    // The same files as the whole export's for these entries, and no others.
    const auto whole_work = FileTree(exported_drive), whole_pics = FileTree(exported_pics);
    std::map<std::string, Bytes> want_work, want_pics;
    for (const auto& [name, bytes] : whole_work) {
      for (const Picture& p : chosen) {
        const std::string folder = "TAMRIN/Link_" + std::to_string(p.block) + "/";
        if (name == folder + "DATA_" + std::to_string(p.entry) ||
            name == folder + "DATA_extract_" + std::to_string(p.entry)) {
          want_work.insert({name, bytes});
        }
      }
    }
    for (const auto& [name, bytes] : whole_pics) {
      std::uint32_t n = 0, e = 0;
      if (!IdsFromPicturePath(PathFromUtf8(name), n, e)) continue;
      if (std::any_of(chosen.begin(), chosen.end(),
                      [&](const Picture& p) { return p.block == n && p.entry == e; })) {
        want_pics.insert({name, bytes});
      }
    }
    EXPECT_EQ(want_work.size(), 6u);
    EXPECT_EQ(want_pics.size(), 6u);  // with their previews
    EXPECT_TRUE(FileTree(drive) == want_work);
    EXPECT_TRUE(FileTree(tmp.path() / "chosen" / "pics") == want_pics);

    // An entry that is not there is named on stderr, and the export ends with 3.
    args.push_back("--entry");
    args.push_back("48:99999");
    r = Rv2k(drive, args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(msg::AtEntry(48, 99999)), std::string::npos) << r.err;
  }
}

TEST_F(WorkTreeCliTest, entry_that_is_not_block_colon_entry_is_a_bad_command_line) {
  const fs::path game = tmp.path() / "game";
  WriteFileBytes(GameArchive(game), MakeTextureGame().archive);
  struct Case {
    std::string entry;
    std::string message;
  };
  const Case cases[] = {
      {"3", msg::EntryWants("3")},
      {"3:1:2", msg::EntryWants("3:1:2")},
      {"", msg::EntryWants("")},
      {"x:1", msg::EntryBadId("x:1", msg::IdNotANumber(msg::DIR_ID_NAME, "x"))},
      {"3:", msg::EntryBadId("3:", msg::IdEmpty(msg::FILE_ID_NAME))},
      {"-1:0", msg::EntryBadId("-1:0", msg::IdNegative(msg::DIR_ID_NAME, "-1"))},
      {"3:1234567890", msg::EntryBadId("3:1234567890", msg::IdTooLarge(msg::FILE_ID_NAME, "1234567890"))},
  };
  const fs::path drive = tmp.path() / "D";
  const fs::path pics = tmp.path() / "pics";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // A good one first: nothing is exported when any is bad.
    const ProcessRun r = Rv2k(drive, {"export", "--game-dir", PathToUtf8(game), "--picture-dir",
                                      PathToUtf8(pics), "--entry", "3:1", "--entry", c.entry});
    EXPECT_EQ(r.status, 2);
    std::string err = r.err;
    std::erase(err, '\r');  // Windows ends console lines with "\r\n"
    EXPECT_NE(err.find(msg::ExportUsage(c.message)), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(drive));
    EXPECT_FALSE(fs::exists(pics));
  }
}

}  // namespace
}  // namespace rv2k::test
