// The real main dialog, driven on the GUI thread: its controls, typed input, the About box, the
// import queue, both jobs from end to end, and closing it while a job runs.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stockitem.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif

#include "gui_support.h"
#include "jobs/import_job.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "rv2k/rv2kdlg.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

#include "dialog_fixture.h"
#include "rv2k/texture_browser.h"

namespace rv2k {
namespace {

TEST_F(DialogTest, has_the_controls_of_the_dialog_template) {
  EXPECT_EQ(Utf8(dlg_->GetTitle()), "TAMRIN头像编辑器");

  struct Case {
    int id;
    const char* kind;
    const char* text;  // without the mnemonic's '&'
    bool shown;
  };
  const Case cases[] = {
      {IDC_QUIT, "button", "退出(X)", true},
      {IDC_GAME_DIR, "edit", "", true},
      {IDC_EXPORT, "button", "导出资源(E)", true},
      {IDC_PICTURE_DIR, "edit", "", true},
      {IDC_PROGRESS, "gauge", "", false},
      {IDC_STATUS, "static", "Wainting ...", false},
      {IDC_IMPORT, "button", "导入资源(I)", true},
      {IDC_DDS_FILE, "edit", "", true},
      {IDC_DIR_ID, "edit", "", true},
      {IDC_FILE_ID, "edit", "", true},
      {IDC_QUEUE_ADD, "button", "加入队列(Q)", true},
      {IDC_QUEUE_LIST, "list", "", true},
      {IDC_QUEUE_REMOVE, "button", "移除(R)", true},
      {IDC_QUEUE_CLEAR, "button", "清空(L)", true},
      {IDC_CANCEL_JOB, "button", "取消(C)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    wxWindow* w = Control<wxWindow>(c.id);
    ASSERT_NE(w, nullptr);
    const std::string kind = dynamic_cast<wxButton*>(w)       ? "button"
                             : dynamic_cast<wxTextCtrl*>(w)   ? "edit"
                             : dynamic_cast<wxGauge*>(w)      ? "gauge"
                             : dynamic_cast<wxStaticText*>(w) ? "static"
                             : dynamic_cast<wxListBox*>(w)    ? "list"
                                                              : "other";
    EXPECT_EQ(kind, c.kind);
    if (kind != "edit" && kind != "list") {
      EXPECT_EQ(Utf8(wxControl::RemoveMnemonics(w->GetLabel())), c.text);
    }
    EXPECT_EQ(w->IsShown(), c.shown);
  }
#ifdef __WXMSW__
  // The game folder box turns typed letters into capitals, as Windows file names ignore case.
  auto* game_dir = Control<wxTextCtrl>(IDC_GAME_DIR);
  const auto game_dir_window = static_cast<HWND>(game_dir->GetHWND());
  EXPECT_NE(::GetWindowLongW(game_dir_window, GWL_STYLE) & ES_UPPERCASE, 0);
  ::SendMessageW(game_dir_window, WM_CHAR, L'c', 0);
  EXPECT_EQ(Utf8(game_dir->GetValue()), "C");
  game_dir->ChangeValue(wxString());
#endif
  EXPECT_EQ(Utf8(Control<wxWindow>(IDC_DDS_FILE)->GetToolTipText()), "DDS、PNG、TGA 或 BMP 图片");

  std::vector<std::string> labels;
  for (wxWindow* child : dlg_->GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxStaticBox*>(child)) {
      labels.push_back(Utf8(child->GetLabel()));
    }
  }
  for (const char* label : {"导出：", "导入：", "选择游戏文件路径：", "选择导出图片路径：",
                            "解压后目录的ID：", "解压后文件的ID：", msg::PICTURE_LABEL, "导入队列："}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
  }

  // The three "…" buttons line up, each right after its box.
  const int browse_x = Control<wxWindow>(IDC_BROWSE_GAME_DIR)->GetPosition().x;
  for (const auto& [box, browse] :
       {std::pair{IDC_GAME_DIR, IDC_BROWSE_GAME_DIR}, std::pair{IDC_PICTURE_DIR, IDC_BROWSE_PICTURE_DIR},
        std::pair{IDC_DDS_FILE, IDC_BROWSE_DDS_FILE}}) {
    SCOPED_TRACE(browse);
    EXPECT_EQ(Control<wxWindow>(browse)->GetPosition().x, browse_x);
    EXPECT_LE(Control<wxWindow>(box)->GetRect().GetRight(), browse_x);
  }

  // Tab goes through the controls in reading order ("移除" and "清空" wait for a queued row).
  std::vector<int> tab_order;
  for (wxWindow* child : dlg_->GetChildren()) {
    if (child->IsShown() && child->CanAcceptFocusFromKeyboard()) tab_order.push_back(child->GetId());
  }
  std::vector<int> expected = {
      IDC_GAME_DIR,  IDC_BROWSE_GAME_DIR, IDC_PICTURE_DIR,   IDC_BROWSE_PICTURE_DIR, IDC_EXPORT,
      IDC_DIR_ID,    IDC_FILE_ID,         IDC_DDS_FILE,      IDC_BROWSE_DDS_FILE,    IDC_IMPORT,
      IDC_QUEUE_ADD, IDC_QUEUE_LIST,      IDC_IMPORT_EDITED, IDC_MOD_APPLY};
#ifndef __WXMSW__
  expected.push_back(IDC_ABOUT);
#endif
  // Then the texture browser beside them.
  expected.insert(expected.end(), {IDC_BROWSER_TOGGLE, IDC_QUIT, dlg_->Browser().GetId()});
  EXPECT_EQ(tab_order, expected);
}

// The toolkit's own texts (stock buttons, pickers) are Chinese like the dialog's. Windows gives its
// common dialogs in the system's language itself.
TEST_F(DialogTest, toolkit_texts_are_chinese) {
#ifdef __WXMSW__
  GTEST_SKIP() << "the system's own dialogs speak the system's language";
#else
  EXPECT_EQ(Utf8(wxGetStockLabel(wxID_CANCEL, wxSTOCK_NOFLAGS)), "取消");
#endif
}

// The window can be made smaller and larger: at its smallest it fits an 800×600 screen, and at
// every size and at twice the text size every control shows whole and none covers another.
TEST_F(DialogTest, window_is_resizable_and_nothing_overlaps) {
  // With the texture browser beside the controls, the smallest window fits a 1280×720 screen.
  ASSERT_TRUE(dlg_->Browser().IsShown());
  EXPECT_LE(dlg_->GetMinSize().x, 1280);
  EXPECT_LE(dlg_->GetMinSize().y, 720 - 40);
  dlg_->SetSize(dlg_->GetMinSize());
  test::Pump(100ms);
  ExpectNoOverlaps(*dlg_);
  ExpectNoOverlaps(dlg_->Browser());

  // Without it, an 800×600 one.
  dlg_->ShowBrowser(false);
  test::Pump(100ms);
  const wxSize smallest = dlg_->GetMinSize();
  EXPECT_LE(smallest.x, 800);
  EXPECT_LE(smallest.y, 600 - 40);  // room for a task bar
  struct Case {
    const char* name;
    wxSize size;
  };
  const Case cases[] = {
      {"as it opens", dlg_->GetSize()}, {"smallest", smallest}, {"large", wxSize(1200, 700)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dlg_->SetSize(c.size);
    test::Pump(100ms);
    ExpectNoOverlaps(*dlg_);
  }
  // The boxes and the queue grow with the window.
  dlg_->SetSize(smallest);
  test::Pump(100ms);
  const int box_width = Control<wxWindow>(IDC_GAME_DIR)->GetSize().x;
  const int list_height = Control<wxWindow>(IDC_QUEUE_LIST)->GetSize().y;
  dlg_->SetSize(smallest + wxSize(300, 200));
  test::Pump(100ms);
  EXPECT_GT(Control<wxWindow>(IDC_GAME_DIR)->GetSize().x, box_width);
  EXPECT_GT(Control<wxWindow>(IDC_QUEUE_LIST)->GetSize().y, list_height);

  // Twice the text size (a 200% display): the smallest window still fits a 1920×1080 screen.
  delete dlg_;
  dlg_ = nullptr;
  DialogOptions large_text;
  large_text.text_scale = 2.0;
  ASSERT_NO_FATAL_FAILURE(Open(large_text));
  dlg_->ShowBrowser(false);
  test::Pump(200ms);
  EXPECT_LE(dlg_->GetMinSize().x, 1920);
  EXPECT_LE(dlg_->GetMinSize().y, 1080 - 80);
  dlg_->SetSize(dlg_->GetMinSize());
  test::Pump(100ms);
  ExpectNoOverlaps(*dlg_);
}

// Real keys and clicks through the window system. (Under Xvfb without a window manager a click
// does not move the keyboard focus into a text box, so the focus goes there with Tab.)
TEST_F(DialogTest, typed_input_reaches_the_dialog) {
  if (test::RunningUnderWine()) {
    GTEST_SKIP() << "under wine + Xvfb the simulated keys and clicks do not reach the dialog";
  }
  wxUIActionSimulator sim;
  dlg_->Raise();
  auto focus_id = [] {
    wxWindow* focus = wxWindow::FindFocus();
    return focus ? focus->GetId() : wxID_NONE;
  };
  // Typing starts in the game folder box, and a typed path keeps its case.
  ASSERT_TRUE(WaitFor([&] { return focus_id() == IDC_GAME_DIR; }, 5s)) << focus_id();
  sim.Text("Game/Dir");
  EXPECT_TRUE(WaitFor([&] { return Text(IDC_GAME_DIR) == "Game/Dir"; }, 5s)) << Text(IDC_GAME_DIR);
  // Enter in a box does not end the dialog.
  sim.Char(WXK_RETURN);
  test::Pump(300ms);
  EXPECT_TRUE(dlg_->IsShown());

  // Tab walks the controls in reading order; the number boxes take digits only.
  std::vector<int> visited;
  auto tab = [&] {
    const int from = focus_id();
    sim.Char(WXK_TAB);
    WaitFor([&] { return focus_id() != from; }, 2s);
    visited.push_back(focus_id());
  };
  for (int i = 0; i < 5; ++i) tab();
  sim.Text("1a2");
  EXPECT_TRUE(WaitFor([&] { return Text(IDC_DIR_ID) == "12"; }, 5s)) << Text(IDC_DIR_ID);
  tab();
  sim.Text("3x4");
  EXPECT_TRUE(WaitFor([&] { return Text(IDC_FILE_ID) == "34"; }, 5s)) << Text(IDC_FILE_ID);
  for (int i = 0; i < 8; ++i) tab();
#ifndef __WXMSW__
  tab();
#endif
  tab();
  tab();
  std::vector<int> expected = {
      IDC_BROWSE_GAME_DIR, IDC_PICTURE_DIR,   IDC_BROWSE_PICTURE_DIR, IDC_EXPORT, IDC_DIR_ID,
      IDC_FILE_ID,         IDC_DDS_FILE,      IDC_BROWSE_DDS_FILE,    IDC_IMPORT, IDC_QUEUE_ADD,
      IDC_QUEUE_LIST,      IDC_IMPORT_EDITED, IDC_MOD_APPLY};
#ifndef __WXMSW__
  expected.push_back(IDC_ABOUT);
#endif
  expected.insert(expected.end(), {IDC_BROWSER_TOGGLE, IDC_QUIT, IDC_BROWSER_FILTER});
  EXPECT_EQ(visited, expected);

  // A real click on "导出资源" starts the export; with an archive it cannot read it says so.
  const fs::path game = BrokenGame();
  SetText(IDC_GAME_DIR, PathToUtf8(game));
  SetText(IDC_PICTURE_DIR, PathToUtf8(temp_.path() / "PICS"));
  wxWindow* export_button = Control<wxWindow>(IDC_EXPORT);
  sim.MouseMove(export_button->GetScreenRect().GetPosition() + export_button->GetSize() / 2);
  test::Pump(100ms);
  sim.MouseClick();
  EXPECT_TRUE(WaitFor([&] { return !messages_.empty() && !dlg_->JobRunning(); }, 10s));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find(PathToUtf8(GameArchive(game))), std::string::npos) << messages_[0];

  // The keyboard works again after the job (the clicked button, hidden by it, has the focus back),
  // and Esc ends the dialog.
  ASSERT_TRUE(WaitFor([&] { return focus_id() == IDC_EXPORT; }, 5s)) << focus_id();
  sim.Char(WXK_ESCAPE);
  EXPECT_TRUE(WaitFor([&] { return !dlg_->IsShown(); }, 5s));
}

// An archive the export cannot read: one box names it, says why and what to choose instead.
TEST_F(DialogTest, export_of_an_unreadable_archive_says_why_and_gives_the_buttons_back) {
  const fs::path game = BrokenGame();
  SetText(IDC_GAME_DIR, PathToUtf8(game));
  SetText(IDC_PICTURE_DIR, PathToUtf8(temp_.path() / "PICS"));
  Click(IDC_EXPORT);
  // Disabled before the job's thread has run at all, and a second click starts no second job.
  EXPECT_FALSE(Control<wxWindow>(IDC_EXPORT)->IsEnabled());
  EXPECT_FALSE(Control<wxWindow>(IDC_IMPORT)->IsEnabled());
  Click(IDC_EXPORT);
  Click(IDC_IMPORT);

  ASSERT_TRUE(WaitJobDone());
  test::Pump(200ms);
  // The game folder as the box shows it (in capitals on Windows).
  const fs::path shown = PathFromUtf8(Utf8(Text(IDC_GAME_DIR)));
  const std::string reason =
      msg::ArchiveUnreadable(PathToUtf8(GameArchive(shown)), msg::Describe(LayoutStatus::archive_too_short));
  EXPECT_EQ(messages_, std::vector<std::string>{msg::ArchiveUnusable(reason)});
  ExpectJobButtonsBack();
  EXPECT_FALSE(Shown(IDC_PROGRESS));
}

TEST_F(DialogTest, about_box_opens_and_closes_leaving_the_dialog_as_it_was) {
  bool seen = false;
  std::string title;
  std::vector<std::string> texts;
  std::string ok_label;
  int tries = 0;
  // A picture of the box, on request (docs/screenshot_about.png is made this way).
  const char* shot_env = std::getenv("RV2K_SCREENSHOT_ABOUT");
  const std::string shot = shot_env ? shot_env : "";
  int drawn = 0;
  bool shot_saved = false;
  std::function<void()> answer = [&] {
    CAboutDlg* about = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* a = dynamic_cast<CAboutDlg*>(w); a && a->IsModal()) about = a;
    }
    if (!about) {
      if (++tries < 1000) {
        std::this_thread::sleep_for(5ms);
        wxTheApp->CallAfter(answer);
      }
      return;
    }
    seen = true;
    if (!shot.empty() && !shot_saved) {
      if (++drawn < 60) {  // let the modal loop draw the box for a moment
        std::this_thread::sleep_for(5ms);
        wxTheApp->CallAfter(answer);
        return;
      }
      std::string error;
      shot_saved = test::SaveWindowPng(*about, shot, false, error);
      EXPECT_TRUE(shot_saved) << error;
    }
    title = Utf8(about->GetTitle());
    for (wxWindow* child : about->GetChildren()) {
      if (dynamic_cast<wxStaticText*>(child)) texts.push_back(Utf8(child->GetLabel()));
    }
    wxWindow* ok = wxWindow::FindWindowById(IDC_ABOUT_OK, about);
    if (ok) ok_label = Utf8(ok->GetLabel());
    // Pressing "确定" ends the box; EndModal as a fallback so the test cannot hang.
    wxCommandEvent press(wxEVT_BUTTON, IDC_ABOUT_OK);
    if (ok) ok->GetEventHandler()->ProcessEvent(press);
    if (about->IsModal()) about->EndModal(IDC_ABOUT_OK);
  };
  wxTheApp->CallAfter(answer);

#ifdef __WXMSW__
  // The About item sits at the end of the window's system menu.
  const HMENU menu = ::GetSystemMenu(static_cast<HWND>(dlg_->GetHWND()), FALSE);
  ASSERT_NE(menu, nullptr);
  const int items = ::GetMenuItemCount(menu);
  ASSERT_GE(items, 2);
  EXPECT_EQ(::GetMenuItemID(menu, items - 1), static_cast<UINT>(IDM_ABOUTBOX));
  wchar_t item_text[64] = {};
  ::GetMenuStringW(menu, IDM_ABOUTBOX, item_text, 64, MF_BYCOMMAND);
  EXPECT_EQ(wxString(item_text).utf8_string(), "关于 RV2K(&A)...");
  ::SendMessage(static_cast<HWND>(dlg_->GetHWND()), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
#else
  Click(IDC_ABOUT);  // returns when the About box has been closed
#endif

  ASSERT_TRUE(seen);
  EXPECT_EQ(title, "关于 RV2K");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "RV2K，1.0 版"), texts.end());
  EXPECT_EQ(texts.size(), 2u);
  EXPECT_EQ(ok_label, "确定");
  EXPECT_TRUE(dlg_->IsShown());
  ExpectJobButtonsBack();
  EXPECT_TRUE(messages_.empty());
}

// The job waits for its message box when the dialog closes: the box is never shown, the job is
// released, and the dialog's thread is not held up.
TEST_F(DialogTest, closing_while_the_job_waits_for_a_message_box_releases_it) {
  SetText(IDC_GAME_DIR, PathToUtf8(BrokenGame()));
  SetText(IDC_PICTURE_DIR, PathToUtf8(temp_.path() / "PICS"));
  Click(IDC_EXPORT);
  // No events run meanwhile, so the box cannot be shown: the job (with an archive it cannot read
  // it goes straight to its message) is left waiting for it.
  std::this_thread::sleep_for(300ms);
  answer_ = true;
  Click(IDC_QUIT);  // asks, and returns once the job's thread has ended
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_FALSE(dlg_->JobRunning());
  EXPECT_FALSE(dlg_->IsShown());
  test::Pump(300ms);
  EXPECT_TRUE(messages_.empty());
}

// A picture picked or typed from the exported tree names its entry; other paths leave the boxes.
TEST_F(DialogTest, picture_from_the_picture_tree_fills_in_its_ids) {
  const fs::path root = PictureRoot(temp_.path() / "PICS");
  struct Case {
    std::string picture;
    const char* dir_id;
    const char* file_id;
  };
  const Case cases[] = {
      {PathToUtf8(root / PathFromUtf8("图片文件_3") / "_5.dds"), "3", "5"},
      {PathToUtf8(root / PathFromUtf8("图片文件_33人物头像") / "_12.png"), "33", "12"},
      // Pasted as a file manager copies a path: quoted, with a space after it.
      {std::string(1, '"').append(PathToUtf8(root / PathFromUtf8("图片文件_0") / "_0.dds")).append("\" "),
       "0", "0"},
      {PathToUtf8(temp_.path() / "mine" / "_5.dds"), "7", "8"},
      {PathToUtf8(root / PathFromUtf8("图片文件_3") / "picture.dds"), "7", "8"},
      {PathToUtf8(root / PathFromUtf8("图片文件_3") / "_5.txt"), "7", "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    SetText(IDC_DIR_ID, "7");
    SetText(IDC_FILE_ID, "8");
    SetText(IDC_DDS_FILE, c.picture);
    EXPECT_EQ(Text(IDC_DIR_ID), c.dir_id);
    EXPECT_EQ(Text(IDC_FILE_ID), c.file_id);
  }
}

// "加入队列" checks the boxes at once and queues nothing it cannot use.
TEST_F(DialogTest, queueing_refuses_boxes_it_cannot_use) {
  const fs::path picture = temp_.path() / "mine.dds";
  test::WriteFileBytes(picture, {'D', 'D', 'S', ' '});
  struct Case {
    const char* dir_id;
    const char* file_id;
    fs::path picture;
    std::string message;
  };
  const Case cases[] = {
      {"3", "5", {}, msg::QUEUE_NO_PICTURE},
      {"3", "5", "  ", msg::QUEUE_NO_PICTURE},
      {"3", "5", temp_.path() / "missing.dds",
       std::string(msg::QUEUE_PICTURE_MISSING) + "\n" + PathToUtf8(temp_.path() / "missing.dds")},
      {"", "5", picture, "请填写解压后目录的ID！"},
      {"3", "", picture, "请填写解压后文件的ID！"},
      {"3", "1234567890", picture, "解压后文件的ID太大：“1234567890”（最多 9 位数字）"},
      {"49", "5", picture, "解压后目录的ID超出范围：49（应为 0 到 48）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    messages_.clear();
    Queue(c.dir_id, c.file_id, c.picture);
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    EXPECT_TRUE(dlg_->ImportQueue().empty());
    EXPECT_TRUE(QueueRows().empty());
  }
}

// A number box takes digits only: a pasted text with anything else is refused at once, and the
// box keeps what it had.
TEST_F(DialogTest, number_boxes_refuse_pasted_text_that_is_not_digits) {
  for (int id : {IDC_DIR_ID, IDC_FILE_ID}) {
    SCOPED_TRACE(id);
    SetText(id, "7");
    for (const char* pasted : {"3a", " 3", "-5", "１２", "0x1F"}) {
      SCOPED_TRACE(pasted);
      SetText(id, pasted);
      EXPECT_EQ(Utf8(Text(id)), "7");
    }
    SetText(id, "");
    EXPECT_EQ(Utf8(Text(id)), "");
    SetText(id, "048");
    EXPECT_EQ(Utf8(Text(id)), "048");
  }
}

// The folders and the picture come back at the next start; the first start is empty.
TEST_F(DialogTest, boxes_are_remembered_across_starts) {
  for (int id : {IDC_GAME_DIR, IDC_PICTURE_DIR, IDC_DDS_FILE}) EXPECT_EQ(Text(id), "") << id;
  const std::string game = PathToUtf8(temp_.path() / PathFromUtf8("游戏 目录"));
  const std::string pictures = PathToUtf8(temp_.path() / PathFromUtf8("图片 $HOME"));
  const std::string picture = PathToUtf8(temp_.path() / PathFromUtf8("图片/_5.dds"));
  SetText(IDC_GAME_DIR, game);
  SetText(IDC_PICTURE_DIR, pictures);
  SetText(IDC_DDS_FILE, picture);
  // The game folder box of Windows shows capitals.
  const std::string shown_game = Utf8(Text(IDC_GAME_DIR));
  delete dlg_;
  dlg_ = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(Utf8(Text(IDC_GAME_DIR)), shown_game);
  EXPECT_EQ(Utf8(U8(shown_game).Lower()), Utf8(U8(game).Lower()));
  EXPECT_EQ(Utf8(Text(IDC_PICTURE_DIR)), pictures);
  EXPECT_EQ(Utf8(Text(IDC_DDS_FILE)), picture);
  // The number boxes are not remembered: they belong to one picture at a time.
  EXPECT_EQ(Text(IDC_DIR_ID), "");
}

// Rows come and go as the buttons say; an import that fails keeps the queue.
TEST_F(DialogTest, queue_rows_are_added_replaced_removed_and_cleared) {
  const fs::path root = PictureRoot(temp_.path() / "PICS");
  auto picture = [&](const char* folder, const char* file) {
    const fs::path path = root / PathFromUtf8(folder) / file;
    fs::create_directories(path.parent_path());
    test::WriteFileBytes(path, {'D', 'D', 'S', ' '});
    return path;
  };
  const fs::path a = picture("图片文件_3", "_5.dds");
  const fs::path b = picture("图片文件_33人物头像", "_12.png");
  const fs::path c = picture("图片文件_3", "_6.dds");
  auto queued = [&] {
    std::vector<std::string> rows;
    for (const Replacement& r : dlg_->ImportQueue()) {
      rows.push_back(std::to_string(r.key.block) + "/" + std::to_string(r.key.entry) + " " + r.picture);
    }
    return rows;
  };
  EXPECT_FALSE(Enabled(IDC_QUEUE_REMOVE));
  EXPECT_FALSE(Enabled(IDC_QUEUE_CLEAR));

  Queue("3", "5", a);
  Queue("33", "12", b);
  Queue("4", "1", c);  // typed over the numbers that the picture filled in
  EXPECT_EQ(queued(), (std::vector<std::string>{"3/5 " + PathToUtf8(a), "33/12 " + PathToUtf8(b),
                                                "4/1 " + PathToUtf8(c)}));
  // Each row names its entry and ends with its picture's name (the path may be shortened in
  // the middle to fit); the row just queued is selected.
  const std::vector<std::string> rows = QueueRows();
  ASSERT_EQ(rows.size(), 3u);
  const char* heads[] = {"目录 3 文件 5 ← ", "目录 33 文件 12 ← ", "目录 4 文件 1 ← "};
  const char* tails[] = {"_5.dds", "_12.png", "_6.dds"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].rfind(heads[i], 0), 0u) << rows[i];
    EXPECT_TRUE(rows[i].size() > 8 &&
                rows[i].compare(rows[i].size() - std::strlen(tails[i]), std::string::npos, tails[i]) == 0)
        << rows[i];
  }
  EXPECT_EQ(Control<wxListBox>(IDC_QUEUE_LIST)->GetSelection(), 2);
  EXPECT_TRUE(Enabled(IDC_QUEUE_REMOVE));
  EXPECT_TRUE(Enabled(IDC_QUEUE_CLEAR));

  // An entry queued again keeps its row and takes the new picture.
  Queue("3", "5", c);
  EXPECT_EQ(queued(), (std::vector<std::string>{"3/5 " + PathToUtf8(c), "33/12 " + PathToUtf8(b),
                                                "4/1 " + PathToUtf8(c)}));
  EXPECT_EQ(Control<wxListBox>(IDC_QUEUE_LIST)->GetSelection(), 0);

  // A row selected goes back into the boxes.
  auto* list = Control<wxListBox>(IDC_QUEUE_LIST);
  list->SetSelection(1);
  wxCommandEvent select(wxEVT_LISTBOX, IDC_QUEUE_LIST);
  select.SetEventObject(list);
  select.SetInt(1);
  list->GetEventHandler()->ProcessEvent(select);
  EXPECT_EQ(Text(IDC_DIR_ID), "33");
  EXPECT_EQ(Text(IDC_FILE_ID), "12");
  EXPECT_EQ(Utf8(Text(IDC_DDS_FILE)), PathToUtf8(b));
  list->SetSelection(0);

  // "移除" takes the selected row and selects the one after it.
  Click(IDC_QUEUE_REMOVE);
  EXPECT_EQ(queued(), (std::vector<std::string>{"33/12 " + PathToUtf8(b), "4/1 " + PathToUtf8(c)}));
  EXPECT_EQ(QueueRows().size(), 2u);
  EXPECT_EQ(Control<wxListBox>(IDC_QUEUE_LIST)->GetSelection(), 0);

  // With an archive it cannot read the import fails, and the queue stays for another try.
  const fs::path game = BrokenGame();
  SetText(IDC_GAME_DIR, PathToUtf8(game));
  Click(IDC_IMPORT);
  EXPECT_FALSE(Enabled(IDC_QUEUE_ADD));
  EXPECT_FALSE(Enabled(IDC_QUEUE_CLEAR));
  Click(IDC_QUEUE_CLEAR);  // ignored while the job runs
  ASSERT_TRUE(WaitJobDone());
  test::Pump(100ms);
  ASSERT_EQ(messages_.size(), 1u);
  const fs::path shown = PathFromUtf8(Utf8(Text(IDC_GAME_DIR)));
  EXPECT_EQ(messages_[0].rfind(std::string(msg::ARCHIVE_DAMAGED) + PathToUtf8(GameArchive(shown)), 0), 0u)
      << messages_[0];
  EXPECT_EQ(queued().size(), 2u);
  ExpectJobButtonsBack();
  EXPECT_TRUE(Enabled(IDC_QUEUE_ADD));

  Click(IDC_QUEUE_CLEAR);
  EXPECT_TRUE(dlg_->ImportQueue().empty());
  EXPECT_TRUE(QueueRows().empty());
  EXPECT_FALSE(Enabled(IDC_QUEUE_REMOVE));
  EXPECT_FALSE(Enabled(IDC_QUEUE_CLEAR));
}

#ifdef RV2K_HAVE_SAMPLE

TEST_F(SampleDialogTest, export_then_import_from_end_to_end) {
  ASSERT_NO_FATAL_FAILURE(Export());
  for (const std::string& m : messages_) ADD_FAILURE() << "message: " << m;
  EXPECT_TRUE(Shown(IDC_STATUS));
  EXPECT_FALSE(Shown(IDC_PROGRESS));
  ExpectJobButtonsBack();
  for (std::uint32_t n = 0; n < 49; ++n) EXPECT_TRUE(fs::is_regular_file(BlockDump(n))) << n;
  game_ = sample::GenerateSampleGame(options_);
  for (const auto& t : game_.textures) {
    EXPECT_TRUE(fs::is_regular_file(RecordFile(t.block, t.entry))) << t.block << "/" << t.entry;
    if (t.record.size() > 56) {
      EXPECT_TRUE(fs::is_regular_file(PictureOf(t))) << t.block << "/" << t.entry;
    }
  }

  const sample::SampleTexture& t = PickTexture();
  FillImport(t);
  ASSERT_NO_FATAL_FAILURE(Import());
  const fs::path rebuilt = RebuiltArchive(game_dir_);
  ASSERT_TRUE(fs::is_regular_file(rebuilt));
  EXPECT_EQ(fs::file_size(rebuilt), RebuiltSize(t));
  // Each job ends with its summary in a box of its own, the import's as the export's: what it
  // replaced and wrote, with no need to rest the mouse on the status.
  ASSERT_EQ(summaries_.size(), 2u);
  EXPECT_EQ(summaries_[1].rfind("导入完成：替换了 1 张图片，写出 res_grp_velmar.bin（", 0), 0u)
      << summaries_[1];
}

// Pictures queued one by one (IDs filled in from their places) go into one rebuilt archive, the
// same as the import job makes of them on its own; the queue is empty afterwards.
TEST_F(SampleDialogTest, queued_replacements_go_into_one_rebuilt_archive) {
  ASSERT_NO_FATAL_FAILURE(Export());
  const std::vector<Replacement> replacements = TwoReplacements();
  ASSERT_EQ(replacements.size(), 2u);
  for (const Replacement& r : replacements) {
    SetText(IDC_DDS_FILE, r.picture);
    Click(IDC_QUEUE_ADD);
  }
  for (const std::string& m : messages_) ADD_FAILURE() << "message: " << m;
  ASSERT_EQ(dlg_->ImportQueue().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(dlg_->ImportQueue()[i].key.block, replacements[i].key.block);
    EXPECT_EQ(dlg_->ImportQueue()[i].key.entry, replacements[i].key.entry);
    EXPECT_EQ(dlg_->ImportQueue()[i].picture, replacements[i].picture);
  }

  // A picture of the dialog after an export, with the queue filled (docs/screenshot.png is made
  // this way).
  if (const char* shot = std::getenv("RV2K_SCREENSHOT"); shot && *shot) {
    for (int id : {IDC_GAME_DIR, IDC_PICTURE_DIR, IDC_DDS_FILE})
      Control<wxTextCtrl>(id)->SetInsertionPointEnd();
    std::string error;
    EXPECT_TRUE(test::SaveWindowPng(*dlg_, shot, true, error)) << error;
  }

  ASSERT_NO_FATAL_FAILURE(Import());
  EXPECT_TRUE(dlg_->ImportQueue().empty());
  EXPECT_TRUE(QueueRows().empty());
  const std::vector<std::uint8_t> rebuilt = test::ReadFileBytes(RebuiltArchive(game_dir_));
  EXPECT_GT(rebuilt.size(), fs::file_size(GameArchive(game_dir_)));
  EXPECT_TRUE(rebuilt == ExpectedArchive(replacements)) << "the rebuilt archive differs";
}

// Warnings do not stop a job: they are gathered and shown in one box once the job is over.
// A picture of another texture's size: the job asks while it waits (否 the default) and writes
// only on 是.
TEST_F(SampleDialogTest, picture_that_does_not_fit_is_asked_about_and_written_only_on_yes) {
  ASSERT_NO_FATAL_FAILURE(Export());
  const sample::SampleTexture& target = PickTexture();
  const sample::SampleTexture* other = nullptr;
  for (const auto& t : game_.textures) {
    if (t.record.size() > 56 && t.record.size() != target.record.size()) other = &t;
  }
  ASSERT_NE(other, nullptr) << "the sample game has textures of one size only";
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "是" : "否");
    // The picture fills in its own entry; the ids are typed over afterwards.
    SetText(IDC_DDS_FILE, PathToUtf8(PictureOf(*other)));
    SetText(IDC_DIR_ID, std::to_string(target.block));
    SetText(IDC_FILE_ID, std::to_string(target.entry));
    std::vector<std::string> questions;
    std::vector<bool> job_running_at_question;
    dlg_->SetQuestionHook([&](const wxString& text) {
      questions.push_back(Utf8(text));
      job_running_at_question.push_back(dlg_->JobRunning());
      return yes;
    });
    messages_.clear();
    Click(IDC_IMPORT);
    ASSERT_TRUE(WaitJobDone());
    test::Pump(200ms);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find(PathToUtf8(PictureOf(*other))), std::string::npos) << questions[0];
    EXPECT_NE(questions[0].find("图片尺寸"), std::string::npos) << questions[0];
    EXPECT_EQ(job_running_at_question, std::vector<bool>{true});
    EXPECT_EQ(fs::exists(RebuiltArchive(game_dir_)), yes);
    if (yes) {
      EXPECT_EQ(Status(), msg::IMPORT_DONE);
      EXPECT_TRUE(messages_.empty());
    } else {
      EXPECT_EQ(Status(), msg::IMPORT_CANCELLED);
      EXPECT_TRUE(messages_.empty());
    }
    ExpectJobButtonsBack();
  }
}

TEST_F(SampleDialogTest, notes_are_shown_together_after_the_job) {
  ASSERT_NO_FATAL_FAILURE(Export());
  const sample::SampleTexture& target = PickTexture();
  // The entry's own picture with bytes the game will not read after it: only a note.
  std::vector<std::uint8_t> picture = test::ReadFileBytes(PictureOf(target));
  picture.resize(picture.size() + 64, 0);
  const fs::path longer = temp_.path() / "longer.dds";
  test::WriteFileBytes(longer, picture);
  SetText(IDC_DDS_FILE, PathToUtf8(longer));
  SetText(IDC_DIR_ID, std::to_string(target.block));
  SetText(IDC_FILE_ID, std::to_string(target.entry));

  // They come in the import's summary box, under what it did.
  std::vector<std::string> boxes;
  std::vector<bool> job_running_at_box;
  auto record = [&](const wxString& text) {
    boxes.push_back(Utf8(text));
    job_running_at_box.push_back(dlg_->JobRunning());
  };
  dlg_->SetMessageHook(record);
  dlg_->SetSummaryHook([&](const wxString& text) {
    record(text);
    return false;
  });
  Click(IDC_IMPORT);
  ASSERT_TRUE(WaitJobDone());
  test::Pump(200ms);
  EXPECT_EQ(Status(), msg::IMPORT_DONE);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("导入完成：替换了 1 张图片", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find(PathToUtf8(longer)), std::string::npos) << boxes[0];
  EXPECT_EQ(job_running_at_box, std::vector<bool>{false});
  ExpectJobButtonsBack();
}

// However the dialog goes while an export runs, the job stops, nothing is shown afterwards, and
// nothing touches the closed (or deleted) dialog.
TEST_F(SampleDialogTest, closing_while_the_export_runs_stops_it_safely) {
  struct Way {
    const char* name;
    std::function<void()> close;
  };
  const Way ways_to_close[] = {
      {"退出", [this] { Click(IDC_QUIT); }},
      {"window close", [this] { dlg_->Close(); }},
      {"deleted",
       [this] {
         delete dlg_;
         dlg_ = nullptr;
       }},
  };
  answer_ = true;  // to closing, and to exporting over the pictures of the last try
  for (const Way& way : ways_to_close) {
    SCOPED_TRACE(way.name);
    if (!dlg_) {
      ASSERT_NO_FATAL_FAILURE(Open());
      SetText(IDC_GAME_DIR, PathToUtf8(game_dir_));
      SetText(IDC_PICTURE_DIR, PathToUtf8(pictures_));
    }
    dlg_->Show();
    messages_.clear();
    Click(IDC_EXPORT);
    // Let it get going: a few progress updates reach the dialog.
    WaitFor([this] { return Status().rfind(msg::PROGRESS_LABEL, 0) == 0; }, 5s);
    questions_.clear();
    way.close();
    // Closing asks first (if the job has not ended meanwhile); deleting the window (the program
    // ending) does not.
    EXPECT_LE(questions_.size(), dlg_ ? 1u : 0u);
    if (dlg_) {
      EXPECT_FALSE(dlg_->JobRunning());
      EXPECT_FALSE(dlg_->IsShown());
      ExpectJobButtonsBack();
    }
    test::Pump(300ms);
    EXPECT_TRUE(messages_.empty());
  }
}

// A closing dialog stops a running import, of the boxes or of the queue, before it puts its
// output in place: the rebuilt archive is either absent or whole, never cut short.
TEST_F(SampleDialogTest, closing_while_the_import_runs_leaves_no_partial_archive) {
  ASSERT_NO_FATAL_FAILURE(Export());
  const sample::SampleTexture& t = PickTexture();
  const std::vector<Replacement> single = {{t.block, t.entry, PathToUtf8(PictureOf(t))}};
  const std::vector<Replacement> queued = TwoReplacements();
  for (const std::vector<Replacement>* replacements : {&single, &queued}) {
    SCOPED_TRACE(replacements == &single ? "from the boxes" : "from the queue");
    const fs::path rebuilt = RebuiltArchive(game_dir_);
    fs::remove(rebuilt);
    dlg_->Show();
    if (replacements == &single) {
      FillImport(t);
    } else {
      for (const Replacement& r : *replacements)
        Queue(std::to_string(r.key.block), std::to_string(r.key.entry), PathFromUtf8(r.picture));
      ASSERT_EQ(dlg_->ImportQueue().size(), replacements->size());
    }
    Click(IDC_IMPORT);
    answer_ = true;
    Click(IDC_QUIT);
    EXPECT_FALSE(dlg_->JobRunning());
    test::Pump(200ms);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    const std::vector<std::uint8_t> written =
        fs::exists(rebuilt) ? test::ReadFileBytes(rebuilt) : std::vector<std::uint8_t>();
    for (const auto& entry : fs::directory_iterator(rebuilt.parent_path())) {
      const std::string name = PathToUtf8(entry.path().filename());
      EXPECT_TRUE(name == "res_grp.bin" || name == "res_grp_velmar.bin") << "left behind: " << name;
    }
    if (!written.empty()) {
      EXPECT_TRUE(written == ExpectedArchive(*replacements)) << "the rebuilt archive is not whole";
    }
  }
}

// The end of an export: a summary, and "打开图片文件夹" opens the picture tree.
TEST_F(SampleDialogTest, export_ends_with_a_summary_that_opens_the_picture_folder) {
  std::vector<std::string> opened;
  dlg_->SetSummaryHook([&](const wxString& text) {
    summaries_.push_back(Utf8(text));
    return true;
  });
  dlg_->SetOpenFolderHook([&](const wxString& folder) { opened.push_back(Utf8(folder)); });
  ASSERT_NO_FATAL_FAILURE(Export());
  ASSERT_EQ(summaries_.size(), 1u);
  EXPECT_FALSE(summaries_[0].empty());
  EXPECT_EQ(opened, std::vector<std::string>{PathToUtf8(PictureRoot(pictures_))});
  EXPECT_FALSE(Shown(IDC_CANCEL_JOB));
}

// Exporting again into a picture folder that holds an exported tree asks first; 否 leaves every
// picture as it is.
TEST_F(SampleDialogTest, exporting_over_an_exported_tree_asks_first) {
  ASSERT_NO_FATAL_FAILURE(Export());
  EXPECT_TRUE(questions_.empty());
  const sample::SampleTexture& t = PickTexture();
  test::WriteFileBytes(PictureOf(t), {'e', 'd', 'i', 't', 'e', 'd'});
  answer_ = false;
  Click(IDC_EXPORT);
  EXPECT_FALSE(dlg_->JobRunning());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find(PathToUtf8(PictureRoot(pictures_))), std::string::npos) << questions_[0];
  EXPECT_EQ(test::ReadFileBytes(PictureOf(t)), (std::vector<std::uint8_t>{'e', 'd', 'i', 't', 'e', 'd'}));
  ExpectJobButtonsBack();

  answer_ = true;
  ASSERT_NO_FATAL_FAILURE(Export());
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_GT(fs::file_size(PictureOf(t)), 6u);
}

// "取消" stops an export at a safe point: the status says so, the buttons come back, and every
// file written is whole.
TEST_F(SampleDialogTest, cancel_stops_the_export) {
  Click(IDC_EXPORT);
  EXPECT_TRUE(Shown(IDC_CANCEL_JOB));
  EXPECT_TRUE(Enabled(IDC_CANCEL_JOB));
  Click(IDC_CANCEL_JOB);  // before the job's first entry
  ASSERT_TRUE(WaitJobDone());
  test::Pump(100ms);
  EXPECT_NE(Status(), msg::EXPORT_DONE);
  EXPECT_TRUE(Shown(IDC_STATUS));
  EXPECT_FALSE(Shown(IDC_CANCEL_JOB));
  ExpectJobButtonsBack();
  for (const std::string& m : messages_) ADD_FAILURE() << "message: " << m;
  EXPECT_FALSE(fs::exists(BlockDump(48)));
  // Every picture that is there is the one a full export writes.
  std::vector<std::pair<fs::path, std::vector<std::uint8_t>>> written;
  if (fs::exists(PictureRoot(pictures_))) {
    for (const auto& f : fs::recursive_directory_iterator(PictureRoot(pictures_))) {
      if (f.is_regular_file()) written.emplace_back(f.path(), test::ReadFileBytes(f.path()));
    }
  }
  answer_ = true;
  ASSERT_NO_FATAL_FAILURE(Export());
  for (const auto& [path, bytes] : written) {
    EXPECT_TRUE(bytes == test::ReadFileBytes(path)) << PathToUtf8(path) << " was cut short";
  }
}

// "取消" during an import leaves the rebuilt archive of the last import as it was.
TEST_F(SampleDialogTest, cancel_stops_the_import_and_keeps_the_earlier_archive) {
  ASSERT_NO_FATAL_FAILURE(Export());
  const sample::SampleTexture& t = PickTexture();
  FillImport(t);
  ASSERT_NO_FATAL_FAILURE(Import());
  const fs::path rebuilt = RebuiltArchive(game_dir_);
  const std::vector<std::uint8_t> earlier = test::ReadFileBytes(rebuilt);
  const std::vector<Replacement> replacements = TwoReplacements();
  for (const Replacement& r : replacements)
    Queue(std::to_string(r.key.block), std::to_string(r.key.entry), PathFromUtf8(r.picture));
  Click(IDC_IMPORT);
  Click(IDC_CANCEL_JOB);
  ASSERT_TRUE(WaitJobDone());
  test::Pump(100ms);
  EXPECT_TRUE(test::ReadFileBytes(rebuilt) == earlier) << "the earlier rebuilt archive changed";
  EXPECT_NE(Status(), msg::IMPORT_DONE);
  EXPECT_TRUE(Shown(IDC_STATUS));
  ExpectJobButtonsBack();
  // The queue stays for another try.
  EXPECT_EQ(dlg_->ImportQueue().size(), replacements.size());
  for (const auto& entry : fs::directory_iterator(rebuilt.parent_path())) {
    const std::string name = PathToUtf8(entry.path().filename());
    EXPECT_TRUE(name == "res_grp.bin" || name == "res_grp_velmar.bin" ||
                name == "res_grp_velmar.bin.manifest")
        << "left behind: " << name;
  }
}

// Closing during a job asks; 否 keeps the window and lets the job run to its end.
TEST_F(SampleDialogTest, closing_during_a_job_answered_no_keeps_the_window_and_the_job) {
  answer_ = false;
  Click(IDC_EXPORT);
  dlg_->Close();
  Click(IDC_QUIT);
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_TRUE(dlg_->IsShown());
  ASSERT_TRUE(WaitJobDone());
  test::Pump(100ms);
  EXPECT_EQ(Status(), msg::EXPORT_DONE);
  for (std::uint32_t n = 0; n < 49; ++n) EXPECT_TRUE(fs::is_regular_file(BlockDump(n))) << n;
}

#endif  // RV2K_HAVE_SAMPLE

}  // namespace
}  // namespace rv2k
