// The game's archive never changes, whatever stands at the names the jobs write: a symbolic link
// there is replaced by a file of the job's own, and a hard link to the archive is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/lwc_codec.h"
#include "archive/lwc_encoder.h"
#include "jobs/export_job.h"
#include "jobs/import_job.h"
#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "jobs/rebuilt_pair.h"
#include "jobs/work_tree.h"
#include "support/archive_builder.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

namespace rv2k {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PatternBytes;

// A game with one texture (block 3, entry 1), exported, and a picture that fits it.
struct LinkScene {
  test::TempDir tmp;
  test::ScopedDriveD drive{tmp.path() / "D"};
  fs::path game = tmp.path() / "game";
  fs::path pictures = tmp.path() / "pics";
  fs::path dds = tmp.path() / "mine.dds";
  Bytes archive;

  LinkScene() {
    const Bytes record = test::MakeTextureRecord(0x55, PatternBytes(1024, 1));  // 32×32 DXT5
    test::TestArchive a;
    a.rows[3] = test::TestBlock{{{PatternBytes(300, 2)}, {EncodeLwcBlock(ByteSpan(record))}}};
    archive = test::BuildArchive(a);
    test::WriteFileBytes(GameArchive(game), archive);
    test::WriteFileBytes(dds, test::DdsFile(32, 32, DxtKind::dxt5, PatternBytes(1024, 3)));
    EXPECT_EQ(Export().outcome, JobOutcome::ok);
  }

  JobResult Export() {
    test::RecordingDialog dlg;
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}, {IDC_PICTURE_DIR, PathToUtf8(pictures)}};
    const JobResult result = ExportWorker(dlg, ExportOptions{.png = true, .index = true});
    messages = dlg.messages;
    return result;
  }
  JobResult Import() {
    test::RecordingDialog dlg;
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)},
                  {IDC_DDS_FILE, PathToUtf8(dds)},
                  {IDC_DIR_ID, "3"},
                  {IDC_FILE_ID, "1"}};
    const JobResult result = ImportWorker(dlg);
    messages = dlg.messages;
    return result;
  }

  std::vector<std::string> messages;
};

struct LinkCase {
  const char* name;
  std::function<fs::path(const LinkScene&)> path;
  bool import;  // written by the import, else by the export
};

TEST(Links, at_a_written_name_never_lead_to_the_game_archive) {
  const std::vector<LinkCase> cases = {
      {"raw block dump", [](const LinkScene&) { return BlockDump(3); }, false},
      {"entry dump", [](const LinkScene&) { return EntryDump(3, 0); }, false},
      {"record", [](const LinkScene&) { return RecordFile(3, 1); }, false},
      {"DDS picture",
       [](const LinkScene& s) { return PictureFile(PictureFolder(PictureRoot(s.pictures), 3), 1); }, false},
      {"index", [](const LinkScene& s) { return s.pictures / "index.html"; }, false},
      {"staging file", [](const LinkScene&) { return StagingFile(); }, true},
      {"rebuilt archive", [](const LinkScene& s) { return RebuiltArchive(s.game); }, true},
      {"manifest", [](const LinkScene& s) { return ManifestPath(RebuiltArchive(s.game)); }, true},
  };
  for (const LinkCase& c : cases) {
#ifdef _WIN32
    // The Windows build of the standard library makes no symbolic links: hard links only.
    for (const bool hard : {true}) {
#else
    for (const bool hard : {false, true}) {
#endif
      SCOPED_TRACE(std::string(c.name) + (hard ? ", hard link" : ", symbolic link"));
      LinkScene s;
      const fs::path at = c.path(s);
      fs::remove(at);
      fs::create_directories(at.parent_path());
      if (hard) {
        fs::create_hard_link(GameArchive(s.game), at);
      } else {
        fs::create_symlink(GameArchive(s.game), at);
      }

      const JobResult result = c.import ? s.Import() : s.Export();

      EXPECT_TRUE(test::ReadFileBytes(GameArchive(s.game)) == s.archive) << "the game's archive changed";
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(GameArchive(s.game))));
      if (hard) {
        // The same file as the game's archive under another name: refused, the name left as it is.
        EXPECT_EQ(result.outcome, JobOutcome::failed);
        ASSERT_FALSE(s.messages.empty());
        EXPECT_NE(s.messages[0].find(PathToUtf8(at.filename())), std::string::npos) << s.messages[0];
        EXPECT_TRUE(FileIdOf(at, false) == FileIdOf(GameArchive(s.game), false));
      } else {
        EXPECT_EQ(result.outcome, JobOutcome::ok) << (s.messages.empty() ? "" : s.messages[0]);
        EXPECT_FALSE(fs::is_symlink(at)) << "the link was written through, not replaced";
        EXPECT_TRUE(fs::is_regular_file(at));
      }
    }
  }
}

#ifndef _WIN32
// The other way round: the game's archive is a link to a name the jobs remove once they are done
// with it (a lock file, the pending manifest, a record, a temporary file of an ended job). The file
// behind the link is the game's data and stays, whatever the job.
TEST(Links, the_game_archive_behind_a_name_the_jobs_remove_stays) {
  const std::vector<LinkCase> cases = {
      {"import lock",
       [](const LinkScene& s) {
         fs::path p = RebuiltArchive(s.game);
         p += ".lock";
         return p;
       },
       true},
      {"work tree lock, import", [](const LinkScene&) { return WorkTreeLockPath(); }, true},
      {"work tree lock, export", [](const LinkScene&) { return WorkTreeLockPath(); }, false},
      {"pending manifest", [](const LinkScene& s) { return PendingManifestPath(RebuiltArchive(s.game)); },
       true},
      {"record of an entry that is no texture", [](const LinkScene&) { return RecordFile(3, 0); }, false},
      {"temporary file of an ended job",
       [](const LinkScene& s) {
         fs::path p = RebuiltArchive(s.game);
         p += ".999999999-1.tmp";
         return p;
       },
       true},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    LinkScene s;
    const fs::path data = c.path(s);
    fs::create_directories(data.parent_path());
    fs::rename(GameArchive(s.game), data);
    fs::create_symlink(data, GameArchive(s.game));

    (void)(c.import ? s.Import() : s.Export());

    ASSERT_TRUE(fs::is_regular_file(data)) << "the game's data was removed";
    EXPECT_TRUE(test::ReadFileBytes(data) == s.archive) << "the game's data changed";
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(GameArchive(s.game))));
  }
}

// A link at a lock file's name, also one to nothing, is replaced by a lock of the job's own.
TEST(Links, a_link_at_a_lock_name_is_replaced) {
  for (const bool import_lock : {true, false}) {
    SCOPED_TRACE(import_lock ? "import lock" : "work tree lock");
    LinkScene s;
    fs::path lock = WorkTreeLockPath();
    if (import_lock) {
      lock = RebuiltArchive(s.game);
      lock += ".lock";
    }
    const fs::path outside = s.tmp.path() / "elsewhere" / "lock";
    fs::create_symlink(outside, lock);  // dangling
    EXPECT_EQ(s.Import().outcome, JobOutcome::ok) << (s.messages.empty() ? "" : s.messages[0]);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(lock)));
  }
}

// The folders the export makes are its own: a link in place of one is replaced by a folder, and
// what lies behind the link (a user's files) is neither written nor removed. The roots the user
// chose may be links.
TEST(Links, folders_the_jobs_own_are_not_followed_through_links) {
  const std::vector<LinkCase> cases = {
      {"link block folder", [](const LinkScene&) { return BlockFolder(3); }, false},
      {"work tree", [](const LinkScene&) { return WorkTree(); }, false},
      {"picture folder", [](const LinkScene& s) { return PictureFolder(PictureRoot(s.pictures), 3); }, false},
      {"picture tree", [](const LinkScene& s) { return PictureRoot(s.pictures); }, false},
      {"link block folder, import", [](const LinkScene&) { return BlockFolder(3); }, true},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    LinkScene s;
    const fs::path at = c.path(s);
    fs::remove_all(at);
    const fs::path outside = s.tmp.path() / "users";
    const std::vector<fs::path> users = {outside / "DATA_extract_0", outside / "DATA_1", outside / "_1.dds",
                                         outside / "Link_3"};
    for (const fs::path& p : users) test::WriteFileBytes(p, PatternBytes(10, 4));
    fs::create_directory_symlink(outside, at);

    const JobResult result = c.import ? s.Import() : s.Export();

    EXPECT_EQ(result.outcome, JobOutcome::ok) << (s.messages.empty() ? "" : s.messages[0]);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(at))) << "the link was followed, not replaced";
    for (const fs::path& p : users) EXPECT_TRUE(test::ReadFileBytes(p) == PatternBytes(10, 4)) << p;
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 4);
  }
  // The roots: drive D's folder and the picture folder reached through links.
  LinkScene s;
  const fs::path real_pictures = s.tmp.path() / "real_pics";
  fs::create_directory(real_pictures);
  fs::remove_all(s.pictures);
  fs::create_directory_symlink(real_pictures, s.pictures);
  EXPECT_EQ(s.Export().outcome, JobOutcome::ok);
  EXPECT_TRUE(fs::is_regular_file(PictureFile(PictureFolder(PictureRoot(real_pictures), 3), 1)));
}
#endif

// Temporary files that jobs left when they were killed are removed by the next job that writes
// there; those of a job that still runs (here, this process) and files of other names stay.
TEST(Links, temporary_files_of_ended_jobs_are_removed_and_of_running_ones_kept) {
  LinkScene s;
  const std::string live = std::to_string(CurrentProcessId());
  fs::path rebuilt = RebuiltArchive(s.game);
  const auto with = [](fs::path p, const std::string& ending) { return p += ending; };
  const fs::path picture = PictureFile(PictureFolder(PictureRoot(s.pictures), 3), 1);
  const std::vector<fs::path> dead = {
      with(rebuilt, ".999999999-0.tmp"), with(ManifestPath(rebuilt), ".999999999-7.tmp"),
      with(StagingFile(), ".999999999-1.tmp"), with(EntryDump(3, 1), ".999999999-2.tmp"),
      with(BlockDump(3), ".999999999-3.tmp")};
  const std::vector<fs::path> dead_pictures = {with(picture, ".999999999-4.tmp"),
                                               with(s.pictures / "index.csv", ".999999999-5.tmp")};
  const std::vector<fs::path> kept = {
      with(rebuilt, "." + live + "-0.tmp"), with(EntryDump(3, 1), "." + live + "-2.tmp"),
      s.game / "RES_PK" / "notes.tmp", s.game / "RES_PK" / "other.999999999-1.tmp", with(picture, ".tmp")};
  for (const auto* list : {&dead, &dead_pictures, &kept}) {
    for (const fs::path& p : *list) test::WriteFileBytes(p, PatternBytes(5, 1));
  }
  ASSERT_EQ(s.Import().outcome, JobOutcome::ok);
  for (const fs::path& p : dead) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : dead_pictures) EXPECT_TRUE(fs::exists(p)) << p;  // not the import's trees
  ASSERT_EQ(s.Export().outcome, JobOutcome::ok);
  for (const fs::path& p : dead_pictures) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

}  // namespace
}  // namespace rv2k
