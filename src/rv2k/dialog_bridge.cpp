/*
 * Carries a job's dialog calls from its own thread to the GUI thread and brings the answers back.
 * Updates are queued and forgotten; message boxes and questions make the job wait on a promise
 * kept in the shared link. The link's mutex orders queuing against the dialog letting go, and each
 * queued call asks the link again before it touches the view.
 */
#include "rv2k/dialog_bridge.h"

#include <algorithm>
#include <utility>

#include <wx/event.h>

namespace rv2k {

void JobLink::Disconnect() {
  stop_.store(true);
  std::lock_guard<std::mutex> lock(mu_);
  connected_ = false;
  // Done under the same lock that clears connected_, so no wait can be registered after this loop
  // and be left unanswered.
  for (auto& answer : waiting_) answer->set_value(false);
  waiting_.clear();
}

bool JobLink::Connected() {
  std::lock_guard<std::mutex> lock(mu_);
  return connected_;
}

void JobLink::Release(const std::shared_ptr<std::promise<bool>>& answer, bool value) {
  std::lock_guard<std::mutex> lock(mu_);
  // Being in the list is the right to answer: setting a promise a second time would throw.
  auto it = std::find(waiting_.begin(), waiting_.end(), answer);
  if (it == waiting_.end()) return;  // Disconnect released it already
  waiting_.erase(it);
  answer->set_value(value);
}

DialogBridge::DialogBridge(wxEvtHandler& target, JobView& view, std::shared_ptr<JobLink> link,
                           std::map<int, std::string> inputs)
    : target_(target), view_(view), link_(std::move(link)), inputs_(std::move(inputs)) {}

// The link's lock is held while the call is queued, so Disconnect on the GUI thread either comes
// first (and the call is dropped here) or finds the call queued (and it is dropped when it runs).
template <class F>
void DialogBridge::Post(F&& call) {
  std::lock_guard<std::mutex> lock(link_->mu_);
  if (!link_->connected_) return;
  // The call owns a share of the link and copies of its arguments, so it can still run after the
  // bridge is gone. Connected gives the mutex back before call() starts, so that call may itself
  // lead to Disconnect without a deadlock.
  target_.CallAfter([link = link_, call = std::forward<F>(call)] {
    if (link->Connected()) call();
  });
}

std::string DialogBridge::ControlText(int id) {
  auto it = inputs_.find(id);
  return it == inputs_.end() ? std::string() : it->second;
}

void DialogBridge::SetControlText(int id, const std::string& text) {
  JobView* view = &view_;
  Post([view, id, text] { view->JobSetText(id, text); });
}

void DialogBridge::ShowControl(int id, bool show) {
  JobView* view = &view_;
  Post([view, id, show] { view->JobShow(id, show); });
}

void DialogBridge::SetProgressRange(int lower, int upper) {
  JobView* view = &view_;
  Post([view, lower, upper] { view->JobSetRange(lower, upper); });
}

void DialogBridge::SetProgressPos(int pos) {
  JobView* view = &view_;
  Post([view, pos] { view->JobSetPos(pos); });
}

void DialogBridge::SetJobProgress(std::uint64_t done, std::uint64_t total) {
  // Handed on only when the bar would move: a job may report every entry.
  const int permille = total == 0 ? 1000 : static_cast<int>(std::min(done, total) * 1000 / total);
  // exchange stores and compares in one step, so of two threads reporting the same value one posts
  // it. With 1 of 3 done the value is 333; the starting -1 lets a first 0 through.
  if (job_permille_.exchange(permille) == permille) return;
  JobView* view = &view_;
  Post([view, permille] { view->JobProgress(permille); });
}

// Must not be called on the GUI thread: it would block the very loop that has to run the box.
bool DialogBridge::Wait(std::function<bool()> box) {
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> closed = answer->get_future();
  {
    std::lock_guard<std::mutex> lock(link_->mu_);
    if (!link_->connected_) return false;
    link_->waiting_.push_back(answer);
    target_.CallAfter([link = link_, box = std::move(box), answer] {
      // The box runs without the lock, so Disconnect can release the job while it is still open;
      // its late answer is then dropped by Release.
      const bool value = link->Connected() && box();
      link->Release(answer, value);
    });
  }
  // Waits outside the locked block, since Release and Disconnect need the mutex to answer.
  return closed.get();
}

void DialogBridge::ShowMessage(const std::string& text) {
  JobView* view = &view_;
  Wait([view, text] {
    view->JobMessage(text);
    return true;
  });
}

bool DialogBridge::AskYesNo(const std::string& text) {
  JobView* view = &view_;
  return Wait([view, text] { return view->JobQuestion(text); });
}

void DialogBridge::Warn(const std::string& text) {
  std::lock_guard<std::mutex> lock(warnings_mu_);
  warnings_.push_back(text);
}

void DialogBridge::Finish(const JobResult& result) {
  std::vector<std::string> warnings;
  {
    std::lock_guard<std::mutex> lock(warnings_mu_);
    warnings.swap(warnings_);
  }
  JobView* view = &view_;
  Post([view, result, warnings = std::move(warnings)] { view->JobFinished(result, warnings); });
}

}  // namespace rv2k
