/*
 * Lets jobs written for a dialog run on a console: control reads are answered from a map,
 * questions from the force flag, and progress calls update counters that feed a single redrawn
 * line on stderr. Anything printed as a message first erases that line, and the next update draws
 * it again.
 */
#include "cli/console_dialog.h"

#include <algorithm>
#include <cstdio>

#include "cli/terminal.h"
#include "jobs/messages.h"

namespace rv2k {

ConsoleDialog::ConsoleDialog(std::map<int, std::string> inputs, bool force)
    : inputs_(std::move(inputs)),
      force_(force),
      terminal_(StderrIsTerminal()),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {
  if (!terminal_) return;
  if (PrepareConsoleOutput()) {
    clear_line_ = "\r\x1b[K";
  } else {
    // For 80 columns this makes 81 characters: a carriage return, 79 blanks and another carriage
    // return. Stopping one column short keeps the cursor from wrapping to the next row.
    clear_line_.assign(static_cast<std::size_t>(std::max(TerminalColumns() - 1, 0)) + 2, ' ');
    clear_line_.front() = '\r';
    clear_line_.back() = '\r';
  }
}

ConsoleDialog::~ConsoleDialog() {
  ClearProgress();
}

std::string ConsoleDialog::ControlText(int id) {
  auto it = inputs_.find(id);
  return it == inputs_.end() ? std::string() : it->second;
}

void ConsoleDialog::SetControlText(int id, const std::string& text) {
  // Only the status text is kept; text for other controls is dropped.
  if (id == IDC_STATUS) status_ = text;
  Draw(false);
}

void ConsoleDialog::ShowControl(int, bool) {}

void ConsoleDialog::SetProgressRange(int, int upper) {
  upper_ = upper;
  pos_ = 0;
  // Tells SetProgressPos that its next call is the reset to 0 and must not count as an entry.
  range_just_set_ = true;
}

void ConsoleDialog::SetProgressPos(int pos) {
  pos_ = pos;
  // The job moves the bar to 0 right after setting a range, and to an entry's number for every
  // picture it writes.
  if (!range_just_set_) ++entries_;
  range_just_set_ = false;
  Draw(false);
}

void ConsoleDialog::ShowMessage(const std::string& text) {
  ClearProgress();
  std::fprintf(stderr, "%s\n", text.c_str());
}

bool ConsoleDialog::AskYesNo(const std::string& text) {
  ClearProgress();
  std::fprintf(stderr, "%s\n%s\n", text.c_str(),
               force_ ? "--force: 是" : "否（没有 --force）。确认无误时加上 --force 再运行一次。");
  return force_;
}

void ConsoleDialog::Warn(const std::string& text) {
  ClearProgress();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void ConsoleDialog::AddBytesWritten(std::uint64_t bytes) {
  bytes_ += bytes;
  Draw(false);
}

void ConsoleDialog::SetJobProgress(std::uint64_t done, std::uint64_t total) {
  job_done_ = std::min(done, total);
  job_total_ = total;
  Draw(false);
}

void ConsoleDialog::ClearProgress() {
  if (!drawn_) return;
  std::fputs(clear_line_.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = false;
}

void ConsoleDialog::Draw(bool force) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // Limits redraws to about ten a second, but a line that was cleared is drawn again at once.
  if (!force && drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  std::fprintf(stderr, "%s%s", clear_line_.c_str(), ProgressLine().c_str());
  std::fflush(stderr);
  drawn_ = true;
}

std::string ConsoleDialog::ProgressLine() const {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double mb = static_cast<double>(bytes_) / 1e6;
  const double rate = seconds > 0 ? mb / seconds : 0.0;
  constexpr int width = 24;
  int filled = 0;
  if (job_total_ > 0) {
    // With 50 of 200 done, 0.25 * 24 fills 6 cells. SetJobProgress caps done at total, so the bar
    // cannot exceed its width.
    filled = static_cast<int>(static_cast<double>(job_done_) / static_cast<double>(job_total_) * width);
  } else if (upper_ > 0) {
    filled = std::clamp(pos_ * width / upper_, 0, width);
  }
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(width, '.');
  return msg::ProgressLine(status_, bar, entries_, mb, rate);
}

}  // namespace rv2k
