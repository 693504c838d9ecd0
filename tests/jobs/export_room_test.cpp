// An export looks at what it will certainly write before it writes anything: a link block claiming
// more rows than the disk has files, entries claiming more bytes than it has free, a picture
// folder on a full disk are refused with the block, the claim and the disk named, and nothing is
// written; an export that fits, or that only writes its files again, goes ahead as before.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/lwc_encoder.h"
#include "jobs/disk_space.h"
#include "jobs/export_job.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "support/archive_builder.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t PLENTY = std::uint64_t{1} << 50;

// The free space the export is told of: one disk for drive D, another for everything else (the
// picture folder), or the same one.
class FakeDisks {
 public:
  DiskSpace work{PLENTY, true, PLENTY, 1};
  DiskSpace pictures{PLENTY, true, PLENTY, 2};

  FakeDisks() {
    SetDiskSpaceQueryForTesting([this](const fs::path& folder, DiskSpace& space, std::string&) {
      const std::string d = PathToUtf8(DriveD());
      space = PathToUtf8(folder).compare(0, d.size(), d) == 0 ? work : pictures;
      return true;
    });
  }
  ~FakeDisks() { SetDiskSpaceQueryForTesting({}); }
  FakeDisks(const FakeDisks&) = delete;
  FakeDisks& operator=(const FakeDisks&) = delete;
};

class ExportRoomTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedDriveD drive{tmp.path() / "D"};
  fs::path game = tmp.path() / "game";
  fs::path pics = tmp.path() / "pics";
  FakeDisks disks;

  fs::path Archive() const { return GameArchive(game); }
  JobResult Export(RecordingDialog& dlg, const ExportOptions& options = {}) {
    dlg.inputs[IDC_GAME_DIR] = PathToUtf8(game);
    dlg.inputs[IDC_PICTURE_DIR] = PathToUtf8(pics);
    return ExportWorker(dlg, options);
  }
  bool WroteNothing() const { return !fs::exists(tmp.path() / "D") && !fs::exists(pics); }
};

// Block 5: an entry of 400 KB and two more rows naming the same bytes.
void WriteRepeatedEntry(const fs::path& archive) {
  TestArchive a;
  a.rows[5] = TestBlock{{{PatternBytes(400000, 1)}, {{}, 256, 400000}, {{}, 256, 400000}}};
  WriteFileBytes(archive, BuildArchive(a));
}

struct RefusalCase {
  const char* name;
  std::function<void(const fs::path& archive)> write;
  std::function<void(FakeDisks&)> disks;
  ExportOptions options;
  std::vector<std::string> named;  // the message names each of these
};

TEST_F(ExportRoomTest, refused_before_the_first_write_naming_the_block_its_claim_and_the_disk) {
  const std::string work = PathToUtf8(WorkTree());
  const std::vector<RefusalCase> cases = {
      // (Should the check fail, the export writes no more than 200,000 files.)
      {"a table claiming billions of rows in a sparse file, more than the disk has files",
       [](const fs::path& archive) { WriteRowClaim(archive, 0xFFFFFFF0u, 200000); },
       [](FakeDisks& d) { d.work.free_files = 10000; },
       {},
       {work, "只能再放 10000 个文件", msg::AtBlock(0), "条目表声称有 4294967280 个条目",
        "（链接块里只放得下 200000 行）"}},
      {"rows naming the same bytes, more than the disk has free, on a disk without a file count",
       WriteRepeatedEntry,
       [](FakeDisks& d) {
         d.work.counts_files = false;
         d.work.free_bytes = 1000000;
       },
       {},
       {work, "这个磁盘只有 1.0 MB 可用", msg::AtBlock(5), "条目表声称有 3 个条目，"}},
      {"the picture folder on a disk with no file left",
       [](const fs::path& archive) { WriteRowClaim(archive, 3, 3); },
       [](FakeDisks& d) { d.pictures.free_files = 0; },
       {},
       {PathToUtf8(PictureRoot(tmp.path() / "pics")), "只能再放 0 个文件"}},
      // The work tree takes 55 files (D, TAMRIN, Link0, Link_0, three entry dumps, 48 empty block
      // dumps), the pictures 4 (pics, TAMRIN_图片, index.csv, index.html).
      {"work tree and pictures on one disk, which has room for either alone",
       [](const fs::path& archive) { WriteRowClaim(archive, 3, 3); },
       [](FakeDisks& d) {
         d.work.free_files = 57;
         d.pictures = d.work;
       },
       {},
       {work, "只能再放 57 个文件"}},
      {"a chosen entry larger than the disk's room",
       WriteRepeatedEntry,
       [](FakeDisks& d) { d.work.free_bytes = 100000; },
       ExportOptions{.only = {{5, 2}}},
       {work, "这个磁盘只有 100.0 KB 可用", msg::AtEntry(5, 2) + msg::EntryClaims(400000)}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(Archive());
    c.disks(disks);
    RecordingDialog dlg;

    const JobResult r = Export(dlg, c.options);

    EXPECT_EQ(r.outcome, JobOutcome::failed);
    EXPECT_EQ(r.summary, msg::EXPORT_FAILED);
    ASSERT_EQ(dlg.messages.size(), 1u);
    const std::string& m = dlg.messages[0];
    EXPECT_EQ(m.rfind(msg::NO_ROOM_FOR_EXPORT, 0), 0u) << m;
    for (const std::string& part : c.named) EXPECT_NE(m.find(part), std::string::npos) << part << "\n" << m;
    EXPECT_TRUE(WroteNothing());
    EXPECT_TRUE(dlg.visible[IDC_EXPORT] && dlg.visible[IDC_IMPORT]);
    disks.work = DiskSpace{PLENTY, true, PLENTY, 1};
    disks.pictures = DiskSpace{PLENTY, true, PLENTY, 2};
  }
}

// The files, folders and bytes of the work tree that an export certainly writes: everything but
// the records ("DATA_extract_E"), which only a decoded entry gives, and the folders above drive D.
struct Written {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};
Written CountedPart(const fs::path& drive) {
  Written w{1, 0};  // drive D itself
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(drive)) {
    if (e.path().filename().string().rfind("DATA_extract_", 0) == 0) continue;
    ++w.files;
    if (e.is_regular_file()) w.bytes += e.file_size();
  }
  return w;
}

// The least the export writes is counted exactly: an export goes ahead on a disk with just that
// room, and is refused on one with a file or a byte less. The layout's odd rows (no block, a block
// outside the file, a block that is no link block, an entry outside its block) count as they are
// written.
TEST_F(ExportRoomTest, counts_exactly_the_dumps_and_folders_it_writes) {
  const Bytes record = MakeTextureRecord(0x33, PatternBytes(32, 5));
  TestArchive a;
  a.rows[0] =
      TestBlock{{{PatternBytes(300, 1)}, {EncodeLwcBlock(ByteSpan(record))}, {PatternBytes(9, 2), {}, 5000}}};
  a.rows[4] = TestBlock{{{PatternBytes(20, 3)}}, /*magic=*/0x12345678};
  a.rows[9] = TestBlock{{{PatternBytes(10, 3)}}};
  a.row_override[9] = InfoRow{1u << 30, 64};
  a.rows[33] = TestBlock{{{EncodeLwcBlock(ByteSpan(record))}, {}}};
  WriteFileBytes(Archive(), BuildArchive(a));
  {
    RecordingDialog dlg;
    ASSERT_EQ(Export(dlg).outcome, JobOutcome::skipped_entries);  // block 9 and entry 2 of block 0
  }
  const Written need = CountedPart(tmp.path() / "D");
  fs::remove_all(tmp.path() / "D");
  fs::remove_all(pics);

  struct Room {
    const char* name;
    std::uint64_t files, bytes;
    bool goes_ahead;
  };
  const Room rooms[] = {{"just the room", need.files, need.bytes, true},
                        {"a file less", need.files - 1, need.bytes, false},
                        {"a byte less", need.files, need.bytes - 1, false}};
  for (const Room& room : rooms) {
    SCOPED_TRACE(room.name);
    disks.work.free_files = room.files;
    disks.work.free_bytes = room.bytes;
    RecordingDialog dlg;
    const JobResult r = Export(dlg);
    EXPECT_EQ(r.outcome, room.goes_ahead ? JobOutcome::skipped_entries : JobOutcome::failed);
    EXPECT_EQ(WroteNothing(), !room.goes_ahead);
    if (room.goes_ahead) {
      EXPECT_EQ(CountedPart(tmp.path() / "D").files, need.files);
    }
    fs::remove_all(tmp.path() / "D");
    fs::remove_all(pics);
  }
}

// The files an export writes again over an earlier export of the same archive take no new room:
// it goes ahead on a disk with none left, as it always has.
TEST_F(ExportRoomTest, an_export_again_over_its_own_work_tree_needs_no_new_room) {
  TestArchive a;
  a.rows[5] = TestBlock{{{PatternBytes(400000, 1)}, {PatternBytes(30, 2)}}};
  WriteFileBytes(Archive(), BuildArchive(a));
  RecordingDialog first;
  ASSERT_EQ(Export(first).outcome, JobOutcome::ok);

  disks.work.free_files = 0;
  disks.work.free_bytes = 0;
  RecordingDialog again;
  EXPECT_EQ(Export(again).outcome, JobOutcome::ok);
  EXPECT_TRUE(again.messages.empty());

  // A block grown since needs room for what it adds.
  a.rows[5]->entries.push_back({PatternBytes(1000, 3)});
  WriteFileBytes(Archive(), BuildArchive(a));
  RecordingDialog grown;
  EXPECT_EQ(Export(grown).outcome, JobOutcome::failed);
  ASSERT_EQ(grown.messages.size(), 1u);
  EXPECT_NE(grown.messages[0].find("这个磁盘只有 0 字节 可用"), std::string::npos) << grown.messages[0];
  EXPECT_NE(grown.messages[0].find(msg::AtBlock(5)), std::string::npos) << grown.messages[0];
}

// A long entry table is counted a piece at a time, and a stop between two pieces ends the job
// before it writes anything.
TEST_F(ExportRoomTest, a_stop_while_a_long_table_is_counted_writes_nothing) {
  WriteRowClaim(Archive(), 200000, 200000);
  CountingDialog dlg;
  dlg.stop_at = 1;
  const JobResult r = Export(dlg);
  EXPECT_EQ(r.outcome, JobOutcome::cancelled);
  EXPECT_EQ(r.summary, msg::ExportCancelled(0, 0));
  EXPECT_TRUE(WroteNothing());
}

// Where the system cannot tell a disk's free space, the export goes ahead as it always has.
TEST_F(ExportRoomTest, a_disk_that_cannot_be_asked_is_not_looked_at) {
  SetDiskSpaceQueryForTesting([](const fs::path&, DiskSpace&, std::string& error) {
    error = "no answer";
    return false;
  });
  WriteRowClaim(Archive(), 3, 3);
  RecordingDialog dlg;
  EXPECT_EQ(Export(dlg).outcome, JobOutcome::ok);
  EXPECT_TRUE(fs::exists(EntryDump(0, 2)));
}

}  // namespace
}  // namespace rv2k::test
