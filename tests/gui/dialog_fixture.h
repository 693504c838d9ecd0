// The dialog tests' fixtures: a dialog with its boxes recorded instead of shown, and one with a
// generated sample game filled in.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/listbox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui_support.h"
#include "jobs/import_job.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "rv2k/rv2kdlg.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"
#ifdef RV2K_HAVE_SAMPLE
#include "sample_game.h"
#endif

namespace rv2k {

using namespace std::chrono_literals;
using test::WaitFor;

inline std::string Utf8(const wxString& text) {
  return text.utf8_string();
}
inline wxString U8(const std::string& text) {
  return wxString::FromUTF8(text);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    switch (test::CurrentGuiState()) {
      case test::GuiState::no_display:
        GTEST_SKIP() << test::GuiStateReason();
      case test::GuiState::failed:
        FAIL() << test::GuiStateReason();
      case test::GuiState::up:
        break;
    }
    drive_d_ = std::make_unique<test::ScopedDriveD>(temp_.path() / "D");
    Open();
  }

  // A dialog with its settings in the test's folder, its boxes recorded instead of shown.
  void Open(const DialogOptions& options = {}) {
    DialogOptions o = options;
    if (o.settings_file.empty()) o.settings_file = PathToUtf8(temp_.path() / "config" / "rv2k.ini");
    dlg_ = new CRV2KDlg(nullptr, o);
    dlg_->SetMessageHook([this](const wxString& text) { messages_.push_back(Utf8(text)); });
    dlg_->SetQuestionHook([this](const wxString& text) {
      questions_.push_back(Utf8(text));
      return answer_;
    });
    dlg_->SetSummaryHook([this](const wxString& text) {
      summaries_.push_back(Utf8(text));
      return false;
    });
    dlg_->Show();
    ASSERT_TRUE(WaitFor([this] { return dlg_->IsShownOnScreen(); }));
  }

  void TearDown() override {
    // The job must be over before the drive-D folder goes away.
    delete dlg_;
    dlg_ = nullptr;
    drive_d_.reset();
  }

  template <class T>
  T* Control(int id) {
    return dynamic_cast<T*>(wxWindow::FindWindowById(id, dlg_));
  }
  wxString Text(int id) { return Control<wxTextCtrl>(id)->GetValue(); }
  void SetText(int id, const std::string& text) { Control<wxTextCtrl>(id)->SetValue(U8(text)); }
  // The status as it reads, without the line breaks that fit it to the window.
  std::string Status() {
    wxString text = Control<wxStaticText>(IDC_STATUS)->GetLabel();
    text.Replace("\n", "");
    return Utf8(text);
  }
  bool Shown(int id) { return Control<wxWindow>(id)->IsShown(); }
  bool Enabled(int id) { return Control<wxWindow>(id)->IsEnabled(); }
  std::vector<std::string> QueueRows() {
    std::vector<std::string> rows;
    for (const wxString& row : Control<wxListBox>(IDC_QUEUE_LIST)->GetStrings()) rows.push_back(Utf8(row));
    return rows;
  }
  // Fills the boxes and clicks "加入队列".
  void Queue(const std::string& dir_id, const std::string& file_id, const fs::path& picture) {
    SetText(IDC_DDS_FILE, PathToUtf8(picture));
    SetText(IDC_DIR_ID, dir_id);
    SetText(IDC_FILE_ID, file_id);
    Click(IDC_QUEUE_ADD);
  }

  // A click as the button itself sends it.
  void Click(int id) {
    wxWindow* button = Control<wxWindow>(id);
    ASSERT_NE(button, nullptr) << "no control " << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }
  bool WaitJobDone(std::chrono::milliseconds timeout = 60s) {
    return WaitFor([this] { return !dlg_->JobRunning(); }, timeout);
  }
  // A game folder whose archive is there but too short to read: the jobs start and refuse it.
  fs::path BrokenGame() {
    const fs::path game = temp_.path() / "broken game";
    fs::create_directories(GameArchive(game).parent_path());
    test::WriteFileBytes(GameArchive(game), std::vector<std::uint8_t>(10, 0x42));
    return game;
  }
  // Buttons as after a job: both there and usable.
  void ExpectJobButtonsBack() {
    for (int id : {IDC_EXPORT, IDC_IMPORT}) {
      EXPECT_TRUE(Shown(id)) << id;
      EXPECT_TRUE(Control<wxWindow>(id)->IsEnabled()) << id;
    }
  }

  test::TempDir temp_;
  std::unique_ptr<test::ScopedDriveD> drive_d_;
  CRV2KDlg* dlg_ = nullptr;
  std::vector<std::string> messages_;
  std::vector<std::string> questions_;
  std::vector<std::string> summaries_;
  bool answer_ = false;  // to every question
};

// Every shown control inside the window and no two of them on top of each other (group boxes
// frame the others).
inline void ExpectNoOverlaps(wxWindow& window) {
  const wxRect client(wxPoint(0, 0), window.GetClientSize());
  std::vector<wxWindow*> controls;
  for (wxWindow* child : window.GetChildren()) {
    if (!child->IsShown()) continue;
    EXPECT_TRUE(client.Contains(child->GetRect()))
        << child->GetLabel().utf8_string() << " " << child->GetId() << " at " << child->GetRect().x << ","
        << child->GetRect().y << " " << child->GetRect().width << "x" << child->GetRect().height << " in "
        << client.width << "x" << client.height;
    if (!dynamic_cast<wxStaticBox*>(child)) controls.push_back(child);
  }
  for (std::size_t i = 0; i < controls.size(); ++i) {
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      EXPECT_FALSE(controls[i]->GetRect().Intersects(controls[j]->GetRect()))
          << controls[i]->GetLabel().utf8_string() << " (" << controls[i]->GetId() << ") and "
          << controls[j]->GetLabel().utf8_string() << " (" << controls[j]->GetId() << ")";
    }
  }
}

#ifdef RV2K_HAVE_SAMPLE

// A sample game with its folders filled into the dialog.
class SampleDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    game_dir_ = temp_.path() / "game";
    pictures_ = temp_.path() / "PICS";
    std::string error;
    ASSERT_TRUE(sample::WriteSampleGame(game_dir_, options_, error)) << error;
    SetText(IDC_GAME_DIR, PathToUtf8(game_dir_));
    SetText(IDC_PICTURE_DIR, PathToUtf8(pictures_));
  }

  void Export() {
    Click(IDC_EXPORT);
    ASSERT_TRUE(WaitJobDone()) << Status();
    test::Pump(100ms);
    ASSERT_EQ(Status(), msg::EXPORT_DONE);
  }
  // Clicks "导入资源" and expects the import to end well, with no message and the buttons back.
  void Import() {
    Click(IDC_IMPORT);
    ASSERT_TRUE(WaitJobDone());
    test::Pump(100ms);
    for (const std::string& m : messages_) ADD_FAILURE() << "message: " << m;
    EXPECT_EQ(Status(), msg::IMPORT_DONE);
    ExpectJobButtonsBack();
  }

  // The exported picture of the first texture with pixel data, as the user's own DDS file.
  const sample::SampleTexture& PickTexture() {
    if (game_.textures.empty()) game_ = sample::GenerateSampleGame(options_);
    for (const auto& t : game_.textures) {
      if (t.record.size() > 56) return t;
    }
    ADD_FAILURE() << "the sample game has no texture with pixel data";
    return game_.textures.front();
  }
  fs::path PictureOf(const sample::SampleTexture& t) {
    return PictureFile(PictureFolder(PictureRoot(pictures_), t.block), t.entry);
  }
  void FillImport(const sample::SampleTexture& t) {
    SetText(IDC_DIR_ID, std::to_string(t.block));
    SetText(IDC_FILE_ID, std::to_string(t.entry));
    SetText(IDC_DDS_FILE, PathToUtf8(PictureOf(t)));
  }
  std::uintmax_t RebuiltSize(const sample::SampleTexture& t) {
    return fs::file_size(GameArchive(game_dir_)) + fs::file_size(PictureOf(t)) - 128 + 56;
  }
  // Two textures with pixel data and a preview, the second one's picture as its PNG preview.
  std::vector<Replacement> TwoReplacements() {
    std::vector<Replacement> replacements;
    if (game_.textures.empty()) game_ = sample::GenerateSampleGame(options_);
    for (const auto& t : game_.textures) {
      fs::path picture = PictureOf(t);
      if (t.record.size() <= 56 || !fs::is_regular_file(fs::path(picture).replace_extension(".png")))
        continue;
      if (!replacements.empty()) picture.replace_extension(".png");
      replacements.push_back({t.block, t.entry, PathToUtf8(picture)});
      if (replacements.size() == 2) return replacements;
    }
    ADD_FAILURE() << "the sample game has fewer than two textures with previews";
    return replacements;
  }
  // The rebuilt archive that the import job makes of `replacements` without the dialog, on a
  // copy of the game so that the dialog's own output stays where it is.
  std::vector<std::uint8_t> ExpectedArchive(const std::vector<Replacement>& replacements) {
    const fs::path copy = temp_.path() / "game_copy";
    if (!fs::exists(copy)) fs::copy(game_dir_, copy, fs::copy_options::recursive);
    test::RecordingDialog job_dlg;
    job_dlg.inputs[IDC_GAME_DIR] = PathToUtf8(copy);
    EXPECT_EQ(ImportReplacements(job_dlg, replacements).outcome, JobOutcome::ok);
    EXPECT_TRUE(job_dlg.messages.empty()) << job_dlg.messages.front();
    return test::ReadFileBytes(RebuiltArchive(copy));
  }

  sample::SampleOptions options_{7, sample::SampleSize::small};
  sample::SampleGame game_;
  fs::path game_dir_;
  fs::path pictures_;
};

#endif  // RV2K_HAVE_SAMPLE

}  // namespace rv2k
