/*
 * Answers a job's dialog calls from preset fields and records what it is told. The methods here
 * share one mutex, so calls from several threads do not corrupt the containers. The public fields
 * can be reached without that lock: set the inputs before the job starts and read the records
 * after it ends.
 */
#include "support/recording_dialog.h"

namespace rv2k::test {

std::string RecordingDialog::ControlText(int id) {
  std::lock_guard lock(mu_);
  // An id without a preset text reads as empty, and find adds no entry to `inputs`.
  auto it = inputs.find(id);
  return it == inputs.end() ? std::string() : it->second;
}

void RecordingDialog::SetControlText(int id, const std::string& text) {
  std::lock_guard lock(mu_);
  texts[id] = text;
  calls.push_back("text " + std::to_string(id) + " " + text);
}

void RecordingDialog::ShowControl(int id, bool show) {
  std::lock_guard lock(mu_);
  visible[id] = show;
  calls.push_back((show ? "show " : "hide ") + std::to_string(id));
}

void RecordingDialog::SetProgressRange(int lower, int upper) {
  std::lock_guard lock(mu_);
  calls.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
}

void RecordingDialog::SetProgressPos(int pos) {
  std::lock_guard lock(mu_);
  calls.push_back("pos " + std::to_string(pos));
}

void RecordingDialog::ShowMessage(const std::string& text) {
  std::lock_guard lock(mu_);
  messages.push_back(text);
  calls.push_back("message " + text);
}

bool RecordingDialog::AskYesNo(const std::string& text) {
  std::lock_guard lock(mu_);
  questions.push_back(text);
  calls.push_back("ask " + text);
  return answer;
}

void RecordingDialog::Warn(const std::string& text) {
  // Kept in its own list and not in `calls`, so its order among the other calls is not recorded.
  std::lock_guard lock(mu_);
  warnings.push_back(text);
}

void RecordingDialog::SetJobProgress(std::uint64_t done, std::uint64_t total) {
  std::lock_guard lock(mu_);
  job_progress.emplace_back(done, total);
}

}  // namespace rv2k::test
