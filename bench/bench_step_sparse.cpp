// The step's fixed cost per chunk it updates: a vacuum world of 40 x 40
// chunks with one stone cell woken in the middle of every chunk before each
// step, so every chunk is updated for a box of nine cells. Reported as the
// time per chunk update ("per_chunk", in seconds), on one thread.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "mixed_world.hpp"
#include "qv_sim/world.hpp"
#include "tasks/tasks.hpp"

namespace {

using namespace qv_sim;

void BM_StepSparseChunks(benchmark::State& state) {
  tasks::ThreadLimit limit(1);
  const test::MixedMaterials m = test::mixed_materials();
  constexpr std::int32_t SIDE = 40;
  World w = World::create(m.table, SIDE, SIDE, Vec2{4.0f * 64.0f * SIDE / 2, 3.0f * 64.0f * SIDE / 2}, 1);
  const Cell stone = cell::make(m.stone, DEFAULT_TEMP);
  std::uint64_t chunks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::int32_t cy = 0; cy < SIDE; ++cy)
      for (std::int32_t cx = 0; cx < SIDE; ++cx) w.set(cx * CHUNK + 32, cy * CHUNK + 32, stone);
    state.ResumeTiming();
    w.step();
    chunks += w.active_chunks;
  }
  state.counters["per_chunk"] =
      benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepSparseChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
