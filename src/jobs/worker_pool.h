// A small pool of worker threads, for the work that runs beside a job's own thread: tasks queued
// one by one (each with a future for its result, or for what it threw), and ranges of indexes
// shared out between the pool's threads and the calling thread.
//
// It needs only the standard library and the system's threads, so the sample game generator links
// it without the jobs (CMake target rv2k_workers).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace rv2k {

// The threads the machine runs at once, 1 when it does not say.
unsigned HardwareThreads();

class WorkerPool {
 public:
  // Starts `workers` threads. With none, every task runs on the thread that hands it over.
  explicit WorkerPool(unsigned workers);
  // Stop().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads started, whether or not they have been stopped since.
  unsigned workers() const { return workers_; }

  // Queues `task`; the threads start queued tasks in the order they were queued. Its result, or
  // the exception it threw, comes through the future. When the pool has no running threads (none
  // were started, or Stop() ran), the task runs here, before Submit returns.
  template <typename Task>
  std::future<std::invoke_result_t<Task&>> Submit(Task task) {
    using Result = std::invoke_result_t<Task&>;
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> result = packaged->get_future();
    Post([packaged] { (*packaged)(); });
    return result;
  }

  // Calls work(i) once for every i below `count`, on the calling thread and on up to workers() of
  // the pool's threads (never more threads than indexes), and returns when every call has
  // returned. When a call throws, indexes not yet handed out are not run, and the first exception
  // is thrown here once the calls under way have returned. The calling thread works through the
  // range itself and waits only for calls already started, never for a thread to come free, so it
  // finishes even when the pool's threads are busy with other tasks (or it is one of them).
  void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& work);

  // Runs the oldest queued task that no thread has started yet here, on the calling thread; false
  // when none is waiting. A thread that waits for a task's result can help instead of idling.
  bool RunOne();

  // Runs the tasks still queued, then ends the threads and waits for them. Tasks handed over
  // afterwards run on the calling thread. From the pool's owner, not from one of its tasks.
  void Stop();

 private:
  // Queues `job`, or runs it here when no thread would take it.
  void Post(std::function<void()> job);
  void Run();

  const unsigned workers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool accepting_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace rv2k
