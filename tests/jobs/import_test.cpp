/*
 * Runs ImportWorker against a temporary game folder and checks its outcome, the calls the dialog
 * receives and the files left on disk. A Scene builds the folder and keeps the archive, record and
 * DDS both in memory and on disk; a test changes one of them, runs the job and compares the output
 * with bytes computed from the memory copies. The cases go from successful rebuilds through dialog
 * order, rejected input and the questions about unsuitable pictures to write errors and imports
 * that compete for the lock. In the table-driven tests a new Scene is made for each run, so a case
 * can damage its files freely.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "archive/byte_io.h"
#include "archive/dds_header.h"
#include "jobs/import_job.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "picture/dxt_decoder.h"
#include "picture/dxt_encoder.h"
#include "support/archive_builder.h"
#include "support/folder_snapshot.h"
#include "support/import_support.h"
#include "support/permissions.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

namespace rv2k {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::DdsFile;
using test::MakePipe;
using test::PatternBytes;
using test::Snapshot;
using test::StartsWith;

test::TestBlock BlockOf(std::size_t entries, std::uint32_t seed) {
  test::TestBlock block;
  // Sizes and seeds both change from entry to entry, so that a mixed-up index shows. BlockOf(5,
  // 200) gives entries of 200, 224, 248, 272 and 296 bytes with seeds 200 to 204.
  for (std::size_t e = 0; e < entries; ++e) {
    block.entries.push_back({PatternBytes(200 + 24 * e, seed + static_cast<std::uint32_t>(e)), {}, {}});
  }
  return block;
}

// A game folder with an archive, an exported record for entry (2, 3) and a DDS file that fits it.
struct Scene {
  // Members are built in this order and destroyed in reverse. The folder must exist before the
  // paths made from it, and scoped_drive ends before the folder under it goes away.
  test::TempDir tmp;
  fs::path drive = tmp.path() / "D";
  test::ScopedDriveD scoped_drive{drive};
  // The non-ASCII folder and picture names send every run through the UTF-8 conversion of paths,
  // since the dialog holds them as text.
  fs::path game = tmp.path() / PathFromUtf8("游戏");
  fs::path dds_path = tmp.path() / "pictures" / PathFromUtf8("头像.dds");
  Bytes archive;
  // 32×32 pixels are 8×8 blocks, and DXT5 takes 16 bytes a block, which gives the 1024 bytes here
  // and in the DDS below. The two patterns have different seeds, so pixels left over from the old
  // record cannot pass for the new ones.
  Bytes record = test::MakeTextureRecord(0x55, PatternBytes(1024, 7));  // 32×32, DXT5
  Bytes dds = DdsFile(32, 32, DxtKind::dxt5, PatternBytes(1024, 11));
  test::RecordingDialog dlg;

  // Fills rows 0, 2 and 7 only. Row 5, for example, stays empty, and the bad-input test relies on
  // that.
  Scene() {
    test::TestArchive a;
    a.rows[0] = BlockOf(2, 100);
    a.rows[2] = BlockOf(5, 200);
    a.rows[7] = BlockOf(1, 300);
    a.trailer = PatternBytes(100, 9);
    archive = test::BuildArchive(a);
    test::WriteFileBytes(GameArchive(game), archive);
    // The dumps are made from the same bytes as the archive, because the job rejects a work tree
    // whose dump differs from the game's entry.
    test::WriteEntryDumps(archive);
    test::WriteFileBytes(RecordFile(2, 3), record);
    test::WriteFileBytes(dds_path, dds);
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)},
                  {IDC_DDS_FILE, PathToUtf8(dds_path)},
                  {IDC_DIR_ID, "2"},
                  {IDC_FILE_ID, "3"}};
  }

  // The boxes hold text, so this goes through the same parsing as typed ids. Tests of odd
  // spellings write to dlg.inputs directly.
  void SetIds(std::uint32_t dir, std::uint32_t file) {
    dlg.inputs[IDC_DIR_ID] = std::to_string(dir);
    dlg.inputs[IDC_FILE_ID] = std::to_string(file);
  }
  // Use this instead of writing the file alone: Expect works from the memory copy, and dumps of
  // the earlier archive would make the job report a foreign work tree.
  void SetArchive(const Bytes& bytes) {
    archive = bytes;
    test::WriteFileBytes(GameArchive(game), archive);
    test::WriteEntryDumps(archive);
  }
  // Updates memory and disk together, since Expect takes the new pixels from the memory copy.
  void SetDds(const Bytes& bytes) {
    dds = bytes;
    test::WriteFileBytes(dds_path, dds);
  }
  fs::path Output() const { return RebuiltArchive(game); }
  bool LeftJobFiles() const { return test::ImportLeftJobFiles(game); }
  // Computed from the memory copies and not from the disk. A test that writes another record file
  // must also change `record`, or the expected header is wrong.
  Bytes Expect(std::uint32_t dir = 2, std::uint32_t file = 3) const {
    return test::ImportedOnTop(archive, dir, file, record, test::DdsPixels(dds));
  }
  // The new record is what follows the old archive in the expected output, so it is cut off at the
  // old size. The staging file should hold the same bytes.
  Bytes ExpectedRecord() const {
    const Bytes all = Expect();
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(archive.size()), all.end());
  }
  JobResult Run() { return ImportWorker(dlg); }
};

// --- The rebuilt archive, byte for byte ---

struct RebuildCase {
  const char* name;
  std::uint32_t dir;
  std::uint32_t file;
  // Runs after SetIds, so a case may overwrite the id boxes with its own text.
  std::function<void(Scene&)> setup;
};

TEST(ImportJob, rebuilt_archive_is_old_archive_with_one_row_changed_and_record_appended) {
  const std::vector<RebuildCase> cases = {
      {"first entry", 2, 0, [](Scene& s) { test::WriteFileBytes(RecordFile(2, 0), s.record); }},
      {"fourth entry", 2, 3, [](Scene&) {}},
      {"last entry", 2, 4, [](Scene& s) { test::WriteFileBytes(RecordFile(2, 4), s.record); }},
      {"block 0", 0, 0, [](Scene& s) { test::WriteFileBytes(RecordFile(0, 0), s.record); }},
      {"ids with spaces and plus sign", 7, 0,
       [](Scene& s) {
         // Both spellings must resolve to plain numbers: " +7 " to row 7 and "000" to entry 0.
         s.dlg.inputs[IDC_DIR_ID] = " +7 ";
         s.dlg.inputs[IDC_FILE_ID] = "000";
         test::WriteFileBytes(RecordFile(7, 0), s.record);
       }},
      {"128-byte DDS: record of header only", 2, 3,
       [](Scene& s) { s.SetDds(DdsFile(32, 32, DxtKind::dxt5, {})); }},
      {"DDS with a longer header: all after 128 taken", 2, 3,
       [](Scene& s) {
         // Offset 84 is the FourCC field of a DDS file. The 20-byte extension stays in front of
         // the pixels, so 1044 bytes follow the first 128 and the new record has 56 + 1044 = 1100
         // bytes.
         Bytes d = DdsFile(32, 32, DxtKind::dxt5, {});
         StoreLe32(d.data() + 84, FourCC('D', 'X', '1', '0'));
         const Bytes extension = PatternBytes(20, 5);
         const Bytes pixels = PatternBytes(1024, 6);
         d.insert(d.end(), extension.begin(), extension.end());
         d.insert(d.end(), pixels.begin(), pixels.end());
         s.SetDds(d);
       }},
      {"record shorter than its header: zero-filled", 2, 3,
       [](Scene& s) {
         // Only 20 of the 56 header bytes exist. The rest of the new header has to be zeros and
         // not whatever a buffer held before.
         s.record = PatternBytes(20, 3);
         test::WriteFileBytes(RecordFile(2, 3), s.record);
       }},
      {"empty record: header all zero", 2, 3,
       [](Scene& s) {
         // The file is still written, with no bytes in it. An empty record is accepted, while a
         // missing one is looked up in the archive.
         s.record.clear();
         test::WriteFileBytes(RecordFile(2, 3), s.record);
       }},
      {"DDS larger than the copy buffer", 2, 3,
       [](Scene& s) { s.SetDds(DdsFile(32, 32, DxtKind::dxt5, PatternBytes(IMPORT_COPY_CHUNK + 1000, 4))); }},
  };
  for (const RebuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.dlg.answer = true;  // some pictures do not fit their record: imported as they are when asked to
    s.SetIds(c.dir, c.file);
    c.setup(s);
    // Taken after setup, so that it holds the archive the job will really read.
    const Bytes old_archive = s.archive;

    const JobResult result = s.Run();

    ASSERT_EQ(result.outcome, JobOutcome::ok);
    EXPECT_TRUE(s.dlg.messages.empty());
    const Bytes out = test::ReadFileBytes(s.Output());
    const Bytes expected = test::ImportedOnTop(old_archive, c.dir, c.file, s.record, test::DdsPixels(s.dds));
    // Sizes are compared first and end the test if they differ, because the loop below indexes
    // `out` by positions of the old archive.
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    // Of the old bytes only the 8 of the entry row differ.
    const std::uint32_t off = LoadLe32(old_archive.data() + INFO_TABLE_OFFSET + 8 * c.dir);
    for (std::size_t i = 0; i < old_archive.size(); ++i) {
      // Entry rows follow a 32-byte block header and have 8 bytes each. Entry 3 therefore occupies
      // bytes 56 to 63 of its block, and these are the only old bytes skipped.
      if (i >= off + 32 + 8 * c.file && i < off + 40 + 8 * c.file) continue;
      ASSERT_EQ(out[i], old_archive[i]) << "old byte " << i << " changed";
    }
    // The second word of the entry row is the record's size. It replaces the 128-byte DDS header
    // by a 56-byte record header, hence minus 72: a 1152-byte DDS gives 56 + 1024 = 1080.
    EXPECT_EQ(LoadLe32(out.data() + off + 36 + 8 * c.file), s.dds.size() - 72);
    // The staging file holds the new record and stays; the game's archive is untouched.
    EXPECT_TRUE(test::ReadFileBytes(StagingFile()) ==
                Bytes(expected.begin() + static_cast<std::ptrdiff_t>(old_archive.size()), expected.end()));
    EXPECT_TRUE(test::ReadFileBytes(GameArchive(s.game)) == old_archive);
    EXPECT_FALSE(s.LeftJobFiles());
  }
}

TEST(ImportJob, record_of_a_128_byte_dds_is_56_bytes) {
  Scene s;
  s.dlg.answer = true;
  // The smallest DDS the job accepts: a header and no pixels. It does not fit the record, so the
  // answer has to be yes for the import to go on.
  s.SetDds(DdsFile(32, 32, DxtKind::dxt5, {}));
  ASSERT_EQ(s.Run().outcome, JobOutcome::ok);
  const Bytes out = test::ReadFileBytes(s.Output());
  EXPECT_EQ(out.size(), s.archive.size() + 56);
  const std::uint32_t off = LoadLe32(s.archive.data() + INFO_TABLE_OFFSET + 16);
  // The first word of the row counts from the start of the block, not of the file. The record lies
  // at the old end of the archive, so the value is the old size minus the block's offset.
  EXPECT_EQ(LoadLe32(out.data() + off + 32 + 24), s.archive.size() - off);  // seekl
  EXPECT_EQ(LoadLe32(out.data() + off + 32 + 28), 56u);                     // new_dds_size
}

TEST(ImportJob, importing_twice_gives_the_same_archive_and_replaces_a_longer_earlier_one) {
  Scene s;
  (void)test::WriteEarlierMod(s.Output());
  ASSERT_EQ(s.Run().outcome, JobOutcome::ok);
  const Bytes first = test::ReadFileBytes(s.Output());
  // The second run again starts from the game's archive and not from its own output. Otherwise a
  // second record would be appended and the file would grow by 1080 bytes.
  ASSERT_EQ(s.Run().outcome, JobOutcome::ok);
  EXPECT_TRUE(test::ReadFileBytes(s.Output()) == first);
  // Equality of the whole file also shows that no tail of the earlier output is left behind the
  // new end.
  EXPECT_TRUE(first == s.Expect());
}

// The entry row may straddle two chunks of the copy: it is patched wherever it falls.
TEST(ImportJob, entry_row_is_replaced_across_a_copy_buffer_boundary) {
  const std::uint64_t boundary = IMPORT_COPY_CHUNK;
  // The 8-byte row lies 4 bytes short of the boundary at -12, ends on it at -8, is split between
  // its two words at -4, has one byte before it at -1, and starts on it at 0.
  for (const std::int64_t shift : {-12, -8, -4, -1, 0}) {
    SCOPED_TRACE(shift);
    Scene s;
    // Block 2 moved so that entry row 3 (block offset 56) starts `shift` bytes from the boundary.
    test::TestArchive a;
    // Row 2 is the only block here, so no other offset has to be corrected when it moves.
    a.rows[2] = BlockOf(5, 200);
    const Bytes small = test::BuildArchive(a);
    const std::uint32_t old_off = LoadLe32(small.data() + INFO_TABLE_OFFSET + 16);
    // Chosen so that new_off + 56 equals boundary + shift. The sum is done in signed 64 bits
    // because shift may be negative.
    const auto new_off = static_cast<std::uint32_t>(static_cast<std::int64_t>(boundary) + shift - 56);
    Bytes big(small.begin(), small.begin() + old_off);
    const Bytes filler = PatternBytes(new_off - old_off, 12);
    big.insert(big.end(), filler.begin(), filler.end());
    // The block moves as a whole. Its entry rows count from the block's start and stay valid, so
    // only the offset in the info table has to be rewritten.
    big.insert(big.end(), small.begin() + old_off, small.end());
    StoreLe32(big.data() + INFO_TABLE_OFFSET + 16, new_off);
    s.SetArchive(big);

    ASSERT_EQ(s.Run().outcome, JobOutcome::ok);
    EXPECT_TRUE(test::ReadFileBytes(s.Output()) == s.Expect());
  }
}

// --- What the dialog sees ---

TEST(ImportJob, success_hides_buttons_sets_status_and_shows_them_again) {
  Scene s;
  test::CountingDialog dlg;
  // A second dialog is used for its own record of calls, and it needs the scene's inputs to name
  // the same files.
  dlg.inputs = s.dlg.inputs;
  ASSERT_EQ(ImportWorker(dlg).outcome, JobOutcome::ok);
  // The whole list is compared, so order counts: both buttons are hidden before the work, and the
  // status is set and shown before they come back. An additional call would fail the test too.
  EXPECT_EQ(dlg.calls,
            (std::vector<std::string>{"hide 1001", "hide 1005", std::string("text 1021 ") + msg::IMPORT_DONE,
                                      "show 1021", "show 1001", "show 1005"}));
  EXPECT_TRUE(dlg.warnings.empty());
  // The byte count the dialog ends up with covers the complete rebuilt archive, not just the new
  // record.
  EXPECT_EQ(dlg.bytes, s.Expect().size());
}

TEST(ImportJob, failure_shows_one_message_between_hiding_and_showing_the_buttons) {
  Scene s;
  fs::remove(GameArchive(s.game));
  EXPECT_EQ(s.Run().outcome, JobOutcome::failed);
  // Ends the test on another count, since the calls are indexed below. Compared with a success
  // there is one more call, the message, which comes before the status text.
  ASSERT_EQ(s.dlg.calls.size(), 7u);
  EXPECT_EQ(s.dlg.calls[0], "hide 1001");
  EXPECT_EQ(s.dlg.calls[1], "hide 1005");
  EXPECT_TRUE(StartsWith(s.dlg.calls[2], std::string("message ") + msg::GAME_DIR_ERROR));
  EXPECT_EQ(s.dlg.calls[3], std::string("text 1021 ") + msg::IMPORT_FAILED);
  EXPECT_EQ(s.dlg.calls[4], "show 1021");
  EXPECT_EQ(s.dlg.calls[5], "show 1001");
  EXPECT_EQ(s.dlg.calls[6], "show 1005");
  // The path it looked for comes with the message.
  EXPECT_NE(s.dlg.messages[0].find(PathToUtf8(GameArchive(s.game))), std::string::npos);
}

// --- Bad input: a message naming it, and no file touched ---

struct BadInputCase {
  const char* name;
  std::function<void(Scene&)> setup;
  std::string message;  // the message starts with this, or contains it
};

// Each case spoils one thing in a scene that would otherwise import. The ids are checked as text
// first: 4294967298 is 2^32 + 2 and would name the valid row 2 if it were cut to 32 bits.
TEST(ImportJob, bad_input_is_reported_before_anything_is_written) {
  const std::vector<BadInputCase> cases = {
      {"archive missing", [](Scene& s) { fs::remove(GameArchive(s.game)); }, msg::GAME_DIR_ERROR},
      {"game folder empty", [](Scene& s) { s.dlg.inputs[IDC_GAME_DIR] = ""; }, msg::GAME_DIR_ERROR},
      {"game folder wrong",
       [](Scene& s) { s.dlg.inputs[IDC_GAME_DIR] = PathToUtf8(s.tmp.path() / "nowhere"); },
       msg::GAME_DIR_ERROR},
      {"archive is a folder",
       [](Scene& s) {
         fs::remove(GameArchive(s.game));
         // The path exists but is no file, so a check for existence alone would let it through.
         fs::create_directory(GameArchive(s.game));
       },
       msg::GAME_DIR_ERROR},
      {"archive shorter than its table",
       [](Scene& s) { s.SetArchive(Bytes(s.archive.begin(), s.archive.begin() + 400)); },
       msg::ARCHIVE_DAMAGED},
      {"dirID 49", [](Scene& s) { s.SetIds(49, 0); }, "目录的ID超出范围：49"},
      {"dirID of an empty row", [](Scene& s) { s.SetIds(5, 0); }, "目录 5 没有链接块"},
      {"row pointing past the file",
       [](Scene& s) {
         Bytes a = s.archive;
         // The offset itself is still inside the file, 100 bytes before its end. It is the block's
         // size, more than those 100 bytes, that runs over.
         StoreLe32(a.data() + INFO_TABLE_OFFSET + 16, static_cast<std::uint32_t>(a.size() - 100));
         s.SetArchive(a);
       },
       "超出了存档的末尾"},
      {"row size past the file",
       [](Scene& s) {
         Bytes a = s.archive;
         // Added to an offset of 256 or more, this size wraps round in 32 bits and gives a small
         // end position, so the check has to hold without such a wrap.
         StoreLe32(a.data() + INFO_TABLE_OFFSET + 20, 0xFFFFFF00u);
         s.SetArchive(a);
       },
       "超出了存档的末尾"},
      {"row inside the archive header",
       [](Scene& s) {
         Bytes a = s.archive;
         StoreLe32(a.data() + INFO_TABLE_OFFSET + 16, 16);
         s.SetArchive(a);
       },
       "存档头之内"},
      {"block without LINK",
       [](Scene& s) {
         Bytes a = s.archive;
         // Changes the first byte of the block's LINK mark and leaves offset and size valid.
         a[LoadLe32(a.data() + INFO_TABLE_OFFSET + 16)] = 'X';
         s.SetArchive(a);
       },
       "不是链接块"},
      {"block shorter than its header",
       [](Scene& s) {
         Bytes a = s.archive;
         // 20 bytes are fewer than the 32-byte block header, so the entry count and rows cannot be
         // relied on.
         StoreLe32(a.data() + INFO_TABLE_OFFSET + 20, 20);
         s.SetArchive(a);
       },
       "太短"},
      {"fileID = count", [](Scene& s) { s.SetIds(2, 5); }, "文件的ID超出范围：5"},
      {"entry row outside the block",
       [](Scene& s) {
         // The count claims 1000 entries; row 40 lies past the block's end.
         Bytes a = s.archive;
         // With the count at 1000, id 40 passes the range check. Its row would start at 32 + 8 ×
         // 40 = 352, beyond the 300 bytes the block is given, so the row's position needs a check
         // of its own.
         StoreLe32(a.data() + LoadLe32(a.data() + INFO_TABLE_OFFSET + 16) + 4, 1000);
         StoreLe32(a.data() + INFO_TABLE_OFFSET + 20, 300);
         s.SetArchive(a);
         s.SetIds(2, 40);
         // The record exists, so that the message can only come from the row and not from a
         // missing record.
         test::WriteFileBytes(RecordFile(2, 40), s.record);
       },
       "表项超出"},
      {"fileID huge", [](Scene& s) { s.dlg.inputs[IDC_FILE_ID] = "999999999"; }, "文件的ID超出范围"},
      {"DDS missing", [](Scene& s) { fs::remove(s.dds_path); }, msg::CANNOT_OPEN_DDS},
      {"DDS box empty", [](Scene& s) { s.dlg.inputs[IDC_DDS_FILE] = ""; }, msg::NO_PICTURE_CHOSEN},
      {"DDS is a folder",
       [](Scene& s) {
         fs::remove(s.dds_path);
         fs::create_directory(s.dds_path);
       },
       msg::CANNOT_OPEN_DDS},
      {"DDS of 127 bytes", [](Scene& s) { s.SetDds(Bytes(s.dds.begin(), s.dds.begin() + 127)); },
       "DDS 文件太短"},
      {"DDS empty", [](Scene& s) { s.SetDds({}); }, "DDS 文件太短"},
      {"DDS is the staging file",
       [](Scene& s) {
         // The staging file gets the bytes of a good picture, so the refusal is about which file
         // it is. The job would otherwise overwrite its own input.
         test::WriteFileBytes(StagingFile(), s.dds);
         s.dlg.inputs[IDC_DDS_FILE] = PathToUtf8(StagingFile());
       },
       msg::SAME_FILE},
      {"DDS is the rebuilt archive",
       [](Scene& s) {
         // This replaces the earlier rebuilt archive by a good picture, so again only the identity
         // of the file can be the reason.
         test::WriteFileBytes(s.Output(), s.dds);
         s.dlg.inputs[IDC_DDS_FILE] = PathToUtf8(s.Output());
       },
       msg::SAME_FILE},
#ifndef _WIN32  // the Windows build of the standard library makes no symbolic links
      {"game archive is a link to the rebuilt archive",
       [](Scene& s) {
         // The game's only archive now lies under the output's name and is reached through the
         // link, whose relative target is looked up in the link's own folder. Comparing path text
         // would miss this, and the import would replace the archive it reads.
         fs::rename(GameArchive(s.game), s.Output());
         fs::create_symlink("res_grp_velmar.bin", GameArchive(s.game));
       },
       msg::SAME_FILE},
#endif
      {"staging file is a hard link to the game archive",
       [](Scene& s) { fs::create_hard_link(GameArchive(s.game), StagingFile()); }, msg::SAME_FILE},
      {"both id boxes empty",
       [](Scene& s) {
         // With both boxes empty the directory id is the one reported, and just one message is
         // shown.
         s.dlg.inputs[IDC_DIR_ID] = "";
         s.dlg.inputs[IDC_FILE_ID] = "";
       },
       "请填写解压后目录的ID！"},
      {"file id blank", [](Scene& s) { s.dlg.inputs[IDC_FILE_ID] = "  "; }, "请填写解压后文件的ID！"},
      {"work tree of another archive",
       [](Scene&) {
         Bytes dump = test::ReadFileBytes(EntryDump(2, 3));
         // Flips one bit in the middle and keeps the length, so comparing sizes is not enough to
         // recognise the foreign dump.
         dump[dump.size() / 2] ^= 1;
         test::WriteFileBytes(EntryDump(2, 3), dump);
       },
       msg::FOREIGN_WORK_TREE},
      {"work tree of an archive with a longer entry",
       [](Scene&) {
         Bytes dump = test::ReadFileBytes(EntryDump(2, 3));
         // Here all bytes of the entry match and one more follows, so comparing only the entry's
         // length is not enough either.
         dump.push_back(0);
         test::WriteFileBytes(EntryDump(2, 3), dump);
       },
       msg::FOREIGN_WORK_TREE},
      // Taken from the game's archive instead, where the entry is no texture.
      {"entry dump missing", [](Scene&) { fs::remove(EntryDump(2, 3)); },
       msg::CannotExtract(2, 3, msg::NOT_LWC_ENTRY)},
      {"archive is a pipe",
       [](Scene& s) {
         fs::remove(GameArchive(s.game));
         // On POSIX systems a plain open of a pipe for reading waits for a writer. None comes
         // here, so the job has to refuse the path without waiting, or the test would hang.
         MakePipe(GameArchive(s.game));
       },
       msg::GAME_DIR_ERROR},
      {"DDS is a pipe",
       [](Scene& s) {
         fs::remove(s.dds_path);
         MakePipe(s.dds_path);
       },
       msg::CANNOT_OPEN_DDS},
      {"record is a pipe",
       [](Scene&) {
         // A record that exists but is no regular file is an error by itself. Only a missing one
         // makes the job turn to the archive, which leads to a different message.
         fs::remove(RecordFile(2, 3));
         MakePipe(RecordFile(2, 3));
       },
       msg::NO_RECORD_ERROR},
      {"entry dump is a pipe",
       [](Scene&) {
         fs::remove(EntryDump(2, 3));
         MakePipe(EntryDump(2, 3));
       },
       msg::NO_RECORD_ERROR},
      {"record missing", [](Scene&) { fs::remove(RecordFile(2, 3)); },
       msg::CannotExtract(2, 3, msg::NOT_LWC_ENTRY)},
      {"record missing, no work tree", [](Scene&) { fs::remove_all(WorkTree()); },
       msg::CannotExtract(2, 3, msg::NOT_LWC_ENTRY)},
      {"dirID not a number", [](Scene& s) { s.dlg.inputs[IDC_DIR_ID] = "abc"; }, "解压后目录的ID不是数字"},
      {"fileID with trailing letters", [](Scene& s) { s.dlg.inputs[IDC_FILE_ID] = "3x"; },
       "文件的ID不是数字"},
      {"fileID negative", [](Scene& s) { s.dlg.inputs[IDC_FILE_ID] = "-1"; }, "文件的ID不能是负数"},
      {"dirID of ten digits", [](Scene& s) { s.dlg.inputs[IDC_DIR_ID] = "4294967298"; }, "目录的ID太大"},
  };
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    (void)test::WriteEarlierMod(s.Output());  // an earlier rebuilt archive
    c.setup(s);
    const auto before = Snapshot(s.tmp.path());

    EXPECT_EQ(s.Run().outcome, JobOutcome::failed);

    ASSERT_EQ(s.dlg.messages.size(), 1u);
    const std::string& m = s.dlg.messages[0];
    EXPECT_TRUE(StartsWith(m, c.message) || m.find(c.message) != std::string::npos) << m;
    // Selected by the case's name: a new case with "pipe" in its name also has to give this
    // reason.
    if (std::string(c.name).find("pipe") != std::string::npos) {
      EXPECT_NE(m.find(msg::NOT_REGULAR_FILE), std::string::npos) << m;
    }
    EXPECT_TRUE(Snapshot(s.tmp.path()) == before) << "a file changed";
    // Both buttons must be usable again after a failure, or the user could not correct the input
    // and retry.
    EXPECT_EQ(s.dlg.visible[IDC_EXPORT], true);
    EXPECT_EQ(s.dlg.visible[IDC_IMPORT], true);
  }
}

TEST(ImportJob, id_text_reads_digits_with_optional_sign_and_spaces) {
  struct Case {
    const char* text;
    IdTextStatus status;
    std::uint32_t value;
  };
  // At most nine digits count after leading zeros, which keeps every accepted value within 32
  // bits: 999999999 passes, 1000000000 does not, 000000000012 is 12. A minus sign is judged before
  // the size, so -99999999999 is negative and not too large, while -0 is plain zero.
  const Case cases[] = {
      {"", IdTextStatus::empty, 0},
      {"   ", IdTextStatus::empty, 0},
      {"0", IdTextStatus::ok, 0},
      {"48", IdTextStatus::ok, 48},
      {" \t12 ", IdTextStatus::ok, 12},
      {"+5", IdTextStatus::ok, 5},
      {"-0", IdTextStatus::ok, 0},
      {"000000000012", IdTextStatus::ok, 12},
      {"999999999", IdTextStatus::ok, 999999999},
      {"1000000000", IdTextStatus::too_large, 0},
      {"99999999999999999999999", IdTextStatus::too_large, 0},
      {"-1", IdTextStatus::negative, 0},
      {"-99999999999", IdTextStatus::negative, 0},
      {"abc", IdTextStatus::not_a_number, 0},
      {"12abc", IdTextStatus::not_a_number, 0},
      {"1 2", IdTextStatus::not_a_number, 0},
      {"-", IdTextStatus::not_a_number, 0},
      {"+", IdTextStatus::not_a_number, 0},
      {"--1", IdTextStatus::not_a_number, 0},
      {"１２", IdTextStatus::not_a_number, 0},  // full-width digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects 12345, so a parser that reports ok without storing a value is noticed. For
    // the other statuses the value is not compared.
    std::uint32_t value = 12345;
    EXPECT_EQ(ParseIdText(c.text, value), c.status);
    if (c.status == IdTextStatus::ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// --- The DDS compared with the record it replaces ---

struct DdsCheckCase {
  const char* name;
  std::function<void(Scene&)> setup;
  std::vector<std::string> questions;  // the question holds each of these, in order; none: not asked
  std::vector<std::string> notes;      // each note contains one of these, in order
  // The pixel data the import takes from the DDS file; none: all after its 128-byte header.
  std::function<Bytes(const Bytes& dds)> taken = nullptr;
  bool compare_pixels = true;  // false: only their length is compared (the exact bytes are another test's)
};

// A picture the game would show as garbage is a question before anything is written: 否 (the
// default) leaves every file as it was, 是 imports the picture unchanged. What cannot harm is a note.
TEST(ImportJob, dds_that_does_not_fit_the_record_is_asked_about_before_anything_is_written) {
  // Makes a setup that writes a DDS with the given header and pixel count. Height comes first,
  // while the messages print width first: dds_with(64, 32, ...) is reported as 32×64.
  const auto dds_with = [](std::uint32_t h, std::uint32_t w, DxtKind kind, std::size_t pixels,
                           const std::function<void(Bytes&)>& edit = {}) {
    // Captures by copy, including what `edit` refers to, because the setup is stored in the table
    // and runs long after these arguments are gone.
    return [=](Scene& s) {
      Bytes d = DdsFile(h, w, kind, PatternBytes(pixels, 21));
      if (edit) edit(d);
      s.SetDds(d);
    };
  };
  // Sizes follow from 4×4 blocks. The mipmap case has levels of 1024, 256 and 64 bytes and then
  // three of 16, as a level never has less than one DXT5 block; of these 1392 bytes only the first
  // 1024 are imported.
  const std::vector<DdsCheckCase> cases = {
      {"matching", [](Scene&) {}, {}, {}},
      {"size mismatch", dds_with(64, 32, DxtKind::dxt5, 2048), {"图片尺寸 32×64 与原记录的 32×32 不同"}, {}},
      // Of the record's size, another DXT kind is decoded and encoded to the record's kind.
      {"kind mismatch",
       dds_with(32, 32, DxtKind::dxt1, 1024),
       {},
       {"已解码并重新压缩成 DXT5"},
       [](const Bytes& dds) {
         RgbaImage image;
         std::string why;
         // A 32×32 DXT1 picture has 64 blocks of 8 bytes, so only the first 512 of the file's 1024
         // pixel bytes are decoded. Encoded as DXT5 they fill the record's 1024 bytes again.
         EXPECT_TRUE(DecodeDxt(ByteSpan(dds.data() + 128, 512), 32, 32, DxtKind::dxt1, image, why));
         return EncodeDxt(image, DxtKind::dxt5);
       }},
      {"kind and size mismatch", dds_with(16, 16, DxtKind::dxt1, 128), {"图片尺寸", "像素格式 DXT1"}, {}},
      {"mipmaps",
       dds_with(32, 32, DxtKind::dxt5, 1024 + 256 + 64 + 16 + 16 + 16,
                [](Bytes& d) { StoreLe32(d.data() + 28, 6); }),
       {},
       {"6 级 mipmap"},
       // Only the top level is taken.
       [](const Bytes& dds) { return Bytes(dds.begin() + 128, dds.begin() + 128 + 1024); }},
      {"one mipmap level is fine",
       dds_with(32, 32, DxtKind::dxt5, 1024, [](Bytes& d) { StoreLe32(d.data() + 28, 1); }),
       {},
       {}},
      {"DX10 extension",
       dds_with(32, 32, DxtKind::dxt5, 1044,
                [](Bytes& d) { StoreLe32(d.data() + 84, FourCC('D', 'X', '1', '0')); }),
       {"DX10"},
       {}},
      {"other format of the record's size (DXT3): encoded to DXT5",
       dds_with(32, 32, DxtKind::dxt5, 1024,
                [](Bytes& d) { StoreLe32(d.data() + 84, FourCC('D', 'X', 'T', '3')); }),
       {},
       {"像素格式是 DXT3"},
       [](const Bytes&) { return Bytes(1024); },
       false},
      {"other format of another size",
       dds_with(16, 16, DxtKind::dxt5, 256,
                [](Bytes& d) { StoreLe32(d.data() + 84, FourCC('D', 'X', 'T', '3')); }),
       {"图片尺寸 16×16", "\"DXT3\" 不是 DXT1 或 DXT5"},
       {}},
      {"no DDS magic",
       dds_with(32, 32, DxtKind::dxt5, 1024, [](Bytes& d) { d[0] = 'X'; }),
       {"没有 DDS 文件头"},
       {}},
      {"16 KB without DDS magic",
       [](Scene& s) { s.SetDds(PatternBytes(16384, 5)); },
       {"没有 DDS 文件头"},
       {}},
      {"pixel data shorter",
       dds_with(32, 32, DxtKind::dxt5, 1000),
       {"像素数据有 1000 字节，原记录有 1024 字节"},
       {}},
      {"pixel data longer", dds_with(32, 32, DxtKind::dxt5, 1030), {}, {"多出的部分不会被使用"}},
      {"record shorter than its header",
       [](Scene& s) {
         s.record = PatternBytes(30, 2);
         test::WriteFileBytes(RecordFile(2, 3), s.record);
       },
       {"不足 56 字节"},
       {}},
      {"record size field beyond the record",
       [](Scene& s) {
         // The record has 56 + 1024 = 1080 bytes, so a size field of 5000 contradicts the file.
         // That raises a question and not an error.
         StoreLe32(s.record.data() + RECORD_SIZE_OFFSET, 5000);
         test::WriteFileBytes(RecordFile(2, 3), s.record);
       },
       {"大小字段（5000）"},
       {}},
      {"DXT1 record, DXT1 picture",
       [](Scene& s) {
         // 64×64 pixels are 256 blocks, at 8 bytes each 2048 bytes. The picture below has the same
         // size and kind, so nothing is asked or noted.
         s.record = test::MakeTextureRecord(0x66, PatternBytes(2048, 8));  // 64×64 DXT1
         test::WriteFileBytes(RecordFile(2, 3), s.record);
         s.SetDds(DdsFile(64, 64, DxtKind::dxt1, PatternBytes(2048, 9)));
       },
       {},
       {}},
  };
  for (const DdsCheckCase& c : cases) {
    // Cases without a question run with both answers too. They must import either way, which shows
    // that the answer has no influence when nobody was asked.
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (yes ? ", 是" : ", 否"));
      Scene s;
      c.setup(s);
      const Bytes earlier = test::WriteEarlierMod(s.Output());
      s.dlg.answer = yes;

      const JobOutcome outcome = s.Run().outcome;

      if (c.questions.empty()) {
        EXPECT_TRUE(s.dlg.questions.empty());
      } else {
        ASSERT_EQ(s.dlg.questions.size(), 1u);
        const std::string& q = s.dlg.questions[0];
        EXPECT_TRUE(StartsWith(q, msg::PICTURE_QUESTION)) << q;
        EXPECT_NE(q.find(PathToUtf8(s.dds_path)), std::string::npos) << q;
        std::size_t at = 0;
        for (const std::string& part : c.questions) {
          // Each search starts where the previous part was found, which enforces the order. Once a
          // part is missing, `at` is npos and the later parts fail as well.
          at = q.find(part, at);
          EXPECT_NE(at, std::string::npos) << part << " in " << q;
        }
      }
      if (!c.questions.empty() && !yes) {
        // 否: nothing written, nothing noted but that it was cancelled.
        EXPECT_EQ(outcome, JobOutcome::failed);
        EXPECT_TRUE(test::ReadFileBytes(s.Output()) == earlier);
        EXPECT_FALSE(fs::exists(StagingFile()));
        EXPECT_FALSE(s.LeftJobFiles());
        EXPECT_EQ(s.dlg.texts[IDC_STATUS], msg::IMPORT_CANCELLED);
        EXPECT_TRUE(s.dlg.warnings.empty());
        EXPECT_TRUE(s.dlg.messages.empty());
        continue;
      }
      ASSERT_EQ(outcome, JobOutcome::ok);
      // Ends the test if the number of notes differs, because the loop indexes the warnings by the
      // expected notes.
      ASSERT_EQ(s.dlg.warnings.size(), c.notes.size());
      for (std::size_t i = 0; i < c.notes.size(); ++i) {
        EXPECT_NE(s.dlg.warnings[i].find(c.notes[i]), std::string::npos) << s.dlg.warnings[i];
        EXPECT_NE(s.dlg.warnings[i].find(PathToUtf8(s.dds_path)), std::string::npos);
      }
      // Without `taken`, all bytes after the 128-byte header go in unchanged, which is what Expect
      // computes.
      if (!c.taken) {
        EXPECT_TRUE(test::ReadFileBytes(s.Output()) == s.Expect());
        continue;
      }
      const Bytes want = test::ImportedOnTop(s.archive, 2, 3, s.record, c.taken(s.dds));
      const Bytes got = test::ReadFileBytes(s.Output());
      if (c.compare_pixels) {
        EXPECT_TRUE(got == want);
      } else {
        EXPECT_EQ(got.size(), want.size());
      }
    }
  }
}

TEST(ImportJob, question_is_asked_before_anything_is_written) {
  Scene s;
  // 64×64 does not fit the 32×32 record, so a question is certain to come.
  s.SetDds(DdsFile(64, 64, DxtKind::dxt5, PatternBytes(4096, 1)));
  class Probe : public test::RecordingDialog {
   public:
    fs::path output;
    bool written_before_question = false;
    // Looks at the disk at the moment of the question, since afterwards the finished import has
    // written its files anyway.
    bool AskYesNo(const std::string& text) override {
      for (const fs::path& folder : {output.parent_path(), DriveD()}) {
        for (const fs::path& f : test::JobFilesLeftIn(folder)) {
          // Only temporary output counts. A lock file ends in .lock and may already be there while
          // the question is open.
          if (f.extension() == ".tmp") written_before_question = true;
        }
      }
      // The scene creates neither file, so if one exists now the job has written it.
      if (fs::exists(output) || fs::exists(StagingFile())) written_before_question = true;
      return RecordingDialog::AskYesNo(text);
    }
  } dlg;
  dlg.inputs = s.dlg.inputs;
  dlg.output = s.Output();
  // Yes lets the job finish, so the probe is tested on an import that really does write later.
  dlg.answer = true;
  ASSERT_EQ(ImportWorker(dlg).outcome, JobOutcome::ok);
  EXPECT_EQ(dlg.questions.size(), 1u);
  EXPECT_FALSE(dlg.written_before_question);
}

// --- Failing while writing ---

struct OutputErrorCase {
  const char* name;
  std::function<void(Scene&)> setup;
  std::string message;
  std::string reason;            // the system's reason, as part of the message
  std::uint64_t file_limit = 0;  // a file-size limit (ulimit -f) while the job runs; 0: none
};

TEST(ImportJob, output_that_cannot_be_written_is_reported_with_path_and_reason) {
  const std::vector<OutputErrorCase> cases = {
      {"lock name taken by a folder",
       [](Scene& s) {
         fs::path lock = s.Output();
         // += appends to the file name itself, where / would have made a path inside the archive.
         lock += ".lock";
         fs::create_directory(lock);
       },
       msg::RES_PK_NOT_WRITABLE, "res_grp_velmar.bin.lock"},
      {"file-size limit", [](Scene&) {}, "无法写入文件", "too large", 1000},
      {"staging name taken by a folder",
       [](Scene&) {
         // The loop has already put a file there, and it has to go before a folder can take its
         // name.
         fs::remove(StagingFile());
         fs::create_directories(StagingFile());
       },
       "无法写入文件", "00.dat"},
      {"output name taken by a folder",
       [](Scene& s) {
         fs::remove(s.Output());
         // The folder is not empty, so neither a rename nor a plain remove can clear the name. The
         // error appears only when the finished output is to be put in place.
         fs::create_directories(s.Output() / "inside");
       },
       msg::REPLACE_ERROR, "res_grp_velmar.bin"},
  };
  for (const OutputErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    const Bytes earlier = test::WriteEarlierMod(s.Output());
    const Bytes earlier_staging = PatternBytes(300, 6);
    test::WriteFileBytes(StagingFile(), earlier_staging);
    // Runs after the earlier output and staging file are written, because two of the setups
    // replace them with folders.
    c.setup(s);

#ifdef _WIN32
    if (c.file_limit != 0) continue;  // no file-size limit to set
    const JobOutcome outcome = s.Run().outcome;
#else
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    if (c.file_limit != 0) {
      rlimit small = old;
      // Lowers only the soft limit, which an ordinary user may raise again afterwards. The scene's
      // files are written before this, as the limit holds for the whole process. Exceeding it
      // gives EFBIG, whose text contains "too large".
      small.rlim_cur = c.file_limit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const JobOutcome outcome = s.Run().outcome;
    // Restored right after the run and before any check, since a failing ASSERT would return and
    // leave the limit on for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
#endif

    EXPECT_EQ(outcome, JobOutcome::failed);
    ASSERT_EQ(s.dlg.messages.size(), 1u);
    EXPECT_TRUE(StartsWith(s.dlg.messages[0], c.message)) << s.dlg.messages[0];
    EXPECT_NE(s.dlg.messages[0].find(c.reason), std::string::npos) << s.dlg.messages[0];
    // In one case a folder stands here, so there are no earlier bytes to compare.
    if (fs::is_regular_file(s.Output())) {
      EXPECT_TRUE(test::ReadFileBytes(s.Output()) == earlier);
    }
    // An earlier, complete staging file is not the failed import's to remove.
    if (fs::is_regular_file(StagingFile())) {
      EXPECT_TRUE(test::ReadFileBytes(StagingFile()) == earlier_staging);
    }
    EXPECT_FALSE(s.LeftJobFiles());
    EXPECT_TRUE(test::ReadFileBytes(GameArchive(s.game)) == s.archive);
  }
}

// A folder without write permission, for every user: root, which writes there otherwise, is held
// to the permission while the job runs.
TEST(ImportJob, unwritable_archive_folder_is_reported) {
  Scene s;
  const Bytes earlier = test::WriteEarlierMod(s.Output());
  const fs::path folder = s.game / "RES_PK";
  // Read and execute remain, so the archive in the folder can still be opened and only creating
  // files there is refused.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // Starts as ok, so that the failed outcome checked below can only come from the run.
  JobOutcome outcome = JobOutcome::ok;
  {
    const test::ScopedPermissionsEnforced enforced;
    // Where nothing holds the user to it, there is nothing to show here.
    if (!test::WritesRefusedIn(folder)) {
      // The permissions are given back before the skip leaves the test, because the temporary
      // folder could not be emptied without them.
      fs::permissions(folder, fs::perms::owner_all);
      GTEST_SKIP() << "folder permissions are not enforced for this user";
    }
    outcome = s.Run().outcome;
  }

  // Comes before the checks, so the folder can be cleaned up even if one of them ends the test.
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(outcome, JobOutcome::failed);
  ASSERT_EQ(s.dlg.messages.size(), 1u);
  EXPECT_TRUE(StartsWith(s.dlg.messages[0], msg::RES_PK_NOT_WRITABLE));
  EXPECT_NE(s.dlg.messages[0].find("res_grp_velmar.bin"), std::string::npos);
  // The reason in the user's words, then the system's own.
  EXPECT_NE(s.dlg.messages[0].find(msg::SystemReason(std::make_error_code(std::errc::permission_denied))),
            std::string::npos)
      << s.dlg.messages[0];
  EXPECT_TRUE(test::ReadFileBytes(s.Output()) == earlier);
  // The refusal comes before the record is staged, so drive D has no new file either.
  EXPECT_FALSE(fs::exists(StagingFile()));
}

// The picture is saved again while the question is open: what was checked is not what would be
// written, so nothing is written.
TEST(ImportJob, picture_changed_after_its_check_is_not_written) {
  Scene s;
  s.SetDds(DdsFile(64, 64, DxtKind::dxt5, PatternBytes(4096, 1)));
  const Bytes earlier = test::WriteEarlierMod(s.Output());
  class SavesAgain : public test::RecordingDialog {
   public:
    fs::path picture;
    bool AskYesNo(const std::string& text) override {
      // The new file has a 32×32 header and more pixels than needed, which alone would earn just a
      // note. It is refused because it is not the picture that was checked. Its size changes too,
      // from 4224 to 5248 bytes.
      test::WriteFileBytes(picture, DdsFile(32, 32, DxtKind::dxt5, PatternBytes(1024 + 4096, 2)));
      return RecordingDialog::AskYesNo(text);
    }
  } dlg;
  dlg.inputs = s.dlg.inputs;
  dlg.picture = s.dds_path;
  // The user agrees, so the changed picture is the only thing that stops the import.
  dlg.answer = true;

  EXPECT_EQ(ImportWorker(dlg).outcome, JobOutcome::failed);

  ASSERT_EQ(dlg.messages.size(), 1u);
  EXPECT_TRUE(StartsWith(dlg.messages[0], msg::PICTURE_CHANGED)) << dlg.messages[0];
  EXPECT_TRUE(test::ReadFileBytes(s.Output()) == earlier);
  EXPECT_FALSE(fs::exists(StagingFile()));
  EXPECT_FALSE(s.LeftJobFiles());
}

// --- One import at a time ---

TEST(ImportJob, a_second_import_into_the_same_game_is_told_at_once_and_writes_nothing) {
  Scene s;
  const Bytes earlier = test::WriteEarlierMod(s.Output());
  // Gives the staging file known contents, so that a write by the refused import would show there
  // too.
  test::WriteFileBytes(StagingFile(), earlier);
  fs::path lock_path = s.Output();
  lock_path += ".lock";
  {
    // Holds the lock until the end of this block. Its release there lets the run after the block
    // succeed.
    FileLock running;  // the first import, still writing
    ASSERT_EQ(running.Acquire(lock_path), FileLock::Result::locked);

    EXPECT_EQ(s.Run().outcome, JobOutcome::failed);

    ASSERT_EQ(s.dlg.messages.size(), 1u);
    EXPECT_TRUE(StartsWith(s.dlg.messages[0], msg::IMPORT_BUSY)) << s.dlg.messages[0];
    EXPECT_TRUE(test::ReadFileBytes(s.Output()) == earlier);
    EXPECT_TRUE(test::ReadFileBytes(StagingFile()) == earlier);
  }
  // Once the first one is done, the next goes ahead.
  s.dlg.messages.clear();
  EXPECT_EQ(s.Run().outcome, JobOutcome::ok);
  EXPECT_TRUE(test::ReadFileBytes(s.Output()) == s.Expect());
  EXPECT_FALSE(s.LeftJobFiles());
}

TEST(ImportJob, imports_at_the_same_time_each_finish_or_say_another_is_running) {
  Scene s;
  std::vector<test::RecordingDialog> dialogs(4);
  // Sized before the threads start. Each thread writes its own element, so no mutex is needed and
  // the vector does not move.
  std::vector<JobOutcome> outcomes(dialogs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    dialogs[i].inputs = s.dlg.inputs;
    // i is captured by value because the loop goes on changing it; the rest is shared by reference
    // and outlives the threads, which are joined below.
    threads.emplace_back([&, i] { outcomes[i] = ImportWorker(dialogs[i]).outcome; });
  }
  for (auto& t : threads) t.join();
  int done = 0;
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    if (outcomes[i] == JobOutcome::ok) {
      ++done;
      continue;
    }
    ASSERT_EQ(dialogs[i].messages.size(), 1u);
    EXPECT_TRUE(StartsWith(dialogs[i].messages[0], msg::IMPORT_BUSY)) << dialogs[i].messages[0];
  }
  // How many succeed depends on timing: one if they all overlap, up to four if they run one after
  // another. The result is the same, because each starts from the game's archive with the same
  // inputs.
  EXPECT_GE(done, 1);
  EXPECT_TRUE(test::ReadFileBytes(s.Output()) == s.Expect());
  // A losing import must not have touched the staging file, so it still holds one complete record.
  EXPECT_TRUE(test::ReadFileBytes(StagingFile()) == s.ExpectedRecord());
  EXPECT_FALSE(s.LeftJobFiles());
}

}  // namespace
}  // namespace rv2k
