#include "jobs/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>

namespace rv2k {

unsigned HardwareThreads() {
  return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(unsigned workers) : workers_(workers) {
  accepting_ = workers > 0;
  threads_.reserve(workers);
  try {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Run(); });
  } catch (...) {
    Stop();  // the threads already started must not outlive the pool
    throw;
  }
}

WorkerPool::~WorkerPool() {
  Stop();
}

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mu_);
    accepting_ = false;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

void WorkerPool::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (accepting_) {
      queue_.push_back(std::move(job));
      cv_.notify_one();
      return;
    }
  }
  job();
}

bool WorkerPool::RunOne() {
  std::function<void()> job;
  {
    std::lock_guard lock(mu_);
    if (queue_.empty()) return false;
    job = std::move(queue_.front());
    queue_.pop_front();
  }
  job();
  return true;
}

void WorkerPool::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return !accepting_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

namespace {

// One ParallelFor: shared with its helper tasks, which may start after it has returned and then
// find it closed.
struct Range {
  Range(std::size_t n, const std::function<void(std::size_t)>& w) : count(n), work(&w) {}

  // Takes indexes until none is left.
  void Work() {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        (*work)(i);
      } catch (...) {
        const std::lock_guard lock(mu);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  }

  // A helper thread: joins in unless the caller has finished already.
  void Help() {
    {
      const std::lock_guard lock(mu);
      if (closed) return;
      ++helping;
    }
    Work();
    const std::lock_guard lock(mu);
    if (--helping == 0) done.notify_all();
  }

  // The calling thread, after its own share: no helper joins in from now on, and those that did
  // finish the calls they started.
  void Close() {
    std::unique_lock lock(mu);
    closed = true;
    done.wait(lock, [this] { return helping == 0; });
  }

  const std::size_t count;
  const std::function<void(std::size_t)>* const work;  // only while not closed
  std::atomic<std::size_t> next{0};
  std::mutex mu;
  std::condition_variable done;
  unsigned helping = 0;
  bool closed = false;
  std::exception_ptr failure;
};

}  // namespace

void WorkerPool::ParallelFor(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  const auto range = std::make_shared<Range>(count, work);
  const std::size_t helpers = std::min<std::size_t>(workers_, count - 1);
  for (std::size_t h = 0; h < helpers; ++h) {
    try {
      Post([range] { range->Help(); });
    } catch (const std::bad_alloc&) {
      break;  // fewer helpers: the calling thread does their share
    }
  }
  range->Work();
  range->Close();
  if (range->failure) std::rethrow_exception(range->failure);
}

}  // namespace rv2k
