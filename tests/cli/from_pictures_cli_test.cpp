// rv2k import --from-pictures: the pictures edited in an exported tree since the export, found by
// their size and CRC-32 against the export's index.sums, imported as one job.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/mod.h"
#include "jobs/paths.h"
#include "rv2k_process.h"
#include "support/archive_builder.h"
#include "support/png_encode.h"
#include "support/temp_dir.h"
#include "support/texture_game.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own game archive and a fresh export of its pictures, then runs the program
// on them as a separate process.
class FromPicturesTest : public ::testing::Test {
 protected:
  // Declared first because the members below build their paths from it; it is also destroyed last,
  // after the drive mapping that points into it.
  TempDir tmp;
  ScopedDriveD drive{tmp.path() / "D"};
  fs::path game = tmp.path() / "game";
  fs::path pics = tmp.path() / "PICS";

  void SetUp() override {
    WriteFileBytes(GameArchive(game), MakeTextureGame().archive);
    Export();
  }
  // The export passes over the game's entry whose record is too short for a texture (exit 3).
  void Export() {
    const ProcessRun r = Rv2k({"export", "--game-dir", PathToUtf8(game), "--picture-dir", PathToUtf8(pics)});
    ASSERT_EQ(r.status, 3) << r.err;
  }
  ProcessRun Rv2k(const std::vector<std::string>& args) { return RunRv2k(tmp.path(), args); }
  // Path of the picture of block n, entry e in the exported tree, with the extension swapped for
  // ext; the file need not exist, so a test can also use it to place a new picture there.
  fs::path Exported(std::uint32_t n, std::uint32_t e, const char* ext) {
    fs::path p = PictureFile(PictureFolder(PictureRoot(pics), n), e);
    p.replace_extension(ext);
    return p;
  }
  // A PNG of w×h pixels of a pattern of its own.
  static Bytes Png(std::uint32_t w, std::uint32_t h) {
    RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.resize(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = static_cast<std::uint8_t>(i * 5 + 1);
    Bytes png;
    std::string why;
    EXPECT_TRUE(EncodePng(image, true, png, why)) << why;
    return png;
  }
  // An uncompressed 32-bit TGA of w×h pixels.
  static Bytes Tga(std::uint16_t w, std::uint16_t h) {
    // The TGA header is 18 bytes: type 2 is uncompressed true colour, width and height are
    // little-endian 16-bit values, then come 32 bits per pixel with 8 of them alpha. An 8×8
    // picture is thus 18 + 256 = 274 bytes.
    Bytes t(18, 0);
    t[2] = 2;
    t[12] = static_cast<std::uint8_t>(w);
    t[13] = static_cast<std::uint8_t>(w >> 8);
    t[14] = static_cast<std::uint8_t>(h);
    t[15] = static_cast<std::uint8_t>(h >> 8);
    t[16] = 32;
    t[17] = 8;
    for (std::size_t i = 0; i < std::size_t{w} * h * 4; ++i) t.push_back(static_cast<std::uint8_t>(i * 3));
    return t;
  }
  // Lists what the rebuilt archive replaces, each as block:entry and the picture's file name, such
  // as "3:1 _1.dds". The order is the one ReadMod gives, and the cases compare it too.
  std::vector<std::string> Mod() {
    std::vector<ModEntry> entries;
    std::string error;
    EXPECT_TRUE(ReadMod(RebuiltArchive(game), entries, error)) << error;
    std::vector<std::string> out;
    for (const ModEntry& e : entries) {
      out.push_back(std::to_string(e.key.block) + ":" + std::to_string(e.key.entry) + " " +
                    PathToUtf8(PathFromUtf8(e.picture).filename()));
    }
    return out;
  }
};

TEST_F(FromPicturesTest, finds_and_imports_what_was_edited_since_the_export) {
  // Inverts each byte after the 128-byte DDS header (4 of magic, 124 of header). The picture stays
  // readable and keeps its size, so only the checksum can show the edit.
  const auto flip_dds = [&](std::uint32_t n, std::uint32_t e) {
    Bytes b = ReadFileBytes(Exported(n, e, ".dds"));
    for (std::size_t i = 128; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(~b[i]);
    WriteFileBytes(Exported(n, e, ".dds"), b);
  };
  struct Case {
    const char* name;
    std::function<void()> edit;
    std::vector<std::string> extra;
    int status;
    std::string said;              // on stderr
    std::vector<std::string> mod;  // what the rebuilt archive then replaces (none: not written)
  };
  const Case cases[] = {
      {"nothing edited", [] {}, {}, 0, "没有改过的图片", {}},
      {"a picture only touched",
       [&] {
         // Only the file time moves; with size and content unchanged, the picture must not count
         // as edited.
         const fs::path p = Exported(3, 1, ".dds");
         fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1));
       },
       {},
       0,
       "没有改过的图片",
       {}},
      {"a picture deleted", [&] { fs::remove(Exported(3, 2, ".png")); }, {}, 0, "没有改过的图片", {}},
      {"a DDS edited", [&] { flip_dds(3, 1); }, {}, 0, msg::EditedPicturesFound(1), {"3:1 _1.dds"}},
      {"a PNG edited, and a TGA beside another",
       [&] {
         // Two different entries are changed, one picture each, so no --prefer is needed and both
         // go into one import.
         WriteFileBytes(Exported(3, 2, ".png"), Png(16, 16));
         WriteFileBytes(Exported(40, 0, ".tga"), Tga(8, 8));
       },
       {},
       0,
       msg::EditedPicturesFound(2),
       {"3:2 _2.png", "40:0 _0.tga"}},
      {"both pictures of one entry",
       [&] {
         // Both formats of entry 33:0 now differ from the export and only one can be imported;
         // without --prefer the job stops and writes no archive.
         flip_dds(33, 0);
         WriteFileBytes(Exported(33, 0, ".png"), Png(32, 32));
       },
       {},
       1,
       msg::PREFER_NEEDED,
       {}},
      {"both, --prefer png",
       [&] {
         // The same two edits, but the choice is given: the count is 1, not 2, and the DDS edit is
         // left out.
         flip_dds(33, 0);
         WriteFileBytes(Exported(33, 0, ".png"), Png(32, 32));
       },
       {"--prefer", "png"},
       0,
       msg::EditedPicturesFound(1),
       {"33:0 _0.png"}},
      {"a PNG of another size", [&] { WriteFileBytes(Exported(3, 2, ".png"), Png(8, 8)); }, {}, 1, "8×8", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an unedited tree and no earlier mod. A leftover rebuilt archive would
    // break the check that nothing was written, and could add its entries to the next case's list.
    fs::remove_all(pics);
    fs::remove(RebuiltArchive(game));
    fs::remove(ManifestPath(RebuiltArchive(game)));
    // A failed ASSERT inside Export returns only from Export; this wrapper ends the test as well,
    // so no case runs on a partial tree.
    ASSERT_NO_FATAL_FAILURE(Export());
    // The edit must follow the export, which records the sums it is compared with.
    c.edit();
    std::vector<std::string> args = {"import", "--game-dir", PathToUtf8(game), "--from-pictures",
                                     PathToUtf8(pics)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessRun r = Rv2k(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (c.mod.empty()) {
      EXPECT_FALSE(fs::exists(RebuiltArchive(game)));
    } else {
      EXPECT_EQ(Mod(), c.mod);
    }
  }
}

TEST_F(FromPicturesTest, a_tree_without_the_exports_record_is_named) {
  fs::remove(pics / "index.sums");
  const ProcessRun r = Rv2k({"import", "--game-dir", PathToUtf8(game), "--from-pictures", PathToUtf8(pics)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("index.sums"), std::string::npos) << r.err;
  // Status 2, not 1, although index.sums is still gone: the clash of the two forms is reported as
  // a bad command line ahead of the lost record.
  const ProcessRun both = Rv2k({"import", "--game-dir", PathToUtf8(game), "--from-pictures", PathToUtf8(pics),
                                "--replace", "3:1:x.dds"});
  EXPECT_EQ(both.status, 2);
}

}  // namespace
}  // namespace rv2k::test
