// Dialog operations that remember every call, for job tests.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "jobs/dialog_ops.h"

namespace rv2k::test {

class RecordingDialog : public DialogOps {
 public:
  std::map<int, std::string> inputs;  // texts the job reads
  // One line per call, e.g. "hide 1001", "text 1021 解析进度: 0/49", "range 0 3", "pos 2",
  // "message 文件错误，请重新选择！", "ask ...".
  std::vector<std::string> calls;
  std::vector<std::string> messages;
  std::vector<std::string> warnings;
  std::vector<std::string> questions;
  bool answer = false;  // to every question
  std::map<int, bool> visible;
  std::map<int, std::string> texts;
  // Every SetJobProgress call: (done, total).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> job_progress;
  bool stop = false;

  std::string ControlText(int id) override;
  void SetControlText(int id, const std::string& text) override;
  void ShowControl(int id, bool show) override;
  void SetProgressRange(int lower, int upper) override;
  void SetProgressPos(int pos) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void Warn(const std::string& text) override;
  void SetJobProgress(std::uint64_t done, std::uint64_t total) override;
  bool StopRequested() override { return stop; }

 private:
  std::mutex mu_;
};

// Dialog operations that also count the bytes the job says it wrote and its looks at
// StopRequested, and ask it to stop from the stop_at-th look on.
class CountingDialog : public RecordingDialog {
 public:
  std::uint64_t bytes = 0;
  int polls = 0;
  int stop_at = 0;  // 0: never
  void AddBytesWritten(std::uint64_t n) override { bytes += n; }
  bool StopRequested() override { return ++polls >= stop_at && stop_at > 0; }
};

}  // namespace rv2k::test
