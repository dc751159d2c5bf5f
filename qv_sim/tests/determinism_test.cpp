// The step's result never depends on the number of threads or their timing:
// a busy mixed planet stepped on one thread and on all of them, twice, and
// on eight participants whatever its work, ends bit-identical; a longer run,
// kept busy with blasts and fields, hashes the same at every checkpoint on
// 1, 2, 3, 4 and 8 threads, with as many participants as the work keeps
// busy and with eight forced.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "mixed_world.hpp"
#include "qv_sim/world.hpp"
#include "tasks/tasks.hpp"

namespace qv_sim {
namespace {

// ThreadSanitizer runs the same code some 20 times slower; a shorter run
// still crosses every pass and the serial phase many times.
#if defined(__SANITIZE_THREAD__)
constexpr int STEPS = 40;
#else
constexpr int STEPS = 300;
#endif

struct PlanetRun {
  std::vector<ChunkCells> cells;
  std::vector<TileRects> work;
  std::vector<std::uint64_t> counts;
  std::uint64_t tick = 0;
  std::uint64_t busiest = 0;  // most chunks with work in one step
  bool saw_charge = false;
};

// How a run sets up the pool: a thread limit (none: all threads) and a
// participant count forced on every call (none: as the work decides, which
// on a small world may well be the caller alone).
struct PoolSetup {
  std::optional<std::size_t> threads;
  std::optional<std::size_t> participants;
};

PlanetRun run_planet(PoolSetup setup) {
  std::optional<tasks::ThreadLimit> limit;
  if (setup.threads) limit.emplace(*setup.threads);
  std::optional<tasks::ForceParticipants> force;
  if (setup.participants) force.emplace(*setup.participants);
  const test::MixedMaterials m = test::mixed_materials();
  World w = test::mixed_world(m, 4, 5);
  // A gravity well in the mantle for most of the run, and a short repulsor.
  const qv_hex::Vec2 well = qv_hex::cell_center(90, 150);
  w.fields.push_back(Field{well.x, well.y, 80.0f, 400.0f, STEPS - 20});
  const qv_hex::Vec2 rep = qv_hex::cell_center(180, 90);
  w.fields.push_back(Field{rep.x, rep.y, 50.0f, -300.0f, 30});

  PlanetRun r;
  for (int i = 0; i < STEPS; ++i) {
    w.step();
    r.busiest = std::max(r.busiest, w.active_chunks);
    if (i == STEPS / 2) w.explode(128, 128);  // an edit between steps
    if (!r.saw_charge) {
      for (std::int32_t x = 0; x < w.width && !r.saw_charge; ++x)
        for (std::int32_t y = 0; y < w.height && !r.saw_charge; ++y) r.saw_charge = cell::charged(w.at(x, y));
    }
  }
  r.cells.assign(w.chunks.begin(), w.chunks.end());
  r.work = w.work;
  r.counts = w.material_counts();
  r.tick = w.tick;
  return r;
}

std::size_t differing_cells(const PlanetRun& a, const PlanetRun& b) {
  std::size_t n = 0;
  for (std::size_t c = 0; c < a.cells.size(); ++c)
    for (std::size_t k = 0; k < CHUNK_CELLS; ++k) n += a.cells[c][k] != b.cells[c][k];
  return n;
}

TEST(Determinism, AMixedPlanetIsBitIdenticalOnOneThreadAndOnAll) {
  ASSERT_GT(tasks::max_threads(), 1u) << "needs a machine with several cores";
  const PlanetRun one = run_planet({1, {}});
  const PlanetRun all = run_planet({});
  const PlanetRun again = run_planet({});
  const PlanetRun eight = run_planet({{}, 8});

  // The run was busy: the planet kept many chunks awake and sparks ran.
  EXPECT_GT(one.busiest, 8u);
  EXPECT_TRUE(one.saw_charge);

  EXPECT_EQ(one.tick, static_cast<std::uint64_t>(STEPS));
  EXPECT_EQ(differing_cells(one, all), 0u);
  EXPECT_EQ(differing_cells(all, again), 0u);
  EXPECT_EQ(differing_cells(one, eight), 0u);
  EXPECT_TRUE(one.work == all.work);
  EXPECT_TRUE(one.work == eight.work);
  EXPECT_EQ(one.counts, all.counts);
  EXPECT_EQ(one.counts, eight.counts);
}

// ---------------------------------------------------------------- long run

#if defined(__SANITIZE_THREAD__)
constexpr int LONG_STEPS = 120, CHECK_EVERY = 40;
#else
constexpr int LONG_STEPS = 3600, CHECK_EVERY = 600;
#endif

std::uint64_t cells_hash(const World& w) {
  std::uint64_t h = 0x51ED270B27D3C4A5ull ^ w.tick;
  for (const ChunkCells& chunk : w.chunks)
    for (const Cell c : chunk) h = sm(h ^ c);
  return h;
}

struct LongRun {
  std::vector<std::uint64_t> hashes;  // after every CHECK_EVERY steps
  std::uint64_t busiest_late = 0;     // most chunks with work in the last stretch
  bool saw_charge = false;
};

// A planet of 5 x 4 chunks (lava core, acid, wired batteries, methane caves
// and fires) stepped LONG_STEPS times. At the start of every stretch between
// checkpoints a blast is set off somewhere new and a well or a repulsor
// placed, so sparks, explosions and fields stay at work to the end.
LongRun run_long(PoolSetup setup) {
  tasks::ThreadLimit limit(setup.threads.value_or(tasks::max_threads()));
  std::optional<tasks::ForceParticipants> force;
  if (setup.participants) force.emplace(*setup.participants);
  const test::MixedMaterials m = test::mixed_materials();
  World w = test::mixed_world(m, 5, 4, 1234);
  LongRun r;
  for (int i = 0; i < LONG_STEPS; ++i) {
    if (i % CHECK_EVERY == 0) {
      const int k = i / CHECK_EVERY;
      w.explode(60 + 47 * k % 260, 80 + 31 * k % 160);
      const qv_hex::Vec2 at = qv_hex::cell_center(100 + 37 * k % 180, 90 + 23 * k % 140);
      const float strength = k % 2 == 0 ? 400.0f : -300.0f;
      w.fields.push_back(Field{at.x, at.y, 70.0f, strength, static_cast<std::uint32_t>(CHECK_EVERY / 2)});
    }
    w.step();
    if (i >= LONG_STEPS - CHECK_EVERY) r.busiest_late = std::max(r.busiest_late, w.active_chunks);
    if ((i + 1) % CHECK_EVERY == 0) {
      r.hashes.push_back(cells_hash(w));
      for (std::size_t c = 0; c < w.chunk_count() && !r.saw_charge; ++c)
        for (const Cell x : w.chunks[c]) r.saw_charge = r.saw_charge || cell::charged(x);
    }
  }
  return r;
}

TEST(Determinism, ALongBusyRunHashesTheSameOnEveryThreadCount) {
  const LongRun one = run_long({1, {}});
  ASSERT_EQ(one.hashes.size(), static_cast<std::size_t>(LONG_STEPS / CHECK_EVERY));
  EXPECT_GE(one.busiest_late, 10u);  // still busy at the end, not a settled world
  EXPECT_TRUE(one.saw_charge);
  const PoolSetup setups[] = {{2, {}}, {3, {}}, {4, {}}, {8, {}}, {8, 8}};
  for (const PoolSetup& setup : setups) {
    SCOPED_TRACE(testing::Message() << *setup.threads << " threads, " << setup.participants.value_or(0)
                                    << " participants forced");
    const LongRun many = run_long(setup);
    EXPECT_EQ(many.hashes, one.hashes);
  }
}

}  // namespace
}  // namespace qv_sim
