#include <gtest/gtest.h>

#include <functional>

#include "archive/lwc_codec.h"
#include "jobs/verify.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  Bytes game;
  Bytes rebuilt;
  InfoTable table;
};

// A game archive and its rebuild with entry 1 of block 4 replaced by an appended record, laid out
// as the import writes it.
Fixture MakeFixture() {
  Fixture f;
  TestArchive a;
  a.rows[2] = TestBlock{{TestEntry{EncodeLwcBlock(ByteSpan(MakeTextureRecord(0x22, PatternBytes(8, 1))))}}};
  a.rows[4] = TestBlock{{TestEntry{PatternBytes(40, 2)},
                         TestEntry{EncodeLwcBlock(ByteSpan(MakeTextureRecord(0x33, PatternBytes(32, 3))))}}};
  f.game = BuildArchive(a);
  EXPECT_EQ(ParseInfoTable(ByteSpan(f.game), f.table), LayoutStatus::ok);
  f.rebuilt = f.game;
  const std::uint32_t off = f.table[4].offset;
  const Bytes record = MakeTextureRecord(0x33, PatternBytes(32, 9));
  StoreLe32(f.rebuilt.data() + off + 32 + 8, static_cast<std::uint32_t>(f.game.size() - off));
  StoreLe32(f.rebuilt.data() + off + 32 + 12, static_cast<std::uint32_t>(record.size()));
  f.rebuilt.insert(f.rebuilt.end(), record.begin(), record.end());
  return f;
}

class VerifyTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path game = tmp.path() / "res_grp.bin";
  fs::path rebuilt = tmp.path() / "res_grp_velmar.bin";

  VerifyReport Verify() {
    VerifyReport r;
    std::string error;
    EXPECT_TRUE(VerifyRebuiltArchive(rebuilt, game, r, error)) << error;
    return r;
  }
};

TEST_F(VerifyTest, a_sound_rebuild_passes) {
  const Fixture f = MakeFixture();
  WriteFileBytes(game, f.game);
  WriteFileBytes(rebuilt, f.rebuilt);
  const VerifyReport r = Verify();
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  EXPECT_TRUE(r.compared);
  EXPECT_EQ(r.replaced, 1u);
  EXPECT_EQ(r.decoded, 1u);  // block 2's entry; block 4's LWC entry is no longer referenced
  EXPECT_EQ(r.appended_bytes, 88u);

  // Without the game's archive the file is still checked on its own.
  fs::remove(game);
  const VerifyReport alone = Verify();
  EXPECT_TRUE(alone.problems.empty());
  EXPECT_FALSE(alone.compared);
}

TEST_F(VerifyTest, corruptions_are_caught_and_named) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> corrupt;
    const char* expect;
  };
  const Case cases[] = {
      {"appended record cut short", [](Fixture& f) { f.rebuilt.resize(f.rebuilt.size() - 10); },
       "points past the end of the file"},
      {"byte changed inside an entry", [](Fixture& f) { f.rebuilt[f.table[2].offset + 300] ^= 0x40; },
       "outside any entry row"},
      {"block moved past the end", [](Fixture& f) { StoreLe32(f.rebuilt.data() + 16 + 8 * 2, 0x7FFFFFF0); },
       "block 2: link block runs past"},
      {"only a header left", [](Fixture& f) { f.rebuilt.resize(100); },
       "shorter than the archive's 408-byte"},
      {"row pointed at other data of the game",
       [](Fixture& f) { StoreLe32(f.rebuilt.data() + f.table[4].offset + 32 + 8, 256); },
       "points into the game's"},
      {"LWC stream damaged",
       [](Fixture& f) {
         // Block 2's only entry: its packed size now says the stream is almost empty.
         const std::uint32_t at = f.table[2].offset + LoadLe32(f.rebuilt.data() + f.table[2].offset + 32);
         StoreLe32(f.rebuilt.data() + at + 8, 1);
       },
       "block 2 entry 0: LWC stream ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = MakeFixture();
    c.corrupt(f);
    WriteFileBytes(game, f.game);
    WriteFileBytes(rebuilt, f.rebuilt);
    const VerifyReport r = Verify();
    ASSERT_FALSE(r.problems.empty());
    bool found = false;
    for (const auto& p : r.problems) found = found || p.find(c.expect) != std::string::npos;
    EXPECT_TRUE(found) << FormatVerifyReport(r);
  }
}

TEST_F(VerifyTest, missing_file_is_an_error) {
  VerifyReport r;
  std::string error;
  EXPECT_FALSE(VerifyRebuiltArchive(rebuilt, game, r, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace rv2k::test
