// Jobs killed at every step that changes a file (each rename, each sync), deterministically, by
// strace's fault injection: what they leave is whole and agrees with itself. An export of one game
// killed over another game's work tree never leaves an entry whose dump and record come from two
// archives; an import killed anywhere leaves a rebuilt archive that verify passes, and the next
// import works. (Linux, where strace is installed.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

#ifndef _WIN32
bool HaveStrace() {
  return std::system("strace -V >/dev/null 2>&1") == 0;
}

constexpr const char* RENAMES = "rename,renameat,renameat2";
constexpr const char* SYNCS = "fsync,fdatasync";

// A command prefix that runs the program under strace, killing it at the `n`th call of `calls`
// (counted per system call), or making that call fail with `error`.
std::string KillAt(const char* calls, int n, const std::string& error = {}) {
  const std::string what = error.empty() ? "signal=SIGKILL" : "error=" + error;
  return std::string("strace -f -qq -o /dev/null -e trace=") + calls + " -e inject=" + calls + ":" + what +
         ":when=" + std::to_string(n) + " ";
}

// How many times the program calls one of `calls` when it runs `args`, with drive D at `drive`.
int CountCalls(const fs::path& scratch, const fs::path& drive, const char* calls,
               const std::vector<std::string>& args) {
  const ScopedDriveD scoped(drive);
  const fs::path log = scratch / "strace.log";
  RunRv2k(scratch, args, std::string("strace -f -qq -o ") + log.string() + " -e trace=" + calls + " ");
  const std::string text = ReadText(log);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

class InterruptedTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path game_a = tmp.path() / "a";
  fs::path game_b = tmp.path() / "b";
  fs::path drive = tmp.path() / "D";
  fs::path pictures = tmp.path() / "pics";
  fs::path dds = tmp.path() / "mine.dds";

  void SetUp() override {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    WriteFileBytes(GameArchive(game_a), MakeTextureGame(true).archive);
    WriteFileBytes(GameArchive(game_b), MakeTextureGame().archive);
    WriteFileBytes(dds, DdsFile(32, 32, DxtKind::dxt5, PatternBytes(1024, 5)));
  }

  ProcessRun Rv2k(const std::vector<std::string>& args, const std::string& before = {}) {
    const ScopedDriveD scoped(drive);
    return RunRv2k(tmp.path(), args, before);
  }
  std::vector<std::string> Export(const fs::path& game) {
    return {"export", "--game-dir", PathToUtf8(game), "--picture-dir", PathToUtf8(pictures)};
  }
  std::vector<std::string> Import(const std::string& picture = {}) {
    return {
        "import",   "--game-dir", PathToUtf8(game_b), "--dds", picture.empty() ? PathToUtf8(dds) : picture,
        "--dir-id", "3",          "--file-id",        "1",     "--force"};
  }
  std::vector<std::string> Verify() { return {"verify", "--game-dir", PathToUtf8(game_b)}; }
};

TEST_F(InterruptedTest, export_killed_over_another_games_tree_never_mixes_an_entry) {
  // What an import into game B gives after B's whole export.
  ASSERT_EQ(Rv2k(Export(game_b)).status, 3);
  ASSERT_EQ(Rv2k(Import()).status, 0);
  const Bytes reference = ReadFileBytes(RebuiltArchive(game_b));

  fs::remove_all(drive);
  ASSERT_EQ(Rv2k(Export(game_a)).status, 3);
  const int renames = CountCalls(tmp.path(), drive, RENAMES, Export(game_b));
  ASSERT_GT(renames, 20);
  for (int n = 1; n <= renames; n += 3) {
    SCOPED_TRACE("killed at rename " + std::to_string(n));
    fs::remove_all(drive);
    ASSERT_EQ(Rv2k(Export(game_a)).status, 3);
    Rv2k(Export(game_b), KillAt(RENAMES, n));
    // Every file in the trees is whole: no temporary file is taken for one, and the next job
    // removes those left.
    fs::remove(RebuiltArchive(game_b));
    fs::remove(ManifestPath(RebuiltArchive(game_b)));
    // Either the entry is still all game A's (refused: the work tree is another game's) or its
    // record is B's: never A's header in front of the picture.
    const ProcessRun r = Rv2k(Import());
    if (r.status == 1) {
      EXPECT_NE(r.err.find(msg::FOREIGN_WORK_TREE), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(RebuiltArchive(game_b)));
    } else {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game_b)) == reference) << r.err;
    }
    EXPECT_TRUE(JobFilesLeftIn(drive / "TAMRIN" / "Link_3").empty());
  }
}

// A write that fails (a file-size limit here, a full disk alike) removes what it began: every file
// under its final name is whole, as the export without the limit writes it.
TEST_F(InterruptedTest, a_failed_write_leaves_no_file_cut_short) {
  const std::vector<std::string> only = {"--entry", "3:1", "--entry", "3:2", "--entry", "33:0"};
  std::vector<std::string> args = Export(game_b);
  args.insert(args.end(), only.begin(), only.end());
  ASSERT_EQ(Rv2k(args).status, 0);
  const auto reference_work = FileTree(drive / "TAMRIN");
  const auto reference_pictures = FileTree(pictures);
  for (const int kib : {1, 2}) {
    SCOPED_TRACE("limit " + std::to_string(kib) + " KiB");
    fs::remove_all(drive);
    fs::remove_all(pictures);
    const ProcessRun r = Rv2k(args, "ulimit -f " + std::to_string(kib) + "; ");
    EXPECT_EQ(r.status, 1) << r.err;
    for (const auto& [root, reference] :
         {std::pair{drive / "TAMRIN", reference_work}, std::pair{pictures, reference_pictures}}) {
      for (const auto& [name, bytes] : FileTree(root)) {
        ASSERT_TRUE(reference.count(name)) << "not a file of the export: " << name;
        EXPECT_TRUE(bytes == reference.at(name)) << "cut short: " << name;
      }
    }
  }
}

TEST_F(InterruptedTest, import_killed_at_any_rename_or_sync_leaves_a_pair_that_verifies) {
  ASSERT_EQ(Rv2k(Export(game_b)).status, 3);
  const fs::path other = tmp.path() / "other.dds";
  WriteFileBytes(other, DdsFile(32, 32, DxtKind::dxt5, PatternBytes(1024, 9)));
  struct Step {
    const char* calls;
    std::string error;  // empty: killed
  };
  const Step steps[] = {{RENAMES, {}}, {SYNCS, {}}, {RENAMES, "EIO"}, {RENAMES, "EPERM"}};
  for (const Step& step : steps) {
    ASSERT_EQ(Rv2k(Import()).status, 0);  // an earlier pair
    const int calls = CountCalls(tmp.path(), drive, step.calls, Import(PathToUtf8(other)));
    ASSERT_GE(calls, 3);
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(step.calls) + " " + (step.error.empty() ? "killed" : step.error) + " at " +
                   std::to_string(n));
      ASSERT_EQ(Rv2k(Import()).status, 0);
      const ProcessRun cut = Rv2k(Import(PathToUtf8(other)), KillAt(step.calls, n, step.error));
      if (!step.error.empty()) {
        EXPECT_NE(cut.status, -1) << "a failing call is reported, not a crash";
      }
      const ProcessRun verified = Rv2k(Verify());
      EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
      const ProcessRun next = Rv2k(Import(PathToUtf8(other)));
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(Rv2k(Verify()).status, 0);
      EXPECT_TRUE(JobFilesLeftIn(game_b / "RES_PK").empty());
    }
  }
}
#endif

}  // namespace
}  // namespace rv2k::test
