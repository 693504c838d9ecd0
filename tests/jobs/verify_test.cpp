#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "archive/lwc_codec.h"
#include "archive/lwc_encoder.h"
#include "jobs/import_job.h"
#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/rebuilt_pair.h"
#include "jobs/verify.h"
#include "support/archive_builder.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  Bytes game;
  Bytes rebuilt;
  InfoTable table;
};

// Replaces entry e of block 4 with `record`, appended as the import appends it.
void AppendRecord(Fixture& f, std::uint32_t e, const Bytes& record) {
  const std::uint32_t off = f.table[4].offset;
  StoreLe32(f.rebuilt.data() + off + 32 + 8 * e, static_cast<std::uint32_t>(f.rebuilt.size() - off));
  StoreLe32(f.rebuilt.data() + off + 36 + 8 * e, static_cast<std::uint32_t>(record.size()));
  f.rebuilt.insert(f.rebuilt.end(), record.begin(), record.end());
}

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
  AppendRecord(f, 1, MakeTextureRecord(0x33, PatternBytes(32, 9)));  // 8×8 DXT1
  return f;
}

// The manifest the import writes for `rebuilt`: a record for each replacement, in order from N on.
std::string ManifestText(const Bytes& rebuilt, std::uint64_t n,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& replaced) {
  Manifest m{n, rebuilt.size(), {}};
  std::uint64_t at = n;
  for (const auto& [dir, file] : replaced) {
    const std::uint64_t row_at = LoadLe32(rebuilt.data() + INFO_TABLE_OFFSET + 8 * dir) + 32 + 8 * file;
    const std::uint64_t size = LoadLe32(rebuilt.data() + row_at + 4);
    const ByteSpan record = ByteSpan(rebuilt).subspan(at, size);
    m.records.push_back(
        {dir, file, row_at, at, size, Crc32(0, record), "pictures/" + std::to_string(file) + ".dds"});
    at += size;
  }
  return FormatManifest(m);
}

class VerifyTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path game = tmp.path() / "res_grp.bin";
  fs::path rebuilt = tmp.path() / "res_grp_velmar.bin";

  void WriteText(const fs::path& p, const std::string& text) {
    WriteFileBytes(p, Bytes(text.begin(), text.end()));
  }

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

  // Without the game's archive the file is still checked on its own, but it does not pass.
  fs::remove(game);
  const VerifyReport alone = Verify();
  EXPECT_TRUE(alone.problems.empty());
  EXPECT_FALSE(alone.compared);
  EXPECT_FALSE(VerifyPassed(alone));
  EXPECT_NE(FormatVerifyReport(alone).find(
                msg::VERIFY_NOT_CHECKED + msg::VerifyNotCompared(PathToUtf8(game), msg::VERIFY_GAME_MISSING)),
            std::string::npos);
}

// The faults a rebuilt archive can have that only the appended records, their rows and the manifest
// show. Each fixture is the sound rebuild, entry 0 of block 4 replaced too, with its manifest, then
// damaged in its first record (at n, the game archive's length) or that record's row.
TEST_F(VerifyTest, damage_to_appended_records_and_their_rows_is_named) {
  struct Case {
    const char* name;
    std::function<void(Fixture&, std::uint32_t n)> corrupt;  // n: the game archive's length
    // In the report; `size` is the rebuilt archive's length before the damage.
    std::function<std::string(std::uint32_t n, std::uint64_t size)> expect;
    bool with_game = true;
  };
  const auto row_at = [](const Fixture& f) { return f.table[4].offset + 32 + 8; };
  const Case cases[] = {
      {"record size field flipped", [](Fixture& f, std::uint32_t n) { f.rebuilt[n + 8] ^= 0x01; },
       [](std::uint32_t n, std::uint64_t) { return msg::SizeField(n + RECORD_SIZE_OFFSET, 89); }},
      {"exponent byte flipped to a picture that fits the size",
       [](Fixture& f, std::uint32_t n) { f.rebuilt[n + 38] ^= 0x01; },
       [](std::uint32_t, std::uint64_t) { return msg::ManifestRecordAt(1, 4, 1); }},
      {"appended record zeroed",
       [](Fixture& f, std::uint32_t n) { std::fill_n(f.rebuilt.begin() + n, 88, 0); },
       [](std::uint32_t n, std::uint64_t) {
         return msg::BelowHeader(msg::SizeField(n + RECORD_SIZE_OFFSET, 0));
       }},
      {"row offset one further", [&](Fixture& f, std::uint32_t) { ++f.rebuilt[row_at(f)]; },
       [](std::uint32_t n, std::uint64_t) { return msg::RowNotManifests(n + 1, 88, n, 88); }},
      {"row size one less", [&](Fixture& f, std::uint32_t) { --f.rebuilt[row_at(f) + 4]; },
       [](std::uint32_t n, std::uint64_t) {
         return msg::RecordPastRow(msg::SizeField(n + RECORD_SIZE_OFFSET, 88), 87);
       }},
      {"1000 junk bytes appended",
       [](Fixture& f, std::uint32_t) { f.rebuilt.resize(f.rebuilt.size() + 1000, 0x5A); },
       [](std::uint32_t, std::uint64_t size) { return msg::UnownedBytes(size, size + 1000, true); }},
      {"table and LWC bytes flipped, no game archive to compare",
       [](Fixture& f, std::uint32_t) {
         f.rebuilt[3] ^= 0x10;                             // uninterpreted header byte
         f.rebuilt[f.table[2].offset + 256 + 20] ^= 0x01;  // a byte of the LWC literal table
       },
       [this](std::uint32_t, std::uint64_t) {
         return msg::VERIFY_NOT_CHECKED + msg::VerifyNotCompared(PathToUtf8(game), msg::VERIFY_GAME_MISSING);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = MakeFixture();
    AppendRecord(f, 0, MakeTextureRecord(0x44, PatternBytes(128, 4)));  // 16×16 DXT1
    const auto n = static_cast<std::uint32_t>(f.game.size());
    WriteText(ManifestPath(rebuilt), ManifestText(f.rebuilt, n, {{4, 1}, {4, 0}}));
    const std::uint64_t size = f.rebuilt.size();
    c.corrupt(f, n);
    fs::remove(game);
    if (c.with_game) WriteFileBytes(game, f.game);
    WriteFileBytes(rebuilt, f.rebuilt);
    const VerifyReport r = Verify();
    EXPECT_FALSE(VerifyPassed(r));
    EXPECT_NE(FormatVerifyReport(r).find(c.expect(n, size)), std::string::npos) << FormatVerifyReport(r);
  }
}

TEST_F(VerifyTest, manifest_that_does_not_describe_the_file_is_named) {
  const Fixture f = MakeFixture();
  WriteFileBytes(game, f.game);
  WriteFileBytes(rebuilt, f.rebuilt);
  const std::string good = ManifestText(f.rebuilt, f.game.size(), {{4, 1}});
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::uint64_t n = f.game.size();
  const struct {
    const char* name;
    std::string text;
    std::string expect;
  } cases[] = {
      {"cut short", good.substr(0, good.size() - 3),
       msg::ManifestAt(PathToUtf8(ManifestPath(rebuilt))) +
           msg::ManifestMalformed(msg::ManifestLine(5, msg::ManifestEndsEarly(0, 1)))},
      {"the replaced entry not listed", ManifestText(f.rebuilt, f.game.size(), {}),
       msg::REPLACED_NOT_IN_MANIFEST},
      {"a record shorter than the row's", replaced(good, " 88 ", " 60 "), msg::RowNotManifests(n, 88, n, 60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(ManifestPath(rebuilt), c.text);
    const VerifyReport r = Verify();
    EXPECT_FALSE(VerifyPassed(r));
    EXPECT_NE(FormatVerifyReport(r).find(c.expect), std::string::npos) << FormatVerifyReport(r);
  }
}

// A link block that claims 4 GB of a sparse file, with an LWC entry as large: verify reads its rows
// in pieces and leaves the entry undecoded, named, rather than loading either.
TEST_F(VerifyTest, a_block_claiming_4_gb_is_read_in_pieces) {
  Bytes head(ARCHIVE_HEADER_SIZE + 512, 0);
  const std::uint32_t block = ARCHIVE_HEADER_SIZE;
  StoreLe32(head.data() + INFO_TABLE_OFFSET, block);
  StoreLe32(head.data() + INFO_TABLE_OFFSET + 4, 0xFFFFFF00u - block);
  StoreLe32(head.data() + block, LINK_MAGIC);
  StoreLe32(head.data() + block + 4, 1);
  StoreLe32(head.data() + block + 32, 256);          // the entry's offset
  StoreLe32(head.data() + block + 36, 0xF0000000u);  // and size
  StoreLe32(head.data() + block + 256, LWC_MAGIC);
  StoreLe32(head.data() + block + 260, 0x0FFFFFFFu);  // unpacked size
  WriteFileBytes(rebuilt, head);
  fs::resize_file(rebuilt, 0xFFFFFF00u);
  const VerifyReport r = Verify();
  ASSERT_EQ(r.problems.size(), 1u) << FormatVerifyReport(r);
  EXPECT_EQ(r.problems[0].rfind(msg::AtEntry(0, 0) + msg::LWC_NOT_DECODED, 0), 0u) << r.problems[0];
}

// Records appended by the import itself, an entry among them replaced twice.
TEST_F(VerifyTest, the_imports_rebuilt_archive_passes) {
  ScopedDriveD drive(tmp.path() / "D");
  const fs::path folder = tmp.path() / "game";
  TestArchive a;
  for (const std::uint32_t n : {0u, 2u}) {
    TestBlock b;
    for (std::uint32_t e = 0; e < 3; ++e) {
      b.entries.push_back(TestEntry{PatternBytes(200, n * 3 + e)});
      WriteFileBytes(RecordFile(n, e), MakeTextureRecord(0x55, PatternBytes(1024, 7)));  // 32×32 DXT5
    }
    a.rows[n] = b;
  }
  const Bytes archive = BuildArchive(a);
  WriteFileBytes(GameArchive(folder), archive);
  WriteEntryDumps(archive);
  const auto dds = [&](const char* name, std::uint32_t seed) {
    WriteFileBytes(tmp.path() / name, DdsFile(32, 32, DxtKind::dxt5, PatternBytes(1024, seed)));
    return PathToUtf8(tmp.path() / name);
  };
  RecordingDialog dlg;
  dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(folder)}};
  ASSERT_EQ(
      ImportReplacements(dlg, {{2, 1, dds("a.dds", 1)}, {0, 2, dds("b.dds", 2)}, {2, 1, dds("c.dds", 3)}})
          .outcome,
      JobOutcome::ok);
  rebuilt = RebuiltArchive(folder);
  game = GameArchive(folder);
  if (!fs::exists(ManifestPath(rebuilt))) {
    WriteText(ManifestPath(rebuilt),
              ManifestText(ReadFileBytes(rebuilt), archive.size(), {{2, 1}, {0, 2}, {2, 1}}));
  }

  const VerifyReport r = Verify();
  EXPECT_TRUE(VerifyPassed(r)) << FormatVerifyReport(r);
  EXPECT_EQ(r.replaced, 2u);
  EXPECT_EQ(r.manifest_records, 3u);
  EXPECT_NE(FormatVerifyReport(r).find(std::string(msg::VERIFY_OK) + "\n"), std::string::npos);

  // An archive rebuilt before the import wrote manifests: the entry's earlier record is named.
  fs::remove(ManifestPath(rebuilt));
  const VerifyReport old = Verify();
  ASSERT_EQ(old.problems.size(), 1u) << FormatVerifyReport(old);
  EXPECT_EQ(old.problems[0], msg::UnownedBytes(archive.size(), archive.size() + 1080, false));
  // What it could not check is said, and the check does not pass on it.
  EXPECT_NE(FormatVerifyReport(old).find(msg::VERIFY_NOT_CHECKED + std::string(msg::VERIFY_NO_MANIFEST)),
            std::string::npos)
      << FormatVerifyReport(old);
}

TEST_F(VerifyTest, corruptions_are_caught_and_named) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> corrupt;
    std::function<std::string(const Fixture&)> expect;  // a problem holds it, of the sound fixture
  };
  const Case cases[] = {
      {"appended record cut short", [](Fixture& f) { f.rebuilt.resize(f.rebuilt.size() - 10); },
       [](const Fixture& f) { return msg::PointsPastFileOf(f.game.size(), 88, f.rebuilt.size() - 10); }},
      {"byte changed inside an entry", [](Fixture& f) { f.rebuilt[f.table[2].offset + 300] ^= 0x40; },
       [](const Fixture& f) { return msg::BytesDiffer(f.table[2].offset + 300, f.table[2].offset + 300); }},
      {"block moved past the end", [](Fixture& f) { StoreLe32(f.rebuilt.data() + 16 + 8 * 2, 0x7FFFFFF0); },
       [](const Fixture&) { return msg::AtBlock(2) + msg::Describe(LayoutStatus::block_outside_file); }},
      {"only a header left", [](Fixture& f) { f.rebuilt.resize(100); },
       [](const Fixture&) { return std::string(msg::VERIFY_FILE_TOO_SHORT); }},
      {"row pointed at other data of the game",
       [](Fixture& f) { StoreLe32(f.rebuilt.data() + f.table[4].offset + 32 + 8, 256); },
       [](const Fixture& f) { return msg::PointsIntoGame(f.table[4].offset + 256, f.game.size()); }},
      {"LWC stream damaged",
       [](Fixture& f) {
         // Block 2's only entry: its packed size now says the stream is almost empty.
         const std::uint32_t at = f.table[2].offset + LoadLe32(f.rebuilt.data() + f.table[2].offset + 32);
         StoreLe32(f.rebuilt.data() + at + 8, 1);
       },
       [](const Fixture&) { return msg::AtEntry(2, 0) + msg::Describe(LwcStatus::truncated_stream); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = MakeFixture();
    const std::string expect = c.expect(f);
    c.corrupt(f);
    WriteFileBytes(game, f.game);
    WriteFileBytes(rebuilt, f.rebuilt);
    const VerifyReport r = Verify();
    ASSERT_FALSE(r.problems.empty());
    bool found = false;
    for (const auto& p : r.problems) found = found || p.find(expect) != std::string::npos;
    EXPECT_TRUE(found) << FormatVerifyReport(r);
  }
}

TEST_F(VerifyTest, missing_file_is_an_error) {
  VerifyReport r;
  std::string error;
  EXPECT_FALSE(VerifyRebuiltArchive(rebuilt, game, r, error));
  EXPECT_FALSE(error.empty());
}

// An import cut off between putting the archive and its manifest in place leaves the manifest that
// describes the archive under the pending name: verify takes whichever of the two describes it.
// A game archive changed since the rebuild is said in one line, not byte by byte.
TEST_F(VerifyTest, the_manifest_that_describes_the_archive_is_used_and_a_changed_game_named_once) {
  const Fixture f = MakeFixture();
  Fixture older = MakeFixture();
  older.rebuilt = older.game;
  AppendRecord(older, 1, MakeTextureRecord(0x33, PatternBytes(32, 4)));
  const std::string now = ManifestText(f.rebuilt, f.game.size(), {{4, 1}});
  const std::string before = ManifestText(older.rebuilt, f.game.size(), {{4, 1}});
  struct Case {
    const char* name;
    std::string manifest, pending;  // empty: no such file
    bool passes;
    std::string note;
  };
  const Case cases[] = {
      {"archive in place, manifest not yet", before, now, true,
       msg::VerifyPendingManifestUsed(PathToUtf8(PendingManifestPath(rebuilt)))},
      {"pending manifest of an archive never put in place", now, before, true, ""},
      {"only a pending manifest", "", now, true, ""},
      {"both stale", before, before, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(game, f.game);
    WriteFileBytes(rebuilt, f.rebuilt);
    fs::remove(ManifestPath(rebuilt));
    fs::remove(PendingManifestPath(rebuilt));
    if (!c.manifest.empty()) WriteText(ManifestPath(rebuilt), c.manifest);
    if (!c.pending.empty()) WriteText(PendingManifestPath(rebuilt), c.pending);
    const VerifyReport r = Verify();
    EXPECT_EQ(VerifyPassed(r), c.passes) << FormatVerifyReport(r);
    if (!c.note.empty()) {
      EXPECT_NE(FormatVerifyReport(r).find(c.note), std::string::npos) << FormatVerifyReport(r);
    }
  }

  // The game updated: grown at its end.
  fs::remove(PendingManifestPath(rebuilt));
  WriteText(ManifestPath(rebuilt), now);
  Bytes grown = f.game;
  grown.resize(grown.size() + 5000, 0x11);
  WriteFileBytes(game, grown);
  const VerifyReport r = Verify();
  ASSERT_EQ(r.problems.size(), 1u) << FormatVerifyReport(r);
  EXPECT_EQ(r.problems[0], msg::VerifyGameChanged(f.game.size(), grown.size()));
}

}  // namespace
}  // namespace rv2k::test
