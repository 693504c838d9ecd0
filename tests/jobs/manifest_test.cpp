/*
 * Checks the text form of a manifest in both directions: two records are formatted, compared with
 * the exact expected text and parsed back, and a set of spoiled copies of that text must each be
 * refused with the right line and message. The valid manifest comes from one shared builder, so
 * the line numbers and lengths in the refusal cases depend on its values. A last test pins the
 * checksum to a known value, whether taken whole or in pieces.
 */
#include "jobs/manifest.h"

#include "jobs/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace rv2k {
namespace {

// The numbers fit together exactly: the first record starts where the game's archive ends (5000)
// and ends at 5000 + 1080 = 6080, where the second starts, and 6080 + 920 = 7000 is the rebuilt
// length. Changing one of them shifts what the refusal cases test.
Manifest TwoRecords() {
  Manifest m;
  m.game_length = 5000;
  m.rebuilt_length = 7000;
  m.records.push_back(
      {2, 3, 1056, 5000, 1080, 0x0a1b2c3d, "D:/图片/a b.dds", true, 700, 0x01020304, 1800000000});
  // Same entry and row as the first record, so this later one supersedes it. The name holds a
  // percent sign, a line feed and a carriage return, which must be escaped for a record to stay on
  // one line.
  m.records.push_back({2, 3, 1056, 6080, 920, 0xffffffff, "100%\nnew\r.png", true, 700, 0x01020304, 7});
  return m;
}

TEST(Manifest, text_reads_back_as_written_whatever_the_picture_holds) {
  const Manifest m = TwoRecords();
  const std::string text = FormatManifest(m);
  EXPECT_EQ(text,
            "rv2k manifest 2\ngame_length 5000\nrebuilt_length 7000\nrecords 2\n"
            "record 2 3 1056 5000 1080 0a1b2c3d 700 01020304 1800000000 D:/图片/a b.dds\n"
            "record 2 3 1056 6080 920 ffffffff 700 01020304 7 100%25%0Anew%0D.png\n");
  Manifest back;
  std::string error;
  ASSERT_TRUE(ParseManifest(text, back, error)) << error;
  EXPECT_EQ(back.game_length, 5000u);
  EXPECT_EQ(back.rebuilt_length, 7000u);
  ASSERT_EQ(back.records.size(), 2u);
  EXPECT_EQ(back.records[0].picture, m.records[0].picture);
  EXPECT_EQ(back.records[1].picture, m.records[1].picture);
  EXPECT_EQ(back.records[1].crc32, 0xffffffffu);
  EXPECT_EQ(back.records[1].record_at, 6080u);
  EXPECT_TRUE(back.records[0].has_original);
  EXPECT_EQ(back.records[0].original_size, 700u);
  EXPECT_EQ(back.records[0].original_crc32, 0x01020304u);
  EXPECT_EQ(back.records[0].time, 1800000000);
  // The last record of each entry is the one its row points at.
  const std::vector<ManifestRecord> live = LiveRecords(back);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].record_at, 6080u);

  // A manifest of the first version (no original entry, no time) is still read.
  const std::string v1 =
      "rv2k manifest 1\ngame_length 5000\nrebuilt_length 7000\nrecords 1\n"
      "record 2 3 1056 5000 1080 0a1b2c3d D:/图片/a b.dds\n";
  // `back` still holds the two records parsed before; a size of 1 afterwards shows that parsing
  // replaces the contents and does not add to them.
  ASSERT_TRUE(ParseManifest(v1, back, error)) << error;
  ASSERT_EQ(back.records.size(), 1u);
  EXPECT_FALSE(back.records[0].has_original);
  EXPECT_EQ(back.records[0].picture, "D:/图片/a b.dds");
}

TEST(Manifest, malformed_texts_are_refused_with_their_line) {
  const std::string good = FormatManifest(TwoRecords());
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    // A pattern that no longer occurs makes find return npos and replace throw, so a stale case
    // fails loudly. Only the first occurrence changes, which decides the line expected.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const auto at = [](std::uint64_t line, const std::string& what) { return msg::ManifestLine(line, what); };
  const std::string expected_record =
      msg::ManifestExpected("record DIR FILE ROW AT SIZE CRC ORIG_SIZE ORIG_CRC TIME PICTURE");
  const struct {
    const char* name;
    std::string text;
    std::string expect;
  } cases[] = {
      {"empty", "", at(1, msg::MANIFEST_NO_VERSION)},
      {"another version", replaced("manifest 2", "manifest 3"), at(1, msg::ManifestUnknownVersion("3"))},
      {"last line cut", good.substr(0, good.size() - 1), at(6, msg::ManifestEndsEarly(1, 2))},
      {"a record missing", replaced("records 2", "records 3"), at(7, msg::ManifestEndsEarly(2, 3))},
      {"a line more", good + "\n", at(7, msg::ManifestExtraLines(2))},
      {"leading zero", replaced("1056 5000", "01056 5000"), at(5, expected_record)},
      {"number past 32 bits", replaced("record 2 3", "record 4294967296 3"), at(5, expected_record)},
      {"CRC in capitals", replaced("0a1b2c3d", "0A1B2C3D"), at(5, expected_record)},
      {"no space before the picture", replaced("1800000000 D:", "1800000000D:"), at(5, expected_record)},
      {"original CRC missing", replaced(" 01020304 1800000000", " 1800000000"), at(5, expected_record)},
      {"carriage return line end", replaced("a b.dds\n", "a b.dds\r\n"), at(5, msg::MANIFEST_BAD_PICTURE)},
      {"bad escape", replaced("%25", "%2"), at(6, msg::MANIFEST_BAD_PICTURE)},
      {"record past the rebuilt length", replaced("6080 920", "6080 921"),
       at(6, msg::MANIFEST_RECORD_OUTSIDE)},
      {"record shorter than a header", replaced("6080 920", "6080 55"), at(6, msg::MANIFEST_RECORD_SHORT)},
      {"row past the game's archive", replaced("1056 5000", "4993 5000"), at(5, msg::MANIFEST_ROW_OUTSIDE)},
      {"lengths the wrong way round", replaced("rebuilt_length 7000", "rebuilt_length 4999"),
       at(3, msg::MANIFEST_LENGTHS_WRONG)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m;
    std::string error;
    EXPECT_FALSE(ParseManifest(c.text, m, error));
    EXPECT_EQ(error, c.expect);
    EXPECT_TRUE(m.records.empty());
  }
}

TEST(Manifest, crc32_is_zlibs_and_continues_over_pieces) {
  const std::string check = "123456789";
  const ByteSpan all(reinterpret_cast<const std::uint8_t*>(check.data()), check.size());
  // 0xcbf43926 is the standard check value of CRC-32 for these nine digits.
  EXPECT_EQ(Crc32(0, all), 0xcbf43926u);
  // The result for the first 4 bytes is passed in as the start value for the other 5, so large
  // data can be summed piece by piece.
  EXPECT_EQ(Crc32(Crc32(0, all.first(4)), all.subspan(4)), 0xcbf43926u);
}

}  // namespace
}  // namespace rv2k
