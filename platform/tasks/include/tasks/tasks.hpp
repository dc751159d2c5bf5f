#pragma once
// The data-parallel task pool: the call shapes the cell world and the
// renderer use, and nothing else.
//
//   map_range(n, f)                  f(i) for i in [0, n), results in index order
//   map_list(items, f)               f(item) for every item, results in list order
//   map_list_concat(items, f)        f(item) -> vector<E>, concatenated in list order
//   fold(n, init, map, reduce)       deterministic fold over [0, n)
//   for_each_index(n, f)             f(i) for i in [0, n), writable, no results
//   for_each_range(n, f)             f(begin, end) over disjoint subranges of [0, n)
//   run_graph(waits, f, successors)  f(i) for the items of a dependency graph
//   ThreadLimit / max_threads()      pin and read the worker count (tests)
//   ForceParticipants                pin every call's participant count (tests)
//
// Contract shared by every call:
// - It returns when all of its jobs are done; their writes are visible to
//   the caller afterwards.
// - f is called concurrently from several threads, in no fixed order, through
//   a const reference (a mutable lambda does not compile, on purpose). It
//   must touch only what its index owns.
// - Results never depend on the thread count or timing: maps place result i
//   in slot i, and fold reduces fixed-size blocks in index order.
// - Calls may nest (a job may call the pool again) without deadlock.
// - An exception thrown by a job is rethrown in the caller once the other
//   jobs have stopped; which one, if several throw, is unspecified.
//
// Participants. A call runs on the caller and as many helper threads as its
// work keeps busy, no more:
//
//   participants = clamp(n * item_ns / MIN_WORK_NS, 1, max_threads())
//
// n is the call's item count and item_ns what one of its items cost before
// at the same call site: every call site (a call shape instantiated with its
// own lambda) keeps a running mean of its items' busy time, updated after
// each call. A site's first call, with nothing measured, takes
// max_threads(). A graph takes no more participants than it has items, and
// a range no more than it has grains. MIN_WORK_NS is the least work a
// participant must find to be worth its thread, as measured on an 8-core
// virtual machine: a woken helper arrives tens to hundreds of microseconds
// after the call starts, and work spread over more cores costs more in all
// (chunk cells move between caches), so the world step of a fight, some
// 1.2 ms of chunk updates, ran fastest on two participants and slower on
// eight than on one, while the awake million-cell planet (50 ms) gains up to
// eight. A helper that comes late finds the work taken by the others, and
// the caller does not wait for one that has not started. Timing decides
// only how many threads help, never what is computed, so fixed-step code may
// call the pool.
//
// Backends: oneTBB by default: a call of p < max_threads() participants runs
// in a task arena of concurrency p, so oneTBB wakes p - 1 workers and not
// the whole machine (a call of all of them runs in the caller's own arena);
// a range is cut by oneTBB's partitioner, a graph's participants are p tasks.
// ThreadLimit is a global_control. With the CMake option
// QV_TASKS_STD_THREADS (the tsan preset) a small persistent std::thread pool
// runs the same participants instead, because ThreadSanitizer cannot see the
// synchronisation inside the prebuilt oneTBB: it wakes only the workers a
// call wants, and a range's participants take about eight pieces each, from
// a block of their own first; there a nested call runs serially on the
// calling thread. The graph runner is the same code on both.

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ranges>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace tasks {

// ------------------------------------------------------------ thread count

// Threads a call may use right now, the caller included (>= 1).
std::size_t max_threads();

// Caps the threads of every call to n (>= 1; 0 counts as 1) while it lives.
// Nested limits keep the smallest. Meant for tests that compare 1 thread
// with many; create and destroy it on one thread, outside any call.
class ThreadLimit {
 public:
  explicit ThreadLimit(std::size_t n);
  ~ThreadLimit();
  ThreadLimit(const ThreadLimit&) = delete;
  ThreadLimit& operator=(const ThreadLimit&) = delete;

 private:
  void* handle_;  // backend state (tbb::global_control, or the previous limit)
  std::size_t previous_;
};

// Makes every call take n participants (clamped to [1, max_threads()], and
// to its items or grains), whatever its work, while it lives: tests run the
// same work on one participant and on many to show that the count changes
// nothing. Nested forces keep the innermost; create and destroy it on one
// thread, outside any call.
class ForceParticipants {
 public:
  explicit ForceParticipants(std::size_t n);
  ~ForceParticipants();
  ForceParticipants(const ForceParticipants&) = delete;
  ForceParticipants& operator=(const ForceParticipants&) = delete;

 private:
  std::size_t previous_;
};

// The least work, in nanoseconds, for which a call takes a participant more.
inline constexpr std::int64_t MIN_WORK_NS = 500'000;

// ------------------------------------------------------------- call shapes

// f(begin, end) on disjoint subranges covering [0, n). grain is the smallest
// subrange worth a job of its own.
template <class F>
  requires std::invocable<const F&, std::size_t, std::size_t>
void for_each_range(std::size_t n, const F& f, std::size_t grain = 1);

// f(i) once for every i in [0, n).
template <class F>
  requires std::invocable<const F&, std::size_t>
void for_each_index(std::size_t n, const F& f);

// {f(0), f(1), ..., f(n-1)}. The result type must be default-constructible
// and move-assignable (not bool: vector<bool> slots share bytes).
template <class F>
  requires std::invocable<const F&, std::size_t>
auto map_range(std::size_t n, const F& f) -> std::vector<std::invoke_result_t<const F&, std::size_t>>;

// {f(items[0]), ..., f(items[n-1])} for any random-access sized range (a
// vector, a span of chunk indices). Items are passed by reference, so a
// non-const range may be written through f.
template <std::ranges::random_access_range R, class F>
  requires std::ranges::sized_range<R>
auto map_list(R&& items, const F& f);

// f(item) returns a std::vector<E>; the vectors are concatenated in list
// order (the step's per-chunk event lists).
template <std::ranges::random_access_range R, class F>
  requires std::ranges::sized_range<R>
auto map_list_concat(R&& items, const F& f);

// Items per fold block. Fixed, so the shape of a fold never depends on the
// thread count.
inline constexpr std::size_t FOLD_BLOCK = 16;

// Folds [0, n) into one T. [0, n) is cut into blocks of FOLD_BLOCK indices;
// each block starts from a copy of init and takes its indices in order; the
// block results are then reduced left to right. init must therefore be the
// identity of reduce (e.g. a zeroed vector of counts). n == 0 returns init.
// Two forms of map, chosen by what compiles:
//   map(T& acc, std::size_t i)   accumulates item i into acc (no temporaries)
//   map(std::size_t i) -> T      the item's own value, then reduce(acc, value)
// and two of reduce:
//   reduce(T& acc, const T& x)   -> void, merges x into acc
//   reduce(T a, T b) -> T        returns the merge
template <class T, class Map, class Reduce>
T fold(std::size_t n, T init, const Map& map, const Reduce& reduce);

// f(i) once for every item i of an acyclic graph over [0, waits.size()),
// each only after all of its predecessors have returned: waits[i] counts
// item i's predecessors, and successors(i) -> span<const uint32_t> lists the
// items that wait on i. When several items are ready the lowest index starts
// first, so the caller numbers items in the order it would like them run.
// Replaces a chain of barriers by waits on the items that matter, so no
// thread idles while anything is ready. waits is consumed (all zero after).
template <class F, class Successors>
  requires std::invocable<const F&, std::size_t>
void run_graph(std::span<std::uint32_t> waits, const F& f, const Successors& successors);

// ============================================================== internals

namespace detail {

// What a call site has measured: the mean busy time of one of its items,
// in nanoseconds (negative until its first call). Read and written relaxed:
// two calls of one site at once may lose an update, never a result.
struct Site {
  std::atomic<float> item_ns{-1.0f};
};

using RangeFn = void (*)(const void* ctx, std::size_t begin, std::size_t end);

// The entry point of the shapes over ranges: fn(ctx, b, e) over disjoint
// subranges covering [0, n), returning when all are done.
void parallel_ranges(std::size_t n, std::size_t grain, RangeFn fn, const void* ctx, Site& site);

using ItemFn = void (*)(const void* ctx, std::size_t item);
using SuccessorsFn = std::span<const std::uint32_t> (*)(const void* ctx, std::size_t item);

// run_graph's type-erased body, shared by both backends.
void run_graph(std::span<std::uint32_t> waits, ItemFn fn, const void* fn_ctx, SuccessorsFn next,
               const void* next_ctx, Site& site);

template <class F>
void call_item(const void* ctx, std::size_t item) {
  (*static_cast<const F*>(ctx))(item);
}

template <class S>
std::span<const std::uint32_t> call_successors(const void* ctx, std::size_t item) {
  return (*static_cast<const S*>(ctx))(item);
}

template <class F>
void call_range(const void* ctx, std::size_t begin, std::size_t end) {
  (*static_cast<const F*>(ctx))(begin, end);
}

template <class T, class Reduce>
void merge_into(T& acc, T&& x, const Reduce& reduce) {
  if constexpr (std::is_void_v<std::invoke_result_t<const Reduce&, T&, const T&>>) {
    reduce(acc, std::as_const(x));
  } else {
    acc = reduce(std::move(acc), std::move(x));
  }
}

}  // namespace detail

template <class F>
  requires std::invocable<const F&, std::size_t, std::size_t>
void for_each_range(std::size_t n, const F& f, std::size_t grain) {
  if (n == 0) return;
  static detail::Site site;  // one per call site: F is the caller's own lambda
  detail::parallel_ranges(n, grain == 0 ? 1 : grain, &detail::call_range<F>, &f, site);
}

template <class F>
  requires std::invocable<const F&, std::size_t>
void for_each_index(std::size_t n, const F& f) {
  for_each_range(n, [&f](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) f(i);
  });
}

template <class F>
  requires std::invocable<const F&, std::size_t>
auto map_range(std::size_t n, const F& f) -> std::vector<std::invoke_result_t<const F&, std::size_t>> {
  using Result = std::invoke_result_t<const F&, std::size_t>;
  static_assert(!std::is_same_v<Result, bool>, "map_range: vector<bool> cannot be written in parallel");
  static_assert(!std::is_void_v<Result>, "map_range: use for_each_index for jobs without results");
  std::vector<Result> out(n);
  for_each_index(n, [&](std::size_t i) { out[i] = f(i); });
  return out;
}

template <std::ranges::random_access_range R, class F>
  requires std::ranges::sized_range<R>
auto map_list(R&& items, const F& f) {
  auto first = std::ranges::begin(items);
  const auto n = static_cast<std::size_t>(std::ranges::size(items));
  return map_range(n, [&](std::size_t i) {
    return std::invoke(f, first[static_cast<std::ranges::range_difference_t<R>>(i)]);
  });
}

template <std::ranges::random_access_range R, class F>
  requires std::ranges::sized_range<R>
auto map_list_concat(R&& items, const F& f) {
  auto parts = map_list(std::forward<R>(items), f);
  using Part = typename decltype(parts)::value_type;
  std::size_t total = 0;
  for (const Part& p : parts) total += p.size();
  Part out;
  out.reserve(total);
  for (Part& p : parts) {
    out.insert(out.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
  }
  return out;
}

template <class T, class Map, class Reduce>
T fold(std::size_t n, T init, const Map& map, const Reduce& reduce) {
  if (n == 0) return init;
  const std::size_t blocks = (n + FOLD_BLOCK - 1) / FOLD_BLOCK;
  std::vector<T> partial(blocks, init);
  for_each_index(blocks, [&](std::size_t b) {
    T& acc = partial[b];
    const std::size_t end = (b + 1) * FOLD_BLOCK < n ? (b + 1) * FOLD_BLOCK : n;
    for (std::size_t i = b * FOLD_BLOCK; i < end; ++i) {
      if constexpr (std::is_invocable_v<const Map&, T&, std::size_t>) {
        map(acc, i);
      } else {
        detail::merge_into(acc, T(map(i)), reduce);
      }
    }
  });
  T result = std::move(partial[0]);
  for (std::size_t b = 1; b < blocks; ++b) detail::merge_into(result, std::move(partial[b]), reduce);
  return result;
}

template <class F, class Successors>
  requires std::invocable<const F&, std::size_t>
void run_graph(std::span<std::uint32_t> waits, const F& f, const Successors& successors) {
  if (waits.empty()) return;
  static detail::Site site;
  detail::run_graph(waits, &detail::call_item<F>, &f, &detail::call_successors<Successors>, &successors, site);
}

}  // namespace tasks
