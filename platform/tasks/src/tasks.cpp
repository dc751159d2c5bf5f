// Backends of the task pool: oneTBB by default, a persistent std::thread pool
// when built with QV_TASKS_STD_THREADS (the ThreadSanitizer build); the
// dependency-graph runner on top of either.

#include "tasks/tasks.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#ifdef QV_TASKS_STD_THREADS
#include <atomic>
#include <cstdint>
#include <thread>
#else
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

namespace tasks {

#ifndef QV_TASKS_STD_THREADS

// ------------------------------------------------------------------ oneTBB

std::size_t max_threads() {
  const std::size_t allowed = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  const auto arena = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  return std::max<std::size_t>(1, std::min(allowed, arena));
}

ThreadLimit::ThreadLimit(std::size_t n)
    : handle_(new tbb::global_control(tbb::global_control::max_allowed_parallelism, std::max<std::size_t>(n, 1))),
      previous_(0) {}

ThreadLimit::~ThreadLimit() { delete static_cast<tbb::global_control*>(handle_); }

namespace detail {

void parallel_ranges(std::size_t n, std::size_t grain, RangeFn fn, const void* ctx) {
  if (n <= grain) {  // one job: skip the scheduler
    fn(ctx, 0, n);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                    [fn, ctx](const tbb::blocked_range<std::size_t>& r) { fn(ctx, r.begin(), r.end()); });
}

}  // namespace detail

#else

// -------------------------------------------------------- std::thread pool
//
// hardware_concurrency - 1 workers, started on first use and kept for the
// process. One call at a time owns the pool: the caller publishes a job under
// the mutex, wakes the workers, pulls chunks of indices from the job's atomic
// counter alongside them, and waits until every helper has checked out. A
// call made inside a job (nested), or while another thread owns the pool, runs
// serially on its own thread — same results, no deadlock.

namespace {

thread_local int tl_depth = 0;  // > 0 while this thread runs a job's chunks

std::size_t hardware_threads() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

std::atomic<std::size_t> g_limit{hardware_threads()};

struct Job {
  std::size_t n = 0;
  std::size_t chunk = 1;
  detail::RangeFn fn = nullptr;
  const void* ctx = nullptr;
  std::atomic<std::size_t> next{0};
  std::mutex error_mutex;
  std::exception_ptr error;

  void run() {
    ++tl_depth;
    for (;;) {
      const std::size_t b = next.fetch_add(chunk, std::memory_order_relaxed);
      if (b >= n) break;
      try {
        fn(ctx, b, std::min(n, b + chunk));
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!error) error = std::current_exception();
        next.store(n, std::memory_order_relaxed);  // stop handing out chunks
      }
    }
    --tl_depth;
  }
};

class Pool {
 public:
  static Pool& get() {
    static Pool pool;
    return pool;
  }

  std::mutex& owner() { return owner_; }

  // Runs job on the caller and `helpers` workers; returns when all are done.
  void run(Job& job, std::size_t helpers) {
    helpers = std::min(helpers, workers_.size());
    {
      std::lock_guard lock(mutex_);
      job_ = &job;
      helpers_ = helpers;
      busy_ = helpers;
      ++generation_;
    }
    if (helpers > 0) work_cv_.notify_all();
    job.run();
    std::unique_lock lock(mutex_);
    done_cv_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
  }

 private:
  Pool() {
    const std::size_t count = hardware_threads() - 1;
    workers_.reserve(count);
    for (std::size_t k = 0; k < count; ++k) workers_.emplace_back([this, k] { loop(k); });
  }

  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_cv_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  void loop(std::size_t k) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      work_cv_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (k >= helpers_) continue;  // not needed for this job
      Job* job = job_;
      lock.unlock();
      job->run();
      lock.lock();
      if (--busy_ == 0) done_cv_.notify_all();
    }
  }

  std::mutex owner_;  // held by the call that owns the pool
  std::mutex mutex_;  // guards everything below
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::vector<std::thread> workers_;
  Job* job_ = nullptr;
  std::size_t helpers_ = 0;
  std::size_t busy_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
};

}  // namespace

std::size_t max_threads() { return std::min(g_limit.load(), hardware_threads()); }

ThreadLimit::ThreadLimit(std::size_t n) : handle_(nullptr), previous_(g_limit.load()) {
  g_limit.store(std::min(previous_, std::max<std::size_t>(n, 1)));
}

ThreadLimit::~ThreadLimit() { g_limit.store(previous_); }

namespace detail {

void parallel_ranges(std::size_t n, std::size_t grain, RangeFn fn, const void* ctx) {
  const std::size_t threads = max_threads();
  if (threads <= 1 || n <= grain || tl_depth > 0) {
    fn(ctx, 0, n);
    return;
  }
  Pool& pool = Pool::get();
  std::unique_lock owner(pool.owner(), std::try_to_lock);
  if (!owner.owns_lock()) {  // another thread's call has the pool
    fn(ctx, 0, n);
    return;
  }
  Job job;
  job.n = n;
  job.chunk = std::max(grain, n / (threads * 8));
  job.fn = fn;
  job.ctx = ctx;
  const std::size_t chunks = (n + job.chunk - 1) / job.chunk;
  pool.run(job, std::min(threads, chunks) - 1);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace detail

#endif

// ------------------------------------------------------ dependency graph
//
// Both backends: max_threads() participants, each taking the lowest ready
// item from one heap, running it and then releasing its successors. The heap
// is guarded by a spin lock: it is held for a heap operation, and a mutex
// would put every participant that finds it taken to sleep in the kernel,
// which on a virtual machine costs tens of microseconds a time, at every
// pass's edge when several want the next items at once. A participant with
// nothing ready spins briefly, then sleeps until an item is released; one
// that starts after the last item (a backend may run participants one
// after another) finds nothing to do.

namespace detail {

namespace {

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Test-and-test-and-set; after a while of spinning it yields, so a holder
// that lost its core (more threads than cores) gets it back.
class SpinLock {
 public:
  void lock() {
    for (int spins = 0; held_.exchange(true, std::memory_order_acquire);) {
      while (held_.load(std::memory_order_relaxed)) {
        if (++spins < YIELD_AFTER) {
          cpu_relax();
        } else {
          std::this_thread::yield();
        }
      }
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  static constexpr int YIELD_AFTER = 1000;
  std::atomic<bool> held_{false};
};

// Runs one item. Under oneTBB a job that calls the pool may, while it waits,
// pick up other work of the arena, which could be another participant of the
// same graph: one that would then sleep until this very item finishes. Kept
// apart, a nested call only ever runs its own jobs. The std::thread pool runs
// nested calls serially, so there is nothing to keep apart.
void run_item(ItemFn fn, const void* ctx, std::size_t item) {
#ifdef QV_TASKS_STD_THREADS
  fn(ctx, item);
#else
  tbb::this_task_arena::isolate([fn, ctx, item] { fn(ctx, item); });
#endif
}

class GraphRun {
 public:
  GraphRun(std::span<std::uint32_t> waits, ItemFn fn, const void* fn_ctx, SuccessorsFn next, const void* next_ctx)
      : waits_(waits), fn_(fn), fn_ctx_(fn_ctx), next_(next), next_ctx_(next_ctx) {
    for (std::size_t i = 0; i < waits.size(); ++i) {
      if (waits[i] == 0) ready_.push_back(static_cast<std::uint32_t>(i));
    }
    std::make_heap(ready_.begin(), ready_.end(), std::greater<>{});
    ready_count_.store(ready_.size());
    over_.store(waits.empty());
  }

  void participate() {
    std::uint32_t item = 0;
    while (take(item)) {
      try {
        run_item(fn_, fn_ctx_, item);
      } catch (...) {
        {
          std::lock_guard guard(lock_);
          if (!error_) error_ = std::current_exception();
        }
        end();
        return;
      }
      const std::span<const std::uint32_t> next = next_(next_ctx_, item);
      std::size_t released = 0;
      bool last = false;
      {
        std::lock_guard guard(lock_);
        for (const std::uint32_t j : next) {
          if (--waits_[j] == 0) {
            ready_.push_back(j);
            std::push_heap(ready_.begin(), ready_.end(), std::greater<>{});
            ++released;
          }
        }
        ready_count_.store(ready_.size());
        last = ++done_ == waits_.size();
      }
      if (last) {
        end();
        return;
      }
      // This participant takes one of them itself.
      if (released > 1) wake(released - 1);
    }
  }

  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  // Takes the lowest ready item, waiting for one; false once the run is
  // over. A participant spins a while first: items finish every few
  // microseconds, and waking a sleeping thread costs tens of them on a
  // virtual machine.
  bool take(std::uint32_t& item) {
    for (int spins = 0;;) {
      if (over_.load()) return false;
      if (ready_count_.load() != 0) {
        std::lock_guard guard(lock_);
        if (!ready_.empty()) {
          std::pop_heap(ready_.begin(), ready_.end(), std::greater<>{});
          item = ready_.back();
          ready_.pop_back();
          ready_count_.store(ready_.size());
          return true;
        }
      }
      if (++spins < SPIN_ROUNDS) {
        cpu_relax();
        continue;
      }
      // A releaser stores ready_count_ before it reads sleepers_, and a
      // sleeper counts itself before it reads ready_count_: one of the two
      // sees the other, so no release goes unnoticed.
      std::unique_lock sleep(sleep_mutex_);
      sleepers_.fetch_add(1);
      wake_.wait(sleep, [this] { return ready_count_.load() != 0 || over_.load(); });
      sleepers_.fetch_sub(1);
      spins = 0;
    }
  }
  void wake(std::size_t n) {
    if (sleepers_.load() == 0) return;
    std::lock_guard sleep(sleep_mutex_);
    for (std::size_t k = 0; k < n; ++k) wake_.notify_one();
  }
  // The last item is done, or one threw: every participant leaves.
  void end() {
    over_.store(true);
    if (sleepers_.load() == 0) return;
    std::lock_guard sleep(sleep_mutex_);
    wake_.notify_all();
  }

  static constexpr int SPIN_ROUNDS = 2000;  // some 50 microseconds

  std::span<std::uint32_t> waits_;
  ItemFn fn_;
  const void* fn_ctx_;
  SuccessorsFn next_;
  const void* next_ctx_;
  SpinLock lock_;  // guards waits_, ready_, done_ and error_
  std::vector<std::uint32_t> ready_;  // a min-heap of item indices
  std::size_t done_ = 0;
  std::exception_ptr error_;
  // Read without the lock: how many items are ready, and whether the run is
  // over (every item done, or one threw).
  std::atomic<std::size_t> ready_count_{0};
  std::atomic<bool> over_{false};
  std::mutex sleep_mutex_;
  std::condition_variable wake_;
  std::atomic<std::size_t> sleepers_{0};
};

}  // namespace

void run_graph(std::span<std::uint32_t> waits, ItemFn fn, const void* fn_ctx, SuccessorsFn next,
               const void* next_ctx) {
  GraphRun run(waits, fn, fn_ctx, next, next_ctx);
  const std::size_t participants = std::min(max_threads(), waits.size());
  for_each_index(participants, [&run](std::size_t) { run.participate(); });
  run.rethrow();
}

}  // namespace detail

}  // namespace tasks
