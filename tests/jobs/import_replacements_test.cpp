// Several pictures imported into one rebuilt archive: the result of imports one on top of the other,
// every replacement checked before anything is written, and the written archive read back before
// it takes the place of an earlier one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "archive/byte_io.h"
#include "archive/dds_header.h"
#include "jobs/import_job.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "picture/dxt_encoder.h"
#include "picture/png_codec.h"
#include "support/archive_builder.h"
#include "support/folder_snapshot.h"
#include "support/import_support.h"
#include "support/png_encode.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

namespace rv2k {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::CountingDialog;
using test::DdsFile;
using test::ImportedOnTop;
using test::PatternBytes;
using test::Snapshot;
using test::StartsWith;

// A smooth 32×32 picture with alpha, as a PNG file.
Bytes SmoothPng(std::uint32_t seed) {
  RgbaImage image{32, 32, {}};
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      image.pixels.push_back(static_cast<std::uint8_t>(x * 8));
      image.pixels.push_back(static_cast<std::uint8_t>(y * 8));
      image.pixels.push_back(static_cast<std::uint8_t>(seed * 40 + x + y));
      image.pixels.push_back(static_cast<std::uint8_t>(255 - y * 4));
    }
  }
  Bytes png;
  std::string why;
  EXPECT_TRUE(EncodePng(image, false, png, why)) << why;
  return png;
}

// The pixel data that a picture gives a record of the test archive (32×32 DXT5), worked out here
// from the file alone: a DDS file's bytes after 128, or a PNG picture's pixels in DXT5 blocks.
Bytes PixelsOf(const Bytes& picture) {
  RgbaImage image;
  std::string why;
  if (LooksLikePng(ByteSpan(picture.data(), picture.size()))) {
    EXPECT_TRUE(DecodePng(ByteSpan(picture.data(), picture.size()), image, why)) << why;
    return EncodeDxt(image, DxtKind::dxt5);
  }
  return test::DdsPixels(picture);
}

// A game folder whose archive has blocks 0 (2 entries), 2 (5 entries) and 7 (1 entry), an exported
// 32×32 DXT5 record for every entry (each with a header of its own), and pictures to import.
struct Game {
  test::TempDir tmp;
  test::ScopedDriveD scoped_drive{tmp.path() / "D"};
  fs::path game = tmp.path() / PathFromUtf8("游戏");
  Bytes archive;
  std::map<EntryKey, Bytes> records;
  CountingDialog dlg;

  Game() {
    test::TestArchive a;
    const std::pair<std::uint32_t, std::size_t> blocks[] = {{0, 2}, {2, 5}, {7, 1}};
    for (const auto& [n, count] : blocks) {
      test::TestBlock block;
      for (std::size_t e = 0; e < count; ++e) {
        block.entries.push_back({PatternBytes(200 + 24 * e, n * 10 + static_cast<std::uint32_t>(e)), {}, {}});
        Bytes record = test::MakeTextureRecord(0x55, PatternBytes(1024, 7));
        record[0] = static_cast<std::uint8_t>(n);
        record[1] = static_cast<std::uint8_t>(e);
        test::WriteFileBytes(RecordFile(n, static_cast<std::uint32_t>(e)), record);
        records[{n, static_cast<std::uint32_t>(e)}] = record;
      }
      a.rows[n] = block;
    }
    a.trailer = PatternBytes(100, 9);
    archive = test::BuildArchive(a);
    test::WriteFileBytes(GameArchive(game), archive);
    test::WriteEntryDumps(archive);
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}};
  }

  // Writes a picture file and returns its path as the job takes it.
  std::string Picture(const std::string& name, const Bytes& bytes) const {
    const fs::path p = tmp.path() / "pictures" / PathFromUtf8(name);
    test::WriteFileBytes(p, bytes);
    return PathToUtf8(p);
  }
  void SetArchive(const Bytes& bytes) {
    archive = bytes;
    test::WriteFileBytes(GameArchive(game), archive);
    test::WriteEntryDumps(archive);
  }
  fs::path Output() const { return RebuiltArchive(game); }
  bool LeftJobFiles() const { return test::ImportLeftJobFiles(game); }

  // The archive as imports of the replacements one after the other, each on the previous one's
  // output, would leave it.
  Bytes Expected(const std::vector<Replacement>& replacements) const {
    Bytes out = archive;
    for (const Replacement& r : replacements) {
      out = ImportedOnTop(out, r.key.block, r.key.entry, records.at(r.key),
                          PixelsOf(test::ReadFileBytes(PathFromUtf8(r.picture))));
    }
    return out;
  }
};

Bytes Dds(std::uint32_t seed, std::size_t pixels = 1024) {
  return DdsFile(32, 32, DxtKind::dxt5, PatternBytes(pixels, seed));
}

// --- The rebuilt archive equals imports one on top of the other ---

struct StackCase {
  const char* name;
  std::function<std::vector<Replacement>(Game&)> replacements;
};

TEST(ImportReplacements, rebuilt_archive_equals_the_imports_one_on_top_of_the_other) {
  const std::vector<StackCase> cases = {
      {"one replacement",
       [](Game& g) {
         return std::vector<Replacement>{{2, 3, g.Picture("a.dds", Dds(1))}};
       }},
      {"two entries of one block",
       [](Game& g) {
         return std::vector<Replacement>{{2, 1, g.Picture("a.dds", Dds(1))},
                                         {2, 3, g.Picture("b.dds", Dds(2, 700))}};
       }},
      {"blocks out of their order in the archive",
       [](Game& g) {
         return std::vector<Replacement>{{7, 0, g.Picture("a.dds", Dds(1))},
                                         {0, 1, g.Picture("b.dds", Dds(2, 2000))},
                                         {2, 4, g.Picture("c.dds", Dds(3))}};
       }},
      {"same entry twice: its row points at the later record",
       [](Game& g) {
         return std::vector<Replacement>{{2, 3, g.Picture("a.dds", Dds(1))},
                                         {2, 3, g.Picture("b.dds", Dds(2, 500))}};
       }},
      {"same entry twice around another one",
       [](Game& g) {
         return std::vector<Replacement>{{2, 3, g.Picture("a.dds", Dds(1))},
                                         {0, 0, g.Picture("b.dds", Dds(2))},
                                         {2, 3, g.Picture("c.dds", Dds(3, 100))}};
       }},
      {"same picture for two entries",
       [](Game& g) {
         const std::string p = g.Picture("头像.dds", Dds(4));
         return std::vector<Replacement>{{0, 0, p}, {0, 1, p}};
       }},
      {"a header-only DDS and a PNG",
       [](Game& g) {
         return std::vector<Replacement>{{2, 0, g.Picture("empty.dds", Dds(5, 0))},
                                         {0, 1, g.Picture("mine.png", SmoothPng(1))},
                                         {2, 2, g.Picture("c.dds", Dds(6))}};
       }},
      {"records larger than a copy piece",
       [](Game& g) {
         return std::vector<Replacement>{{2, 1, g.Picture("big.dds", Dds(7, IMPORT_COPY_CHUNK + 100))},
                                         {2, 2, g.Picture("small.dds", Dds(8))},
                                         {7, 0, g.Picture("big2.dds", Dds(9, IMPORT_COPY_CHUNK - 3))}};
       }},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.name);
    Game g;
    g.dlg.answer = true;  // pictures of other sizes than their records', imported as they are
    (void)test::WriteEarlierMod(g.Output());  // an earlier rebuilt archive, with no replacement
    const std::vector<Replacement> replacements = c.replacements(g);
    const Bytes expected = g.Expected(replacements);

    const JobResult result = ImportReplacements(g.dlg, replacements);
    ASSERT_EQ(result.outcome, JobOutcome::ok);

    EXPECT_TRUE(g.dlg.messages.empty()) << g.dlg.messages[0];
    const Bytes out = test::ReadFileBytes(g.Output());
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(g.dlg.bytes, expected.size());
    // The whole job's progress runs over the rebuilt archive's bytes, from 0 to its length.
    const auto& progress = g.dlg.job_progress;
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().first, 0u);
    EXPECT_EQ(progress.back().first, expected.size());
    for (std::size_t i = 0; i < progress.size(); ++i) {
      EXPECT_EQ(progress[i].second, expected.size());
      EXPECT_GE(progress[i].first, i > 0 ? progress[i - 1].first : 0u);
    }
    EXPECT_EQ(result.pictures, replacements.size());
    EXPECT_EQ(result.output, PathToUtf8(g.Output()));
    EXPECT_EQ(result.summary,
              msg::ImportSummary(replacements.size(), "res_grp_velmar.bin", expected.size(), result.seconds) +
                  "\n" + msg::ModSummary(replacements.size(), 0, 0));
    // The staging file holds the last record, as after the last of the imports.
    const Bytes last_alone =
        ImportedOnTop(g.archive, replacements.back().key.block, replacements.back().key.entry,
                      g.records.at({replacements.back().key.block, replacements.back().key.entry}),
                      PixelsOf(test::ReadFileBytes(PathFromUtf8(replacements.back().picture))));
    EXPECT_TRUE(test::ReadFileBytes(StagingFile()) ==
                Bytes(last_alone.begin() + static_cast<std::ptrdiff_t>(g.archive.size()), last_alone.end()));
    EXPECT_TRUE(test::ReadFileBytes(GameArchive(g.game)) == g.archive);
    EXPECT_FALSE(g.LeftJobFiles());
    std::vector<std::string> calls = g.dlg.calls;
    std::erase_if(calls, [](const std::string& call) { return StartsWith(call, "ask "); });
    EXPECT_EQ(calls, (std::vector<std::string>{"hide 1001", "hide 1005",
                                               std::string("text 1021 ") + msg::IMPORT_DONE, "show 1021",
                                               "show 1001", "show 1005"}));
  }
}

TEST(ImportReplacements, one_replacement_gives_what_the_dialogs_boxes_give) {
  Game boxes;
  boxes.dlg.inputs[IDC_DDS_FILE] = boxes.Picture("a.dds", Dds(1));
  boxes.dlg.inputs[IDC_DIR_ID] = "2";
  boxes.dlg.inputs[IDC_FILE_ID] = "3";
  ASSERT_EQ(ImportWorker(boxes.dlg).outcome, JobOutcome::ok);

  Game list;
  ASSERT_EQ(ImportReplacements(list.dlg, {{2, 3, list.Picture("a.dds", Dds(1))}}).outcome, JobOutcome::ok);

  EXPECT_TRUE(test::ReadFileBytes(boxes.Output()) == test::ReadFileBytes(list.Output()));
  EXPECT_TRUE(test::ReadFileBytes(boxes.Output()) == list.Expected({{2, 3, list.Picture("a.dds", Dds(1))}}));
}

// --- Checks before writing ---

struct BadCase {
  const char* name;
  std::function<void(Game&, std::vector<Replacement>&)> spoil;
  std::string message;  // the message starts with this
  std::string detail;   // and holds this
};

TEST(ImportReplacements, a_bad_replacement_among_good_ones_is_named_and_nothing_is_written) {
  const std::vector<BadCase> cases = {
      {"no exported record for the second, and no texture in the archive",
       [](Game&, auto&) { fs::remove(RecordFile(0, 1)); }, "第 2 个替换（目录 0，文件 1）：",
       msg::CannotExtract(0, 1, msg::NOT_LWC_ENTRY)},
      {"block number out of range for the third", [](Game&, auto& r) { r[2].key.block = 49; },
       "第 3 个替换（目录 49，文件 0）：", "目录的ID超出范围：49"},
      {"block without entries", [](Game&, auto& r) { r[1].key.block = 5; }, "第 2 个替换（目录 5，文件 1）：",
       "目录 5 没有链接块"},
      {"entry beyond the block for the first", [](Game&, auto& r) { r[0].key.entry = 5; },
       "第 1 个替换（目录 2，文件 5）：", "文件的ID超出范围：5"},
      {"picture missing", [](Game& g, auto& r) { r[1].picture = PathToUtf8(g.tmp.path() / "nowhere.dds"); },
       "第 2 个替换（目录 0，文件 1）：", msg::CANNOT_OPEN_DDS},
      {"PNG picture missing",
       [](Game& g, auto& r) { r[1].picture = PathToUtf8(g.tmp.path() / "nowhere.PNG"); },
       "第 2 个替换（目录 0，文件 1）：", msg::CANNOT_OPEN_PNG},
      {"no picture named", [](Game&, auto& r) { r[2].picture.clear(); }, "第 3 个替换（目录 7，文件 0）：",
       msg::NO_PICTURE_CHOSEN},
      {"DDS shorter than its header",
       [](Game& g, auto& r) { r[1].picture = g.Picture("short.dds", Bytes(100, 1)); },
       "第 2 个替换（目录 0，文件 1）：", "DDS 文件太短"},
      {"picture is the staging file",
       [](Game&, auto& r) {
         test::WriteFileBytes(StagingFile(), Dds(3));
         r[2].picture = PathToUtf8(StagingFile());
       },
       msg::SAME_FILE, "00.dat"},
      {"PNG of another size than the record",
       [](Game& g, auto& r) {
         RgbaImage image{16, 32, Bytes(16 * 32 * 4, 200)};
         Bytes png;
         std::string why;
         ASSERT_TRUE(EncodePng(image, true, png, why));
         r[1].picture = g.Picture("wrong.png", png);
       },
       "第 2 个替换（目录 0，文件 1）：", "PNG 图片的尺寸 16×32 与原记录的 32×32 不同"},
      {"PNG that does not decode",
       [](Game& g, auto& r) {
         Bytes png = SmoothPng(1);
         png.resize(60);
         r[0].picture = g.Picture("cut.png", png);
       },
       "第 1 个替换（目录 2，文件 1）：", "无法解码 PNG 文件"},
      {"archive past 4 GB only with the records before it",
       [](Game& g, auto& r) {
         // Sparse files: their size counts, their bytes are never read before the refusal.
         for (int i = 0; i < 2; ++i) {
           const fs::path p = g.tmp.path() / ("huge" + std::to_string(i) + ".dds");
           test::WriteFileBytes(p, Dds(1));
           fs::resize_file(p, std::uint64_t{3} << 30);
           r[i].picture = PathToUtf8(p);
         }
       },
       "第 2 个替换（目录 0，文件 1）：", "重建的存档会超过 4 GB"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Game g;
    // The first picture does not fit its record: its warning is not given when the import does
    // not go ahead.
    std::vector<Replacement> replacements = {
        {2, 1, g.Picture("a.dds", DdsFile(32, 32, DxtKind::dxt1, Bytes(512)))},
        {0, 1, g.Picture("b.png", SmoothPng(2))},
        {7, 0, g.Picture("c.dds", Dds(3))}};
    c.spoil(g, replacements);
    (void)test::WriteEarlierMod(g.Output());  // an earlier rebuilt archive
    const auto before = Snapshot(g.tmp.path());

    EXPECT_EQ(ImportReplacements(g.dlg, replacements).outcome, JobOutcome::failed);

    ASSERT_EQ(g.dlg.messages.size(), 1u);
    EXPECT_TRUE(StartsWith(g.dlg.messages[0], c.message)) << g.dlg.messages[0];
    EXPECT_NE(g.dlg.messages[0].find(c.detail), std::string::npos) << g.dlg.messages[0];
    EXPECT_TRUE(g.dlg.warnings.empty());
    EXPECT_TRUE(Snapshot(g.tmp.path()) == before) << "a file changed";
    EXPECT_EQ(g.dlg.visible[IDC_IMPORT], true);
    EXPECT_EQ(g.dlg.visible[IDC_EXPORT], true);
  }
}

TEST(ImportReplacements, an_empty_list_is_refused) {
  Game g;
  EXPECT_EQ(ImportReplacements(g.dlg, {}).outcome, JobOutcome::failed);
  ASSERT_EQ(g.dlg.messages.size(), 1u);
  EXPECT_EQ(g.dlg.messages[0], msg::NOTHING_TO_IMPORT);
  EXPECT_FALSE(g.LeftJobFiles() || fs::exists(g.Output()) || fs::exists(StagingFile()));
}

TEST(ImportReplacements, one_question_names_each_replacement_that_does_not_fit_and_png_pictures_none) {
  Game g;
  g.dlg.answer = true;
  // (A DXT1 picture of the record's size would be encoded to its kind: this one is smaller too.)
  const std::string wrong_kind = g.Picture("dxt1.dds", DdsFile(16, 16, DxtKind::dxt1, Bytes(128)));
  const std::string wrong_size = g.Picture("64.dds", DdsFile(64, 64, DxtKind::dxt5, Bytes(4096)));
  ASSERT_EQ(ImportReplacements(g.dlg, {{2, 1, wrong_kind},
                                       {0, 1, g.Picture("b.png", SmoothPng(2))},
                                       {2, 2, g.Picture("ok.dds", Dds(3))},
                                       {7, 0, wrong_size}})
                .outcome,
            JobOutcome::ok);
  EXPECT_TRUE(g.dlg.warnings.empty());
  ASSERT_EQ(g.dlg.questions.size(), 1u);
  const std::string& q = g.dlg.questions[0];
  const std::size_t first = q.find("\n第 1 个替换（目录 2，文件 1）：" + wrong_kind + "：图片尺寸 16×16");
  const std::size_t fourth = q.find("\n第 4 个替换（目录 7，文件 0）：" + wrong_size + "：图片尺寸 64×64");
  EXPECT_NE(first, std::string::npos) << q;
  EXPECT_NE(fourth, std::string::npos) << q;
  EXPECT_LT(first, fourth);
  EXPECT_EQ(q.find("第 2 个替换"), std::string::npos) << q;
  EXPECT_EQ(q.find("第 3 个替换"), std::string::npos) << q;
}

// --- Stopping ---

struct StopCase {
  const char* name;
  // Sets up the import and returns it, to run with the game's dialog.
  std::function<std::function<JobResult()>(Game&)> prepare;
  int min_polls;             // the job looks at StopRequested at least this often
  std::size_t max_warnings;  // the stop's own note last, after the notes of the checks
};

// Whenever the stop comes (at each look at StopRequested in turn), the import ends cancelled and
// says so, the earlier rebuilt archive stays as it was and nothing the job wrote is left.
TEST(ImportReplacements, stop_at_any_point_leaves_the_earlier_archive_and_no_temporary_file) {
  const std::vector<StopCase> cases = {
      {"one picture through the dialog's boxes, archive of several copy pieces",
       [](Game& g) {
         Bytes a = g.archive;
         const Bytes tail = PatternBytes(2 * IMPORT_COPY_CHUNK + 5, 3);
         a.insert(a.end(), tail.begin(), tail.end());
         g.SetArchive(a);
         g.dlg.inputs[IDC_DDS_FILE] = g.Picture("头像.dds", Dds(11));
         g.dlg.inputs[IDC_DIR_ID] = "2";
         g.dlg.inputs[IDC_FILE_ID] = "3";
         return [&g] { return ImportWorker(g.dlg); };
       },
       4, 1},
      // The big picture's pixel data is longer than its record's: a note of the checks, before the
      // stop's when the checks were through.
      {"three replacements, one larger than a copy piece",
       [](Game& g) {
         const std::vector<Replacement> replacements = {
             {2, 1, g.Picture("big.dds", Dds(1, IMPORT_COPY_CHUNK + 10))},
             {0, 1, g.Picture("b.png", SmoothPng(2))},
             {7, 0, g.Picture("c.dds", Dds(3))}};
         return [&g, replacements] { return ImportReplacements(g.dlg, replacements); };
       },
       5, 2},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    int total_polls = 0;
    {
      Game g;
      ASSERT_EQ(c.prepare(g)().outcome, JobOutcome::ok);
      total_polls = g.dlg.polls;
    }
    ASSERT_GE(total_polls, c.min_polls);
    for (int k = 1; k <= total_polls; ++k) {
      SCOPED_TRACE(k);
      Game g;
      const Bytes earlier = test::WriteEarlierMod(g.Output());
      g.dlg.stop_at = k;
      const auto job = c.prepare(g);
      const auto work_tree = Snapshot(WorkTree());

      EXPECT_EQ(job().outcome, JobOutcome::cancelled);

      EXPECT_TRUE(test::ReadFileBytes(g.Output()) == earlier);
      EXPECT_TRUE(Snapshot(WorkTree()) == work_tree);
      EXPECT_FALSE(g.LeftJobFiles());
      EXPECT_FALSE(fs::exists(StagingFile()));
      EXPECT_TRUE(g.dlg.messages.empty());
      ASSERT_FALSE(g.dlg.warnings.empty());
      EXPECT_LE(g.dlg.warnings.size(), c.max_warnings);
      EXPECT_NE(g.dlg.warnings.back().find("导入已中止"), std::string::npos) << g.dlg.warnings.back();
      EXPECT_EQ(g.dlg.visible[IDC_IMPORT], true);
      EXPECT_EQ(g.dlg.visible[IDC_EXPORT], true);
      EXPECT_EQ(g.dlg.texts[IDC_STATUS], msg::IMPORT_STOPPED);
      EXPECT_EQ(g.dlg.visible[IDC_STATUS], true);
    }
  }
}

// --- The written archive read back ---

// Damages the temporary archive between its writing and its reading back, for one test.
class ScopedDamage {
 public:
  explicit ScopedDamage(std::function<void(const fs::path&)> damage) {
    SetImportWrittenHookForTesting(std::move(damage));
  }
  ~ScopedDamage() { SetImportWrittenHookForTesting({}); }
  ScopedDamage(const ScopedDamage&) = delete;
  ScopedDamage& operator=(const ScopedDamage&) = delete;
};

struct DamageCase {
  const char* name;
  // Changes the file's bytes; `n` is the game archive's length, `first` the first record's size.
  std::function<void(Bytes& file, std::size_t n, std::size_t first, const Game& g)> damage;
  std::vector<std::string> named;  // the message names each of these
};

std::size_t RowAt(const Game& g, std::uint32_t dir, std::uint32_t file) {
  return LoadLe32(g.archive.data() + INFO_TABLE_OFFSET + 8 * dir) + 32 + 8 * file;
}

TEST(ImportReplacements, a_rebuilt_archive_that_reads_back_wrong_is_removed_and_the_earlier_one_kept) {
  const std::vector<DamageCase> cases = {
      {"nothing damaged", [](Bytes&, std::size_t, std::size_t, const Game&) {}, {}},
      {"a byte of info_table",
       [](Bytes& f, std::size_t, std::size_t, const Game&) { f[20] ^= 1; },
       {"存档头和 info_table（前 408 字节）与游戏存档的不同（第一处在偏移 20）"}},
      {"a byte of the uninterpreted head",
       [](Bytes& f, std::size_t, std::size_t, const Game&) { f[3] ^= 0x80; },
       {"（第一处在偏移 3）"}},
      {"the second replacement's row",
       [](Bytes& f, std::size_t, std::size_t, const Game& g) { f[RowAt(g, 0, 1) + 5] ^= 1; },
       {"目录 0 文件 1 的表项（偏移 ", "）应为 (", "，读回的是 ("}},
      {"the first record's header",
       [](Bytes& f, std::size_t n, std::size_t, const Game&) { f[n + 10] ^= 1; },
       {"目录 2 文件 1 的新记录（偏移 ", "记录头不同（第一处在偏移 "}},
      {"the DDS pixels of the first record",
       [](Bytes& f, std::size_t n, std::size_t, const Game&) { f[n + 56 + 700] ^= 1; },
       {"目录 2 文件 1 的新记录", "像素数据与 DDS 文件不同（第一处在偏移 "}},
      {"the PNG pixels of the second record",
       [](Bytes& f, std::size_t, std::size_t, const Game&) { f.back() ^= 1; },
       {"目录 0 文件 1 的新记录", "像素数据与编码后的 PNG 图片不同"}},
      {"the PNG pixels of the second record and, alike, where they waited after encoding",
       [](Bytes& f, std::size_t, std::size_t, const Game& g) {
         f.back() ^= 1;
         for (const fs::path& kept : test::JobFilesLeftIn(g.Output().parent_path())) {
           if (kept.extension() != ".tmp" || fs::file_size(kept) != 1024) continue;
           Bytes k = test::ReadFileBytes(kept);
           k.back() ^= 1;
           test::WriteFileBytes(kept, k);
         }
       },
       {"目录 0 文件 1 的新记录", msg::ENCODED_PNG_CHANGED}},
      {"one byte short",
       [](Bytes& f, std::size_t, std::size_t, const Game&) { f.pop_back(); },
       {"文件长度为 ", "处提前结束"}},
      {"one byte more",
       [](Bytes& f, std::size_t, std::size_t, const Game&) { f.push_back(0); },
       {"文件长度为 "}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Game g;
    const std::vector<Replacement> replacements = {{2, 1, g.Picture("a.dds", Dds(1))},
                                                   {0, 1, g.Picture("b.png", SmoothPng(2))}};
    const Bytes expected = g.Expected(replacements);
    const std::size_t n = g.archive.size();
    const std::size_t first = 56 + 1024;
    int calls = 0;
    const ScopedDamage damage([&](const fs::path& temp) {
      ++calls;
      EXPECT_EQ(temp.parent_path(), g.Output().parent_path());
      EXPECT_TRUE(StartsWith(PathToUtf8(temp.filename()), "res_grp_velmar.bin.")) << temp;
      Bytes f = test::ReadFileBytes(temp);
      EXPECT_TRUE(f == expected) << "the temporary archive is not complete when it is read back";
      c.damage(f, n, first, g);
      test::WriteFileBytes(temp, f);
    });
    const Bytes earlier = test::WriteEarlierMod(g.Output());

    const JobOutcome outcome = ImportReplacements(g.dlg, replacements).outcome;

    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(g.LeftJobFiles());
    if (c.named.empty()) {
      EXPECT_EQ(outcome, JobOutcome::ok);
      EXPECT_TRUE(test::ReadFileBytes(g.Output()) == expected);
      continue;
    }
    EXPECT_EQ(outcome, JobOutcome::failed);
    ASSERT_EQ(g.dlg.messages.size(), 1u);
    const std::string& m = g.dlg.messages[0];
    EXPECT_TRUE(StartsWith(m, msg::VERIFY_ERROR)) << m;
    for (const std::string& part : c.named) EXPECT_NE(m.find(part), std::string::npos) << part << "\n" << m;
    EXPECT_TRUE(test::ReadFileBytes(g.Output()) == earlier);
    EXPECT_FALSE(fs::exists(StagingFile()));
    EXPECT_EQ(g.dlg.texts[IDC_STATUS], msg::IMPORT_FAILED);
  }
}

// While the rebuilt archive is written, each PNG picture's encoded pixels wait in a temporary file
// of their own beside it rather than in memory; however the import ends, none of them stays.
TEST(ImportReplacements, encoded_png_pixels_wait_in_files_of_their_own_that_go_however_the_import_ends) {
  for (const bool thrown : {false, true}) {
    SCOPED_TRACE(thrown ? "an exception while writing" : "done");
    Game g;
    const Bytes b = SmoothPng(2);
    const Bytes c = SmoothPng(3);
    const std::vector<Replacement> replacements = {
        {0, 1, g.Picture("b.png", b)}, {2, 1, g.Picture("a.dds", Dds(1))}, {2, 3, g.Picture("c.png", c)}};
    std::vector<Bytes> waiting;
    const ScopedDamage hook([&](const fs::path& temp) {
      for (const fs::path& f : test::JobFilesLeftIn(temp.parent_path())) {
        if (f != temp && f.extension() == ".tmp") waiting.push_back(test::ReadFileBytes(f));
      }
      if (thrown) throw std::runtime_error("a failure the import does not know");
    });

    if (thrown) {
      EXPECT_THROW((void)ImportReplacements(g.dlg, replacements), std::runtime_error);
    } else {
      EXPECT_EQ(ImportReplacements(g.dlg, replacements).outcome, JobOutcome::ok);
      EXPECT_TRUE(test::ReadFileBytes(g.Output()) == g.Expected(replacements));
    }

    EXPECT_EQ(waiting.size(), 2u);
    for (const Bytes& encoded : {PixelsOf(b), PixelsOf(c)}) {
      EXPECT_NE(std::find(waiting.begin(), waiting.end(), encoded), waiting.end());
    }
    EXPECT_FALSE(g.LeftJobFiles());
  }
}

// Two blocks of a damaged archive that overlap: the second replacement reads its block's count
// where the first one wrote its row, as an import on top of the first one's output would.
TEST(ImportReplacements, overlapping_blocks_see_the_rows_written_before_them) {
  Game g;
  Bytes a = g.archive;
  // Block 9 starts at the size field of entry row 0 of block 2, so its count is the offset field
  // of entry row 1: 2 in this archive, seekl once entry 1 of block 2 is replaced.
  const std::uint32_t off2 = LoadLe32(a.data() + INFO_TABLE_OFFSET + 8 * 2);
  const std::uint32_t off9 = off2 + 32 + 4;
  StoreLe32(a.data() + off9, LINK_MAGIC);
  StoreLe32(a.data() + off9 + 4, 2);
  StoreLe32(a.data() + INFO_TABLE_OFFSET + 8 * 9, off9);
  StoreLe32(a.data() + INFO_TABLE_OFFSET + 8 * 9 + 4, 32 + 8 * 101);
  ASSERT_LT(off9 + 32 + 8 * 101, a.size());
  // Entry row 100 of block 9 names 16 bytes at the block's offset 32, as the work tree holds them.
  StoreLe32(a.data() + off9 + 32 + 8 * 100, 32);
  StoreLe32(a.data() + off9 + 32 + 8 * 100 + 4, 16);
  g.archive = a;
  test::WriteFileBytes(GameArchive(g.game), a);
  test::WriteEntryDumps(a);
  test::WriteFileBytes(EntryDump(9, 100), Bytes(a.begin() + off9 + 32, a.begin() + off9 + 48));
  const Bytes record = g.records.at({2, 3});
  test::WriteFileBytes(RecordFile(9, 100), record);
  g.records[{9, 100}] = record;

  // Alone, entry 100 of block 9 is beyond its count ...
  EXPECT_EQ(ImportReplacements(g.dlg, {{9, 100, g.Picture("b.dds", Dds(2))}}).outcome, JobOutcome::failed);
  ASSERT_EQ(g.dlg.messages.size(), 1u);
  EXPECT_NE(g.dlg.messages[0].find("文件的ID超出范围：100"), std::string::npos) << g.dlg.messages[0];
  g.dlg.messages.clear();

  // ... after the first replacement it is inside it.
  const std::vector<Replacement> replacements = {{2, 1, g.Picture("a.dds", Dds(1))},
                                                 {9, 100, g.Picture("b.dds", Dds(2))}};
  ASSERT_EQ(ImportReplacements(g.dlg, replacements).outcome, JobOutcome::ok) << g.dlg.messages[0];
  EXPECT_TRUE(test::ReadFileBytes(g.Output()) == g.Expected(replacements));
}

}  // namespace
}  // namespace rv2k
