// The export of chosen entries: for each, the files the whole export writes for it, with the same
// names and bytes, and nothing else; a chosen entry that is not there or is no texture is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/byte_io.h"
#include "jobs/export_job.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "support/folder_snapshot.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"
#include "support/texture_game.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

// What an export wrote: its result, the dialog's record, and every file and folder under drive D and
// under the picture folder.
struct Exported {
  JobResult result;
  std::vector<std::string> messages, warnings;
  std::string status;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::map<std::string, Bytes> drive, pictures;
};

class ExportChosenTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path game = tmp.path() / "game";
  TextureGame tg = MakeTextureGame();

  void SetUp() override { WriteFileBytes(GameArchive(game), tg.archive); }

  // Exports into a drive D and a picture folder of their own, named `name`.
  Exported Export(const std::string& name, const ExportOptions& options) {
    const fs::path drive = tmp.path() / name / "D";
    const fs::path pics = tmp.path() / name / "pics";
    fs::create_directories(drive);
    fs::create_directories(pics);
    const ScopedDriveD scoped(drive);
    RecordingDialog dlg;
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}, {IDC_PICTURE_DIR, PathToUtf8(pics)}};
    Exported out;
    out.result = ExportWorker(dlg, options);
    out.messages = dlg.messages;
    out.warnings = dlg.warnings;
    out.status = dlg.texts[IDC_STATUS];
    out.progress = dlg.job_progress;
    out.drive = Snapshot(drive);
    out.pictures = Snapshot(pics);
    return out;
  }
};

// The files (and folders) of `all` that the chosen entries own: in the work tree their dumps and
// records and the Link_N folders; in the picture tree their pictures and the folders holding them.
std::map<std::string, Bytes> Owned(const std::map<std::string, Bytes>& all,
                                   const std::vector<std::string>& names) {
  std::map<std::string, Bytes> out;
  for (const std::string& name : names) {
    const auto it = all.find(name);
    EXPECT_NE(it, all.end()) << name;
    if (it != all.end()) out.insert(*it);
  }
  return out;
}

TEST_F(ExportChosenTest, chosen_entries_get_the_files_of_the_whole_export_and_nothing_else) {
  const Exported whole = Export("whole", {});
  ASSERT_EQ(whole.result.outcome, JobOutcome::skipped_entries);  // the short record
  // Given out of order and one twice.
  const Exported chosen = Export("chosen", ExportOptions{.only = {{33, 0}, {3, 2}, {3, 1}, {33, 0}}});
  ASSERT_EQ(chosen.result.outcome, JobOutcome::ok) << testing::PrintToString(chosen.warnings);
  EXPECT_TRUE(chosen.messages.empty());

  EXPECT_TRUE(chosen.drive == Owned(whole.drive, {"dir TAMRIN", "dir TAMRIN/Link_3", "TAMRIN/Link_3/DATA_1",
                                                  "TAMRIN/Link_3/DATA_extract_1", "TAMRIN/Link_3/DATA_2",
                                                  "TAMRIN/Link_3/DATA_extract_2", "dir TAMRIN/Link_33",
                                                  "TAMRIN/Link_33/DATA_0", "TAMRIN/Link_33/DATA_extract_0"}));
  // No index: it would describe a part of the archive only.
  EXPECT_TRUE(chosen.pictures ==
              Owned(whole.pictures,
                    {"dir TAMRIN_图片", "dir TAMRIN_图片/图片文件_3", "TAMRIN_图片/图片文件_3/_1.dds",
                     "TAMRIN_图片/图片文件_3/_1.png", "TAMRIN_图片/图片文件_3/_2.dds",
                     "TAMRIN_图片/图片文件_3/_2.png", "dir TAMRIN_图片/图片文件_33人物头像",
                     "TAMRIN_图片/图片文件_33人物头像/_0.dds", "TAMRIN_图片/图片文件_33人物头像/_0.png"}));

  EXPECT_EQ(chosen.result.pictures, 3u);
  EXPECT_EQ(chosen.result.summary, msg::ChosenExportSummary(3, 0, chosen.result.seconds));
  EXPECT_EQ(chosen.status, msg::ChosenExportDone(3, 3));
  // Progress over the chosen entries' bytes, in archive order.
  std::uint64_t total = 0;
  for (const auto& [n, e] : {Key{3, 1}, Key{3, 2}, Key{33, 0}}) {
    const std::uint32_t off = LoadLe32(tg.archive.data() + INFO_TABLE_OFFSET + 8 * n);
    total += LoadLe32(tg.archive.data() + off + LINK_HEADER_SIZE + 8 * e + 4);
  }
  const auto& progress = chosen.progress;
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress.front(), std::make_pair(std::uint64_t{0}, total));
  EXPECT_EQ(progress.back(), std::make_pair(total, total));
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
}

TEST_F(ExportChosenTest, chosen_entry_that_is_not_there_or_no_texture_is_named_and_skipped) {
  struct Case {
    const char* name;
    EntryKey key;
    std::string why;                 // the skipped line after AtEntry
    std::vector<std::string> files;  // what the whole export also writes for it, under TAMRIN
    std::function<void(Bytes&)> spoil = {};
  };
  const std::vector<Case> cases = {
      {"block beyond the table", {49, 0}, msg::NO_SUCH_BLOCK, {}},
      {"block of size 0", {5, 0}, msg::NO_LINK_BLOCK_HERE, {}},
      {"entry beyond the block's count", {3, 5}, msg::NoSuchEntry(5), {}},
      {"block past the end of the file",
       {40, 0},
       "偏移 1073741824，",
       {},
       [](Bytes& a) { StoreLe32(a.data() + INFO_TABLE_OFFSET + 8 * 40, 1u << 30); }},
      {"block without LINK",
       {33, 0},
       msg::NOT_A_LINK_BLOCK_HERE,
       {},
       [](Bytes& a) { a[LoadLe32(a.data() + INFO_TABLE_OFFSET + 8 * 33)] = 'X'; }},
      {"raw entry", {3, 0}, msg::NoPicture(msg::NOT_LWC_ENTRY), {"Link_3/DATA_0"}},
      {"record that unpacks to nothing",
       {3, 3},
       msg::NoPicture(msg::EMPTY_RECORD),
       {"Link_3/DATA_3", "Link_3/DATA_extract_3"}},
      {"record shorter than its header",
       {3, 4},
       msg::NoPicture(msg::Describe(LayoutStatus::record_too_short)),
       {"Link_3/DATA_4", "Link_3/DATA_extract_4"}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes archive = tg.archive;
    if (c.spoil) c.spoil(archive);
    WriteFileBytes(GameArchive(game), archive);
    ++run;
    const Exported whole = Export("whole" + std::to_string(run), ExportOptions{.index = false});
    const Exported chosen = Export("chosen" + std::to_string(run), ExportOptions{.only = {c.key, {3, 1}}});

    EXPECT_EQ(chosen.result.outcome, JobOutcome::skipped_entries);
    ASSERT_EQ(chosen.result.skipped.size(), 1u);
    const std::string& line = chosen.result.skipped[0];
    EXPECT_TRUE(line.rfind(msg::AtEntry(c.key.block, c.key.entry) + c.why, 0) == 0) << line;
    EXPECT_EQ(chosen.warnings, std::vector<std::string>{msg::SKIPPED + line});
    EXPECT_EQ(chosen.result.pictures, 1u);
    // Besides entry (3, 1)'s, the files the whole export writes for the entry, as it writes them.
    std::vector<std::string> names = {"dir TAMRIN", "dir TAMRIN/Link_3", "TAMRIN/Link_3/DATA_1",
                                      "TAMRIN/Link_3/DATA_extract_1"};
    for (const std::string& f : c.files) names.push_back("TAMRIN/" + f);
    EXPECT_TRUE(chosen.drive == Owned(whole.drive, names));
  }
}

}  // namespace
}  // namespace rv2k::test
