// The dialog operations on a console: the input controls come from the command line, message
// boxes and warnings go to stderr, and progress is a one-line bar on stderr when it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "jobs/dialog_ops.h"

namespace rv2k {

class ConsoleDialog : public DialogOps {
 public:
  // `force` answers every question with yes (--force); without it the answer is no.
  explicit ConsoleDialog(std::map<int, std::string> inputs, bool force = false);
  ~ConsoleDialog() override;

  std::string ControlText(int id) override;
  void SetControlText(int id, const std::string& text) override;
  void ShowControl(int id, bool show) override;
  void SetProgressRange(int lower, int upper) override;
  void SetProgressPos(int pos) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void Warn(const std::string& text) override;
  void AddBytesWritten(std::uint64_t bytes) override;
  void SetJobProgress(std::uint64_t done, std::uint64_t total) override;

  const std::string& status() const { return status_; }
  // Removes the progress line, if one is drawn.
  void ClearProgress();
  // The progress line as a terminal shows it: the status text, a bar over the whole job (over the
  // current link block's entries when the job reports no whole-job progress), the entries written,
  // the megabytes written and the rate.
  std::string ProgressLine() const;

 private:
  void Draw(bool force);

  std::map<int, std::string> inputs_;
  bool force_ = false;
  std::string status_;
  bool terminal_ = false;
  // "\r\x1b[K" where the terminal understands it; otherwise "\r", blanks over the line, "\r".
  std::string clear_line_;
  bool drawn_ = false;
  int upper_ = 0;
  int pos_ = 0;
  bool range_just_set_ = false;
  std::uint64_t entries_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t job_done_ = 0;
  std::uint64_t job_total_ = 0;  // 0: no whole-job progress reported
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace rv2k
