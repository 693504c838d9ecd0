// The texture browser in the real dialog: what it lists of a generated game (read from the archive,
// with no export), the filter and the columns' order, the ids and the preview of a selection,
// pictures dropped on textures and the rebuilt archive they give, and "导出所选".
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/tokenzr.h>
#include <wx/uiaction.h>

#include "archive/archive_layout.h"
#include "archive/dds_header.h"
#include "dialog_fixture.h"
#include "jobs/export_job.h"
#include "jobs/mod.h"
#include "jobs/mod_file.h"
#include "picture/dxt_decoder.h"
#include "rv2k/texture_browser.h"
#include "support/png_encode.h"

namespace rv2k {
namespace {

TextureRow Row(std::uint32_t block, std::uint32_t entry, std::uint32_t w, std::uint32_t h, DxtKind kind) {
  TextureRow row;
  row.block = block;
  row.entry = entry;
  row.width = w;
  row.height = h;
  row.kind = kind;
  return row;
}

TEST(BrowserFilter, words_match_blocks_entries_portraits_sizes_and_kinds) {
  const TextureRow portrait = Row(32, 5, 512, 256, DxtKind::dxt5);
  const TextureRow other = Row(3, 7, 64, 64, DxtKind::dxt1);
  struct Case {
    const char* filter;
    bool portrait;
    bool other;
  };
  const Case cases[] = {
      {"", true, true},          {"32", true, false},           {"3", false, true},
      {"32:5", true, false},     {"32/5", true, false},         {"32:6", false, false},
      {"人物头像", true, false}, {"头像 dxt5", true, false},    {"DXT1", false, true},
      {"512x256", true, false},  {"512×256", true, false},      {"64*64", false, true},
      {"32 dxt1", false, false}, {"  3 ,  dxt1 ", false, true}, {"abc", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(MatchesFilter(portrait, wxString::FromUTF8(c.filter)), c.portrait);
    EXPECT_EQ(MatchesFilter(other, wxString::FromUTF8(c.filter)), c.other);
  }
}

// The filter box's hint gives examples ("筛选：32、32:5、…") and its tip names the keywords
// ("“人物头像”"): each is a word the filter takes, matching the texture it describes and no other.
TEST(BrowserFilter, the_words_its_hint_and_tip_name_are_words_it_takes) {
  const TextureRow portrait = Row(32, 5, 512, 512, DxtKind::dxt5);
  const TextureRow other = Row(3, 7, 64, 64, DxtKind::dxt1);
  std::vector<wxString> examples;
  wxStringTokenizer hint(U8(msg::FilterHint()).AfterFirst(U8("：")[0]), U8("、"));
  while (hint.HasMoreTokens()) examples.push_back(hint.GetNextToken());
  std::vector<wxString> keywords;
  const wxString tip = U8(msg::FilterTip());
  for (std::size_t at = tip.find(U8("“")); at != wxString::npos; at = tip.find(U8("“"), at + 1)) {
    const std::size_t end = tip.find(U8("”"), at);
    ASSERT_NE(end, wxString::npos) << tip.utf8_string();
    keywords.push_back(tip.Mid(at + 1, end - at - 1));
  }
  ASSERT_FALSE(examples.empty());
  ASSERT_FALSE(keywords.empty());
  for (const std::vector<wxString>* words : {&examples, &keywords}) {
    for (const wxString& word : *words) {
      SCOPED_TRACE(word.utf8_string());
      EXPECT_TRUE(MatchesFilter(portrait, word, TextureMarks{true, true}));
      EXPECT_FALSE(MatchesFilter(other, word));
    }
  }
}

#ifdef RV2K_HAVE_SAMPLE

class BrowserTest : public SampleDialogTest {
 protected:
  void SetUp() override {
    SampleDialogTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WaitListed()) << Utf8(Browser().Note());
  }
  TextureBrowser& Browser() { return dlg_->Browser(); }
  bool WaitListed() {
    return WaitFor([this] { return !Browser().Listing() && Browser().TextureCount() > 0; }, 30s);
  }
  // The textures of the generated game, as the archive's records give them.
  std::vector<TextureRow> SampleTextures() {
    if (game_.textures.empty()) game_ = sample::GenerateSampleGame(options_);
    std::vector<TextureRow> rows;
    for (const auto& t : game_.textures) {
      TextureRecordInfo info;
      if (ParseTextureRecord(t.record, info) != LayoutStatus::ok) continue;
      rows.push_back(Row(t.block, t.entry, info.width, info.height, info.kind));
    }
    return rows;
  }
  // The shown row of a texture.
  std::size_t ShownIndex(std::uint32_t block, std::uint32_t entry) {
    for (std::size_t i = 0; i < Browser().ShownCount(); ++i) {
      if (Browser().ShownTexture(i).block == block && Browser().ShownTexture(i).entry == entry) return i;
    }
    ADD_FAILURE() << "texture " << block << "/" << entry << " is not shown";
    return 0;
  }
  // A PNG of the texture's size (or another), with a pattern of its own.
  fs::path WritePng(const TextureRow& t, const std::string& name, std::uint32_t w = 0, std::uint32_t h = 0) {
    RgbaImage image;
    image.width = w ? w : t.width;
    image.height = h ? h : t.height;
    image.pixels.resize(std::size_t{image.width} * image.height * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    std::vector<std::uint8_t> png;
    std::string why;
    EXPECT_TRUE(EncodePng(image, false, png, why)) << why;
    const fs::path path = temp_.path() / name;
    test::WriteFileBytes(path, png);
    return path;
  }
  // A DDS picture for the texture: its header and the texture's own pixels turned round.
  fs::path WriteDds(const TextureRow& t, const std::string& name) {
    for (const auto& s : game_.textures) {
      if (s.block != t.block || s.entry != t.entry) continue;
      const DdsHeader header = BuildDdsHeader(t.height, t.width, t.kind);
      std::vector<std::uint8_t> dds(header.begin(), header.end());
      std::vector<std::uint8_t> pixels(s.record.begin() + 56, s.record.end());
      std::reverse(pixels.begin(), pixels.end());
      dds.insert(dds.end(), pixels.begin(), pixels.end());
      const fs::path path = temp_.path() / name;
      test::WriteFileBytes(path, dds);
      return path;
    }
    ADD_FAILURE() << "no sample texture " << t.block << "/" << t.entry;
    return {};
  }
  // Two textures with pixel data in different blocks.
  std::vector<TextureRow> TwoTextures() {
    std::vector<TextureRow> chosen;
    for (const TextureRow& t : SampleTextures()) {
      if (std::uint64_t{t.width} * t.height == 0) continue;
      if (!chosen.empty() && chosen.front().block == t.block) continue;
      chosen.push_back(t);
      if (chosen.size() == 2) break;
    }
    EXPECT_EQ(chosen.size(), 2u);
    return chosen;
  }
};

// Every texture of the archive is listed, with its ids, size and kind, and gets its thumbnail; the
// thumbnails are small.
TEST_F(BrowserTest, lists_every_texture_of_the_archive_with_a_thumbnail) {
  using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, DxtKind>;
  std::set<Key> expected;
  for (const TextureRow& t : SampleTextures()) expected.insert({t.block, t.entry, t.width, t.height, t.kind});
  std::set<Key> listed;
  for (std::size_t i = 0; i < Browser().ShownCount(); ++i) {
    const TextureRow& t = Browser().ShownTexture(i);
    listed.insert({t.block, t.entry, t.width, t.height, t.kind});
  }
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(Browser().TextureCount(), expected.size());
  EXPECT_TRUE(WaitFor([this] { return Browser().ThumbnailCount() == Browser().TextureCount(); }));
  EXPECT_LE(Browser().ThumbnailBytes(), Browser().ThumbnailCount() * THUMBNAIL_SIDE * THUMBNAIL_SIDE * 3);

  // The portrait blocks come first, and the columns say what the row is.
  const TextureRow& first = Browser().ShownTexture(0);
  EXPECT_TRUE(IsPortraitBlock(first.block));
  EXPECT_EQ(Utf8(Browser().ShownText(0, BrowserColumn::block)), std::to_string(first.block));
  EXPECT_EQ(Utf8(Browser().ShownText(0, BrowserColumn::entry)), std::to_string(first.entry));
  EXPECT_EQ(Utf8(Browser().ShownText(0, BrowserColumn::size)),
            std::to_string(first.width) + "×" + std::to_string(first.height));
  EXPECT_EQ(Utf8(Browser().ShownText(0, BrowserColumn::kind)), DxtKindName(first.kind));
  EXPECT_EQ(Utf8(Browser().ShownText(0, BrowserColumn::portrait)), "人物头像");
  EXPECT_NE(Utf8(Browser().Note()).find(std::to_string(expected.size())), std::string::npos)
      << Utf8(Browser().Note());

  // Another game folder lists another archive; a folder without one empties the list, and the note
  // says so as the game folder box's refusal does.
  SetText(IDC_GAME_DIR, PathToUtf8(temp_.path() / "nothing here"));
  EXPECT_TRUE(WaitFor([this] { return Browser().TextureCount() == 0; }));
  EXPECT_EQ(Utf8(Browser().Note()), msg::NO_GAME_ARCHIVE);
}

TEST_F(BrowserTest, filter_and_column_order) {
  const std::size_t all = Browser().ShownCount();
  Browser().SetFilter(wxString::FromUTF8("人物头像"));
  ASSERT_GT(Browser().ShownCount(), 0u);
  EXPECT_LT(Browser().ShownCount(), all);
  for (std::size_t i = 0; i < Browser().ShownCount(); ++i)
    EXPECT_TRUE(IsPortraitBlock(Browser().ShownTexture(i).block));
  Browser().SetFilter("no such texture");
  EXPECT_EQ(Browser().ShownCount(), 0u);
  Browser().SetFilter("");
  EXPECT_EQ(Browser().ShownCount(), all);

  // By packed size, largest first, then back in the archive's order.
  Browser().SortBy(BrowserColumn::packed, false);
  for (std::size_t i = 1; i < Browser().ShownCount(); ++i)
    EXPECT_GE(Browser().ShownTexture(i - 1).entry_size, Browser().ShownTexture(i).entry_size) << i;
  Browser().SortBy(BrowserColumn::block, true);
  for (std::size_t i = 1; i < Browser().ShownCount(); ++i)
    EXPECT_LE(Browser().ShownTexture(i - 1).block, Browser().ShownTexture(i).block) << i;
}

// Selecting a texture puts its ids into the boxes and shows it; a picture dropped on it is queued
// and shown beside it; a PNG of another size is refused with both sizes.
TEST_F(BrowserTest, selection_fills_the_ids_and_drops_queue_replacements) {
  const std::vector<TextureRow> two = TwoTextures();
  ASSERT_EQ(two.size(), 2u);
  const std::size_t row = ShownIndex(two[0].block, two[0].entry);
  Browser().SelectShown(row);
  test::Pump(50ms);
  EXPECT_EQ(Utf8(Text(IDC_DIR_ID)), std::to_string(two[0].block));
  EXPECT_EQ(Utf8(Text(IDC_FILE_ID)), std::to_string(two[0].entry));
  EXPECT_TRUE(WaitFor([this] { return Browser().PreviewReady(); }));

  const fs::path wrong = WritePng(two[0], "wrong.png", two[0].width + 4, two[0].height);
  EXPECT_FALSE(Browser().DropOn(row, {PathToUtf8(wrong)}));
  ASSERT_EQ(messages_.size(), 1u);
  const std::string sizes[] = {std::to_string(two[0].width + 4) + "×" + std::to_string(two[0].height),
                               std::to_string(two[0].width) + "×" + std::to_string(two[0].height)};
  for (const std::string& size : sizes) EXPECT_NE(messages_[0].find(size), std::string::npos) << messages_[0];
  EXPECT_FALSE(Browser().DropOn(row, {PathToUtf8(wrong), PathToUtf8(wrong)}));
  const fs::path not_a_picture = temp_.path() / "notes.txt";
  test::WriteFileBytes(not_a_picture, std::vector<std::uint8_t>(200, 'x'));
  EXPECT_FALSE(Browser().DropOn(row, {PathToUtf8(not_a_picture)}));
  EXPECT_TRUE(dlg_->ImportQueue().empty());

  const fs::path png = WritePng(two[0], "mine.png");
  EXPECT_TRUE(Browser().DropOn(row, {PathToUtf8(png)}));
  ASSERT_EQ(dlg_->ImportQueue().size(), 1u);
  EXPECT_EQ(dlg_->ImportQueue()[0].key.block, two[0].block);
  EXPECT_EQ(dlg_->ImportQueue()[0].key.entry, two[0].entry);
  EXPECT_EQ(dlg_->ImportQueue()[0].picture, PathToUtf8(png));
  EXPECT_EQ(QueueRows().size(), 1u);
  EXPECT_EQ(Utf8(Browser().ShownText(ShownIndex(two[0].block, two[0].entry), BrowserColumn::replacement)),
            "排队：mine.png");
  EXPECT_TRUE(WaitFor([this] { return Browser().PreviewShowsReplacement(); }));

  // A picture of the browser with a replacement queued (docs/browser.png is made this way).
  if (const char* shot = std::getenv("RV2K_BROWSER_SCREENSHOT"); shot && *shot) {
    dlg_->SetSize(wxSize(1500, 860));
    dlg_->Centre();
    std::string error;
    EXPECT_TRUE(test::SaveWindowPng(*dlg_, shot, true, error)) << error;
  }
}

// Pictures dropped on textures of a game never exported are imported into the same rebuilt archive
// as the import job makes after a full export.
TEST_F(BrowserTest, dropped_pictures_import_without_an_export) {
  const std::vector<TextureRow> two = TwoTextures();
  ASSERT_EQ(two.size(), 2u);
  const fs::path png = WritePng(two[0], "first.png");
  const fs::path dds = WriteDds(two[1], "second.dds");
  ASSERT_TRUE(Browser().DropOn(ShownIndex(two[0].block, two[0].entry), {PathToUtf8(png)}));
  ASSERT_TRUE(Browser().DropOn(ShownIndex(two[1].block, two[1].entry), {PathToUtf8(dds)}));
  ASSERT_EQ(dlg_->ImportQueue().size(), 2u);
  const std::vector<Replacement> queue = dlg_->ImportQueue();
  ASSERT_FALSE(fs::exists(WorkTree()));
  ASSERT_NO_FATAL_FAILURE(Import());
  const std::vector<std::uint8_t> rebuilt = test::ReadFileBytes(RebuiltArchive(game_dir_));

  // The same pictures through a full export and the import job, on a copy with a work tree of its own.
  const fs::path copy = temp_.path() / "exported";
  fs::copy(game_dir_, copy, fs::copy_options::recursive);
  fs::remove(RebuiltArchive(copy));
  test::ScopedDriveD other_d(temp_.path() / "D2");
  test::RecordingDialog job;
  job.inputs[IDC_GAME_DIR] = PathToUtf8(copy);
  job.inputs[IDC_PICTURE_DIR] = PathToUtf8(temp_.path() / "PICS2");
  ASSERT_EQ(ExportWorker(job).outcome, JobOutcome::ok);
  ASSERT_EQ(ImportReplacements(job, queue).outcome, JobOutcome::ok);
  EXPECT_TRUE(rebuilt == test::ReadFileBytes(RebuiltArchive(copy))) << "the rebuilt archives differ";
}

// After an import the browser shows the mod: replaced textures get their new thumbnail with a mark,
// their own colour and text (not those of queued ones), a filter word, and the original beside the
// replacement in the preview. "还原" undoes one; "全部还原" asks, then leaves the game's archive.
TEST_F(BrowserTest, the_mod_shows_in_the_browser_and_is_undone_from_it) {
  const std::vector<TextureRow> two = TwoTextures();
  ASSERT_EQ(two.size(), 2u);
  ASSERT_TRUE(
      Browser().DropOn(ShownIndex(two[0].block, two[0].entry), {PathToUtf8(WritePng(two[0], "first.png"))}));
  ASSERT_TRUE(
      Browser().DropOn(ShownIndex(two[1].block, two[1].entry), {PathToUtf8(WriteDds(two[1], "second.dds"))}));
  const auto replacement_text = [&](const TextureRow& t) {
    return Utf8(Browser().ShownText(ShownIndex(t.block, t.entry), BrowserColumn::replacement));
  };
  EXPECT_EQ(replacement_text(two[0]), "排队：first.png");
  EXPECT_EQ(Browser().ReplacedCount(), 0u);
  ASSERT_NO_FATAL_FAILURE(Import());
  ASSERT_EQ(summaries_.size(), 1u);
  EXPECT_NE(summaries_[0].find(msg::ModSummary(2, 0, 0)), std::string::npos) << summaries_[0];

  // Shown at once, without choosing the game folder again.
  ASSERT_TRUE(WaitFor([&] {
    return Browser().ReplacedCount() == 2 &&
           Browser().ReplacementThumbnailShown(two[0].block, two[0].entry) &&
           Browser().ReplacementThumbnailShown(two[1].block, two[1].entry);
  })) << Browser().ModError();
  EXPECT_TRUE(Enabled(IDC_RESTORE_ALL));
  EXPECT_EQ(replacement_text(two[0]), "已替换：first.png");
  EXPECT_EQ(replacement_text(two[1]), "已替换：second.dds");
  EXPECT_NE(Utf8(Browser().Note()).find("mod 替换了 2 张"), std::string::npos) << Utf8(Browser().Note());
  Browser().SetFilter(wxString::FromUTF8("已替换"));
  EXPECT_EQ(Browser().ShownCount(), 2u);
  Browser().SelectShown(ShownIndex(two[0].block, two[0].entry));
  EXPECT_TRUE(WaitFor([this] { return Browser().PreviewPictureCount() == 2; }));
  // A picture queued over a replacement: the queued look and text win, and the preview shows all three.
  ASSERT_TRUE(
      Browser().DropOn(ShownIndex(two[0].block, two[0].entry), {PathToUtf8(WritePng(two[0], "third.png"))}));
  EXPECT_EQ(replacement_text(two[0]), "排队：third.png");
  EXPECT_TRUE(WaitFor([this] { return Browser().PreviewPictureCount() == 3; }));
  // A picture of the browser with a mod and a queued picture (docs/browser_mod.png is made this way).
  if (const char* shot = std::getenv("RV2K_BROWSER_MOD_SCREENSHOT"); shot && *shot) {
    dlg_->SetSize(wxSize(1500, 860));
    dlg_->Centre();
    Browser().SetFilter(wxString());
    std::string error;
    EXPECT_TRUE(test::SaveWindowPng(*dlg_, shot, true, error)) << error;
  }
  Click(IDC_QUEUE_CLEAR);
  Browser().SetFilter(wxString());

  // "还原" of the selected texture.
  Browser().SelectShown(ShownIndex(two[0].block, two[0].entry));
  summaries_.clear();
  Browser().RestoreSelected();
  ASSERT_TRUE(WaitJobDone());
  EXPECT_EQ(Status(), msg::RESTORE_DONE);
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(summaries_.size(), 1u);
  EXPECT_NE(summaries_[0].find("还原了 1 张，mod 还有 1 张"), std::string::npos) << summaries_[0];
  ASSERT_TRUE(WaitFor([&] { return Browser().ReplacedCount() == 1; }));
  EXPECT_FALSE(Browser().Replaced(two[0].block, two[0].entry));
  EXPECT_TRUE(Browser().Replaced(two[1].block, two[1].entry));
  EXPECT_EQ(replacement_text(two[0]), "");

  // "全部还原" asks first: 否 leaves the mod as it is.
  answer_ = false;
  EXPECT_FALSE(dlg_->RestoreAll());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], msg::RestoreAllQuestion(1));
  EXPECT_FALSE(dlg_->JobRunning());
  answer_ = true;
  Click(IDC_RESTORE_ALL);
  ASSERT_TRUE(WaitJobDone());
  EXPECT_EQ(Status(), msg::RESTORE_DONE);
  ASSERT_TRUE(WaitFor([&] { return Browser().ReplacedCount() == 0 && !Browser().ReadingMod(); }));
  EXPECT_FALSE(Enabled(IDC_RESTORE_ALL));
  EXPECT_TRUE(test::ReadFileBytes(RebuiltArchive(game_dir_)) == test::ReadFileBytes(GameArchive(game_dir_)));
}

// "导入修改过的图片" queues the pictures edited in the exported tree since the export, asking which
// one where both pictures of an entry were edited.
TEST_F(BrowserTest, edited_pictures_of_the_exported_tree_fill_the_queue) {
  const std::vector<TextureRow> two = TwoTextures();
  ASSERT_EQ(two.size(), 2u);
  ASSERT_NO_FATAL_FAILURE(Export());
  EXPECT_FALSE(dlg_->QueueEditedPictures());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("没有改过的图片"), std::string::npos) << messages_[0];
  const auto exported = [&](const TextureRow& t, const char* ext) {
    fs::path p = PictureFile(PictureFolder(PictureRoot(pictures_), t.block), t.entry);
    p.replace_extension(ext);
    return p;
  };
  // The first texture's DDS edited; the second's DDS and PNG both.
  for (const TextureRow& t : two) {
    std::vector<std::uint8_t> dds = test::ReadFileBytes(exported(t, ".dds"));
    for (std::size_t i = 128; i < dds.size(); ++i) dds[i] = static_cast<std::uint8_t>(dds[i] ^ 0x5A);
    test::WriteFileBytes(exported(t, ".dds"), dds);
  }
  test::WriteFileBytes(exported(two[1], ".png"), test::ReadFileBytes(WritePng(two[1], "edited.png")));
  std::vector<std::string> asked;
  dlg_->SetChoiceHook([&](const wxString& text, const wxArrayString& options) {
    asked.push_back(Utf8(text));
    return static_cast<int>(options.size()) - 1;  // the PNG
  });
  ASSERT_TRUE(dlg_->QueueEditedPictures());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find(msg::EntryName(two[1].block, two[1].entry)), std::string::npos) << asked[0];
  std::vector<std::string> queued;
  for (const Replacement& r : dlg_->ImportQueue())
    queued.push_back(std::to_string(r.key.block) + ":" + std::to_string(r.key.entry) + " " + r.picture);
  std::vector<std::string> expected = {std::to_string(two[0].block) + ":" + std::to_string(two[0].entry) +
                                           " " + PathToUtf8(exported(two[0], ".dds")),
                                       std::to_string(two[1].block) + ":" + std::to_string(two[1].entry) +
                                           " " + PathToUtf8(exported(two[1], ".png"))};
  std::sort(expected.begin(), expected.end());
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(queued, expected);
  EXPECT_EQ(Status(), msg::EditedQueued(2));
}

// A folder dropped on the window queues the pictures in it named as the export names them: those
// of the exported tree that were edited, and every one of a folder from elsewhere. Anything else
// dropped there gets a hint.
TEST_F(BrowserTest, folder_dropped_on_the_window_queues_its_edited_pictures) {
  const std::vector<TextureRow> two = TwoTextures();
  ASSERT_EQ(two.size(), 2u);
  ASSERT_NO_FATAL_FAILURE(Export());
  const fs::path folder = PictureFolder(PictureRoot(pictures_), two[0].block);
  fs::path dds = PictureFile(folder, two[0].entry);
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(dds);
  bytes.back() = static_cast<std::uint8_t>(bytes.back() ^ 0xFF);
  test::WriteFileBytes(dds, bytes);
  ASSERT_TRUE(dlg_->DropOnWindow({PathToUtf8(folder)}));
  ASSERT_EQ(dlg_->ImportQueue().size(), 1u);
  EXPECT_EQ(dlg_->ImportQueue()[0].picture, PathToUtf8(dds));
  Click(IDC_QUEUE_CLEAR);

  // Elsewhere: no record says what the export wrote, so each picture counts.
  const fs::path friend_dir = temp_.path() / "friend" / PictureFolder(fs::path(), two[1].block);
  fs::create_directories(friend_dir);
  fs::copy_file(PictureFile(PictureFolder(PictureRoot(pictures_), two[1].block), two[1].entry),
                PictureFile(friend_dir, two[1].entry));
  ASSERT_TRUE(dlg_->DropOnWindow({PathToUtf8(temp_.path() / "friend")}));
  ASSERT_EQ(dlg_->ImportQueue().size(), 1u);
  EXPECT_EQ(dlg_->ImportQueue()[0].key.block, two[1].block);
  EXPECT_EQ(dlg_->ImportQueue()[0].key.entry, two[1].entry);

  messages_.clear();
  fs::create_directories(temp_.path() / "empty");
  EXPECT_FALSE(dlg_->DropOnWindow({PathToUtf8(temp_.path() / "empty")}));
  EXPECT_FALSE(dlg_->DropOnWindow({PathToUtf8(dds)}));
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], msg::NoPicturesInFolder(PathToUtf8(temp_.path() / "empty")));
  EXPECT_EQ(messages_[1], msg::WINDOW_DROP_HINT);
  EXPECT_EQ(dlg_->ImportQueue().size(), 1u);
}

// "保存 mod…" writes the mod as a file; mod files dropped on the window are checked, their report
// shown with each conflict's pictures to choose from, and applied only when the user says so.
TEST_F(BrowserTest, mod_files_are_saved_and_applied_after_their_report) {
  const std::vector<TextureRow> two = TwoTextures();
  ASSERT_EQ(two.size(), 2u);
  const fs::path rebuilt = RebuiltArchive(game_dir_);
  // The record the rebuilt archive holds for a texture; empty where it holds none.
  const auto record_of = [&](const fs::path& archive, const TextureRow& t) {
    std::vector<ModEntry> entries;
    std::string error;
    std::vector<std::uint8_t> record;
    EXPECT_TRUE(ReadMod(archive, entries, error)) << error;
    for (const ModEntry& e : entries) {
      if (e.key == EntryKey{t.block, t.entry}) {
        EXPECT_TRUE(ReadModRecord(archive, e, record, error)) << error;
      }
    }
    return record;
  };
  const auto restore_all = [&] {
    answer_ = true;
    ASSERT_TRUE(dlg_->RestoreAll());
    ASSERT_TRUE(WaitJobDone());
    ASSERT_TRUE(WaitFor([&] { return Browser().ReplacedCount() == 0 && !Browser().ReadingMod(); }));
  };
  // Mod A replaces both textures; mod B the first one otherwise.
  EXPECT_FALSE(Enabled(IDC_MOD_SAVE));
  ASSERT_TRUE(
      Browser().DropOn(ShownIndex(two[0].block, two[0].entry), {PathToUtf8(WritePng(two[0], "a.png"))}));
  ASSERT_TRUE(
      Browser().DropOn(ShownIndex(two[1].block, two[1].entry), {PathToUtf8(WriteDds(two[1], "a.dds"))}));
  ASSERT_NO_FATAL_FAILURE(Import());
  ASSERT_TRUE(WaitFor([&] { return Browser().ReplacedCount() == 2 && !Browser().ReadingMod(); }));
  EXPECT_TRUE(Enabled(IDC_MOD_SAVE));
  const std::vector<std::uint8_t> a_first = record_of(rebuilt, two[0]);
  const std::vector<std::uint8_t> a_second = record_of(rebuilt, two[1]);
  ASSERT_FALSE(a_first.empty());
  const fs::path mod_a = temp_.path() / "A.rv2kmod";
  summaries_.clear();
  ASSERT_TRUE(dlg_->SaveMod(PathToUtf8(mod_a), {"A", "tester", "two textures"}));
  ASSERT_TRUE(WaitJobDone());
  ASSERT_TRUE(fs::is_regular_file(mod_a));
  ASSERT_EQ(summaries_.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(restore_all());
  ASSERT_TRUE(
      Browser().DropOn(ShownIndex(two[0].block, two[0].entry), {PathToUtf8(WriteDds(two[0], "b.dds"))}));
  ASSERT_NO_FATAL_FAILURE(Import());
  const fs::path mod_b = temp_.path() / "B.rv2kmod";
  ASSERT_TRUE(dlg_->SaveMod(PathToUtf8(mod_b), {"B", "", ""}));
  ASSERT_TRUE(WaitJobDone());
  const std::vector<std::uint8_t> b_first = record_of(rebuilt, two[0]);
  ASSERT_NE(b_first, a_first);
  ASSERT_NO_FATAL_FAILURE(restore_all());
  const std::vector<std::uint8_t> unmodded = test::ReadFileBytes(rebuilt);

  // Dropped together: the report, with the conflict's two pictures, the later chosen; 否 writes
  // nothing.
  std::vector<ModReport> reports;
  std::vector<std::vector<ModConflictChoice>> offered;
  bool apply = false;
  std::size_t pick_file = 0;
  dlg_->SetModReportHook(
      [&](const ModReport& report, const std::vector<ModConflictChoice>& choices, ModApplyOptions& options) {
        reports.push_back(report);
        offered.push_back(choices);
        for (const ModConflictChoice& c : choices) options.winners[c.target] = pick_file;
        return apply;
      });
  messages_.clear();
  ASSERT_TRUE(dlg_->DropOnWindow({PathToUtf8(mod_a), PathToUtf8(mod_b)}));
  ASSERT_TRUE(WaitJobDone());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].files.size(), 2u);
  EXPECT_EQ(reports[0].Applied(), 3u);
  ASSERT_EQ(offered[0].size(), 1u);
  const ModConflictChoice& conflict = offered[0][0];
  EXPECT_EQ(conflict.target, (EntryKey{two[0].block, two[0].entry}));
  ASSERT_EQ(conflict.options.size(), 2u);
  EXPECT_EQ(conflict.options[conflict.chosen].file, 1u);  // the later mod
  for (const ModConflictChoice::Option& o : conflict.options) EXPECT_GT(o.picture.width, 0u) << o.error;
  EXPECT_NE(conflict.options[0].picture.rgb, conflict.options[1].picture.rgb);
  EXPECT_EQ(Status(), msg::MOD_CHECK_DONE);
  {
    // The box itself starts as the hook was given it: the later mod's picture, nothing forced.
    ModReportDialog box(dlg_, reports[0], offered[0]);
    const ModApplyOptions options = box.Options();
    EXPECT_EQ(options.winners, (std::map<EntryKey, std::size_t>{{conflict.target, 1}}));
    EXPECT_EQ(options.force, std::optional<bool>(false));
    EXPECT_TRUE(box.FindWindow(wxID_OK)->IsEnabled());
    // A picture of the report (docs/mod_report.png is made this way).
    if (const char* shot = std::getenv("RV2K_MOD_REPORT_SCREENSHOT"); shot && *shot) {
      box.Show();
      test::Pump(500ms);
      std::string error;
      EXPECT_TRUE(test::SaveWindowPng(box, shot, true, error)) << error;
    }
  }
  EXPECT_TRUE(test::ReadFileBytes(rebuilt) == unmodded);

  // 应用, with the earlier mod's picture chosen for the conflict.
  apply = true;
  pick_file = 0;
  summaries_.clear();
  ASSERT_TRUE(dlg_->DropOnWindow({PathToUtf8(mod_a), PathToUtf8(mod_b)}));
  ASSERT_TRUE(
      WaitFor([&] { return reports.size() == 2 && !dlg_->JobRunning() && !summaries_.empty(); }, 60s));
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  ASSERT_TRUE(WaitFor([&] { return Browser().ReplacedCount() == 2 && !Browser().ReadingMod(); }));
  EXPECT_EQ(record_of(rebuilt, two[0]), a_first);
  EXPECT_EQ(record_of(rebuilt, two[1]), a_second);

  // A damaged mod file is refused, naming it, and nothing is written.
  const std::vector<std::uint8_t> modded = test::ReadFileBytes(rebuilt);
  std::vector<std::uint8_t> damaged = test::ReadFileBytes(mod_a);
  damaged.resize(damaged.size() / 2);
  const fs::path mod_damaged = temp_.path() / "damaged.rv2kmod";
  test::WriteFileBytes(mod_damaged, damaged);
  ASSERT_TRUE(dlg_->DropOnWindow({PathToUtf8(mod_damaged)}));
  ASSERT_TRUE(WaitJobDone());
  EXPECT_EQ(reports.size(), 2u);
  ASSERT_FALSE(messages_.empty());
  EXPECT_NE(messages_.back().find(PathToUtf8(mod_damaged)), std::string::npos) << messages_.back();
  EXPECT_TRUE(test::ReadFileBytes(rebuilt) == modded);
}

// "导出所选" writes the chosen textures' pictures, named as the full export names them, and no
// others.
TEST_F(BrowserTest, export_selected_writes_only_the_chosen_pictures) {
  const std::vector<TextureRow> two = TwoTextures();
  ASSERT_EQ(two.size(), 2u);
  Browser().SelectShown(ShownIndex(two[0].block, two[0].entry));
  Browser().List()->SetItemState(static_cast<long>(ShownIndex(two[1].block, two[1].entry)),
                                 wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  test::Pump(50ms);
  Click(IDC_BROWSER_EXPORT_SELECTED);
  ASSERT_TRUE(WaitJobDone());
  test::Pump(100ms);
  for (const std::string& m : messages_) ADD_FAILURE() << "message: " << m;
  std::set<fs::path> written;
  for (const auto& e : fs::recursive_directory_iterator(PictureRoot(pictures_))) {
    if (e.is_regular_file()) written.insert(e.path());
  }
  std::set<fs::path> expected;
  for (const TextureRow& t : two) {
    const fs::path dds = PictureOf({t.block, t.entry, {}});
    expected.insert(dds);
    expected.insert(fs::path(dds).replace_extension(".png"));
  }
  EXPECT_EQ(written, expected);
}

// The grid, and smaller thumbnails in the list or the grid, show more textures at once: dozens in
// a window the size of the screen. The textures on screen get their thumbnails in each view.
TEST_F(BrowserTest, grid_and_smaller_thumbnails_show_more_textures_at_once) {
  dlg_->SetSize(wxRect(0, 0, 1920, 1080));
  test::Pump(200ms);
  struct Case {
    const char* name;
    bool grid;
    int side;
  };
  const Case cases[] = {
      {"list, 128", false, 128}, {"list, 64", false, 64}, {"grid, 128", true, 128}, {"grid, 64", true, 64}};
  std::vector<std::size_t> room;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Browser().SetGridView(c.grid);
    Browser().SetShownSide(c.side);
    test::Pump(100ms);
    EXPECT_EQ(Browser().GridView(), c.grid);
    EXPECT_EQ(Browser().Grid()->IsShown(), c.grid);
    EXPECT_EQ(Browser().List()->IsShown(), !c.grid);
    room.push_back(Browser().TexturesOnScreen());
    EXPECT_TRUE(WaitFor([this] { return Browser().VisibleRowsWaiting() == 0; }, 10s));
  }
  for (std::size_t i = 1; i < room.size(); ++i) EXPECT_GT(room[i], room[i - 1]) << cases[i].name;
  EXPECT_GE(room.back(), 48u);
  // The thumbnails' sizes go from 64 to 256 pixels.
  Browser().SetShownSide(1000);
  EXPECT_EQ(Browser().ShownSide(), MAX_SHOWN_SIDE);
  Browser().SetShownSide(10);
  EXPECT_EQ(Browser().ShownSide(), MIN_SHOWN_SIDE);
}

// In the grid a click selects the texture under it and the arrow keys move on, each putting its
// ids into the boxes, as the list does.
TEST_F(BrowserTest, grid_selects_by_click_and_keys) {
  if (test::RunningUnderWine())
    GTEST_SKIP() << "under wine + Xvfb simulated keys and clicks do not reach the dialog";
  Browser().SetGridView(true);
  test::Pump(200ms);
  wxWindow* grid = Browser().Grid();
  wxUIActionSimulator sim;
  dlg_->Raise();
  sim.MouseMove(grid->GetScreenPosition() + wxPoint(12, 12));
  test::Pump(100ms);
  sim.MouseClick();
  const TextureRow& first = Browser().ShownTexture(0);
  EXPECT_TRUE(WaitFor([&] { return Text(IDC_DIR_ID) == std::to_string(first.block); }, 5s))
      << Text(IDC_DIR_ID);
  EXPECT_EQ(Utf8(Text(IDC_FILE_ID)), std::to_string(first.entry));
  EXPECT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == grid; }, 5s));
  sim.Char(WXK_RIGHT);
  const TextureRow& second = Browser().ShownTexture(1);
  EXPECT_TRUE(WaitFor(
      [&] {
        return Text(IDC_DIR_ID) == std::to_string(second.block) &&
               Text(IDC_FILE_ID) == std::to_string(second.entry);
      },
      5s));
  EXPECT_EQ(Browser().List()->GetSelectedItemCount(), 1);
  EXPECT_EQ(Browser().List()->GetItemState(1, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
}

// Typing a texture's ids selects it in the browser (its preview shows); its right-click menu opens
// its exported picture or its folder and copies its ids; "替换…" starts in its folder.
TEST_F(BrowserTest, typed_ids_select_the_texture_and_its_menu_acts_on_its_picture) {
  const std::vector<TextureRow> two = TwoTextures();
  ASSERT_EQ(two.size(), 2u);
  const TextureRow& t = two[1];
  SetText(IDC_DIR_ID, std::to_string(t.block));
  SetText(IDC_FILE_ID, std::to_string(t.entry));
  EXPECT_EQ(Browser().List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED),
            static_cast<long>(ShownIndex(t.block, t.entry)));
  EXPECT_TRUE(WaitFor([this] { return Browser().PreviewReady(); }));
  EXPECT_EQ(Utf8(Text(IDC_FILE_ID)), std::to_string(t.entry));

  std::vector<std::string> opened;
  dlg_->SetOpenFolderHook([&](const wxString& path) { opened.push_back(Utf8(path)); });
  // Not exported yet: the menu says so, naming the picture it looked for.
  const fs::path dds = PictureOf({t.block, t.entry, {}});
  Browser().ShowInFolder();
  Browser().OpenPicture();
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(messages_.size(), 2u);
  for (const std::string& m : messages_) {
    EXPECT_EQ(m, msg::NotExportedYet(t.block, t.entry, PathToUtf8(dds)));
  }
  EXPECT_EQ(Utf8(Browser().ReplacementFolder(t, "elsewhere")), "elsewhere");

  messages_.clear();
  ASSERT_NO_FATAL_FAILURE(Export());
  fs::path png = dds;
  png.replace_extension(".png");
  Browser().ShowInFolder();
  Browser().OpenPicture();
  fs::remove(png);
  Browser().OpenPicture();
  EXPECT_EQ(opened,
            (std::vector<std::string>{PathToUtf8(dds.parent_path()), PathToUtf8(png), PathToUtf8(dds)}));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Utf8(Browser().ReplacementFolder(t, "elsewhere")), PathToUtf8(dds.parent_path()));

  Browser().CopyIds();
  wxTextDataObject copied;
  {
    wxClipboardLocker locked;
    ASSERT_TRUE(!!locked);
    ASSERT_TRUE(wxTheClipboard->GetData(copied));
  }
  EXPECT_EQ(Utf8(copied.GetText()), std::to_string(t.block) + ":" + std::to_string(t.entry));
}

#endif  // RV2K_HAVE_SAMPLE

}  // namespace
}  // namespace rv2k
