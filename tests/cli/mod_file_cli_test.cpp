// rv2k mod save, check and apply as a user runs them: exit 0 when every entry applied, 3 when some
// did not (each named on stderr), 1 when the job fails, 2 for a bad command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/lwc_encoder.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "rv2k_process.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

// Block 3: a raw entry, then a 16×16 DXT5 texture; `repainted`: that texture with other pixels.
Bytes Game(bool repainted) {
  TestArchive a;
  const Bytes record = MakeTextureRecord(0x44, PatternBytes(256, repainted ? 2 : 1));
  a.rows[3] = TestBlock{{TestEntry{PatternBytes(300, 9)}, TestEntry{EncodeLwcBlock(ByteSpan(record))}}};
  return BuildArchive(a);
}

TEST(ModFileCli, save_check_and_apply_say_by_their_status_what_became_of_the_mod) {
  TempDir tmp;
  ScopedDriveD drive(tmp.path() / "D");
  const fs::path game = tmp.path() / "游戏";
  WriteFileBytes(GameArchive(game), Game(false));
  const std::string g = PathToUtf8(game);
  const std::string mod = PathToUtf8(tmp.path() / "蓝色 mod.rv2kmod");
  const auto run = [&](const std::vector<std::string>& args) { return RunRv2k(tmp.path(), args); };

  // Nothing to save yet.
  ProcessRun r = run({"mod", "save", "--game-dir", g, mod});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(msg::MOD_NOTHING_TO_SAVE), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(PathFromUtf8(mod)));

  const fs::path picture = tmp.path() / "pic.dds";
  WriteFileBytes(picture, DdsFile(16, 16, DxtKind::dxt5, PatternBytes(256, 7)));
  ASSERT_EQ(run({"import", "--game-dir", g, "--replace", "3:1:" + PathToUtf8(picture)}).status, 0);
  r = run({"mod", "save", "--game-dir", g, mod, "--name", "蓝色", "--description", "第一行"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("已保存 mod：1 张贴图"), std::string::npos) << r.out;

  // The same game: applied (check first, which writes nothing).
  const fs::path same = tmp.path() / "same";
  WriteFileBytes(GameArchive(same), Game(false));
  r = run({"mod", "check", "--game-dir", PathToUtf8(same), mod});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("“蓝色”"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3:1 " + std::string(msg::MOD_WILL_APPLY)), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(RebuiltArchive(same)));
  r = run({"mod", "apply", "--game-dir", PathToUtf8(same), mod});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(RebuiltArchive(same)));
  EXPECT_EQ(run({"verify", "--game-dir", PathToUtf8(same)}).status, 0);

  // A game where the texture was repainted: named, exit 3; --force applies it (same size and kind).
  const fs::path changed = tmp.path() / "changed";
  WriteFileBytes(GameArchive(changed), Game(true));
  r = run({"mod", "apply", "--game-dir", PathToUtf8(changed), mod});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("3:1 " + std::string(msg::MOD_NOT_APPLIED)), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(RebuiltArchive(changed)));
  r = run({"mod", "apply", "--game-dir", PathToUtf8(changed), mod, "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(RebuiltArchive(changed)));

  // A damaged file fails, naming it; nothing is written.
  const fs::path bad = tmp.path() / "bad.rv2kmod";
  Bytes bytes = ReadFileBytes(PathFromUtf8(mod));
  bytes.resize(bytes.size() - 5);
  WriteFileBytes(bad, bytes);
  const fs::path untouched = tmp.path() / "untouched";
  WriteFileBytes(GameArchive(untouched), Game(false));
  r = run({"mod", "apply", "--game-dir", PathToUtf8(untouched), PathToUtf8(bad)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(PathToUtf8(bad)), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(RebuiltArchive(untouched)));

  // Bad command lines.
  EXPECT_EQ(run({"mod", "apply", "--game-dir", g}).status, 2);
  EXPECT_EQ(run({"mod", "save", "--game-dir", g}).status, 2);
  r = run({"mod", "save", "--game-dir", g, mod, "--name", "a\x1b[31m"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--name"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace rv2k::test
