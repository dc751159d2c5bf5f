#include "tasks/tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A cheap hash so every index gets a distinct, order-sensitive value.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  return x ^ (x >> 29);
}

TEST(Tasks, MapRangeCollectsInIndexOrder) {
  const auto out = tasks::map_range(10007, [](std::size_t i) { return std::to_string(mix(i)); });
  ASSERT_EQ(out.size(), 10007u);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], std::to_string(mix(i))) << i;
  EXPECT_TRUE(tasks::map_range(0, [](std::size_t i) { return i; }).empty());
}

TEST(Tasks, MapListCollectsInListOrder) {
  // An unsorted list of chunk indices, like one checkerboard pass.
  const std::vector<std::size_t> list = {42, 7, 7, 1000, 3, 0, 999, 5};
  const auto out = tasks::map_list(std::span<const std::size_t>(list), [](std::size_t c) { return mix(c); });
  ASSERT_EQ(out.size(), list.size());
  for (std::size_t k = 0; k < list.size(); ++k) EXPECT_EQ(out[k], mix(list[k])) << k;
}

TEST(Tasks, MapListCanWriteThroughItems) {
  std::vector<std::uint64_t> images(300, 0);
  const auto sizes = tasks::map_list(images, [](std::uint64_t& img) {
    img = 7;
    return sizeof img;
  });
  EXPECT_EQ(sizes, std::vector<std::size_t>(300, sizeof(std::uint64_t)));
  EXPECT_EQ(images, std::vector<std::uint64_t>(300, 7));
}

TEST(Tasks, MapListConcatKeepsListOrderOnAnyThreadCount) {
  std::vector<std::uint32_t> list(2000);
  std::iota(list.begin(), list.end(), 0u);
  // Item i raises i % 5 events, each tagged with its item and position.
  auto events = [](std::uint32_t item) {
    std::vector<std::uint64_t> out;
    for (std::uint32_t k = 0; k < item % 5; ++k) out.push_back(std::uint64_t{item} << 8 | k);
    return out;
  };
  std::vector<std::uint64_t> want;
  for (std::uint32_t item : list) {
    const auto e = events(item);
    want.insert(want.end(), e.begin(), e.end());
  }
  {
    tasks::ThreadLimit one(1);
    EXPECT_EQ(tasks::map_list_concat(std::span<const std::uint32_t>(list), events), want);
  }
  EXPECT_EQ(tasks::map_list_concat(list, events), want);
}

TEST(Tasks, ForEachIndexVisitsEveryIndexOnce) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{100003}}) {
    std::vector<std::atomic<int>> hits(n);
    tasks::for_each_index(n, [&](std::size_t i) { hits[i].fetch_add(1, std::memory_order_relaxed); });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << "n " << n << " index " << i;
  }
}

TEST(Tasks, ForEachRangeCoversDisjointly) {
  const std::size_t n = 50021;
  std::vector<std::atomic<int>> hits(n);
  tasks::for_each_range(
      n,
      [&](std::size_t b, std::size_t e) {
        ASSERT_LT(b, e);
        for (std::size_t i = b; i < e; ++i) hits[i].fetch_add(1, std::memory_order_relaxed);
      },
      64);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
}

// Float addition is not associative, so this sum shows any change in how the
// fold groups its items.
float float_fold(std::size_t n) {
  return tasks::fold(
      n, 0.0f, [](std::size_t i) { return static_cast<float>(mix(i) % 100000) * 1e-3f + 1e7f * (i % 3 == 0); },
      [](float a, float b) { return a + b; });
}

TEST(Tasks, FoldIsTheSameOnOneAndEightThreadsAndAnyParticipants) {
  for (std::size_t n : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{30704}}) {
    float one = 0.0f, eight = 0.0f;
    {
      tasks::ThreadLimit limit(1);
      one = float_fold(n);
    }
    {
      tasks::ThreadLimit limit(8);
      eight = float_fold(n);
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one), std::bit_cast<std::uint32_t>(eight)) << n;
    for (std::size_t p : {std::size_t{2}, std::size_t{3}, std::size_t{8}}) {
      tasks::ForceParticipants force(p);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(one), std::bit_cast<std::uint32_t>(float_fold(n))) << n << " on " << p;
    }
  }
}

// The material-count shape: each item adds into a per-block vector, and the
// blocks are added element by element.
TEST(Tasks, FoldAccumulatesElementWise) {
  const std::size_t chunks = 1001, kinds = 13;
  auto count = [&] {
    return tasks::fold(
        chunks, std::vector<std::uint64_t>(kinds, 0),
        [&](std::vector<std::uint64_t>& acc, std::size_t c) {
          for (std::size_t cell = 0; cell < 64; ++cell) ++acc[mix(c * 64 + cell) % kinds];
        },
        [](std::vector<std::uint64_t>& acc, const std::vector<std::uint64_t>& x) {
          for (std::size_t k = 0; k < acc.size(); ++k) acc[k] += x[k];
        });
  };
  std::vector<std::uint64_t> want(kinds, 0);
  for (std::size_t i = 0; i < chunks * 64; ++i) ++want[mix(i) % kinds];
  EXPECT_EQ(count(), want);
  tasks::ThreadLimit one(1);
  EXPECT_EQ(count(), want);
}

TEST(Tasks, FoldOfNothingIsInit) {
  EXPECT_EQ(tasks::fold(
                0, 5, [](std::size_t) { return 1; }, [](int a, int b) { return a + b; }),
            5);
}

TEST(Tasks, ThreadLimitPinsAndRestores) {
  const std::size_t all = tasks::max_threads();
  ASSERT_GE(all, 1u);
  {
    tasks::ThreadLimit one(1);
    EXPECT_EQ(tasks::max_threads(), 1u);
    std::set<std::thread::id> ids;
    std::mutex m;
    tasks::for_each_index(256, [&](std::size_t) {
      std::lock_guard lock(m);
      ids.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
  }
  EXPECT_EQ(tasks::max_threads(), all);
}

TEST(Tasks, UsesSeveralThreadsWhenAllowed) {
  if (tasks::max_threads() < 2) GTEST_SKIP() << "single-core machine";
  std::set<std::thread::id> ids;
  std::mutex m;
  tasks::for_each_index(32, [&](std::size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(m);
    ids.insert(std::this_thread::get_id());
  });
  EXPECT_GT(ids.size(), 1u);
}

// ------------------------------------------------------------ participants

// The threads that ran some of a call's items.
class Threads {
 public:
  void note() {
    std::lock_guard lock(m_);
    ids_.insert(std::this_thread::get_id());
  }
  std::size_t count() const { return ids_.size(); }
  bool only_caller() const { return ids_ == std::set<std::thread::id>{std::this_thread::get_id()}; }

 private:
  std::mutex m_;
  std::set<std::thread::id> ids_;
};

void spin_for(std::chrono::microseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
  }
}

// One call site (one lambda) whose items cost `item` each, over [0, 64):
// how many ranges the pool cut it into. A call kept on the caller is one
// range, [0, 64); a call with helpers is cut into pieces for them.
std::size_t ranges_of_call(std::chrono::microseconds item) {
  std::atomic<std::size_t> ranges{0};
  tasks::for_each_range(64, [&](std::size_t b, std::size_t e) {
    ranges.fetch_add(1);
    for (std::size_t i = b; i < e; ++i) spin_for(item);
  });
  return ranges.load();
}

TEST(Tasks, ParticipantsFollowTheMeasuredWorkOfTheCallSite) {
  if (tasks::max_threads() < 2) GTEST_SKIP() << "single-core machine";
  using std::chrono::microseconds;
  // Tiny work: after its first call, whatever that took, the site stays on
  // the caller.
  for (int k = 0; k < 4; ++k) ranges_of_call(microseconds{0});
  EXPECT_EQ(ranges_of_call(microseconds{0}), 1u);
  // Its items turn dear (some 30 ms a call): from the next call on it has
  // helpers.
  ranges_of_call(microseconds{500});
  EXPECT_GT(ranges_of_call(microseconds{500}), 1u);
  // And cheap again: back on the caller within a few calls.
  for (int k = 0; k < 16; ++k) ranges_of_call(microseconds{0});
  EXPECT_EQ(ranges_of_call(microseconds{0}), 1u);
  // Forced, the work does not matter.
  {
    tasks::ForceParticipants one(1);
    EXPECT_EQ(ranges_of_call(microseconds{500}), 1u);
  }
  tasks::ForceParticipants two(2);
  EXPECT_GT(ranges_of_call(microseconds{0}), 1u);
}

// Items that each wait until `want` of them are running at once: only a call
// that really has `want` participants finishes before the deadline.
bool ran_together(std::size_t n, std::size_t want) {
  std::atomic<std::size_t> running{0};
  std::atomic<bool> met{false};
  tasks::for_each_index(n, [&](std::size_t) {
    running.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!met.load() && std::chrono::steady_clock::now() < deadline) {
      if (running.load() >= want) met.store(true);
      std::this_thread::yield();
    }
    running.fetch_sub(1);
  });
  return met.load();
}

TEST(Tasks, ForceParticipantsPinsTheCountWhateverTheWork) {
  const std::size_t all = tasks::max_threads();
  {
    // Dear work on one participant: the caller alone.
    tasks::ForceParticipants one(1);
    Threads t;
    tasks::for_each_index(16, [&](std::size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      t.note();
    });
    EXPECT_TRUE(t.only_caller());
  }
  if (all < 2) GTEST_SKIP() << "single-core machine";
  // Tiny work on many: every participant takes a piece.
  for (std::size_t p : {std::size_t{2}, all}) {
    tasks::ForceParticipants force(p);
    EXPECT_TRUE(ran_together(p, p)) << p;
  }
  {
    // Never more than the thread limit, nor than the items.
    tasks::ThreadLimit two(2);
    tasks::ForceParticipants many(64);
    Threads t;
    tasks::for_each_index(64, [&](std::size_t) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      t.note();
    });
    EXPECT_LE(t.count(), 2u);
    Threads single;
    tasks::for_each_index(1, [&](std::size_t) { single.note(); });
    EXPECT_TRUE(single.only_caller());
  }
  {
    // Nested forces keep the innermost, and restore the outer one.
    tasks::ForceParticipants outer(1);
    {
      tasks::ForceParticipants inner(2);
      EXPECT_TRUE(ran_together(2, 2));
    }
    Threads t;
    tasks::for_each_index(8, [&](std::size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      t.note();
    });
    EXPECT_TRUE(t.only_caller());
  }
}

// Whatever the count, a throwing job reaches the caller, the other jobs
// stop, and the next call of the same site runs normally.
TEST(Tasks, ExceptionsReachTheCallerOnAnyParticipantCount) {
  for (std::size_t p : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
    SCOPED_TRACE(p);
    tasks::ForceParticipants force(p);
    for (const bool throws : {true, false, true}) {
      std::atomic<std::size_t> ran{0};
      auto call = [&] {
        tasks::for_each_index(5000, [&](std::size_t i) {
          ran.fetch_add(1);
          if (throws && i == 1234) throw std::runtime_error("boom");
        });
      };
      if (throws) {
        EXPECT_THROW(call(), std::runtime_error);
      } else {
        call();
        EXPECT_EQ(ran.load(), 5000u);
      }
    }
  }
}

TEST(Tasks, NestedCallsFinishWithCorrectResultsOnAnyParticipantCount) {
  for (std::size_t p : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    tasks::ForceParticipants force(p);
    const auto sums = tasks::map_range(16, [](std::size_t outer) {
      const auto inner = tasks::map_range(200, [outer](std::size_t i) { return outer * 1000 + i; });
      return std::accumulate(inner.begin(), inner.end(), std::uint64_t{0});
    });
    for (std::size_t outer = 0; outer < sums.size(); ++outer) {
      EXPECT_EQ(sums[outer], outer * 1000 * 200 + 199 * 200 / 2) << p << " " << outer;
    }
  }
}

TEST(Tasks, NestedCallsFinishWithCorrectResults) {
  const auto sums = tasks::map_range(64, [](std::size_t outer) {
    const auto inner = tasks::map_range(500, [outer](std::size_t i) { return outer * 1000 + i; });
    std::uint64_t s = 0;
    tasks::for_each_index(1, [&](std::size_t) { s = std::accumulate(inner.begin(), inner.end(), std::uint64_t{0}); });
    return s;
  });
  for (std::size_t outer = 0; outer < sums.size(); ++outer) {
    EXPECT_EQ(sums[outer], outer * 1000 * 500 + 499 * 500 / 2) << outer;
  }
}

TEST(Tasks, CallsFromTwoThreadsAtOnce) {
  auto work = [] {
    const auto v = tasks::map_range(20000, [](std::size_t i) { return mix(i); });
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] != mix(i)) return false;
    }
    return true;
  };
  bool a = false, b = false;
  std::thread other([&] { a = work(); });
  b = work();
  other.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
}

TEST(Tasks, JobExceptionReachesTheCaller) {
  EXPECT_THROW(tasks::for_each_index(10000,
                                     [](std::size_t i) {
                                       if (i == 4321) throw std::runtime_error("boom");
                                     }),
               std::runtime_error);
  // The pool is still usable afterwards.
  EXPECT_EQ(tasks::map_range(100, [](std::size_t i) { return i; }).back(), 99u);
}

// A graph shaped like the world step's: items on a grid, taken in four
// checkerboard colours, each waiting on its neighbours of earlier colours.
struct GridGraph {
  std::size_t w = 0, h = 0;
  std::vector<std::uint32_t> order;                // item -> cell, by colour then cell
  std::vector<std::vector<std::uint32_t>> before;  // item -> items it waits on
  std::vector<std::vector<std::uint32_t>> after;   // item -> items waiting on it

  GridGraph(std::size_t gw, std::size_t gh) : w(gw), h(gh) {
    std::vector<std::uint32_t> item_of(w * h);
    for (std::size_t colour = 0; colour < 4; ++colour) {
      for (std::size_t c = 0; c < w * h; ++c) {
        if (((c % w) & 1) + ((c / w) & 1) * 2 != colour) continue;
        item_of[c] = static_cast<std::uint32_t>(order.size());
        order.push_back(static_cast<std::uint32_t>(c));
      }
    }
    before.resize(order.size());
    after.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto x = static_cast<std::ptrdiff_t>(order[i] % w), y = static_cast<std::ptrdiff_t>(order[i] / w);
      for (std::ptrdiff_t dy = -1; dy <= 1; ++dy) {
        for (std::ptrdiff_t dx = -1; dx <= 1; ++dx) {
          const std::ptrdiff_t nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= static_cast<std::ptrdiff_t>(w) ||
              ny >= static_cast<std::ptrdiff_t>(h))
            continue;
          const std::uint32_t j = item_of[static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx)];
          if (j < i) before[i].push_back(j);
          if (j > i) after[i].push_back(j);
        }
      }
    }
  }
  std::vector<std::uint32_t> waits() const {
    std::vector<std::uint32_t> out;
    for (const auto& b : before) out.push_back(static_cast<std::uint32_t>(b.size()));
    return out;
  }
};

TEST(Tasks, RunGraphStartsEveryItemOnceAfterItsPredecessors) {
  const GridGraph g(23, 17);
  // Thread limits, and participants forced (0: as the work decides).
  const std::pair<std::size_t, std::size_t> setups[] = {{1, 0}, {8, 0}, {8, 2}, {8, 8}};
  for (const auto& [threads, forced] : setups) {
    tasks::ThreadLimit limit(threads);
    std::optional<tasks::ForceParticipants> force;
    if (forced != 0) force.emplace(forced);
    std::vector<std::atomic<int>> runs(g.order.size());
    std::vector<std::atomic<bool>> finished(g.order.size());
    std::atomic<int> early{0};
    std::vector<std::uint32_t> waits = g.waits();
    tasks::run_graph(
        waits,
        [&](std::size_t i) {
          for (std::uint32_t j : g.before[i]) {
            if (!finished[j].load()) early.fetch_add(1);
          }
          runs[i].fetch_add(1);
          if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));  // uneven items
          finished[i].store(true);
        },
        [&](std::size_t i) { return std::span<const std::uint32_t>(g.after[i]); });
    EXPECT_EQ(early.load(), 0) << threads << " threads, " << forced << " forced";
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << threads << " threads, item " << i;
    EXPECT_EQ(waits, std::vector<std::uint32_t>(waits.size(), 0));
  }
}

TEST(Tasks, RunGraphTakesTheLowestReadyItemFirst) {
  // 0 -> 3 and 3 -> 1; 2 and 4 wait on nothing. On one thread: 0 first, then
  // 2 (1 still waits on 3), 3, then 1 ahead of 4.
  const std::vector<std::vector<std::uint32_t>> after = {{3}, {}, {}, {1}, {}};
  std::vector<std::uint32_t> waits = {0, 1, 0, 1, 0};
  std::vector<std::size_t> ran;
  tasks::ThreadLimit one(1);
  tasks::run_graph(
      waits, [&](std::size_t i) { ran.push_back(i); },
      [&](std::size_t i) { return std::span<const std::uint32_t>(after[i]); });
  EXPECT_EQ(ran, (std::vector<std::size_t>{0, 2, 3, 1, 4}));
}

// Items that call the pool themselves, many graphs at once: a thread waiting
// inside an item must not pick up another participant of its own graph.
TEST(Tasks, RunGraphItemsMayCallThePool) {
  const GridGraph g(12, 12);
  for (std::size_t forced : {std::size_t{0}, std::size_t{8}}) {
  std::optional<tasks::ForceParticipants> force;
  if (forced != 0) force.emplace(forced);
  const auto sums = tasks::map_range(8, [&g](std::size_t outer) {
    std::vector<std::uint64_t> item_sums(g.order.size());
    std::vector<std::uint32_t> waits = g.waits();
    tasks::run_graph(
        waits,
        [&](std::size_t i) {
          const auto v = tasks::map_range(300, [&](std::size_t k) { return mix(outer * 100000 + i * 1000 + k); });
          item_sums[i] = std::accumulate(v.begin(), v.end(), std::uint64_t{0});
        },
        [&](std::size_t i) { return std::span<const std::uint32_t>(g.after[i]); });
    return std::accumulate(item_sums.begin(), item_sums.end(), std::uint64_t{0});
  });
  for (std::size_t outer = 0; outer < sums.size(); ++outer) {
    std::uint64_t want = 0;
    for (std::size_t i = 0; i < g.order.size(); ++i)
      for (std::size_t k = 0; k < 300; ++k) want += mix(outer * 100000 + i * 1000 + k);
    EXPECT_EQ(sums[outer], want) << outer;
  }
  }
}

TEST(Tasks, RunGraphExceptionReachesTheCaller) {
  const GridGraph g(9, 9);
  std::vector<std::uint32_t> waits = g.waits();
  EXPECT_THROW(tasks::run_graph(
                   waits,
                   [](std::size_t i) {
                     if (i == 40) throw std::runtime_error("boom");
                   },
                   [&](std::size_t i) { return std::span<const std::uint32_t>(g.after[i]); }),
               std::runtime_error);
  std::vector<std::uint32_t> none;
  tasks::run_graph(
      none, [](std::size_t) { FAIL(); }, [](std::size_t) { return std::span<const std::uint32_t>(); });
  EXPECT_EQ(tasks::map_range(100, [](std::size_t i) { return i; }).back(), 99u);
}

}  // namespace
