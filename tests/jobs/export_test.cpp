#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "archive/archive_layout.h"
#include "archive/dds_header.h"
#include "archive/lwc_codec.h"
#include "archive/lwc_encoder.h"
#include "jobs/export_job.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "picture/dxt_encoder.h"
#include "picture/png_codec.h"
#include "support/archive_builder.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

Bytes Lwc(const Bytes& record) {
  return EncodeLwcBlock(ByteSpan(record));
}

// A picture as the export must write it: the 128-byte header, then the record's pixel data.
Bytes ExpectedDds(const Bytes& record) {
  TextureRecordInfo info;
  EXPECT_EQ(ParseTextureRecord(ByteSpan(record), info), LayoutStatus::ok);
  const DdsHeader h = BuildDdsHeader(info.height, info.width, info.kind);
  Bytes out(h.size() + info.pixels.size());
  std::copy(h.begin(), h.end(), out.begin());
  std::copy(info.pixels.begin(), info.pixels.end(), out.begin() + static_cast<std::ptrdiff_t>(h.size()));
  return out;
}

class ExportTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedDriveD drive{tmp.path() / "D"};
  fs::path game = tmp.path() / "game";
  fs::path pics = tmp.path() / "pics";
  RecordingDialog dlg;

  void WriteGame(const Bytes& archive) { WriteFileBytes(game / "RES_PK" / "res_grp.bin", archive); }
  JobResult Export(const ExportOptions& options = {}) {
    dlg.inputs[IDC_GAME_DIR] = PathToUtf8(game);
    dlg.inputs[IDC_PICTURE_DIR] = PathToUtf8(pics);
    return ExportWorker(dlg, options);
  }
  fs::path Work() const { return tmp.path() / "D" / "TAMRIN"; }
  fs::path PicRoot() const { return pics / PathFromUtf8("TAMRIN_图片"); }
};

TEST_F(ExportTest, writes_work_tree_and_picture_tree_byte_for_byte) {
  const Bytes dxt5 = MakeTextureRecord(0x77, PatternBytes(16384, 1));  // 128x128, DXT5
  const Bytes dxt1 = MakeTextureRecord(0x77, PatternBytes(8192, 2));   // 128x128, DXT1
  const Bytes tall = MakeTextureRecord(0x76, PatternBytes(4096, 3));   // height 128, width 64
  const Bytes raw = PatternBytes(100, 4);

  TestArchive a;
  a.rows[0] = TestBlock{{{raw}, {Lwc(dxt5)}, {Lwc(tall)}}};
  a.rows[31] = TestBlock{{{Lwc(dxt1)}}};
  a.rows[32] = TestBlock{{{raw}, {Lwc(dxt1)}}};
  a.rows[36] = TestBlock{{{Lwc(tall)}}};
  a.rows[37] = TestBlock{{{Lwc(dxt5)}}};
  a.trailer = {0xDE, 0xAD};
  const Bytes archive = BuildArchive(a);
  WriteGame(archive);
  // Left by an export of another archive whose entry 0 of block 0 was a texture: it must not stay
  // beside this archive's raw dump of that entry, or the import would take its header.
  WriteFileBytes(RecordFile(0, 0), dxt5);

  const JobResult result = Export(ExportOptions{.png = false, .index = false});
  ASSERT_EQ(result.outcome, JobOutcome::ok) << (result.skipped.empty() ? "" : result.skipped[0]);
  EXPECT_TRUE(dlg.messages.empty());
  EXPECT_EQ(result.pictures, 6u);
  EXPECT_EQ(result.blocks, 49u);
  EXPECT_EQ(result.output, PathToUtf8(PicRoot()));
  EXPECT_GE(result.seconds, 0.0);
  EXPECT_EQ(result.summary, msg::ExportSummary(6, 0, result.seconds));

  InfoTable table;
  ASSERT_EQ(ParseInfoTable(ByteSpan(archive), table), LayoutStatus::ok);
  std::map<std::string, Bytes> work;
  for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
    const InfoRow row = table[n];
    Bytes dump;
    if (row.size) {
      // The dump holds the block and the 4 bytes after it; past the end of the file they are zero.
      dump.assign(archive.begin() + row.offset,
                  archive.begin() + std::min<std::size_t>(archive.size(), row.offset + row.size + 4));
      dump.resize(row.size + 4, 0);
    }
    work["Link" + std::to_string(n)] = dump;
  }
  auto entries = [&](std::uint32_t n, const std::vector<Bytes>& data,
                     const std::vector<const Bytes*>& records) {
    for (std::size_t e = 0; e < data.size(); ++e) {
      work["Link_" + std::to_string(n) + "/DATA_" + std::to_string(e)] = data[e];
      if (records[e]) work["Link_" + std::to_string(n) + "/DATA_extract_" + std::to_string(e)] = *records[e];
    }
  };
  entries(0, {raw, Lwc(dxt5), Lwc(tall)}, {nullptr, &dxt5, &tall});
  entries(31, {Lwc(dxt1)}, {&dxt1});
  entries(32, {raw, Lwc(dxt1)}, {nullptr, &dxt1});
  entries(36, {Lwc(tall)}, {&tall});
  entries(37, {Lwc(dxt5)}, {&dxt5});
  EXPECT_EQ(FileTree(Work()), work);

  const std::map<std::string, Bytes> pictures = {
      {"图片文件_0/_1.dds", ExpectedDds(dxt5)},          {"图片文件_0/_2.dds", ExpectedDds(tall)},
      {"图片文件_31/_0.dds", ExpectedDds(dxt1)},         {"图片文件_32人物头像/_1.dds", ExpectedDds(dxt1)},
      {"图片文件_36人物头像/_0.dds", ExpectedDds(tall)}, {"图片文件_37/_0.dds", ExpectedDds(dxt5)},
  };
  EXPECT_EQ(FileTree(PicRoot()), pictures);
  // Rows of size 0 get an empty dump and no folder; blocks without pictures get no picture folder.
  EXPECT_FALSE(fs::exists(Work() / "Link_1"));
  EXPECT_TRUE(fs::is_directory(Work() / "Link_0"));
  EXPECT_FALSE(fs::exists(PicRoot() / PathFromUtf8("图片文件_1")));
}

TEST_F(ExportTest, reports_status_and_progress_in_order) {
  const Bytes rec = MakeTextureRecord(0x33, PatternBytes(32, 5));  // 8x8 DXT1
  TestArchive a;
  a.rows[1] = TestBlock{{{PatternBytes(10, 6)}, {Lwc(rec)}, {Lwc(rec)}}};
  a.rows[2] = TestBlock{{{PatternBytes(10, 7)}}};
  WriteGame(BuildArchive(a));
  ASSERT_EQ(Export(ExportOptions{.png = false, .index = false}).outcome, JobOutcome::ok);

  std::vector<std::string> expected = {"hide 1001", "hide 1005", "show 1016"};
  auto block_turn = [&](int n) {
    expected.push_back("text 1021 解析进度: " + std::to_string(n) + "/49");
    expected.push_back("show 1021");
  };
  block_turn(0);
  block_turn(1);
  for (const char* c : {"range 0 3", "pos 0", "pos 1", "show 1021", "pos 2", "show 1021"})
    expected.push_back(c);
  block_turn(2);
  expected.push_back("range 0 1");
  expected.push_back("pos 0");
  for (int n = 3; n < 49; ++n) block_turn(n);
  for (const char* c : {"hide 1016", "show 1001", "show 1005", "text 1021 解析完成！快去看看吧！"}) {
    expected.push_back(c);
  }
  EXPECT_EQ(dlg.calls, expected);
}

// The bar over the whole job counts the bytes of the link blocks the export reads: it starts at 0
// of their sum, moves within a block as its entries are written, stands at the sum of the blocks
// done at each block's end, never goes back, and ends at the total.
TEST_F(ExportTest, whole_job_progress_counts_the_bytes_of_the_blocks_read) {
  const Bytes rec = MakeTextureRecord(0x33, PatternBytes(32, 5));  // 8x8 DXT1
  TestArchive a;
  a.rows[0] = TestBlock{{{PatternBytes(300, 1)}, {Lwc(rec)}, {Lwc(rec)}, {PatternBytes(40, 2)}}};
  a.rows[4] = TestBlock{{{Lwc(rec)}}, /*magic=*/0x12345678};  // dumped, no entries
  a.rows[9] = TestBlock{{{PatternBytes(10, 3)}}};             // outside the file: not read
  a.row_override[9] = InfoRow{1u << 30, 64};
  a.rows[33] = TestBlock{{{Lwc(rec)}, {PatternBytes(200, 4)}}};
  const Bytes archive = BuildArchive(a);
  WriteGame(archive);
  const JobResult r = Export(ExportOptions{.png = false, .index = false});
  ASSERT_EQ(r.outcome, JobOutcome::skipped_entries);  // block 9

  InfoTable t;
  ASSERT_EQ(ParseInfoTable(ByteSpan(archive), t), LayoutStatus::ok);
  const std::uint64_t total = std::uint64_t{t[0].size} + t[4].size + t[33].size;
  const auto& calls = dlg.job_progress;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, total));
  EXPECT_EQ(calls.back(), std::make_pair(total, total));
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, total);
    EXPECT_GT(calls[i].first, calls[i - 1].first) << i;
  }
  // At most one call for each entry and each block's end, besides the first.
  EXPECT_LE(calls.size(), 1u + 4 + 1 + 2 + 49);
  auto reported = [&](std::uint64_t done) {
    return std::any_of(calls.begin(), calls.end(), [&](const auto& c) { return c.first == done; });
  };
  EXPECT_TRUE(reported(t[0].size));
  EXPECT_TRUE(reported(std::uint64_t{t[0].size} + t[4].size));
  // Within block 0, before its end.
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                          [&](const auto& c) { return c.first > 0 && c.first < t[0].size; }));
}

TEST_F(ExportTest, edge_cases_of_the_layout) {
  const Bytes rec = MakeTextureRecord(0x22, PatternBytes(8, 8));  // 4x4 DXT1
  Bytes empty_lwc = Lwc({});
  TestArchive a;
  a.rows[0] = TestBlock{{{Lwc(rec)}}, /*magic=*/0x12345678, /*count=*/7};
  // Entry 0 carries the magic at offset 200: dumped, not decoded. Entry 1 unpacks to nothing.
  a.rows[1] = TestBlock{{{Lwc(rec), 200}, {empty_lwc}}};
  a.rows[1]->data_start = 300;
  WriteGame(BuildArchive(a));
  // Place entry 0's bytes at 200 by hand: the builder put them after the table.
  {
    Bytes archive = BuildArchive(a);
    InfoTable t;
    ASSERT_EQ(ParseInfoTable(ByteSpan(archive), t), LayoutStatus::ok);
    const Bytes enc = Lwc(rec);
    std::copy(enc.begin(), enc.begin() + 40, archive.begin() + t[1].offset + 200);
    StoreLe32(archive.data() + t[1].offset + 32 + 4, 40);
    WriteGame(archive);
  }
  ASSERT_EQ(Export().outcome, JobOutcome::ok);

  // Bad magic: dump and folder, no entries, range still from the count.
  EXPECT_TRUE(fs::is_directory(Work() / "Link_0"));
  EXPECT_TRUE(fs::is_empty(Work() / "Link_0"));
  EXPECT_NE(std::find(dlg.calls.begin(), dlg.calls.end(), "range 0 7"), dlg.calls.end());
  // Offset 200: dumped only.
  EXPECT_TRUE(fs::exists(Work() / "Link_1" / "DATA_0"));
  EXPECT_FALSE(fs::exists(Work() / "Link_1" / "DATA_extract_0"));
  // Unpacked size 0: an empty record, no picture, the bar does not move.
  EXPECT_TRUE(fs::exists(Work() / "Link_1" / "DATA_extract_1"));
  EXPECT_EQ(fs::file_size(Work() / "Link_1" / "DATA_extract_1"), 0u);
  EXPECT_FALSE(fs::exists(PicRoot() / PathFromUtf8("图片文件_1")));
  // Every row gets its dump, empty for rows of size 0.
  for (int n = 2; n < 49; ++n) EXPECT_EQ(fs::file_size(Work() / ("Link" + std::to_string(n))), 0u);
}

struct MalformedCase {
  const char* name;
  std::function<void(TestArchive&)> build;
  std::function<void(Bytes&, const InfoTable&)> patch;  // applied to the built archive
  std::string place;                                    // what the skip line starts with
  std::string expect_skip;                              // and the reason it gives after it
};

Bytes ValidRecord() {
  return MakeTextureRecord(0x22, PatternBytes(8, 9));
}

TEST_F(ExportTest, malformed_blocks_and_entries_are_skipped_and_named) {
  const std::vector<MalformedCase> cases = {
      {"block past end of file", [](TestArchive& a) { a.rows[5] = TestBlock{{{PatternBytes(4, 1)}}}; },
       [](Bytes& b, const InfoTable& t) { StoreLe32(b.data() + 16 + 8 * 5 + 4, t[5].size + 100000); },
       msg::AtBlock(5), msg::Describe(LayoutStatus::block_outside_file)},
      {"entry past end of block",
       [](TestArchive& a) {
         a.rows[5] = TestBlock{{{PatternBytes(4, 1), {}, 5000}}};
       },
       nullptr, msg::AtEntry(5, 0), msg::Describe(LayoutStatus::entry_outside_block)},
      {"count beyond the block",
       [](TestArchive& a) {
         a.rows[5] = TestBlock{{{PatternBytes(4, 1)}}, LINK_MAGIC, 0xFFFFFFF0u};
       },
       nullptr, msg::AtBlock(5), msg::EntryTableShort(0xFFFFFFF0u, 29)},
      {"record size beyond the record",
       [](TestArchive& a) {
         Bytes rec = ValidRecord();
         StoreLe32(rec.data() + 8, 9999);
         a.rows[5] = TestBlock{{{Lwc(rec)}}};
       },
       nullptr, msg::AtEntry(5, 0), msg::NoPicture(msg::Describe(LayoutStatus::record_size_invalid))},
      {"stream cut short",
       [](TestArchive& a) {
         Bytes enc = Lwc(PatternBytes(5000, 3));
         StoreLe32(enc.data() + 8, 10);  // the codes end long before the unpacked size
         a.rows[5] = TestBlock{{{enc}}};
       },
       nullptr, msg::AtEntry(5, 0), msg::Describe(LwcStatus::truncated_stream)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dlg.calls.clear();
    TestArchive a;
    a.rows[7] = TestBlock{{{Lwc(ValidRecord())}}};
    c.build(a);
    Bytes archive = BuildArchive(a);
    if (c.patch) {
      InfoTable t;
      ASSERT_EQ(ParseInfoTable(ByteSpan(archive), t), LayoutStatus::ok);
      c.patch(archive, t);
    }
    WriteGame(archive);
    const JobResult r = Export();
    EXPECT_EQ(r.outcome, JobOutcome::skipped_entries);
    EXPECT_EQ(r.pictures, 1u);
    EXPECT_EQ(r.summary, msg::ExportSummary(1, r.skipped.size(), r.seconds));
    ASSERT_FALSE(r.skipped.empty());
    EXPECT_EQ(r.skipped[0].rfind(c.place, 0), 0u) << r.skipped[0];
    EXPECT_NE(r.skipped[0].find(c.expect_skip), std::string::npos) << r.skipped[0];
    // The export went on past the bad block: block 7 has its picture.
    EXPECT_TRUE(fs::exists(PicRoot() / PathFromUtf8("图片文件_7") / "_0.dds"));
    fs::remove_all(tmp.path() / "D");
    fs::remove_all(pics);
  }
}

TEST_F(ExportTest, failed_decode_leaves_no_record_file) {
  Bytes enc = Lwc(PatternBytes(5000, 3));
  StoreLe32(enc.data() + 8, 10);
  TestArchive a;
  a.rows[0] = TestBlock{{{enc}}};
  WriteGame(BuildArchive(a));
  EXPECT_EQ(Export().outcome, JobOutcome::skipped_entries);
  EXPECT_TRUE(fs::exists(Work() / "Link_0" / "DATA_0"));
  EXPECT_FALSE(fs::exists(Work() / "Link_0" / "DATA_extract_0"));
  EXPECT_FALSE(fs::exists(PicRoot() / PathFromUtf8("图片文件_0")));
}

TEST_F(ExportTest, missing_archive_writes_nothing) {
  for (const char* game_dir : {"", "no/such/folder"}) {
    RecordingDialog d;
    d.inputs[IDC_GAME_DIR] = game_dir[0] ? PathToUtf8(tmp.path() / game_dir) : "";
    d.inputs[IDC_PICTURE_DIR] = PathToUtf8(pics);
    EXPECT_EQ(ExportWorker(d).outcome, JobOutcome::failed);
    EXPECT_EQ(d.messages, std::vector<std::string>{msg::ARCHIVE_ERROR});
    EXPECT_TRUE(d.visible[IDC_EXPORT] && d.visible[IDC_IMPORT]);
    EXPECT_FALSE(d.visible[IDC_PROGRESS]);
    EXPECT_FALSE(fs::exists(pics));
    EXPECT_FALSE(fs::exists(tmp.path() / "D"));
  }
}

TEST_F(ExportTest, unwritable_picture_folder_fails_with_its_path) {
  TestArchive a;
  a.rows[0] = TestBlock{{{Lwc(ValidRecord())}}};
  WriteGame(BuildArchive(a));
  // A file where the picture folder should be: no folder can be made under it, even as root.
  WriteFileBytes(pics, {1, 2, 3});
  EXPECT_EQ(Export().outcome, JobOutcome::failed);
  ASSERT_EQ(dlg.messages.size(), 1u);
  EXPECT_NE(dlg.messages[0].find("TAMRIN_图片"), std::string::npos);
  EXPECT_TRUE(dlg.visible[IDC_EXPORT] && dlg.visible[IDC_IMPORT]);
  EXPECT_EQ(std::count(dlg.calls.begin(), dlg.calls.end(), "text 1021 解析完成！快去看看吧！"), 0);
}

TEST_F(ExportTest, unwritable_entry_dump_fails_and_keeps_what_was_written) {
  TestArchive a;
  a.rows[0] = TestBlock{{{Lwc(ValidRecord())}}};
  a.rows[1] = TestBlock{{{Lwc(ValidRecord())}, {PatternBytes(9, 1)}}};
  WriteGame(BuildArchive(a));
  // A folder where entry 1 of block 1 should be dumped.
  fs::create_directories(Work() / "Link_1" / "DATA_1");
  const JobResult r = Export();
  EXPECT_EQ(r.outcome, JobOutcome::failed);
  EXPECT_EQ(r.blocks, 1u);
  EXPECT_EQ(r.pictures, 2u);
  EXPECT_EQ(r.summary, msg::EXPORT_FAILED);
  ASSERT_EQ(dlg.messages.size(), 1u);
  EXPECT_EQ(dlg.messages[0].rfind(msg::ENTRY_DUMP_ERROR, 0), 0u);
  EXPECT_NE(dlg.messages[0].find("DATA_1"), std::string::npos);
  EXPECT_TRUE(fs::exists(PicRoot() / PathFromUtf8("图片文件_0") / "_0.dds"));
  EXPECT_TRUE(fs::exists(Work() / "Link_1" / "DATA_extract_0"));
}

TEST_F(ExportTest, rerun_overwrites_whole_files_and_deletes_nothing) {
  TestArchive a;
  a.rows[0] = TestBlock{{{Lwc(ValidRecord())}}};
  WriteGame(BuildArchive(a));
  WriteFileBytes(Work() / "Link_0" / "DATA_0", Bytes(5000, 0xEE));
  WriteFileBytes(Work() / "Link_0" / "DATA_9", Bytes(3, 0xEE));
  ASSERT_EQ(Export().outcome, JobOutcome::ok);
  EXPECT_EQ(ReadFileBytes(Work() / "Link_0" / "DATA_0"), Lwc(ValidRecord()));
  EXPECT_EQ(ReadFileBytes(Work() / "Link_0" / "DATA_9"), Bytes(3, 0xEE));
}

TEST_F(ExportTest, previews_and_index_beside_the_pictures) {
  // An 8x8 DXT1 picture of two colours, so its preview is known exactly.
  RgbaImage img{8, 8, {}};
  for (std::uint32_t i = 0; i < 64; ++i) {
    const bool left = (i % 8) < 4;
    img.pixels.insert(img.pixels.end(), {std::uint8_t(left ? 255 : 0), 0, std::uint8_t(left ? 0 : 255), 255});
  }
  const Bytes rec = MakeTextureRecord(0x33, EncodeDxt(img, DxtKind::dxt1));
  TestArchive a;
  a.rows[3] = TestBlock{{{Lwc(rec)}}};
  a.rows[34] = TestBlock{{{PatternBytes(4, 1)}, {Lwc(rec)}}};
  WriteGame(BuildArchive(a));
  ASSERT_EQ(Export().outcome, JobOutcome::ok);

  // The DDS pictures stay exactly as without previews.
  EXPECT_EQ(ReadFileBytes(PicRoot() / PathFromUtf8("图片文件_3") / "_0.dds"), ExpectedDds(rec));
  RgbaImage png;
  std::string why;
  ASSERT_TRUE(DecodePng(ByteSpan(ReadFileBytes(PicRoot() / PathFromUtf8("图片文件_3") / "_0.png")), png, why))
      << why;
  EXPECT_EQ(png.width, 8u);
  EXPECT_EQ(png.pixels, img.pixels);

  const Bytes csv = ReadFileBytes(pics / "index.csv");
  EXPECT_EQ(std::string(csv.begin(), csv.end()),
            "block,entry,width,height,kind,entry_size,unpacked_size,record_size,dds,png\n"
            "34,1,8,8,DXT1," +
                std::to_string(Lwc(rec).size()) +
                ",88,88,TAMRIN_图片/图片文件_34人物头像/_1.dds,"
                "TAMRIN_图片/图片文件_34人物头像/_1.png\n"
                "3,0,8,8,DXT1," +
                std::to_string(Lwc(rec).size()) +
                ",88,88,TAMRIN_图片/图片文件_3/_0.dds,"
                "TAMRIN_图片/图片文件_3/_0.png\n");
  const Bytes html = ReadFileBytes(pics / "index.html");
  const std::string page(html.begin(), html.end());
  EXPECT_LT(page.find("图片文件_34人物头像/_1.png"), page.find("图片文件_3/_0.png"));
}

TEST_F(ExportTest, unwritable_preview_fails_with_its_path_and_keeps_the_rest) {
  TestArchive a;
  a.rows[0] = TestBlock{{{Lwc(ValidRecord())}, {Lwc(ValidRecord())}, {Lwc(ValidRecord())}}};
  a.rows[1] = TestBlock{{{Lwc(ValidRecord())}}};
  WriteGame(BuildArchive(a));
  // A folder where the preview of entry 1 should go.
  fs::create_directories(PicRoot() / PathFromUtf8("图片文件_0") / "_1.png");
  EXPECT_EQ(Export().outcome, JobOutcome::failed);
  ASSERT_EQ(dlg.messages.size(), 1u);
  EXPECT_EQ(dlg.messages[0].rfind(msg::WRITE_ERROR, 0), 0u);
  EXPECT_NE(dlg.messages[0].find("_1.png"), std::string::npos);
  EXPECT_TRUE(dlg.visible[IDC_EXPORT] && dlg.visible[IDC_IMPORT]);
  EXPECT_EQ(std::count(dlg.calls.begin(), dlg.calls.end(), "text 1021 解析完成！快去看看吧！"), 0);
  // What came before the failure stays; no index claims previews that are not there.
  EXPECT_TRUE(fs::exists(PicRoot() / PathFromUtf8("图片文件_0") / "_0.png"));
  EXPECT_TRUE(fs::exists(PicRoot() / PathFromUtf8("图片文件_0") / "_1.dds"));
  EXPECT_FALSE(fs::exists(pics / "index.csv"));
}

TEST_F(ExportTest, long_and_non_ascii_paths) {
  TestArchive a;
  a.rows[33] = TestBlock{{{Lwc(ValidRecord())}}};
  game = tmp.path() / PathFromUtf8("游戏 文件夹");
  pics = tmp.path();
  for (int i = 0; i < 12; ++i) pics /= PathFromUtf8("很长的图片文件夹名字_" + std::to_string(i));
  ASSERT_GT(PathToUtf8(pics).size(), 300u);
  WriteGame(BuildArchive(a));
  ASSERT_EQ(Export().outcome, JobOutcome::ok);
  EXPECT_TRUE(fs::exists(PicRoot() / PathFromUtf8("图片文件_33人物头像") / "_0.dds"));
}

// 取消 at any of the export's looks at StopRequested: it stops there with every file it wrote whole
// (each as a full export writes it), says how far it got, and indexes what it wrote.
TEST_F(ExportTest, a_stop_at_any_point_leaves_whole_files_and_says_how_far_it_got) {
  const Bytes dxt5 = MakeTextureRecord(0x55, PatternBytes(1024, 1));  // 32x32
  const Bytes dxt1 = MakeTextureRecord(0x33, PatternBytes(32, 2));    // 8x8
  TestArchive a;
  a.rows[0] = TestBlock{{{PatternBytes(30, 3)}, {Lwc(dxt5)}, {Lwc(dxt1)}}};
  a.rows[3] = TestBlock{{{Lwc(dxt1)}, {Lwc(dxt5)}}};
  a.rows[33] = TestBlock{{{Lwc(dxt5)}}};
  a.rows[40] = TestBlock{{{PatternBytes(50, 4)}, {Lwc(dxt1)}}};
  WriteGame(BuildArchive(a));

  CountingDialog full;
  full.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}, {IDC_PICTURE_DIR, PathToUtf8(pics)}};
  ASSERT_EQ(ExportWorker(full).outcome, JobOutcome::ok);
  const auto work = FileTree(Work());
  const auto pictures = FileTree(PicRoot());
  const int polls = full.polls;
  ASSERT_GE(polls, 49 + 8);  // before each block and each entry

  std::uint32_t last_blocks = 0;
  std::uint64_t last_pictures = 0;
  for (int k = 1; k <= polls; ++k) {
    SCOPED_TRACE(k);
    fs::remove_all(Work());
    fs::remove_all(pics);
    CountingDialog d;
    d.inputs = full.inputs;
    d.stop_at = k;
    const JobResult r = ExportWorker(d);

    ASSERT_EQ(r.outcome, JobOutcome::cancelled);
    EXPECT_TRUE(d.messages.empty());
    EXPECT_TRUE(d.warnings.empty()) << d.warnings[0];
    EXPECT_TRUE(d.visible[IDC_EXPORT] && d.visible[IDC_IMPORT]);
    EXPECT_FALSE(d.visible[IDC_PROGRESS]);
    EXPECT_EQ(d.texts[IDC_STATUS], msg::ExportCancelled(r.blocks, r.pictures));
    EXPECT_EQ(r.summary, d.texts[IDC_STATUS]);
    EXPECT_EQ(r.output, PathToUtf8(PicRoot()));
    ASSERT_LT(r.blocks, 49u);
    EXPECT_GE(r.blocks, last_blocks);
    EXPECT_GE(r.pictures, last_pictures);
    last_blocks = r.blocks;
    last_pictures = r.pictures;

    // Every file written is the whole file; every block before the one stopped in is complete.
    const auto stopped_work = FileTree(Work());
    const auto stopped_pictures = FileTree(PicRoot());
    for (const auto& [name, bytes] : stopped_work) {
      EXPECT_TRUE(work.count(name) && work.at(name) == bytes) << name;
    }
    std::uint64_t dds = 0;
    for (const auto& [name, bytes] : stopped_pictures) {
      EXPECT_TRUE(pictures.count(name) && pictures.at(name) == bytes) << name;
      dds += name.ends_with(".dds");
    }
    EXPECT_EQ(r.pictures, dds);
    for (std::uint32_t n = 0; n < r.blocks; ++n) {
      const std::string link = "Link_" + std::to_string(n) + "/";
      const std::string folder = "图片文件_" + std::to_string(n);
      for (const auto& [name, bytes] : work) {
        if (name.starts_with(link)) {
          EXPECT_TRUE(stopped_work.count(name)) << name;
        }
      }
      for (const auto& [name, bytes] : pictures) {
        if (name.starts_with(folder + "/") || name.starts_with(folder + "人物头像/")) {
          EXPECT_TRUE(stopped_pictures.count(name)) << name;
        }
      }
    }
    // The index lists what was written.
    const Bytes csv = ReadFileBytes(pics / "index.csv");
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(csv.begin(), csv.end(), '\n')), r.pictures + 1);
  }
  EXPECT_EQ(last_blocks, 48u);  // the last look is before block 48
}

}  // namespace
}  // namespace rv2k::test
