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

}  // namespace
}  // namespace rv2k
