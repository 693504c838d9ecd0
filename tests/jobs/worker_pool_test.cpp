#include "jobs/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rv2k::test {
namespace {

using namespace std::chrono_literals;

// Holds a pool's threads in tasks until let go, so a test can see what the calling thread does alone.
class Gate {
 public:
  void Occupy(WorkerPool& pool) {
    for (unsigned i = 0; i < pool.workers(); ++i) {
      held_.push_back(pool.Submit([this] {
        ++inside_;
        open_.wait();
      }));
    }
    while (inside_ < pool.workers()) std::this_thread::yield();
  }
  void Open() {
    promise_.set_value();
    for (auto& f : held_) f.get();
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> open_ = promise_.get_future().share();
  std::atomic<unsigned> inside_{0};
  std::vector<std::future<void>> held_;
};

TEST(WorkerPool, every_index_runs_once_on_no_more_threads_than_allowed) {
  struct Case {
    unsigned workers;
    std::size_t count;
  };
  const Case cases[] = {
      {0, 0}, {0, 1}, {0, 50}, {3, 0}, {3, 1}, {1, 2}, {3, 2}, {8, 3}, {2, 1000}, {7, 4099},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers) + " count " + std::to_string(c.count));
    WorkerPool pool(c.workers);
    // Twice: a pool serves one range after another.
    for (int round = 0; round < 2; ++round) {
      std::vector<std::atomic<int>> runs(c.count);
      std::mutex mu;
      std::set<std::thread::id> threads;
      std::atomic<int> outside{0};
      pool.ParallelFor(c.count, [&](std::size_t i) {
        if (i >= c.count) {
          ++outside;
          return;
        }
        ++runs[i];
        std::lock_guard lock(mu);
        threads.insert(std::this_thread::get_id());
      });
      EXPECT_EQ(outside.load(), 0);
      for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(runs[i].load(), 1) << "index " << i;
      EXPECT_LE(threads.size(), std::min<std::size_t>(c.workers + 1, c.count));
      if (c.workers == 0 && c.count > 0) {
        EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
      }
    }
  }
}

// The calling thread takes part, and waits for no thread to come free: with every worker busy it
// does the whole range; the helper tasks queued for it run later and touch nothing.
TEST(WorkerPool, the_calling_thread_works_the_range_when_the_workers_are_busy) {
  WorkerPool pool(2);
  Gate gate;
  gate.Occupy(pool);
  auto runs = std::make_unique<std::vector<int>>(100);
  std::set<std::thread::id> threads;
  pool.ParallelFor(runs->size(), [&](std::size_t i) {
    ++(*runs)[i];
    threads.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
  for (int r : *runs) EXPECT_EQ(r, 1);
  runs.reset();  // a late helper that called the work now would write freed memory (asan)
  gate.Open();
  pool.Stop();
}

TEST(WorkerPool, a_waiting_thread_runs_the_oldest_queued_tasks_itself) {
  WorkerPool pool(1);
  Gate gate;
  gate.Occupy(pool);
  std::vector<int> order;
  auto first = pool.Submit([&] {
    order.push_back(1);
    return 1;
  });
  auto second = pool.Submit([&] {
    order.push_back(2);
    return 2;
  });
  ASSERT_TRUE(pool.RunOne());
  EXPECT_EQ(first.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
  ASSERT_TRUE(pool.RunOne());
  EXPECT_FALSE(pool.RunOne());  // nothing left to take
  EXPECT_EQ(first.get() + second.get(), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  gate.Open();
  pool.Stop();
}

TEST(WorkerPool, a_throwing_call_stops_the_range_and_reaches_the_caller) {
  struct Case {
    unsigned workers;
    std::size_t count, throws_at;
  };
  const Case cases[] = {{0, 10, 0}, {0, 10, 9}, {3, 1, 0}, {3, 1000, 0}, {3, 1000, 500}, {8, 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers) + " throws at " + std::to_string(c.throws_at));
    WorkerPool pool(c.workers);
    std::vector<std::atomic<int>> runs(c.count);
    EXPECT_THROW(pool.ParallelFor(c.count,
                                  [&](std::size_t i) {
                                    ++runs[i];
                                    if (i == c.throws_at) throw std::bad_alloc();
                                  }),
                 std::bad_alloc);
    EXPECT_EQ(runs[c.throws_at].load(), 1);
    std::size_t ran = 0;
    for (auto& r : runs) {
      EXPECT_LE(r.load(), 1);
      ran += r.load();
    }
    // On the calling thread alone, nothing after the failing index runs.
    if (c.workers == 0) {
      EXPECT_EQ(ran, c.throws_at + 1);
    }
    // The pool serves the next range as before.
    std::atomic<std::size_t> later{0};
    pool.ParallelFor(c.count, [&](std::size_t) { ++later; });
    EXPECT_EQ(later.load(), c.count);
  }
}

// When every call throws, one exception comes back, whatever the threads did.
TEST(WorkerPool, one_exception_comes_back_when_many_calls_throw) {
  WorkerPool pool(4);
  try {
    pool.ParallelFor(1000, [](std::size_t i) { throw std::runtime_error(std::to_string(i)); });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_LT(std::stoul(e.what()), 1000u);
  }
}

TEST(WorkerPool, submitted_tasks_start_in_order_and_hand_back_results_and_exceptions) {
  WorkerPool pool(1);
  std::vector<int> order;
  std::vector<std::future<int>> results;
  for (int i = 0; i < 200; ++i) {
    results.push_back(pool.Submit([i, &order] {
      order.push_back(i);  // one worker: no race
      if (i % 7 == 3) throw std::bad_alloc();
      return i * i;
    }));
  }
  for (int i = 0; i < 200; ++i) {
    if (i % 7 == 3) {
      EXPECT_THROW(results[i].get(), std::bad_alloc) << i;
    } else {
      EXPECT_EQ(results[i].get(), i * i);
    }
  }
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);

  // Move-only tasks and results.
  auto box = std::make_unique<int>(5);
  std::future<std::unique_ptr<int>> moved =
      pool.Submit([b = std::move(box)]() mutable { return std::move(b); });
  EXPECT_EQ(*moved.get(), 5);
}

TEST(WorkerPool, stopping_runs_what_is_queued_and_later_tasks_run_on_the_caller) {
  std::atomic<int> ran{0};
  std::vector<std::future<void>> queued;
  {
    WorkerPool pool(2);
    Gate gate;
    gate.Occupy(pool);
    for (int i = 0; i < 50; ++i) {
      queued.push_back(pool.Submit([&ran] {
        std::this_thread::sleep_for(100us);
        ++ran;
      }));
    }
    gate.Open();
    pool.Stop();
    EXPECT_EQ(ran.load(), 50);
    pool.Stop();  // twice is harmless

    std::thread::id where;
    std::future<int> after = pool.Submit([&where] {
      where = std::this_thread::get_id();
      return 1;
    });
    EXPECT_EQ(after.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(after.get(), 1);
    EXPECT_EQ(where, std::this_thread::get_id());
    std::atomic<std::size_t> calls{0};
    pool.ParallelFor(10, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls.load(), 10u);
  }
  // The destructor does the same as Stop.
  {
    WorkerPool pool(1);
    Gate gate;
    gate.Occupy(pool);
    for (int i = 0; i < 20; ++i) pool.Submit([&ran] { ++ran; });
    gate.Open();
  }
  EXPECT_EQ(ran.load(), 70);
  for (auto& f : queued) EXPECT_EQ(f.wait_for(0s), std::future_status::ready);
}

// A range from inside one of the pool's own tasks finishes, with every thread of the pool busy.
TEST(WorkerPool, a_range_inside_a_task_finishes) {
  WorkerPool pool(2);
  std::vector<std::future<std::size_t>> outer;
  for (int t = 0; t < 2; ++t) {
    outer.push_back(pool.Submit([&pool] {
      std::atomic<std::size_t> calls{0};
      pool.ParallelFor(300, [&](std::size_t) { ++calls; });
      return calls.load();
    }));
  }
  for (auto& f : outer) {
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(f.get(), 300u);
  }
}

}  // namespace
}  // namespace rv2k::test
