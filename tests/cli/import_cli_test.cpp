// rv2k import as a user runs it: the --replace form beside the single --dds form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/dds_header.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "rv2k_process.h"
#include "support/archive_builder.h"
#include "support/import_support.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

Bytes SmallDds(std::uint32_t seed) {
  return DdsFile(8, 8, DxtKind::dxt1, PatternBytes(32, seed));
}

// A game whose block 2 has 3 entries and block 4 one, with an exported 8×8 DXT1 record for each.
class ImportCliTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedDriveD drive{tmp.path() / "D"};
  fs::path game = tmp.path() / "game";
  Bytes archive;

  void SetUp() override {
    TestArchive a;
    a.rows[2] = TestBlock{{{PatternBytes(40, 1)}, {PatternBytes(50, 2)}, {PatternBytes(60, 3)}}};
    a.rows[4] = TestBlock{{{PatternBytes(30, 4)}}};
    archive = BuildArchive(a);
    WriteFileBytes(GameArchive(game), archive);
    WriteEntryDumps(archive);
    for (const auto& [n, e] : {std::pair<std::uint32_t, std::uint32_t>{2, 0}, {2, 1}, {2, 2}, {4, 0}}) {
      Bytes record = MakeTextureRecord(0x33, PatternBytes(32, 10 + n + e));
      record[0] = static_cast<std::uint8_t>(n * 10 + e);
      WriteFileBytes(RecordFile(n, e), record);
    }
  }

  ProcessRun Rv2k(const std::vector<std::string>& args, const std::string& shell_before = {}) {
    return RunRv2k(tmp.path(), args, shell_before);
  }

  std::string Picture(const std::string& name, const Bytes& bytes) {
    const fs::path p = tmp.path() / PathFromUtf8(name);
    WriteFileBytes(p, bytes);
    return PathToUtf8(p);
  }
  // `import --game-dir GAME REST...`
  std::vector<std::string> Import(const std::vector<std::string>& rest) {
    std::vector<std::string> args = {"import", "--game-dir", PathToUtf8(game)};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }
};

// The archive after importing (dir, file, dds) on top of `base`.
Bytes OnTop(const Bytes& base, std::uint32_t dir, std::uint32_t file, const Bytes& dds) {
  return ImportedOnTop(base, dir, file, ReadFileBytes(RecordFile(dir, file)), DdsPixels(dds));
}

TEST_F(ImportCliTest, replace_form_imports_the_pictures_in_their_order) {
  const Bytes a = SmallDds(1), b = SmallDds(2), c = SmallDds(3);
  // A picture's path may hold colons: only the first two separate. Windows paths have one after
  // the drive letter, and a file name there cannot hold any.
#ifdef _WIN32
  const char* colons = "b 1 x.dds";
#else
  const char* colons = "b:1:x.dds";
#endif
  const std::string pa = Picture("a.dds", a), pb = Picture(colons, b), pc = Picture("c.dds", c);

  const ProcessRun r =
      Rv2k(Import({"--replace", "2:1:" + pa, "--replace", "4:0:" + pb, "--replace", " 2 :1:" + pc}));

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(msg::IMPORT_DONE), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("res_grp_velmar.bin"), std::string::npos) << r.out;
  const Bytes expected = OnTop(OnTop(OnTop(archive, 2, 1, a), 4, 0, b), 2, 1, c);
  EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game)) == expected);
}

TEST_F(ImportCliTest, exactly_one_form_and_well_formed_replacements) {
  const std::string p = Picture("p.dds", SmallDds(1));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string in_output;
  };
  const Case cases[] = {
      {Import({}), 2, msg::REPLACE_OR_DDS},
      {Import({"--replace", "2:1:" + p, "--dds", p}), 2, msg::ReplaceOrSingle("--dds")},
      {Import({"--replace", "2:1:" + p, "--dir-id", "2"}), 2, msg::ReplaceOrSingle("--dir-id")},
      {Import({"--dds", p, "--file-id", "1"}), 2, msg::SingleMissing("--dir-id")},
      {Import({"--dds", p}), 2,
       msg::SingleMissing(std::string("--dir-id") + msg::LIST_SEPARATOR + "--file-id")},
      {Import({"--replace", "2:1"}), 2, msg::ReplaceWants("2:1")},
      {Import({"--replace", p}), 2, msg::ReplaceWants(p)},
      {Import({"--replace", "x:1:" + p}), 2, msg::IdNotANumber(msg::DIR_ID_NAME, "x")},
      {Import({"--replace", "2::" + p}), 2, msg::IdEmpty(msg::FILE_ID_NAME)},
      {Import({"--replace", "2:-1:" + p}), 2, msg::IdNegative(msg::FILE_ID_NAME, "-1")},
      {Import({"--replace", "2:1234567890:" + p}), 2, msg::IdTooLarge(msg::FILE_ID_NAME, "1234567890")},
      {Import({"--dds", p, "--dir-id", "2", "--file-id", ""}), 2, msg::IdEmpty(msg::FILE_ID_NAME)},
      {Import({"--dds", p, "--dir-id", " ", "--file-id", "1"}), 2, msg::IdEmpty(msg::DIR_ID_NAME)},
      {Import({"--dds", p, "--dir-id", "2x", "--file-id", "1"}), 2,
       msg::IdNotANumber(msg::DIR_ID_NAME, "2x")},
      {Import({"--replace", "2:1:"}), 2, msg::ReplaceNoPicture("2:1:")},
      {Import({"--replace", "2:1:" + p, "2:2:" + p}), 2, "2:2:"},
      // Well formed, but the job refuses the second one: nothing is written.
      {Import({"--replace", "2:1:" + p, "--replace", "2:3:" + p}), 1,
       msg::ReplacementLabel(2, 2, 3) + msg::FileIdOutOfRange(3, 2, 3)},
      {Import({"--replace", "2:1:" + p, "--replace", "4:0:" + p + "x"}), 1,
       msg::ReplacementLabel(2, 4, 0) + msg::CANNOT_OPEN_DDS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessRun r = Rv2k(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((r.out + r.err).find(c.in_output), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(fs::exists(RebuiltArchive(game)));
    EXPECT_FALSE(fs::exists(StagingFile()));
  }
}

TEST_F(ImportCliTest, single_form_still_imports_one_entry) {
  const Bytes a = SmallDds(4);
  const ProcessRun r = Rv2k(Import({"--dds", Picture("a.dds", a), "--dir-id", "2", "--file-id", "2"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game)) == OnTop(archive, 2, 2, a));
}

// A picture the game cannot show as meant is refused with its reason unless --force is given.
TEST_F(ImportCliTest, picture_that_does_not_fit_needs_force) {
  const Bytes wrong = DdsFile(16, 16, DxtKind::dxt1, PatternBytes(128, 5));
  std::vector<std::string> args =
      Import({"--dds", Picture("big.dds", wrong), "--dir-id", "2", "--file-id", "1"});

  const ProcessRun refused = Rv2k(args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("图片尺寸 16×16 与原记录的 8×8 不同"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(RebuiltArchive(game)));
  EXPECT_FALSE(fs::exists(StagingFile()));

  args.push_back("--force");
  const ProcessRun forced = Rv2k(args);
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game)) == OnTop(archive, 2, 1, wrong));
}

// A file-size limit is a write error with the path and the reason: exit 1, the earlier rebuilt
// archive kept, no temporary file left, not the end of the program by a signal.
TEST_F(ImportCliTest, file_size_limit_is_a_write_error) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit for a process (ulimit -f)";
#endif
  const Bytes earlier = WriteEarlierMod(RebuiltArchive(game));
  const ProcessRun r = Rv2k(
      Import({"--dds", Picture("a.dds", SmallDds(4)), "--dir-id", "2", "--file-id", "2"}), "ulimit -f 1; ");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(msg::WRITE_ERROR), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(msg::SystemReason(std::make_error_code(std::errc::file_too_large))), std::string::npos)
      << r.err;
  EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game)) == earlier);
  EXPECT_FALSE(ImportLeftJobFiles(game));
}

// The mod from the console: imports add up, mod list shows them (also as JSON), mod remove undoes
// one, --fresh starts again; a bad entry is a bad command line.
TEST_F(ImportCliTest, the_mod_is_listed_undone_and_started_again) {
  const std::string a = Picture("a.dds", SmallDds(4)), b = Picture("b.dds", SmallDds(5));
  ASSERT_EQ(Rv2k(Import({"--replace", "2:0:" + a})).status, 0);
  const ProcessRun second = Rv2k(Import({"--replace", "4:0:" + b}));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find(msg::ModSummary(1, 1, 0)), std::string::npos) << second.out;

  const ProcessRun list = Rv2k({"mod", "list", "--game-dir", PathToUtf8(game)});
  ASSERT_EQ(list.status, 0) << list.err;
  const std::string head = msg::ModHead(2);
  EXPECT_NE(list.out.find(head.substr(0, head.find('\n'))), std::string::npos)
      << list.out;  // CR LF on Windows
  EXPECT_NE(list.out.find("a.dds"), std::string::npos);
  const ProcessRun json = Rv2k({"mod", "list", "--game-dir", PathToUtf8(game), "--json"});
  ASSERT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("{\"block\": 2, \"entry\": 0, \"width\": 8, \"height\": 8, \"kind\": \"DXT1\""),
            std::string::npos)
      << json.out;

  const ProcessRun removed = Rv2k({"mod", "remove", "--game-dir", PathToUtf8(game), "2:0"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  const std::string after = Rv2k({"mod", "list", "--game-dir", PathToUtf8(game), "--json"}).out;
  EXPECT_EQ(after.find("\"block\": 2"), std::string::npos) << after;
  EXPECT_NE(after.find("\"block\": 4"), std::string::npos) << after;
  EXPECT_EQ(Rv2k({"mod", "remove", "--game-dir", PathToUtf8(game), "2:0"}).status, 1);  // not replaced
  EXPECT_EQ(Rv2k({"mod", "remove", "--game-dir", PathToUtf8(game), "two"}).status, 2);

  ASSERT_EQ(Rv2k(Import({"--replace", "2:1:" + a, "--fresh"})).status, 0);
  const std::string fresh = Rv2k({"mod", "list", "--game-dir", PathToUtf8(game), "--json"}).out;
  EXPECT_EQ(fresh.find("\"block\": 4"), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("\"entry\": 1"), std::string::npos) << fresh;
  EXPECT_EQ(Rv2k({"verify", "--game-dir", PathToUtf8(game)}).status, 0);
}

}  // namespace
}  // namespace rv2k::test
