// The main window as a modder lives with it: where it opens and what it remembers, keys that close
// it or do the buttons' work from any box, the status line that is never cut, refusals that say
// what is wrong, boxes that take dropped folders, a close question that goes when its job does, and
// the index of a picture tree after an export was cancelled in it.
#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/eventfilter.h>
#include <wx/fileconf.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
// After wx/msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>

#include "dialog_fixture.h"
#include "jobs/messages.h"
#include "rv2k/texture_browser.h"

namespace rv2k {
namespace {

// A text with the letters of its paths in one case: the game folder box of Windows shows capitals.
std::string Folded(const std::string& text) {
  return Utf8(U8(text).Lower());
}

// With no size remembered the window takes a share of the screen's work area, never less than its
// smallest size, and is centred in it.
TEST(FirstWindowRect, is_a_share_of_the_work_area_and_never_below_the_smallest_size) {
  struct Case {
    const char* name;
    wxRect work_area;
    wxSize smallest;
    bool browser;
    wxRect expected;
  };
  const Case cases[] = {
      // 1920×1080 with a task bar of 40 at the bottom: most of it for the browser.
      {"1920x1080 with the browser", {0, 0, 1920, 1040}, {1070, 535}, true, {192, 104, 1536, 832}},
      {"1920x1080 without", {0, 0, 1920, 1040}, {600, 470}, false, {384, 208, 1152, 624}},
      // 1280×720: the window is as wide as it may be, and its smallest height.
      {"1280x720 without", {0, 0, 1280, 680}, {600, 545}, false, {256, 67, 768, 545}},
      // 800×600: the browser is hidden there; the window is its smallest, on the screen.
      {"800x600", {0, 0, 800, 560}, {600, 470}, false, {100, 45, 600, 470}},
      // A second screen to the right, with its task bar at the top; a share of its width would be
      // narrower than the smallest window.
      {"second screen", {1920, 30, 1280, 994}, {1070, 535}, true, {1920 + 105, 30 + 99, 1070, 795}},
      // Smaller than the smallest window: the smallest, at the work area's corner.
      {"too small", {0, 0, 640, 440}, {1070, 535}, true, {0, 0, 1070, 535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const wxRect rect = FirstWindowRect(c.work_area, c.smallest, c.browser);
    EXPECT_EQ(rect, c.expected) << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
  }
}

// On this screen (1920×1080 under the tests' Xvfb) the first start opens the window at its share
// of the screen with the browser beside the boxes; the next start finds the window, the browser's
// view and the sash as they were left.
TEST_F(DialogTest, opens_at_a_share_of_the_screen_and_remembers_its_place_and_the_browsers_view) {
  const wxRect work = wxDisplay(dlg_).GetClientArea();
  ASSERT_TRUE(dlg_->Browser().IsShown());
  EXPECT_EQ(dlg_->GetRect(), FirstWindowRect(work, dlg_->GetMinSize(), true));
  if (work.width >= 1900) {
    EXPECT_GE(dlg_->GetSize().x, 1500);
    EXPECT_GE(dlg_->GetSize().y, 800);
  }
  // Beside the browser the path boxes have more than their smallest width.
  EXPECT_GT(Control<wxWindow>(IDC_GAME_DIR)->GetSize().x,
            Control<wxWindow>(IDC_GAME_DIR)->GetMinSize().x + 100);

  TextureBrowser& browser = dlg_->Browser();
  const wxRect place(60, 40, 1300, 760);
  dlg_->SetSize(place);
  browser.SetGridView(true);
  browser.SetShownSide(96);
  browser.SortBy(BrowserColumn::packed, false);
  browser.List()->SetColumnWidth(static_cast<int>(BrowserColumn::size), 151);
  test::Pump(200ms);
  TextureBrowser::View view = browser.CurrentView();
  view.preview_height = 210;
  browser.SetView(view);
  test::Pump(200ms);
  ASSERT_NEAR(browser.PreviewHeight(), 210, 2);
  const TextureBrowser::View left = browser.CurrentView();

  delete dlg_;
  dlg_ = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open());
  test::Pump(200ms);
  EXPECT_EQ(dlg_->GetRect(), place);
  const TextureBrowser::View found = dlg_->Browser().CurrentView();
  EXPECT_TRUE(found.grid);
  EXPECT_EQ(found.side, 96);
  EXPECT_EQ(found.sort_column, BrowserColumn::packed);
  EXPECT_FALSE(found.sort_ascending);
  EXPECT_EQ(found.column_widths, left.column_widths);
  EXPECT_EQ(found.column_widths[static_cast<std::size_t>(BrowserColumn::size) - 1], 151);
  EXPECT_NEAR(found.preview_height, 210, 2);

  // A place on no screen (a screen since unplugged) is not used: the window keeps its size and
  // opens in the middle of this one.
  delete dlg_;
  dlg_ = nullptr;
  {
    wxFileConfig settings(wxString(), wxString(), U8(PathToUtf8(temp_.path() / "config" / "rv2k.ini")),
                          wxString(), wxCONFIG_USE_LOCAL_FILE);
    settings.Write("Window/X", 50000L);
    settings.Flush();
  }
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_TRUE(work.Contains(dlg_->GetRect())) << dlg_->GetRect().x;
  EXPECT_EQ(dlg_->GetSize(), place.GetSize());
}

// The status line is never cut short: at the smallest window, with and without the browser, the
// longest texts a job sets are there whole, broken into lines that each fit, with nothing on top of
// them; a window of 1600 pixels shows the cancelled export's on one line.
TEST_F(DialogTest, status_at_its_longest_fits_the_smallest_window) {
  const std::string long_path = PathToUtf8(temp_.path() / "一个很长的文件夹名字" / "另一个很长的文件夹名字" /
                                           "还有一个更长的文件夹名字_0123456789" / "res_grp_velmar.bin");
  const std::string texts[] = {
      msg::ExportCancelled(48, 999999),
      msg::ChosenExportCancelled(999999, 999999, 999999),
      msg::ChosenExportDone(999999, 999999),
      msg::IMPORT_STOPPED,
      msg::IMPORT_CANCELLED,
      msg::ImportSummary(999999, "res_grp_velmar.bin", 999999999, 9999.9),
      "导入已取消：" + long_path,
  };
  auto* status = Control<wxStaticText>(IDC_STATUS);
  for (const bool browser : {false, true}) {
    SCOPED_TRACE(browser ? "with the browser" : "without");
    dlg_->ShowBrowser(browser);
    dlg_->SetSize(dlg_->GetMinSize());
    test::Pump(100ms);
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      dlg_->SetStatus(U8(text));
      status->Show();
      test::Pump(100ms);
      EXPECT_EQ(Status(), text);
      const wxArrayString lines = wxSplit(status->GetLabel(), '\n', '\0');
      int height = 0;
      for (const wxString& line : lines) {
        const wxSize extent = status->GetTextExtent(line);
        EXPECT_LE(extent.x, status->GetSize().x) << Utf8(line);
        height += extent.y;
      }
      EXPECT_GE(status->GetSize().y, height);
      ExpectNoOverlaps(*dlg_);
    }
  }
  dlg_->SetSize(wxSize(1600, 900));
  dlg_->SetStatus(U8(msg::ExportCancelled(21, 275)));
  test::Pump(100ms);
  EXPECT_EQ(Utf8(status->GetLabel()), msg::ExportCancelled(21, 275));
}

// Every refusal before a job names what is wrong, where the dialog looked and what to choose, and
// starts no job.
TEST_F(DialogTest, refusals_before_a_job_name_what_is_wrong) {
  const fs::path games = temp_.path() / "games";
  const fs::path game = games / "TAMRIN";
  fs::create_directories(GameArchive(game).parent_path());
  test::WriteFileBytes(GameArchive(game), {'L', 'W', 'C'});
  const fs::path empty = temp_.path() / "empty";
  fs::create_directories(empty);
  const fs::path file = temp_.path() / "notes.txt";
  test::WriteFileBytes(file, {'x'});
  const std::string pictures = PathToUtf8(temp_.path() / "PICS");
  struct Case {
    const char* name;
    int button;
    std::string game_dir;
    std::string picture_dir;
    std::string message;
  };
  const Case cases[] = {
      {"no game folder", IDC_EXPORT, "", pictures, msg::GAME_DIR_NOT_CHOSEN},
      {"no game folder, import", IDC_IMPORT, "", pictures, msg::GAME_DIR_NOT_CHOSEN},
      {"a folder that is not there", IDC_EXPORT, PathToUtf8(temp_.path() / "gone"), pictures,
       msg::GameDirMissing(PathToUtf8(temp_.path() / "gone"))},
      {"a folder without the archive", IDC_EXPORT, PathToUtf8(empty), pictures,
       msg::NoArchiveInGameDir(PathToUtf8(GameArchive(empty)), "")},
      {"a folder without the archive, import", IDC_IMPORT, PathToUtf8(empty), pictures,
       msg::NoArchiveInGameDir(PathToUtf8(GameArchive(empty)), "")},
      {"the RES_PK folder", IDC_EXPORT, PathToUtf8(GameArchive(game).parent_path()), pictures,
       msg::NoArchiveInGameDir(PathToUtf8(GameArchive(GameArchive(game).parent_path())),
                               msg::ChoseResPkItself(PathToUtf8(game)))},
      {"the folder the game is in", IDC_EXPORT, PathToUtf8(games), pictures,
       msg::NoArchiveInGameDir(PathToUtf8(GameArchive(games)), msg::ArchiveOneLevelDown(PathToUtf8(game)))},
      {"the archive itself", IDC_EXPORT, PathToUtf8(GameArchive(game)), pictures,
       msg::NoArchiveInGameDir(PathToUtf8(GameArchive(GameArchive(game))),
                               msg::ChoseResPkItself(PathToUtf8(game)))},
      {"a file", IDC_EXPORT, PathToUtf8(file), pictures, msg::GameDirIsAFile(PathToUtf8(file))},
      {"no picture folder", IDC_EXPORT, PathToUtf8(game), "", msg::PICTURE_DIR_NOT_CHOSEN},
      {"a file for the pictures", IDC_EXPORT, PathToUtf8(game), PathToUtf8(file),
       msg::PictureDirIsAFile(PathToUtf8(file))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(IDC_GAME_DIR, c.game_dir);
    SetText(IDC_PICTURE_DIR, c.picture_dir);
    messages_.clear();
    Click(c.button);
    EXPECT_FALSE(dlg_->JobRunning());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(Folded(messages_[0]), Folded(c.message));
    ExpectJobButtonsBack();
  }
  // The one without the archive names the file and where it was looked for.
  const std::string& missing = cases[3].message;
  EXPECT_NE(missing.find("RES_PK/res_grp.bin"), std::string::npos);
  EXPECT_NE(missing.find(PathToUtf8(GameArchive(empty))), std::string::npos);
}

// Escape, "退出" and the window's close box end the window, with the queue kept for the next start;
// Escape in the browser's filter box empties the filter first.
TEST_F(DialogTest, closing_keeps_the_queue_and_escape_in_the_filter_empties_it) {
  if (test::RunningUnderWine()) GTEST_SKIP() << "under wine + Xvfb simulated keys do not reach the dialog";
  const fs::path a = temp_.path() / "a.dds";
  const fs::path b = temp_.path() / PathFromUtf8("图片 b.png");
  test::WriteFileBytes(a, {'D', 'D', 'S', ' '});
  test::WriteFileBytes(b, {'D', 'D', 'S', ' '});
  const std::vector<std::string> expected = {"3/5 " + PathToUtf8(a), "33/12 " + PathToUtf8(b)};
  auto queued = [this] {
    std::vector<std::string> rows;
    for (const Replacement& r : dlg_->ImportQueue())
      rows.push_back(std::to_string(r.key.block) + "/" + std::to_string(r.key.entry) + " " + r.picture);
    return rows;
  };
  wxUIActionSimulator sim;
  struct Way {
    const char* name;
    std::function<void()> close;
  };
  const Way ways[] = {
      {"Escape",
       [&] {
         // In the filter box: the first Escape empties it, the second closes the window.
         auto* filter = Control<wxTextCtrl>(IDC_BROWSER_FILTER);
         filter->SetValue("32");
         dlg_->Raise();
         filter->SetFocus();
         ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == filter; }, 5s));
         sim.Char(WXK_ESCAPE);
         EXPECT_TRUE(WaitFor([&] { return filter->IsEmpty(); }, 5s));
         test::Pump(200ms);
         EXPECT_TRUE(dlg_->IsShown());
         sim.Char(WXK_ESCAPE);
       }},
      {"退出", [&] { Click(IDC_QUIT); }},
      {"close box", [&] { dlg_->Close(); }},
  };
  Queue("3", "5", a);
  Queue("33", "12", b);
  ASSERT_EQ(queued(), expected);
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.close();
    EXPECT_TRUE(WaitFor([&] { return !dlg_->IsShown(); }, 5s));
    EXPECT_TRUE(questions_.empty());
    delete dlg_;
    dlg_ = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(queued(), expected);
    EXPECT_EQ(QueueRows().size(), expected.size());
  }
  // An emptied queue stays empty.
  Click(IDC_QUEUE_CLEAR);
  delete dlg_;
  dlg_ = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_TRUE(dlg_->ImportQueue().empty());
}

// The buttons' Alt keys work while the focus is in a number box, where the ids were just typed,
// and the box still takes digits only.
TEST_F(DialogTest, alt_keys_work_from_the_number_boxes) {
  if (test::RunningUnderWine()) GTEST_SKIP() << "under wine + Xvfb simulated keys do not reach the dialog";
  wxUIActionSimulator sim;
  struct Case {
    int box;
    int key;
    std::string message;  // what the button says about the empty boxes
  };
  const Case cases[] = {
      {IDC_DIR_ID, 'q', msg::QUEUE_NO_PICTURE},
      {IDC_FILE_ID, 'q', msg::QUEUE_NO_PICTURE},
      {IDC_FILE_ID, 'i', msg::GAME_DIR_NOT_CHOSEN},
      {IDC_DIR_ID, 'e', msg::GAME_DIR_NOT_CHOSEN},
  };
  dlg_->Raise();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.key)) + " from " + std::to_string(c.box));
    auto* box = Control<wxTextCtrl>(c.box);
    box->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == box; }, 5s));
    SetText(IDC_DIR_ID, "3");
    SetText(IDC_FILE_ID, "5");
    box->SetInsertionPointEnd();
    sim.Text("1x");
    EXPECT_TRUE(WaitFor([&] { return box->GetValue().EndsWith("1"); }, 5s)) << Utf8(box->GetValue());
    EXPECT_FALSE(box->GetValue().Contains("x"));
    messages_.clear();
    sim.Char(c.key, wxMOD_ALT);
    EXPECT_TRUE(WaitFor([&] { return !messages_.empty(); }, 5s));
    EXPECT_TRUE(WaitJobDone());
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
  }
  // 退出 has its own: Alt+X.
  Control<wxWindow>(IDC_FILE_ID)->SetFocus();
  test::Pump(100ms);
  sim.Char('x', wxMOD_ALT);
  EXPECT_TRUE(WaitFor([&] { return !dlg_->IsShown(); }, 5s));
}

// A folder dropped on a folder box from the file manager sets it; a picture on the picture box
// sets that.
TEST_F(DialogTest, paths_dropped_on_the_boxes_set_them) {
  const fs::path game = temp_.path() / PathFromUtf8("游戏");
  fs::create_directories(GameArchive(game).parent_path());
  test::WriteFileBytes(GameArchive(game), {'L'});
  const fs::path picture = PictureFile(PictureFolder(PictureRoot(temp_.path() / "PICS"), 33), 12);
  fs::create_directories(picture.parent_path());
  test::WriteFileBytes(picture, {'D', 'D', 'S', ' '});
  struct Case {
    const char* name;
    int box;
    fs::path dropped;
    bool taken;
    std::string value;  // the box's text afterwards
  };
  const Case cases[] = {
      {"a game folder", IDC_GAME_DIR, game, true, PathToUtf8(game)},
      {"the game's archive", IDC_GAME_DIR, GameArchive(game), true, PathToUtf8(game)},
      {"a picture folder", IDC_PICTURE_DIR, temp_.path() / "PICS", true, PathToUtf8(temp_.path() / "PICS")},
      {"a picture on a folder box", IDC_PICTURE_DIR, picture, true, PathToUtf8(picture.parent_path())},
      {"a picture", IDC_DDS_FILE, picture, true, PathToUtf8(picture)},
      {"a folder on the picture box", IDC_DDS_FILE, game, false, PathToUtf8(picture)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* target = dynamic_cast<wxFileDropTarget*>(Control<wxWindow>(c.box)->GetDropTarget());
    ASSERT_NE(target, nullptr);
    wxArrayString names;
    names.Add(U8(PathToUtf8(c.dropped)));
    EXPECT_EQ(target->OnDropFiles(5, 5, names), c.taken);
    EXPECT_EQ(Folded(Utf8(Text(c.box))), Folded(c.value));
  }
  // The picture from the exported tree filled in its ids.
  EXPECT_EQ(Text(IDC_DIR_ID), "33");
  EXPECT_EQ(Text(IDC_FILE_ID), "12");
}

#ifdef RV2K_HAVE_SAMPLE

// The question about closing while a job runs goes away by itself when the job ends first; the
// window stays, with the job's summary.
TEST_F(SampleDialogTest, close_question_goes_when_its_job_ends) {
  dlg_->SetQuestionHook({});  // the real box
  // The box is seen as it shows; a timer (not queued calls, which would keep the job's own calls
  // waiting behind them) closes it if it stays up long after its job: the sample's export takes a
  // second or two.
  struct SeenShowing : wxEventFilter {
    bool seen = false;
    int FilterEvent(wxEvent& event) override {
      if (event.GetEventType() == wxEVT_SHOW && dynamic_cast<wxGenericMessageDialog*>(event.GetEventObject()))
        seen = seen || static_cast<wxShowEvent&>(event).IsShown();
      return Event_Skip;
    }
  } asked;
  wxEvtHandler::AddFilter(&asked);
  bool still_there = false;
  const auto start = std::chrono::steady_clock::now();
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* box = dynamic_cast<wxGenericMessageDialog*>(w);
      if (box && box->IsModal() && std::chrono::steady_clock::now() - start > 30s) {
        still_there = true;
        box->EndModal(wxID_NO);
      }
    }
  });
  watch.Start(10);
  Click(IDC_EXPORT);
  ASSERT_TRUE(dlg_->JobRunning());
  dlg_->Close();  // returns when the question is closed
  watch.Stop();
  wxEvtHandler::RemoveFilter(&asked);
  EXPECT_TRUE(asked.seen);
  EXPECT_FALSE(still_there);
  EXPECT_FALSE(dlg_->JobRunning());
  EXPECT_TRUE(dlg_->IsShown());
  EXPECT_EQ(summaries_.size(), 1u);
  EXPECT_EQ(Status(), msg::EXPORT_DONE);
}

// What the status said belongs to the game folder it was said for.
TEST_F(SampleDialogTest, status_goes_when_the_game_folder_changes) {
  ASSERT_NO_FATAL_FAILURE(Export());
  EXPECT_TRUE(Shown(IDC_STATUS));
  SetText(IDC_GAME_DIR, PathToUtf8(temp_.path() / "another game"));
  EXPECT_FALSE(Shown(IDC_STATUS));
  EXPECT_EQ(Status(), "");
}

// An export cancelled in a picture tree that a whole export made leaves an index of every picture
// there, as the whole export wrote it: not only those the cancelled one wrote again.
TEST_F(SampleDialogTest, index_after_a_cancelled_export_lists_every_picture_there) {
  ASSERT_NO_FATAL_FAILURE(Export());
  const std::vector<std::uint8_t> csv = test::ReadFileBytes(pictures_ / "index.csv");
  const std::vector<std::uint8_t> html = test::ReadFileBytes(pictures_ / "index.html");
  std::set<std::string> dds;
  for (const auto& f : fs::recursive_directory_iterator(PictureRoot(pictures_))) {
    if (f.path().extension() == ".dds") dds.insert(PathToGenericUtf8(f.path().lexically_relative(pictures_)));
  }
  ASSERT_FALSE(dds.empty());
  answer_ = true;  // to exporting over the tree
  Click(IDC_EXPORT);
  Click(IDC_CANCEL_JOB);  // before the job's first entry
  ASSERT_TRUE(WaitJobDone());
  test::Pump(100ms);
  ASSERT_EQ(Status().rfind("导出已取消", 0), 0u) << Status();
  EXPECT_TRUE(test::ReadFileBytes(pictures_ / "index.csv") == csv) << "index.csv lists other pictures";
  EXPECT_TRUE(test::ReadFileBytes(pictures_ / "index.html") == html) << "index.html lists other pictures";
  const std::string text(csv.begin(), csv.end());
  for (const std::string& name : dds) EXPECT_NE(text.find("," + name + ","), std::string::npos) << name;
}

#endif  // RV2K_HAVE_SAMPLE

}  // namespace
}  // namespace rv2k
