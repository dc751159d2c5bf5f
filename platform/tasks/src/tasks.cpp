// The task pool: how many participants a call takes, the teams that run
// them (oneTBB by default, a persistent std::thread pool when built with
// QV_TASKS_STD_THREADS for ThreadSanitizer), and the two kinds of work they
// share, pieces of a range and the items of a dependency graph.
//
//   trace          the opt-in timeline (QV_TASKS_TRACE)
//   participants   the choice of tasks.hpp's rule, and what a call measured
//   teams          run_team(p, body): body(k) for k in [0, p) on p threads
//   ranges         parallel_ranges: oneTBB's partitioner in the arena of p, or
//                  (std::thread pool) pieces from a block each, then the others
//   graph          run_graph: the lowest ready item from one heap

#include "tasks/tasks.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tasks/trace.hpp"

#ifndef QV_TASKS_STD_THREADS
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#endif

namespace tasks {

namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// > 0 while this thread runs a participant of some call.
thread_local int tl_depth = 0;

struct Depth {
  Depth() { ++tl_depth; }
  ~Depth() { --tl_depth; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
};

}  // namespace

// =================================================================== trace

#ifdef QV_TASKS_TRACE

namespace {

struct ThreadLog {
  std::mutex mutex;  // the owner appends while stop() may read
  std::vector<trace::Event> events;
  std::uint32_t id = 0;
};

struct TraceState {
  std::atomic<bool> on{false};
  std::atomic<std::int64_t> origin{0};
  std::mutex mutex;  // guards logs
  std::vector<std::unique_ptr<ThreadLog>> logs;
};

TraceState& trace_state() {
  static TraceState* s = new TraceState;  // never destroyed: workers may outlive main's statics
  return *s;
}

thread_local ThreadLog* tl_log = nullptr;

void record(trace::What what, std::size_t arg) {
  TraceState& s = trace_state();
  if (!s.on.load(std::memory_order_relaxed)) return;
  if (tl_log == nullptr) {
    std::lock_guard lock(s.mutex);
    s.logs.push_back(std::make_unique<ThreadLog>());
    tl_log = s.logs.back().get();
    tl_log->id = static_cast<std::uint32_t>(s.logs.size() - 1);
    tl_log->events.reserve(1 << 16);
  }
  const std::int64_t t = now_ns() - s.origin.load(std::memory_order_relaxed);
  std::lock_guard lock(tl_log->mutex);
  tl_log->events.push_back({t, tl_log->id, what, static_cast<std::uint32_t>(arg)});
}

}  // namespace

#define QV_TRACE(what, arg) record(trace::What::what, (arg))

namespace {
std::atomic<std::uint64_t> g_trace_calls{0};
thread_local std::uint64_t tl_trace_call = 0;
}  // namespace

// A Join the first time this thread works on the call numbered `call`.
#define QV_TRACE_CALL_ID() const std::uint64_t trace_call = g_trace_calls.fetch_add(1) + 1
#define QV_TRACE_JOIN_ONCE()            \
  do {                                  \
    if (tl_trace_call != trace_call) {  \
      tl_trace_call = trace_call;       \
      QV_TRACE(Join, 0);                \
    }                                   \
  } while (false)

namespace trace {

bool compiled() { return true; }

void start() {
  TraceState& s = trace_state();
  {
    std::lock_guard lock(s.mutex);
    for (auto& log : s.logs) {
      std::lock_guard l(log->mutex);
      log->events.clear();
    }
  }
  s.origin.store(now_ns());
  s.on.store(true);
}

std::vector<Event> stop() {
  TraceState& s = trace_state();
  s.on.store(false);
  std::vector<Event> out;
  std::lock_guard lock(s.mutex);
  for (auto& log : s.logs) {
    std::lock_guard l(log->mutex);
    out.insert(out.end(), log->events.begin(), log->events.end());
  }
  std::stable_sort(out.begin(), out.end(), [](const Event& a, const Event& b) { return a.ns < b.ns; });
  return out;
}

}  // namespace trace

#else

#define QV_TRACE(what, arg) ((void)0)
#define QV_TRACE_CALL_ID() ((void)0)
#define QV_TRACE_JOIN_ONCE() ((void)0)

namespace trace {
bool compiled() { return false; }
void start() {}
std::vector<Event> stop() { return {}; }
}  // namespace trace

#endif

// ============================================================ participants

namespace {

std::atomic<std::size_t> g_forced{0};  // ForceParticipants' count; 0: by the work

// tasks.hpp's rule. `most` caps it by the call's own pieces of work.
std::size_t participants(const detail::Site& site, std::size_t n, std::size_t most) {
  most = std::min(most, max_threads());
  if (most <= 1) return 1;
  if (const std::size_t forced = g_forced.load(std::memory_order_relaxed); forced != 0) {
    return std::min(forced, most);
  }
  const float item_ns = site.item_ns.load(std::memory_order_relaxed);
  if (item_ns < 0.0f) return most;  // nothing measured yet
  const double work = static_cast<double>(n) * static_cast<double>(item_ns);
  const double p = work / static_cast<double>(MIN_WORK_NS);
  return p < 1.0 ? 1 : std::min(most, static_cast<std::size_t>(p));
}

// Folds one call's busy time into its site's mean, half at a time: one call
// slowed by the machine does not decide alone, and a site whose items turn
// cheap is back on the caller within a few calls.
void learn(detail::Site& site, std::int64_t busy_ns, std::size_t n) {
  const float measured = static_cast<float>(busy_ns) / static_cast<float>(n);
  const float old = site.item_ns.load(std::memory_order_relaxed);
  site.item_ns.store(old < 0.0f ? measured : 0.5f * (old + measured), std::memory_order_relaxed);
}

}  // namespace

ForceParticipants::ForceParticipants(std::size_t n) : previous_(g_forced.load()) {
  g_forced.store(std::max<std::size_t>(n, 1));
}

ForceParticipants::~ForceParticipants() { g_forced.store(previous_); }

// =================================================================== teams
//
// run_team(p, body, ctx) calls body(ctx, k) for every k in [0, p), the
// caller taking k = 0, and returns when all have returned. A body must do
// the whole call's work if it is the only one that ever runs (helpers may
// come late, or not at all), and must not throw.

namespace {

using TeamFn = void (*)(const void* ctx, std::size_t participant);

struct Team {
  TeamFn body;
  const void* ctx;

  void run(std::size_t k) const {
    const Depth depth;
    QV_TRACE(Join, k);
    body(ctx, k);
    QV_TRACE(Leave, k);
  }
};

void run_backend_team(std::size_t p, const Team& team);

void run_team(std::size_t p, TeamFn body, const void* ctx) {
  const Team team{body, ctx};
  if (p <= 1) {
    team.run(0);
  } else {
    run_backend_team(p, team);
  }
}

}  // namespace

#ifndef QV_TASKS_STD_THREADS

// ------------------------------------------------------------------ oneTBB
//
// A team of p runs as p tasks in an arena of concurrency p, so oneTBB asks
// for p - 1 workers instead of waking every worker for every call. A team of
// all the threads runs in the caller's own arena: oneTBB withdraws the
// workers of an explicit arena as soon as its caller leaves it, so calls in
// a row there (the two rounds of a banded kernel) woke them afresh for each.
// One call at a time owns each arena; a call that finds its arena taken
// (calls from two threads at once), and a call nested in a participant, run
// their tasks in the arena they are in.

std::size_t max_threads() {
  const std::size_t allowed = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  const auto arena = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  return std::max<std::size_t>(1, std::min(allowed, arena));
}

ThreadLimit::ThreadLimit(std::size_t n)
    : handle_(new tbb::global_control(tbb::global_control::max_allowed_parallelism, std::max<std::size_t>(n, 1))),
      previous_(0) {}

ThreadLimit::~ThreadLimit() { delete static_cast<tbb::global_control*>(handle_); }

namespace {

struct Arenas {
  std::vector<std::unique_ptr<tbb::task_arena>> arena;  // arena[p]: concurrency p
  std::unique_ptr<std::atomic<bool>[]> taken;

  // As many as the machine has threads, whatever ThreadLimit says now.
  Arenas() : taken(new std::atomic<bool>[static_cast<std::size_t>(tbb::info::default_concurrency()) + 1]) {
    const auto most = static_cast<std::size_t>(tbb::info::default_concurrency());
    arena.resize(most + 1);
    for (std::size_t p = 2; p <= most; ++p) {
      arena[p] = std::make_unique<tbb::task_arena>(static_cast<int>(p), 1);
      arena[p]->initialize();
      taken[p].store(false);
    }
  }
};

Arenas& arenas() {
  static Arenas a;
  return a;
}

// Runs f() in the arena of concurrency p, or where the caller is (see above).
template <class F>
void in_arena(std::size_t p, const F& f) {
  Arenas& a = arenas();
  if (tl_depth > 0 || p >= max_threads() || p >= a.arena.size() ||
      a.taken[p].exchange(true, std::memory_order_acquire)) {
    f();
    return;
  }
  struct Release {
    std::atomic<bool>& taken;
    ~Release() { taken.store(false, std::memory_order_release); }
  } release{a.taken[p]};
  a.arena[p]->execute(f);
}

void run_backend_team(std::size_t p, const Team& team) {
  in_arena(p, [p, &team] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, p, 1),
        [&team](const tbb::blocked_range<std::size_t>& r) {
          for (std::size_t k = r.begin(); k < r.end(); ++k) team.run(k);
        },
        tbb::simple_partitioner{});
  });
}

}  // namespace

#else

// -------------------------------------------------------- std::thread pool
//
// hardware_concurrency - 1 workers, started on first use and kept for the
// process. One call at a time owns the pool: it offers p - 1 tickets, wakes
// only as many sleeping workers as there are tickets that the spinning ones
// will not take, and runs participant 0 itself. A worker that finishes spins
// a while for the next call's tickets before it sleeps, as calls come in
// bursts (the passes of a step). Once the caller's own participant is done,
// tickets nobody took are withdrawn: the work is done, and a helper still
// waking would only be waited for. A call nested in a participant, or made
// while another thread owns the pool, runs serially on its own thread.

namespace {

std::size_t hardware_threads() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

std::atomic<std::size_t> g_limit{hardware_threads()};

class Pool {
 public:
  static Pool& get() {
    static Pool pool;
    return pool;
  }

  std::mutex& owner() { return owner_; }

  void run(std::size_t p, const Team& team) {
    const std::size_t helpers = std::min(p - 1, workers_.size());
    std::size_t wake = 0;
    {
      std::lock_guard lock(mutex_);
      team_ = &team;
      next_ = 1;
      busy_ = helpers;
      tickets_.store(helpers, std::memory_order_release);
      wake = std::min(helpers, sleepers_);
    }
    for (std::size_t k = 0; k < wake; ++k) work_cv_.notify_one();
    team.run(0);
    std::unique_lock lock(mutex_);
    busy_ -= tickets_.exchange(0, std::memory_order_relaxed);  // withdrawn: nobody took them
    done_cv_.wait(lock, [this] { return busy_ == 0; });
    team_ = nullptr;
  }

 private:
  Pool() {
    const std::size_t count = hardware_threads() - 1;
    workers_.reserve(count);
    for (std::size_t k = 0; k < count; ++k) workers_.emplace_back([this] { loop(); });
  }

  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      stop_flag_.store(true);
    }
    work_cv_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  // A ticket, waiting for one: spinning first, then asleep. False on stop.
  bool take(const Team*& team, std::size_t& k) {
    const std::int64_t spin_until = now_ns() + IDLE_SPIN_NS;
    for (int round = 0;; ++round) {
      if (tickets_.load(std::memory_order_acquire) != 0 || stop_flag_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(mutex_);
        if (stop_) return false;
        if (tickets_.load(std::memory_order_relaxed) != 0) {
          tickets_.fetch_sub(1, std::memory_order_relaxed);
          team = team_;
          k = next_++;
          return true;
        }
      }
      if ((round & 63) != 63 || now_ns() < spin_until) {
        cpu_relax();
        continue;
      }
      // Counted as a sleeper under the lock the caller offers tickets under,
      // so either it sees this worker asleep and wakes it, or this worker
      // sees the tickets and does not sleep.
      std::unique_lock lock(mutex_);
      ++sleepers_;
      QV_TRACE(Sleep, 0);
      work_cv_.wait(lock, [this] { return stop_ || tickets_.load(std::memory_order_relaxed) != 0; });
      QV_TRACE(Woken, 0);
      --sleepers_;
      if (stop_) return false;
      tickets_.fetch_sub(1, std::memory_order_relaxed);
      team = team_;
      k = next_++;
      return true;
    }
  }

  void loop() {
    const Team* team = nullptr;
    std::size_t k = 0;
    while (take(team, k)) {
      team->run(k);
      std::lock_guard lock(mutex_);
      if (--busy_ == 0) done_cv_.notify_one();
    }
  }

  static constexpr std::int64_t IDLE_SPIN_NS = 100'000;

  std::mutex owner_;  // held by the call that owns the pool
  std::mutex mutex_;  // guards everything below, and changes of tickets_
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::vector<std::thread> workers_;
  std::atomic<std::size_t> tickets_{0};  // helpers still wanted; read while spinning
  std::atomic<bool> stop_flag_{false};
  const Team* team_ = nullptr;
  std::size_t next_ = 1;      // the participant index of the next ticket
  std::size_t busy_ = 0;      // tickets taken or on offer whose participant has not returned
  std::size_t sleepers_ = 0;  // workers waiting on work_cv_
  bool stop_ = false;
};

void run_backend_team(std::size_t p, const Team& team) {
  if (tl_depth > 0) {
    team.run(0);
    return;
  }
  Pool& pool = Pool::get();
  std::unique_lock owner(pool.owner(), std::try_to_lock);
  if (!owner.owns_lock()) {  // another thread's call has the pool
    team.run(0);
    return;
  }
  pool.run(p, team);
}

}  // namespace

std::size_t max_threads() { return std::min(g_limit.load(), hardware_threads()); }

ThreadLimit::ThreadLimit(std::size_t n) : handle_(nullptr), previous_(g_limit.load()) {
  g_limit.store(std::min(previous_, std::max<std::size_t>(n, 1)));
}

ThreadLimit::~ThreadLimit() { g_limit.store(previous_); }

#endif

// ================================================================== ranges

namespace detail {

namespace {

#ifdef QV_TASKS_STD_THREADS

// About eight pieces a participant: enough that one dear piece at the end
// costs the others little, few enough that the counters stay cold.
constexpr std::size_t PIECES_PER_PARTICIPANT = 8;

// [0, n) in pieces, the pieces in p contiguous blocks, one a participant,
// each block with a counter of its next piece. A participant takes the
// pieces of its own block in order, then those left in the blocks after it
// (wrapping round), so neighbouring indices, which touch neighbouring data,
// mostly stay on one core, and a participant that never comes has its block
// taken by the others.
class RangeJob {
 public:
  RangeJob(std::size_t n, std::size_t piece, std::size_t p, RangeFn fn, const void* ctx)
      : n_(n), piece_(piece), fn_(fn), ctx_(ctx), blocks_(p) {
    const std::size_t pieces = (n + piece - 1) / piece;
    for (std::size_t k = 0; k < p; ++k) {
      blocks_[k].next.store(k * pieces / p * piece, std::memory_order_relaxed);
      blocks_[k].end = std::min(n, (k + 1) * pieces / p * piece);
    }
  }

  void participate(std::size_t k) {
    std::int64_t first = 0;
    for (std::size_t j = 0; j < blocks_.size() && !stop_.load(std::memory_order_relaxed); ++j) {
      Block& block = blocks_[(k + j) % blocks_.size()];
      for (;;) {
        const std::size_t b = block.next.fetch_add(piece_, std::memory_order_relaxed);
        if (b >= block.end || stop_.load(std::memory_order_relaxed)) break;
        if (first == 0) first = now_ns();
        QV_TRACE(Item, b);
        try {
          fn_(ctx_, b, std::min(block.end, b + piece_));
        } catch (...) {
          std::lock_guard lock(error_mutex_);
          if (!error_) error_ = std::current_exception();
          stop_.store(true, std::memory_order_relaxed);  // no more pieces for anyone
        }
        QV_TRACE(ItemEnd, b);
      }
    }
    if (first != 0) busy_ns_.fetch_add(now_ns() - first, std::memory_order_relaxed);
  }

  std::int64_t busy_ns() const { return busy_ns_.load(std::memory_order_relaxed); }
  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  struct alignas(64) Block {  // a cache line each: the counters are taken at once
    std::atomic<std::size_t> next{0};
    std::size_t end = 0;
  };

  std::size_t n_;
  std::size_t piece_;
  RangeFn fn_;
  const void* ctx_;
  std::vector<Block> blocks_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> busy_ns_{0};
  std::mutex error_mutex_;
  std::exception_ptr error_;
};

#endif

}  // namespace

void parallel_ranges(std::size_t n, std::size_t grain, RangeFn fn, const void* ctx, Site& site) {
  const std::size_t grains = (n + grain - 1) / grain;
  const std::size_t p = participants(site, n, grains);
  if (p <= 1) {
    // One participant: no pieces, no scheduler, just the time it took.
    QV_TRACE(Call, 1);
    const std::int64_t t0 = now_ns();
    QV_TRACE(Item, 0);
    try {
      fn(ctx, 0, n);
    } catch (...) {
      learn(site, now_ns() - t0, n);
      throw;
    }
    QV_TRACE(ItemEnd, 0);
    learn(site, now_ns() - t0, n);
    QV_TRACE(CallEnd, 1);
    return;
  }
  QV_TRACE(Call, p);
#ifdef QV_TASKS_STD_THREADS
  const std::size_t piece = std::max(grain, (n + p * PIECES_PER_PARTICIPANT - 1) / (p * PIECES_PER_PARTICIPANT));
  RangeJob job(n, piece, p, fn, ctx);
  run_team(
      p, [](const void* c, std::size_t k) { static_cast<RangeJob*>(const_cast<void*>(c))->participate(k); }, &job);
  learn(site, job.busy_ns(), n);
  QV_TRACE(CallEnd, p);
  job.rethrow();
#else
  // oneTBB's own partitioner over the range, on p threads: it splits and
  // steals as the threads come, and measured better on the banded kernel
  // than pieces in blocks.
  std::atomic<std::int64_t> busy{0};
  QV_TRACE_CALL_ID();
  in_arena(p, [&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain), [&](const tbb::blocked_range<std::size_t>& r) {
      const Depth depth;
      QV_TRACE_JOIN_ONCE();
      const std::int64_t t0 = now_ns();
      QV_TRACE(Item, r.begin());
      fn(ctx, r.begin(), r.end());
      QV_TRACE(ItemEnd, r.begin());
      busy.fetch_add(now_ns() - t0, std::memory_order_relaxed);
    });
  });
  learn(site, busy.load(std::memory_order_relaxed), n);
  QV_TRACE(CallEnd, p);
#endif
}

}  // namespace detail

// =================================================================== graph
//
// Participants take the lowest ready item from one heap, run it and then
// release its successors. The heap is guarded by a spin lock: it is held for
// a heap operation, and a mutex would put every participant that finds it
// taken to sleep in the kernel, which on a virtual machine costs tens of
// microseconds a time, at every pass's edge when several want the next items
// at once. A participant with nothing ready spins briefly, then sleeps until
// an item is released; one that starts after the last item (helpers may come
// late) finds nothing to do.

namespace detail {

namespace {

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
    std::int64_t busy = 0;
    while (take(item)) {
      const std::int64_t t0 = now_ns();
      QV_TRACE(Item, item);
      try {
        run_item(fn_, fn_ctx_, item);
      } catch (...) {
        {
          std::lock_guard guard(lock_);
          if (!error_) error_ = std::current_exception();
        }
        end();
        break;
      }
      QV_TRACE(ItemEnd, item);
      busy += now_ns() - t0;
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
        break;
      }
      // This participant takes one of them itself.
      if (released > 1) wake(released - 1);
    }
    busy_ns_.fetch_add(busy, std::memory_order_relaxed);
  }

  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

  std::int64_t busy_ns() const { return busy_ns_.load(std::memory_order_relaxed); }

 private:
  // Takes the lowest ready item, waiting for one; false once the run is
  // over. A participant spins a while first: items finish every few
  // microseconds, and waking a sleeping thread costs tens of them on a
  // virtual machine.
  bool take(std::uint32_t& item) {
    bool waiting = false;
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
      if (!waiting) {
        waiting = true;
        QV_TRACE(Wait, 0);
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
      QV_TRACE(Sleep, 0);
      wake_.wait(sleep, [this] { return ready_count_.load() != 0 || over_.load(); });
      QV_TRACE(Woken, 0);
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
  std::atomic<std::int64_t> busy_ns_{0};
};

}  // namespace

void run_graph(std::span<std::uint32_t> waits, ItemFn fn, const void* fn_ctx, SuccessorsFn next,
               const void* next_ctx, Site& site) {
  GraphRun run(waits, fn, fn_ctx, next, next_ctx);
  const std::size_t p = participants(site, waits.size(), waits.size());
  QV_TRACE(Call, p);
  run_team(
      p, [](const void* c, std::size_t) { static_cast<GraphRun*>(const_cast<void*>(c))->participate(); }, &run);
  learn(site, run.busy_ns(), waits.size());
  QV_TRACE(CallEnd, p);
  run.rethrow();
}

}  // namespace detail

}  // namespace tasks
