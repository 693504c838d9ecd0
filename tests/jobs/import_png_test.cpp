// PNG pictures imported in place of an entry: of the record's size, encoded to its DXT kind, the
// record's header kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "jobs/import_job.h"
#include "jobs/paths.h"
#include "picture/dxt_decoder.h"
#include "picture/png_codec.h"
#include "support/archive_builder.h"
#include "support/import_support.h"
#include "support/png_encode.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

namespace rv2k {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PatternBytes;

// Smooth colour ramps; opaque, or with an alpha ramp too.
RgbaImage SmoothImage(std::uint32_t width, std::uint32_t height, bool alpha) {
  // Pixels go in row by row as R, G, B, A bytes, the order that MeanErrors relies on when it takes
  // i % 4 as the channel.
  RgbaImage image{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Dividing by width - 1 makes the last column reach exactly 255: at width 32, x = 31 gives
      // 31 * 255 / 31. A width or height of 1 would divide by zero, so both must be at least 2.
      image.pixels.push_back(static_cast<std::uint8_t>(x * 255 / (width - 1)));
      image.pixels.push_back(static_cast<std::uint8_t>(y * 255 / (height - 1)));
      image.pixels.push_back(static_cast<std::uint8_t>((x + y) * 255 / (width + height - 2)));
      // The alpha ramp runs from 64 in the top row to 64 + 191 = 255 in the bottom one.
      image.pixels.push_back(static_cast<std::uint8_t>(alpha ? 64 + y * 191 / (height - 1) : 255));
    }
  }
  return image;
}

Bytes PngOf(const RgbaImage& image) {
  Bytes png;
  std::string why;
  EXPECT_TRUE(EncodePng(image, false, png, why)) << why;
  return png;
}

// Mean absolute difference of each channel (R, G, B, A) between two pictures of one size.
std::vector<double> MeanErrors(const RgbaImage& a, const RgbaImage& b) {
  // Both pictures must have the same number of pixels, since b is indexed by a's length. The bytes
  // are promoted to int before the subtraction, so a negative difference reaches std::abs intact.
  std::vector<double> sums(4, 0.0);
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sums[i % 4] += std::abs(a.pixels[i] - b.pixels[i]);
  for (double& s : sums) s /= static_cast<double>(a.width) * a.height;
  return sums;
}

// A game whose block 2 has 3 entries, one exported record for entry (2, 1), and a picture path.
struct Scene {
  // Members are built in this order and destroyed in reverse: the paths and drive D need tmp's
  // folder first, and drive D is given up before that folder goes.
  test::TempDir tmp;
  test::ScopedDriveD scoped_drive{tmp.path() / "D"};
  fs::path game = tmp.path() / "game";
  fs::path picture = tmp.path() / PathFromUtf8("图片.png");
  Bytes archive;
  test::RecordingDialog dlg;

  // Leaves entry (2, 1) without a record and the picture unwritten; a test supplies both before it
  // calls Import.
  Scene() {
    test::TestArchive a;
    a.rows[2] = test::TestBlock{{{PatternBytes(300, 1)}, {PatternBytes(200, 2)}, {PatternBytes(100, 3)}}};
    archive = test::BuildArchive(a);
    test::WriteFileBytes(GameArchive(game), archive);
    test::WriteEntryDumps(archive);
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}};
  }
  void SetRecord(const Bytes& record) const { test::WriteFileBytes(RecordFile(2, 1), record); }
  // Reads `picture` at the time of the call, so a test may point it at another file first.
  JobResult Import() { return ImportReplacements(dlg, {{2, 1, PathToUtf8(picture)}}); }
};

struct RoundTripCase {
  const char* name;
  // For example 0x56 is 2^5 = 32 high and 2^6 = 64 wide.
  std::uint8_t exponents;  // high nibble: height, low nibble: width
  // DXT5 takes one byte per pixel and DXT1 half a byte, so 64×64 gives 4096 or 2048; this length
  // is what tells the two kinds apart.
  std::uint32_t pixel_bytes;
  DxtKind kind;  // what the record's size makes of it
  std::uint32_t width;
  std::uint32_t height;
  const char* file_name;
  bool dialog_boxes;  // through the dialog's boxes rather than a list of replacements
};

TEST(ImportPng, picture_of_the_records_size_is_encoded_to_its_kind_and_decodes_back_close) {
  const RoundTripCase cases[] = {
      {"DXT5 square", 0x55, 32 * 32, DxtKind::dxt5, 32, 32, "a.png", false},
      {"DXT1 square", 0x66, 64 * 64 / 2, DxtKind::dxt1, 64, 64, "b.png", false},
      {"DXT5 wider than high", 0x56, 64 * 32, DxtKind::dxt5, 64, 32, "c.png", false},
      {"DXT1 higher than wide", 0x64, 16 * 64 / 2, DxtKind::dxt1, 16, 64, "d.png", false},
      {"through the dialog's boxes", 0x55, 32 * 32, DxtKind::dxt5, 32, 32, "e.png", true},
      {"a PNG under a .dds name", 0x55, 32 * 32, DxtKind::dxt5, 32, 32, "f.dds", false},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    const Bytes record = test::MakeTextureRecord(c.exponents, PatternBytes(c.pixel_bytes, 5));
    s.SetRecord(record);
    // DXT1 has at most one bit of alpha, so a ramp could not come back within the tolerance below;
    // its pictures are opaque.
    const RgbaImage image = SmoothImage(c.width, c.height, c.kind == DxtKind::dxt5);
    s.picture = s.tmp.path() / c.file_name;
    test::WriteFileBytes(s.picture, PngOf(image));

    JobResult result;
    if (c.dialog_boxes) {
      // The boxes take the numbers as text and name the same entry (2, 1) as Scene::Import, so
      // both ways must pass the same checks.
      s.dlg.inputs.insert({{IDC_DDS_FILE, PathToUtf8(s.picture)}, {IDC_DIR_ID, "2"}, {IDC_FILE_ID, "1"}});
      result = ImportWorker(s.dlg);
    } else {
      result = s.Import();
    }

    ASSERT_EQ(result.outcome, JobOutcome::ok) << (s.dlg.messages.empty() ? "" : s.dlg.messages[0]);
    EXPECT_TRUE(s.dlg.warnings.empty());
    const Bytes out = test::ReadFileBytes(RebuiltArchive(s.game));
    const std::size_t n = s.archive.size();
    // The new record is appended and the old bytes stay in place: a 32×32 DXT5 picture adds 56 +
    // 1024 = 1080 bytes.
    ASSERT_EQ(out.size(), n + 56 + c.pixel_bytes);
    // The old archive with entry row 1 pointing at the record, its size that of 56 + the DXT data.
    const std::uint32_t off = LoadLe32(s.archive.data() + INFO_TABLE_OFFSET + 16);
    // Rows start 32 bytes into the block and take 8 bytes, so row 1 is at off + 32 + 8 = off + 40.
    // Its first field counts from the block's start, hence n - off rather than n.
    EXPECT_EQ(LoadLe32(out.data() + off + 40), n - off);
    EXPECT_EQ(LoadLe32(out.data() + off + 44), 56 + c.pixel_bytes);
    EXPECT_TRUE(
        std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(off + 40), s.archive.begin()));
    // Together with the comparison before it, this leaves the eight bytes of row 1 as the sole
    // difference within the old length.
    EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(off + 48),
                           out.begin() + static_cast<std::ptrdiff_t>(n), s.archive.begin() + off + 48));
    // The old record's header, then DXT data that decodes to the picture within the codec's loss.
    EXPECT_TRUE(
        std::equal(record.begin(), record.begin() + 56, out.begin() + static_cast<std::ptrdiff_t>(n)));
    const ByteSpan pixels(out.data() + n + 56, c.pixel_bytes);
    RgbaImage decoded;
    std::string why;
    ASSERT_TRUE(DecodeDxt(pixels, c.width, c.height, c.kind, decoded, why)) << why;
    const std::vector<double> errors = MeanErrors(decoded, image);
    // DXT is lossy, so the pixels are compared by mean error per channel, out of 255, instead of
    // byte for byte.
    for (int channel = 0; channel < 4; ++channel) EXPECT_LT(errors[channel], 8.0) << "channel " << channel;
    // The staging file holds the record too.
    EXPECT_TRUE(test::ReadFileBytes(StagingFile()) ==
                Bytes(out.begin() + static_cast<std::ptrdiff_t>(n), out.end()));
  }
}

struct RefusalCase {
  const char* name;
  Bytes record;
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::string> named;  // the message holds each of these
};

// The records here are sound ones of another shape as well as malformed ones; both must end in a
// single message and leave the disk as it was.
TEST(ImportPng, picture_that_cannot_fit_the_record_is_refused_and_nothing_written) {
  const RefusalCase cases[] = {
      {"smaller",
       test::MakeTextureRecord(0x55, PatternBytes(1024, 1)),
       16,
       16,
       {"16×16", "32×32", "图片.png"}},
      {"larger", test::MakeTextureRecord(0x55, PatternBytes(1024, 1)), 64, 64, {"64×64", "32×32"}},
      {"width and height swapped",
       test::MakeTextureRecord(0x56, PatternBytes(2048, 1)),
       32,
       64,
       {"PNG 图片的尺寸 32×64 与原记录的 64×32 不同"}},
      {"record of height 0", test::MakeTextureRecord(0x05, PatternBytes(512, 1)), 32, 32, {"32×32", "32×0"}},
      {"record shorter than its header", PatternBytes(40, 1), 32, 32, {"不足 56 字节"}},
      {"record whose size field runs past it",
       [] {
         // The record is really 56 + 1024 = 1080 bytes long, so a size field of 5000 points well
         // past its end.
         Bytes r = test::MakeTextureRecord(0x55, PatternBytes(1024, 1));
         StoreLe32(r.data() + 8, 5000);
         return r;
       }(),
       32,
       32,
       {"大小字段（5000）"}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.SetRecord(c.record);
    test::WriteFileBytes(s.picture, PngOf(SmoothImage(c.width, c.height, true)));
    // An earlier rebuilt archive is put in place so that the test can tell a refusal that keeps it
    // from one that deletes or overwrites it.
    const Bytes earlier = test::WriteEarlierMod(RebuiltArchive(s.game));

    EXPECT_EQ(s.Import().outcome, JobOutcome::failed);

    // Must be fatal on failure, because the loop below reads messages[0].
    ASSERT_EQ(s.dlg.messages.size(), 1u);
    for (const std::string& part : c.named) {
      EXPECT_NE(s.dlg.messages[0].find(part), std::string::npos) << part << "\n" << s.dlg.messages[0];
    }
    EXPECT_TRUE(test::ReadFileBytes(RebuiltArchive(s.game)) == earlier);
    // The scene starts with a fresh drive D and writes no staging file itself, so one found here
    // would come from the import.
    EXPECT_FALSE(fs::exists(StagingFile()));
    EXPECT_FALSE(test::ImportLeftJobFiles(s.game));
  }
}

}  // namespace
}  // namespace rv2k
