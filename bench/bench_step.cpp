// The world step, in cell updates per second, by thread count:
//   - a fully awake mixed planet of about one million non-void cells (every
//     tile is woken before each step, so every non-void cell is updated with
//     the full rule set);
//   - a fully awake generated Small planet with the shipped materials;
//   - a sleeping Huge world (152 x 202 chunks) with nothing dirty, whose step
//     should cost next to nothing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <span>

#include "mixed_world.hpp"
#include "qv_gen/planet.hpp"
#include "qv_sim/world.hpp"
#include "shipped_table.hpp"
#include "tasks/tasks.hpp"

namespace {

using namespace qv_sim;

const test::MixedMaterials& mats() {
  static const test::MixedMaterials m = test::mixed_materials();
  return m;
}

std::uint64_t non_void(const World& w) {
  const std::vector<std::uint64_t> counts = w.material_counts();
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < counts.size(); ++i)
    if (w.materials->materials[i].phase != qv_matter::Phase::Void) n += counts[i];
  return n;
}

// Steps w with every tile woken first, counting its non-void cells as the
// updates of each step.
void step_awake(benchmark::State& state, World& w, std::size_t threads) {
  std::uint64_t cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.wake_all();
    const std::uint64_t n = non_void(w);
    state.ResumeTiming();
    w.step();
    cells += n;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(cells));
  state.counters["cells/s/thread"] =
      benchmark::Counter(static_cast<double>(cells) / static_cast<double>(threads), benchmark::Counter::kIsRate);
  state.counters["non_void"] = static_cast<double>(non_void(w));
}

void BM_StepAwakePlanet(benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  tasks::ThreadLimit limit(threads);
  World w = test::mixed_world(mats(), 16, 21);  // about a million non-void cells
  // Let the first bursts (falls, flashes of steam) settle into steady work.
  for (int i = 0; i < 20; ++i) {
    w.wake_all();
    w.step();
  }
  step_awake(state, w, threads);
}
BENCHMARK(BM_StepAwakePlanet)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepAwakeGenerated(benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  tasks::ThreadLimit limit(threads);
  auto planet = qv_gen::generate(bench::shipped_table(), 24301, qv_gen::PlanetSize::Small);
  if (!planet) {
    state.SkipWithError(planet.error().c_str());
    return;
  }
  World& w = planet->world;
  step_awake(state, w, threads);
}
BENCHMARK(BM_StepAwakeGenerated)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepSleepingHuge(benchmark::State& state) {
  tasks::ThreadLimit limit(static_cast<std::size_t>(state.range(0)));
  static World w = World::create(mats().table, 152, 202, Vec2{4.0f * 64.0f * 76.0f, 3.0f * 64.0f * 101.0f}, 1);
  w.step();  // nothing is dirty in a new world
  for (auto _ : state) w.step();
  state.counters["chunks"] = static_cast<double>(w.chunk_count());
  state.counters["active"] = static_cast<double>(w.active_chunks);
}
BENCHMARK(BM_StepSleepingHuge)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One material filling the whole world, every tile awake: the procedure's
// cost per cell for matter that has nothing to do.
void BM_StepUniform(benchmark::State& state) {
  const test::MixedMaterials& m = mats();
  const MaterialId ids[] = {m.stone, m.sand, m.water, m.air, m.steam, m.oil};
  const MaterialId id = ids[state.range(0)];
  tasks::ThreadLimit limit(1);
  World w = World::create(m.table, 8, 8, Vec2{4.0f * 64.0f * 4.0f, 3.0f * 64.0f * 4.0f}, 1);
  w.fill_parallel([&](std::size_t c, std::span<Cell, CHUNK_CELLS> cells) {
    for (std::size_t i = 0; i < CHUNK_CELLS; ++i) {
      Rng rng{sm(c * CHUNK_CELLS + i) | 1};
      cells[i] = fresh_cell(*m.table, id, DEFAULT_TEMP, 0, rng);
    }
  });
  std::uint64_t cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.wake_all();
    state.ResumeTiming();
    w.step();
    cells += static_cast<std::uint64_t>(w.width) * static_cast<std::uint64_t>(w.height);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(cells));
  state.SetLabel(m.table->materials[id].name);
}
BENCHMARK(BM_StepUniform)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
