// The dialog operations as a job's thread sees them. Every control update is handed to the GUI
// thread with CallAfter; a message box blocks the job until the user has closed it on the GUI
// thread. Once the dialog lets go of a job (it is closing), every further call from the job is
// dropped, and a job waiting for a message box is released, so a job never touches a window that
// is gone and never waits for an answer that will not come.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/dialog_ops.h"
#include "jobs/job_result.h"

class wxEvtHandler;

namespace rv2k {

// What the controls of a running job look like from the GUI thread: the dialog implements it.
class JobView {
 public:
  virtual ~JobView() = default;
  virtual void JobSetText(int id, const std::string& text) = 0;
  virtual void JobShow(int id, bool show) = 0;
  virtual void JobSetRange(int lower, int upper) = 0;
  virtual void JobSetPos(int pos) = 0;
  // Progress over the whole job (DialogOps::SetJobProgress), in thousandths.
  virtual void JobProgress(int permille) = 0;
  // Shows a message box and returns when it is closed.
  virtual void JobMessage(const std::string& text) = 0;
  // Asks a 是/否 question (否 the default) and returns the answer.
  virtual bool JobQuestion(const std::string& text) = 0;
  // The job has returned; `warnings` are its Warn texts in order.
  virtual void JobFinished(const JobResult& result, const std::vector<std::string>& warnings) = 0;
};

// Shared by the GUI thread and one job's thread.
class JobLink {
 public:
  // Called on the GUI thread when the dialog lets go of the job: asks the job to stop, drops its
  // further calls and releases a message-box wait.
  void Disconnect();
  bool Connected();
  // Asks the job to stop at its next safe point ("取消"); its calls still reach the dialog.
  void RequestStop() { stop_.store(true); }
  bool StopRequested() const { return stop_.load(); }

 private:
  friend class DialogBridge;
  std::mutex mu_;
  bool connected_ = true;
  std::atomic<bool> stop_{false};
  // Message boxes and questions the job waits for; each promise is fulfilled exactly once, by
  // whichever comes first: the box being closed (with its answer), or Disconnect (with no).
  std::vector<std::shared_ptr<std::promise<bool>>> waiting_;

  void Release(const std::shared_ptr<std::promise<bool>>& answer, bool value);
};

class DialogBridge final : public DialogOps {
 public:
  // `target` receives the CallAfter calls and `view` serves them; both are the dialog, which
  // lives at least as long as the link is connected. `inputs` are the control texts, read on the
  // GUI thread before the job's thread starts.
  DialogBridge(wxEvtHandler& target, JobView& view, std::shared_ptr<JobLink> link,
               std::map<int, std::string> inputs);

  std::string ControlText(int id) override;
  void SetControlText(int id, const std::string& text) override;
  void ShowControl(int id, bool show) override;
  void SetProgressRange(int lower, int upper) override;
  void SetProgressPos(int pos) override;
  void SetJobProgress(std::uint64_t done, std::uint64_t total) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void Warn(const std::string& text) override;
  bool StopRequested() override { return link_->StopRequested(); }

  // Called by the job's thread after the job: hands the result and the warnings to the dialog.
  void Finish(const JobResult& result);

 private:
  template <class F>
  void Post(F&& call);
  // Runs `box` (a message box or a question) on the GUI thread and waits for its answer; false
  // once the dialog has let go of the job.
  bool Wait(std::function<bool()> box);

  wxEvtHandler& target_;
  JobView& view_;
  std::shared_ptr<JobLink> link_;
  const std::map<int, std::string> inputs_;
  std::atomic<int> job_permille_{-1};  // the last whole-job progress handed on, in thousandths
  std::mutex warnings_mu_;             // a job may warn from more than one thread
  std::vector<std::string> warnings_;
};

}  // namespace rv2k
