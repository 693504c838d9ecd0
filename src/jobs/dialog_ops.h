// The only face of a front end that the jobs see: the controls of the main dialog, addressed by
// their ids, and a message box. The dialog serves it with widgets, the console with stderr and a
// terminal progress bar, the tests with a recording.
#pragma once

#include <cstdint>
#include <string>

namespace rv2k {

// Control ids of the main dialog.
enum ControlId : int {
  IDC_GAME_DIR = 1000,
  IDC_EXPORT = 1001,
  IDC_PICTURE_DIR = 1002,
  IDC_DDS_FILE = 1004,
  IDC_IMPORT = 1005,
  IDC_PROGRESS = 1016,
  IDC_STATUS = 1021,
  IDC_DIR_ID = 1023,
  IDC_FILE_ID = 1024,
};

class DialogOps {
 public:
  virtual ~DialogOps() = default;

  // Text of an input control (1000, 1002, 1004, 1023, 1024), UTF-8.
  virtual std::string ControlText(int id) = 0;
  // Sets the text of the status control 1021, UTF-8.
  virtual void SetControlText(int id, const std::string& text) = 0;
  // Shows or hides 1001, 1005, 1016 or 1021.
  virtual void ShowControl(int id, bool show) = 0;
  // The progress bar 1016: range 0 .. upper (the low 16 bits of a count), and its position. A job
  // that also reports SetJobProgress sets these per link block all the same; a front end may leave
  // them unshown once whole-job progress has come (the dialog's bar then follows the whole job; the
  // console counts the pictures written by them).
  virtual void SetProgressRange(int lower, int upper) = 0;
  virtual void SetProgressPos(int pos) = 0;
  // A message box with the program's name as title and an OK button; returns when it is closed.
  virtual void ShowMessage(const std::string& text) = 0;
  // A question with the buttons 是 and 否, 否 the default; returns true only for 是. The console
  // answers it from the command line (--force).
  virtual bool AskYesNo(const std::string& text) = 0;

  // A diagnostic that needs no answer (an entry skipped, a warning about a picture). The console
  // prints it on stderr; the dialog gathers it.
  virtual void Warn(const std::string& text) = 0;
  // Bytes the job has written so far, for a rate display. Optional.
  virtual void AddBytesWritten(std::uint64_t /*bytes*/) {}
  // Progress over the whole job, beside the bar 1016 that the job sets per link block: `done` of
  // `total` units (the export: bytes of all link blocks, an entry counted when its files are
  // written; the import: bytes of the rebuilt archive). `total` stays the same through a job and
  // `done` never goes back. Optional.
  virtual void SetJobProgress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
  // True once the front end wants the job to stop (取消, or the dialog is closing). A job polls it
  // and stops at a safe point, never leaving a half-written output in place of a complete one, and
  // returns JobOutcome::cancelled.
  virtual bool StopRequested() { return false; }
};

// Keeps the two job buttons hidden while a job runs and shows them again on every way out.
class ButtonsHidden {
 public:
  explicit ButtonsHidden(DialogOps& dlg) : dlg_(dlg) {
    dlg_.ShowControl(IDC_EXPORT, false);
    dlg_.ShowControl(IDC_IMPORT, false);
  }
  ~ButtonsHidden() {
    dlg_.ShowControl(IDC_EXPORT, true);
    dlg_.ShowControl(IDC_IMPORT, true);
  }
  ButtonsHidden(const ButtonsHidden&) = delete;
  ButtonsHidden& operator=(const ButtonsHidden&) = delete;

 private:
  DialogOps& dlg_;
};

}  // namespace rv2k
