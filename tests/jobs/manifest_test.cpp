#include "jobs/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace rv2k {
namespace {

Manifest TwoRecords() {
  Manifest m;
  m.game_length = 5000;
  m.rebuilt_length = 7000;
  m.records.push_back({2, 3, 1056, 5000, 1080, 0x0a1b2c3d, "D:/图片/a b.dds"});
  m.records.push_back({2, 3, 1056, 6080, 920, 0xffffffff, "100%\nnew\r.png"});
  return m;
}

TEST(Manifest, text_reads_back_as_written_whatever_the_picture_holds) {
  const Manifest m = TwoRecords();
  const std::string text = FormatManifest(m);
  EXPECT_EQ(text,
            "rv2k manifest 1\ngame_length 5000\nrebuilt_length 7000\nrecords 2\n"
            "record 2 3 1056 5000 1080 0a1b2c3d D:/图片/a b.dds\n"
            "record 2 3 1056 6080 920 ffffffff 100%25%0Anew%0D.png\n");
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
}

TEST(Manifest, malformed_texts_are_refused_with_their_line) {
  const std::string good = FormatManifest(TwoRecords());
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const struct {
    const char* name;
    std::string text;
    const char* expect;
  } cases[] = {
      {"empty", "", "line 1: no version line"},
      {"another version", replaced("manifest 1", "manifest 2"), "line 1: manifest version \"2\""},
      {"last line cut", good.substr(0, good.size() - 1), "line 6: the manifest ends after 1 of its 2"},
      {"a record missing", replaced("records 2", "records 3"), "line 7: the manifest ends after 2 of its 3"},
      {"a line more", good + "\n", "line 7: more lines than the 2 records"},
      {"leading zero", replaced("1056 5000", "01056 5000"), "line 5: expected record"},
      {"number past 32 bits", replaced("record 2 3", "record 4294967296 3"), "line 5: expected record"},
      {"CRC in capitals", replaced("0a1b2c3d", "0A1B2C3D"), "line 5: expected record"},
      {"no space before the picture", replaced("0a1b2c3d D:", "0a1b2c3dD:"), "line 5: expected record"},
      {"carriage return line end", replaced("a b.dds\n", "a b.dds\r\n"), "line 5: the picture holds"},
      {"bad escape", replaced("%25", "%2"), "line 6: the picture holds"},
      {"record past the rebuilt length", replaced("6080 920", "6080 921"), "line 6: the record does not lie"},
      {"record shorter than a header", replaced("6080 920", "6080 55"), "line 6: the record is shorter"},
      {"row past the game's archive", replaced("1056 5000", "4993 5000"),
       "line 5: the entry row does not lie"},
      {"lengths the wrong way round", replaced("rebuilt_length 7000", "rebuilt_length 4999"),
       "line 3: rebuilt_length is below"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m;
    std::string error;
    EXPECT_FALSE(ParseManifest(c.text, m, error));
    EXPECT_EQ(error.rfind(c.expect, 0), 0u) << error;
    EXPECT_TRUE(m.records.empty());
  }
}

TEST(Manifest, crc32_is_zlibs_and_continues_over_pieces) {
  const std::string check = "123456789";
  const ByteSpan all(reinterpret_cast<const std::uint8_t*>(check.data()), check.size());
  EXPECT_EQ(Crc32(0, all), 0xcbf43926u);
  EXPECT_EQ(Crc32(Crc32(0, all.first(4)), all.subspan(4)), 0xcbf43926u);
}

}  // namespace
}  // namespace rv2k
