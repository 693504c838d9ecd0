// The main window as a modder lives with it: keys that close it or do the buttons' work from any
// box, and the index of a picture tree after an export was cancelled in it.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "dialog_fixture.h"
#include "jobs/messages.h"
#include "rv2k/texture_browser.h"

namespace rv2k {
namespace {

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
      rows.push_back(std::to_string(r.dir_id) + "/" + std::to_string(r.file_id) + " " + r.picture);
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
      {IDC_DIR_ID, 'q', QUEUE_NO_PICTURE},
      {IDC_FILE_ID, 'q', QUEUE_NO_PICTURE},
      {IDC_FILE_ID, 'i', msg::GAME_DIR_ERROR},
      {IDC_DIR_ID, 'e', msg::ARCHIVE_ERROR},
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

#ifdef RV2K_HAVE_SAMPLE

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
