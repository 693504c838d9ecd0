// The mod file over a game's life: saved from the current mod, then applied to games laid out
// otherwise (entries moved, duplicated, changed, removed, re-packed), with several mod files at once,
// and refused when damaged. The entries it replaced are found by content; what it cannot find is
// named and left alone.
#include "jobs/mod_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "archive/lwc_encoder.h"
#include "jobs/import_job.h"
#include "jobs/messages.h"
#include "jobs/mod.h"
#include "jobs/paths.h"
#include "jobs/verify.h"
#include "support/archive_builder.h"
#include "support/import_support.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

// The textures of the games below, by name: A a 32×32 DXT5, B a 16×16 DXT1, C a 32×32 DXT1, D an
// 8×8 DXT5; "A2" is A painted anew at its size, "B32" B grown to 32×32 DXT1.
Bytes TextureRecord(const std::string& name) {
  // The second number is the size of the pixels in bytes: DXT5 takes one byte a pixel and DXT1
  // half of one, so 32×32 gives 1024 or 512, 16×16 DXT1 gives 128 and 8×8 DXT5 gives 64. A and C
  // share the first number and differ in kind only through this size. A2 keeps A's shape, so it
  // can be forced later; B32 does not keep B's.
  static const std::map<std::string, std::pair<std::uint8_t, std::size_t>> shapes = {
      {"A", {0x55, 1024}},  {"A2", {0x55, 1024}}, {"B", {0x44, 128}},
      {"B32", {0x55, 512}}, {"C", {0x55, 512}},   {"D", {0x33, 64}}};
  // An unknown name throws here, so a typing error in a game's layout ends the test.
  const auto [ex, pixels] = shapes.at(name);
  std::uint32_t seed = 0;
  // The seed depends on the name alone: "A" gives 65 and "A2" gives 65 * 31 + 50 = 2065. A texture
  // thus has the same bytes in whichever game or block it stands, which is what finding it by
  // content needs.
  for (const char c : name) seed = seed * 31 + static_cast<unsigned char>(c);
  return MakeTextureRecord(ex, PatternBytes(pixels, seed));
}

// A game from blocks of named entries: a texture's name, "raw" (plain bytes), or a texture's name
// with "~" (its record, stored with other bytes: the same LWC block and a tail after it).
Bytes Game(const std::map<std::uint32_t, std::vector<std::string>>& blocks) {
  TestArchive a;
  for (const auto& [n, names] : blocks) {
    std::vector<TestEntry> entries;
    for (const std::string& name : names) {
      if (name == "raw") {
        // Seeded by the block's number, so plain entries of different blocks are not made from the
        // same seed.
        entries.push_back(TestEntry{PatternBytes(300, n)});
        continue;
      }
      // Looks at the last character, so a name must not be empty.
      const bool other_bytes = name.back() == '~';
      Bytes lwc =
          EncodeLwcBlock(ByteSpan(TextureRecord(other_bytes ? name.substr(0, name.size() - 1) : name)));
      // The tail comes after the complete LWC block: the stored bytes differ from the original
      // entry's, while the record decoded from them stays the same.
      if (other_bytes) lwc.insert(lwc.end(), {1, 2, 3, 4});
      entries.push_back(TestEntry{lwc});
    }
    a.rows[n] = TestBlock{entries};
  }
  return BuildArchive(a);
}

// Entries are numbered by their place in the list, so A is 3:1, B is 3:2, C is 33:0 and D is 40:0.
// The keys in the tests below rest on this order.
const std::map<std::uint32_t, std::vector<std::string>> BASE = {
    {3, {"raw", "A", "B"}}, {33, {"C", "raw"}}, {40, {"D"}}};

class ModFileTest : public ::testing::Test {
 protected:
  TempDir tmp;
  // Declared after `tmp` because it is built from its path; members are destroyed in reverse
  // order, so the drive goes before the directory does.
  ScopedDriveD drive{tmp.path() / "D"};

  // A fixed time in seconds since 1970 in place of the clock, for code that follows this variable.
  // TearDown unsets it so that later tests in the same process do not inherit it.
  void SetUp() override { SetEnv("SOURCE_DATE_EPOCH", "1700000000"); }
  void TearDown() override { UnsetEnv("SOURCE_DATE_EPOCH"); }

  // Writes the game's archive only, so a new name starts without a rebuilt archive. A name used
  // twice in one test would meet what the first game's jobs left behind.
  fs::path NewGame(const std::string& name, const Bytes& archive) {
    const fs::path dir = tmp.path() / name;
    WriteFileBytes(GameArchive(dir), archive);
    return dir;
  }

  // A DDS picture for the texture `name`, told apart by `seed`.
  std::string Picture(const std::string& name, std::uint8_t seed) {
    const Bytes record = TextureRecord(name);
    RecordHeader h;
    // The size and kind are read from the texture's own record, so the picture fits the entry
    // without a second table of shapes.
    EXPECT_EQ(ParseRecordHeader(ByteSpan(record), record.size(), h), LayoutStatus::ok);
    const fs::path p = tmp.path() / "pictures" / (name + "_" + std::to_string(seed) + ".dds");
    // Adding 100 keeps the seeds of the pictures used here (101 to 104) away from those of the
    // one-letter textures (65 for A to 68 for D), so a picture does not equal the texture it
    // replaces.
    WriteFileBytes(p, DdsFile(h.height, h.width, h.kind, PatternBytes(h.pixel_size(), 100 + seed)));
    return PathToUtf8(p);
  }

  // Works on the rebuilt archive already there, so calls for one game add up. Unlike Apply it does
  // not copy the dialog's texts to the fixture, which keeps those of the last Apply.
  JobResult Import(const fs::path& game, const std::vector<Replacement>& replacements) {
    RecordingDialog dlg;
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}};
    return ImportReplacements(dlg, replacements);
  }

  // Imports pictures into a copy of the base game and saves its mod as `file`.
  fs::path MakeMod(const std::string& file, const std::vector<std::pair<EntryKey, std::string>>& pictures) {
    // The directory is named after the mod file, and a test that wants the maker's own rebuilt
    // archive finds it as "maker_" plus that name.
    const fs::path game = NewGame("maker_" + file, Game(BASE));
    std::vector<Replacement> replacements;
    for (const auto& [key, picture] : pictures) replacements.push_back({key.block, key.entry, picture});
    EXPECT_EQ(Import(game, replacements).outcome, JobOutcome::ok);
    const fs::path out = tmp.path() / file;
    RecordingDialog dlg;
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}};
    const JobResult saved =
        SaveModFile(dlg, PathToUtf8(out), {.name = file, .author = "t", .description = ""});
    EXPECT_EQ(saved.outcome, JobOutcome::ok) << (dlg.messages.empty() ? "" : dlg.messages[0]);
    return out;
  }

  // Runs the apply, or with `write` false only the check, through the same inputs. The report is
  // filled for the caller, and the dialog's lists replace those of the call before.
  JobResult Apply(const fs::path& game, const std::vector<fs::path>& mods, ModReport& report,
                  std::optional<bool> force = false, bool write = true) {
    RecordingDialog dlg;
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}};
    std::vector<std::string> files;
    for (const fs::path& m : mods) files.push_back(PathToUtf8(m));
    ModApplyOptions options;
    options.force = force;
    const JobResult r =
        write ? ApplyModFiles(dlg, files, options, report) : CheckModFiles(dlg, files, options, report);
    messages = dlg.messages;
    warnings = dlg.warnings;
    questions = dlg.questions;
    return r;
  }

  // The record entry `key`'s row points at in the rebuilt archive of `game`.
  static Bytes RecordAt(const fs::path& game, EntryKey key) {
    const Bytes rebuilt = ReadFileBytes(RebuiltArchive(game));
    // The info table has 8 bytes a block, starting with the block's offset. In the block, entry
    // rows of 8 bytes begin at 32: first the record's offset, counted from the block, then its
    // size. For 3:1 that means the table at +24, and the row at +40 with its size at +44.
    const std::uint32_t off = LoadLe32(rebuilt.data() + INFO_TABLE_OFFSET + 8 * key.block);
    const std::uint32_t at = off + LoadLe32(rebuilt.data() + off + 32 + 8 * key.entry);
    const std::uint32_t size = LoadLe32(rebuilt.data() + off + 36 + 8 * key.entry);
    return Bytes(rebuilt.begin() + at, rebuilt.begin() + at + size);
  }

  // The record a picture of texture `name` makes: the texture's header, the picture's pixels.
  static Bytes Expected(const std::string& name, const std::string& picture) {
    Bytes r = TextureRecord(name);
    // Cuts the texture's own pixels off and keeps its header. Comparing this with the bytes a row
    // points at also shows that a replacement is stored as a plain record, not as an LWC block.
    r.resize(RECORD_HEADER_SIZE);
    const Bytes pixels = DdsPixels(ReadFileBytes(PathFromUtf8(picture)));
    r.insert(r.end(), pixels.begin(), pixels.end());
    return r;
  }

  // An ASSERT in a helper leaves only the helper, so a test goes on after a failure here, though
  // it is marked as failed.
  static void ExpectVerifies(const fs::path& game) {
    VerifyReport report;
    std::string error;
    ASSERT_TRUE(VerifyRebuiltArchive(RebuiltArchive(game), GameArchive(game), report, error)) << error;
    EXPECT_TRUE(VerifyPassed(report)) << FormatVerifyReport(report);
  }

  // What the dialog received during the last Apply, not a sum over several calls.
  std::vector<std::string> messages, warnings, questions;
};

// What became of each entry of the mod: its match and where it went.
struct Outcome {
  EntryKey key;
  ModMatch match;
  // Empty when the entry was not applied; more than one when its texture occurs several times in
  // the game.
  std::vector<EntryKey> targets;
  // Meant for entries not applied: whether forcing would let the picture in, because the entry now
  // there has the same shape.
  bool forceable = false;
};

TEST_F(ModFileTest, entries_are_found_by_content_in_games_laid_out_otherwise) {
  const std::string a = Picture("A", 1), b = Picture("B", 2), c = Picture("C", 3);
  // One mod made from the base game serves all the cases, so its entries are 3:1, 3:2 and 33:0
  // each time and only the game it meets changes.
  const fs::path mod = MakeMod("m.rv2kmod", {{{3, 1}, a}, {{3, 2}, b}, {{33, 0}, c}});
  using M = ModMatch;
  struct Case {
    const char* name;
    std::map<std::uint32_t, std::vector<std::string>> game;
    bool force;
    std::vector<Outcome> want;
    JobOutcome outcome;
    // Where each picture's record must be afterwards, by the texture whose header it keeps.
    std::vector<std::tuple<EntryKey, std::string, std::string>> records;
  };
  // In the second case block 3 reads raw, B, A: the picture made for 3:1 must follow A to 3:2, and
  // B's goes to 3:1. In the third D has taken 3:1 while A stands at 40:1 and 40:2, so both copies
  // get the picture. Force helps A2, whose shape is A's, but not B32, with 512 bytes of pixels
  // against 128, nor an entry that is gone.
  const Case cases[] = {
      {"the same game",
       BASE,
       false,
       {{{3, 1}, M::same_place, {{3, 1}}},
        {{3, 2}, M::same_place, {{3, 2}}},
        {{33, 0}, M::same_place, {{33, 0}}}},
       JobOutcome::ok,
       {{{3, 1}, "A", a}, {{3, 2}, "B", b}, {{33, 0}, "C", c}}},
      {"two textures traded places",
       {{3, {"raw", "B", "A"}}, {33, {"C", "raw"}}, {40, {"D"}}},
       false,
       {{{3, 1}, M::moved, {{3, 2}}}, {{3, 2}, M::moved, {{3, 1}}}, {{33, 0}, M::same_place, {{33, 0}}}},
       JobOutcome::ok,
       {{{3, 2}, "A", a}, {{3, 1}, "B", b}}},
      {"a texture twice elsewhere, its place taken",
       {{3, {"raw", "D", "B"}}, {33, {"C", "raw"}}, {40, {"D", "A", "A"}}},
       false,
       {{{3, 1}, M::moved, {{40, 1}, {40, 2}}},
        {{3, 2}, M::same_place, {{3, 2}}},
        {{33, 0}, M::same_place, {{33, 0}}}},
       JobOutcome::ok,
       {{{40, 1}, "A", a}, {{40, 2}, "A", a}}},
      {"a texture stored with other bytes",
       {{3, {"raw", "A~", "B"}}, {33, {"C", "raw"}}, {40, {"D"}}},
       false,
       {{{3, 1}, M::same_record, {{3, 1}}},
        {{3, 2}, M::same_place, {{3, 2}}},
        {{33, 0}, M::same_place, {{33, 0}}}},
       JobOutcome::ok,
       {{{3, 1}, "A", a}}},
      {"changed textures, not forced",
       {{3, {"raw", "A2", "B32"}}, {33, {"C", "raw"}}, {40, {"D"}}},
       false,
       {{{3, 1}, M::not_applied, {}, true},
        {{3, 2}, M::not_applied, {}, false},
        {{33, 0}, M::same_place, {{33, 0}}}},
       JobOutcome::skipped_entries,
       {{{33, 0}, "C", c}}},
      {"changed textures, forced where the shape agrees",
       {{3, {"raw", "A2", "B32"}}, {33, {"C", "raw"}}, {40, {"D"}}},
       true,
       {{{3, 1}, M::forced, {{3, 1}}},
        {{3, 2}, M::not_applied, {}, false},
        {{33, 0}, M::same_place, {{33, 0}}}},
       JobOutcome::skipped_entries,
       {{{3, 1}, "A2", a}}},
      {"a removed entry",
       {{3, {"raw", "A"}}, {33, {"C", "raw"}}, {40, {"D"}}},
       true,
       {{{3, 1}, M::same_place, {{3, 1}}},
        {{3, 2}, M::not_applied, {}, false},
        {{33, 0}, M::same_place, {{33, 0}}}},
       JobOutcome::skipped_entries,
       {{{3, 1}, "A", a}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The case's index in the table makes the directory's name, so each case has a game of its
    // own.
    const fs::path game = NewGame(std::string("game_") + std::to_string(&k - cases), Game(k.game));
    const Bytes before = ReadFileBytes(GameArchive(game));
    // The check says the same as the apply, and writes nothing.
    ModReport checked;
    // Has to run before the apply: the next line can tell that nothing was written only while no
    // rebuilt archive exists.
    EXPECT_EQ(Apply(game, {mod}, checked, k.force, false).outcome, k.outcome);
    EXPECT_FALSE(fs::exists(RebuiltArchive(game)));
    ModReport report;
    const JobResult result = Apply(game, {mod}, report, k.force);
    // Stops here on a wrong outcome, since the loops below index the report's entries and read the
    // rebuilt archive.
    ASSERT_EQ(result.outcome, k.outcome) << (messages.empty() ? "" : messages[0]);
    ASSERT_EQ(report.entries.size(), k.want.size());
    for (std::size_t i = 0; i < k.want.size(); ++i) {
      const ModReportEntry& got = report.entries[i];
      EXPECT_EQ(got.key, k.want[i].key);
      EXPECT_EQ(got.match, k.want[i].match) << ModReportLine(report, got, false);
      EXPECT_EQ(got.targets, k.want[i].targets) << ModReportLine(report, got, false);
      EXPECT_EQ(got.forceable, k.want[i].forceable) << ModReportLine(report, got, false);
      // For a forced entry the check may report another match than the apply does; otherwise the
      // two must agree.
      EXPECT_EQ(checked.entries[i].match == got.match || (got.match == M::forced), true);
    }
    // Every entry not applied is named.
    EXPECT_EQ(warnings.size(), report.Count(M::not_applied));
    // The game's own archive stays byte for byte as it was; changes go to the rebuilt one.
    EXPECT_TRUE(ReadFileBytes(GameArchive(game)) == before);
    // The header expected is that of the texture in the game, not of the one the mod was made
    // from. In the forced case this is A2's header before the pixels of picture `a`.
    for (const auto& [key, texture, picture] : k.records) {
      EXPECT_TRUE(RecordAt(game, key) == Expected(texture, picture)) << key.block << ":" << key.entry;
    }
    ExpectVerifies(game);
  }
}

// The second apply must see by content that its records are in place. Writing them again would
// make the archive grow with each run.
TEST_F(ModFileTest, a_mod_applied_again_is_already_there_and_nothing_is_written) {
  const fs::path mod = MakeMod("m.rv2kmod", {{{3, 1}, Picture("A", 1)}, {{33, 0}, Picture("C", 3)}});
  const fs::path game = NewGame("game", Game(BASE));
  ModReport report;
  ASSERT_EQ(Apply(game, {mod}, report).outcome, JobOutcome::ok);
  const Bytes once = ReadFileBytes(RebuiltArchive(game));
  // Equal bytes alone could also come from writing the same archive again; the unchanged write
  // time rules that out.
  const auto stamp = fs::last_write_time(RebuiltArchive(game));
  ASSERT_EQ(Apply(game, {mod}, report).outcome, JobOutcome::ok);
  EXPECT_EQ(report.Count(ModMatch::already), 2u);
  EXPECT_EQ(report.records_written, 0u);
  EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game)) == once);
  EXPECT_EQ(fs::last_write_time(RebuiltArchive(game)), stamp);
  // A later import of another picture keeps what the mod brought.
  const std::string d = Picture("D", 4);
  ASSERT_EQ(Import(game, {{40, 0, d}}).outcome, JobOutcome::ok);
  ASSERT_EQ(Apply(game, {mod}, report).outcome, JobOutcome::ok);
  // Exactly 2 once more, although the report was used twice before: an apply starts its report
  // afresh.
  EXPECT_EQ(report.Count(ModMatch::already), 2u);
  EXPECT_TRUE(RecordAt(game, {40, 0}) == Expected("D", d));
}

TEST_F(ModFileTest, two_mods_of_one_entry_are_no_conflict_when_alike_and_the_later_wins_otherwise) {
  const std::string a1 = Picture("A", 1), a2 = Picture("A", 2), c = Picture("C", 3);
  const fs::path first = MakeMod("first.rv2kmod", {{{3, 1}, a1}, {{33, 0}, c}});
  // Made from the same picture of the same texture as the second entry of `first`, so both files
  // carry the same record for 33:0.
  const fs::path same = MakeMod("same.rv2kmod", {{{33, 0}, c}});
  const fs::path second = MakeMod("second.rv2kmod", {{{3, 1}, a2}});

  const fs::path alike = NewGame("alike", Game(BASE));
  ModReport report;
  ASSERT_EQ(Apply(alike, {first, same}, report).outcome, JobOutcome::ok);
  EXPECT_TRUE(report.conflicts.empty());
  EXPECT_TRUE(warnings.empty());
  // Three entries in the two files come to two records.
  EXPECT_EQ(report.records_written, 2u);  // 33:0 written once

  for (const bool later_first : {false, true}) {
    SCOPED_TRACE(later_first ? "second, then first" : "first, then second");
    const fs::path game = NewGame(later_first ? "game_b" : "game_a", Game(BASE));
    // Both orders are tried so that the winner is shown to follow from the place in the list and
    // not from the name or content of a file.
    const std::vector<fs::path> order =
        later_first ? std::vector<fs::path>{second, first} : std::vector<fs::path>{first, second};
    ASSERT_EQ(Apply(game, order, report).outcome, JobOutcome::ok);
    ASSERT_EQ(report.conflicts.size(), 1u);
    EXPECT_EQ(report.conflicts[0].target, (EntryKey{3, 1}));
    // An index into the list of files given: of two files the later is number 1, whichever it is.
    EXPECT_EQ(report.conflicts[0].winner, 1u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(order[1].filename().string()), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(order[0].filename().string()), std::string::npos) << warnings[0];
    // When `second` comes first in the list, `first` is the later file, so its picture a1 is the
    // one expected.
    EXPECT_TRUE(RecordAt(game, {3, 1}) == Expected("A", later_first ? a1 : a2));
    EXPECT_TRUE(RecordAt(game, {33, 0}) == Expected("C", c));
  }
  // The front end may choose the other.
  const fs::path chosen = NewGame("chosen", Game(BASE));
  // Called directly because the Apply helper has no way to pass winners.
  RecordingDialog dlg;
  dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(chosen)}};
  ModApplyOptions options;
  // Maps the disputed entry to the index of the file to take. 0 is `first`, against the rule that
  // the later file wins, so a1 must end up there.
  options.winners[{3, 1}] = 0;
  ASSERT_EQ(ApplyModFiles(dlg, {PathToUtf8(first), PathToUtf8(second)}, options, report).outcome,
            JobOutcome::ok);
  EXPECT_TRUE(RecordAt(chosen, {3, 1}) == Expected("A", a1));
}

// Two copies of one texture, each replaced by its own picture: where one copy is gone, the other
// keeps the picture meant for it rather than taking both.
TEST_F(ModFileTest, an_entry_at_its_own_address_comes_before_another_entry_of_the_file_found_there) {
  // 40:0 and 40:1 hold the same texture, so content alone cannot tell which of the two pictures
  // belongs where; only the address can.
  const std::map<std::uint32_t, std::vector<std::string>> twins = {{3, {"raw", "A", "B"}}, {40, {"D", "D"}}};
  const fs::path maker = NewGame("maker", Game(twins));
  const std::string first = Picture("D", 1), second = Picture("D", 2);
  ASSERT_EQ(Import(maker, {{40, 0, first}, {40, 1, second}}).outcome, JobOutcome::ok);
  // Saved by hand, since MakeMod starts from the base game, which has a single D.
  const fs::path mod = tmp.path() / "twins.rv2kmod";
  RecordingDialog dlg;
  dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(maker)}};
  ASSERT_EQ(SaveModFile(dlg, PathToUtf8(mod), {}).outcome, JobOutcome::ok);

  // C has taken 40:0, and the only D left is at 40:1.
  const fs::path game = NewGame("one_gone", Game({{3, {"raw", "A", "B"}}, {40, {"C", "D"}}}));
  ModReport report;
  EXPECT_EQ(Apply(game, {mod}, report).outcome, JobOutcome::skipped_entries);
  ASSERT_EQ(report.entries.size(), 2u);
  // By content this entry would also match 40:1, but the file's other entry has that very address
  // and claims it first. With no other copy of D left, this one is named as not applied.
  EXPECT_EQ(report.entries[0].match, ModMatch::not_applied);
  EXPECT_EQ(report.entries[1].match, ModMatch::same_place);
  EXPECT_TRUE(RecordAt(game, {40, 1}) == Expected("D", second));
}

// Saved, then applied to a fresh copy of the game: the same rebuilt archive as the imports gave.
TEST_F(ModFileTest, a_saved_mod_applied_to_a_fresh_copy_gives_the_same_archive) {
  // Deliberately not in order of block and entry, so the order in which the pictures were imported
  // differs from the order of their keys.
  const std::vector<std::pair<EntryKey, std::string>> pictures = {
      {{33, 0}, Picture("C", 3)}, {{3, 2}, Picture("B", 2)}, {{40, 0}, Picture("D", 4)}};
  const fs::path mod = MakeMod("m.rv2kmod", pictures);
  // The rebuilt archive that the imports made while the mod was prepared.
  const Bytes imported = ReadFileBytes(RebuiltArchive(tmp.path() / "maker_m.rv2kmod"));
  const fs::path game = NewGame("fresh", Game(BASE));
  ModReport report;
  ASSERT_EQ(Apply(game, {mod}, report).outcome, JobOutcome::ok);
  EXPECT_TRUE(ReadFileBytes(RebuiltArchive(game)) == imported);
  std::vector<ModEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadMod(RebuiltArchive(game), entries, error)) << error;
  ASSERT_EQ(entries.size(), 3u);
  // An entry brought by a mod names the mod file as its source, because the picture it was made
  // from is not at hand when the mod is applied.
  EXPECT_EQ(entries[0].picture, PathToUtf8(mod));
}

TEST_F(ModFileTest, a_damaged_mod_file_is_refused_and_nothing_is_written) {
  const fs::path mod = MakeMod("m.rv2kmod", {{{3, 1}, Picture("A", 1)}, {{3, 2}, Picture("B", 2)}});
  const Bytes good = ReadFileBytes(mod);
  const fs::path game = NewGame("game", Game(BASE));
  // The game already has a replacement of its own, so a refused mod must also leave earlier work
  // alone.
  ASSERT_EQ(Import(game, {{40, 0, Picture("D", 4)}}).outcome, JobOutcome::ok);
  const auto before = FileTree(game);
  struct Case {
    const char* name;
    Bytes bytes;
    std::string says;
  };
  Bytes flipped = good;
  // Flips one bit near the end of the file, which falls in the last entry's data; the length stays
  // right, so only a check of the content can notice it.
  flipped[flipped.size() - 3] ^= 0x40;
  const Case cases[] = {
      {"cut short", Bytes(good.begin(), good.end() - 10), msg::ModTruncated("")},
      {"no mod file", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0}, msg::MOD_NOT_A_MOD_FILE},
      {"a record changed", flipped, "第 2 个条目"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bad = tmp.path() / "bad.rv2kmod";
    WriteFileBytes(bad, c.bytes);
    ModReport report;
    // The good file comes first in the list: writing it before the second had been checked would
    // show up as a changed tree.
    EXPECT_EQ(Apply(game, {mod, bad}, report).outcome, JobOutcome::failed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(PathToUtf8(bad)), std::string::npos) << messages[0];
    // Compares only the text before the first 在, leaving out the details that vary after it.
    // Without that character find returns npos and substr takes the whole text.
    const std::string says = c.says.substr(0, c.says.find("在"));
    EXPECT_NE(messages[0].find(says), std::string::npos) << messages[0];
    EXPECT_TRUE(FileTree(game) == before);
    // A refused job must also clear away the working files it made.
    EXPECT_FALSE(ImportLeftJobFiles(game));
  }
}

TEST_F(ModFileTest, save_leaves_out_replacements_of_entries_the_game_changed_since) {
  const fs::path game = NewGame("game", Game(BASE));
  ASSERT_EQ(Import(game, {{3, 1, Picture("A", 1)}, {33, 0, Picture("C", 3)}}).outcome, JobOutcome::ok);
  // The game updated under the mod: A repainted.
  WriteFileBytes(GameArchive(game), Game({{3, {"raw", "A2", "B"}}, {33, {"C", "raw"}}, {40, {"D"}}}));
  RecordingDialog dlg;
  dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}};
  const fs::path out = tmp.path() / "out.rv2kmod";
  const JobResult r = SaveModFile(dlg, PathToUtf8(out), {});
  // The file is still saved with what remains; the outcome and the warning tell that 3:1 was left
  // out.
  EXPECT_EQ(r.outcome, JobOutcome::skipped_entries);
  ASSERT_EQ(dlg.warnings.size(), 1u);
  EXPECT_NE(dlg.warnings[0].find(msg::AtEntry(3, 1)), std::string::npos) << dlg.warnings[0];
  ModReport report;
  // The saved file is applied to an unchanged base game, where A would be found if it were in the
  // file. A single entry in the report thus proves that it was left out.
  ASSERT_EQ(Apply(NewGame("other", Game(BASE)), {out}, report).outcome, JobOutcome::ok);
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(report.entries[0].key, (EntryKey{33, 0}));

  // No mod, nothing to save; and the file is never written over the game's archive.
  const fs::path plain = NewGame("plain", Game(BASE));
  dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(plain)}};
  EXPECT_EQ(SaveModFile(dlg, PathToUtf8(tmp.path() / "none.rv2kmod"), {}).outcome, JobOutcome::failed);
  // The same dialog has served an earlier save, so its lists go on growing and the last message is
  // the one that counts.
  EXPECT_EQ(dlg.messages.back(), msg::MOD_NOTHING_TO_SAVE);
  EXPECT_FALSE(fs::exists(tmp.path() / "none.rv2kmod"));
  // Back to the game whose 33:0 can be saved, so this refusal comes from the destination and not
  // from having nothing to save.
  dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}};
  const Bytes archive = ReadFileBytes(GameArchive(game));
  EXPECT_EQ(SaveModFile(dlg, PathToUtf8(GameArchive(game)), {}).outcome, JobOutcome::failed);
  EXPECT_TRUE(ReadFileBytes(GameArchive(game)) == archive);
}

}  // namespace
}  // namespace rv2k::test
