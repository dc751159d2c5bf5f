// Cell world store on the Huge planet size (152 x 202 chunks, 126 million
// cells): creation (cell fill and gravity rankings) and the whole-world
// material count, in cells per second, by thread count, and the cached count
// with some chunks changed. Each run also reports
// the process's peak resident memory; a Huge world should cost its cells
// (8 bytes each) and gravity rankings (4 bytes each) and little more.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "qv_sim/world.hpp"
#include "table_fixture.hpp"
#include "tasks/tasks.hpp"

namespace {

using namespace qv_sim;

constexpr std::int32_t HUGE_W = 152, HUGE_H = 202;
constexpr double HUGE_CELLS = double{HUGE_W} * HUGE_H * CHUNK_CELLS;

struct Table {
  test::TableBuilder b;
  MaterialId stone = b.add("Stone", qv_matter::Phase::Solid);
  MaterialId sand = b.add("Sand", qv_matter::Phase::Powder);
  MaterialId water = b.add("Water", qv_matter::Phase::Liquid);
  std::shared_ptr<const MaterialTable> table = b.build();
};

const Table& table() {
  static const Table t;
  return t;
}

Vec2 huge_centre() { return Vec2{4.0f * 64.0f * HUGE_W / 2.0f, 3.0f * 64.0f * HUGE_H / 2.0f}; }

double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void report(benchmark::State& state) {
  state.counters["cells/s"] =
      benchmark::Counter(HUGE_CELLS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_MiB"] = peak_mib();
}

void BM_WorldCreateHuge(benchmark::State& state) {
  tasks::ThreadLimit limit(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    World w = World::create(table().table, HUGE_W, HUGE_H, huge_centre(), 1);
    benchmark::DoNotOptimize(w.grav.back().back());
  }
  report(state);
}

// A planet-like mix: a disc of stone with sand and water bands under air and
// vacuum, so counts see runs of several materials per chunk.
World& huge_filled() {
  static std::optional<World> w;
  if (!w) {
    w.emplace(World::create(table().table, HUGE_W, HUGE_H, huge_centre(), 1));
    const Table& t = table();
    const std::int32_t cw = HUGE_W;
    w->fill_parallel([&t, cw](std::size_t chunk, std::span<Cell, CHUNK_CELLS> cells) {
      const auto cx = static_cast<std::int64_t>(chunk % static_cast<std::size_t>(cw));
      const auto cy = static_cast<std::int64_t>(chunk / static_cast<std::size_t>(cw));
      for (std::size_t k = 0; k < CHUNK_CELLS; ++k) {
        const std::int64_t x = cx * 64 + static_cast<std::int64_t>(k & 63) - 64 * HUGE_W / 2;
        const std::int64_t y = cy * 64 + static_cast<std::int64_t>(k >> 6) - 64 * HUGE_H / 2;
        const std::int64_t r = (x * x + y * y) / 4096;
        MaterialId m = t.table->vacuum;
        if (r < 4000) m = t.stone;
        else if (r < 4300) m = (r / 37) % 2 ? t.sand : t.water;
        else if (r < 6000) m = t.table->air;
        cells[k] = cell::make(m, DEFAULT_TEMP);
      }
    });
  }
  return *w;
}

// The full count of every cell (World::recount_materials).
void BM_MaterialCountsHuge(benchmark::State& state) {
  const World& w = huge_filled();
  tasks::ThreadLimit limit(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::uint64_t> counts = w.recount_materials();
    benchmark::DoNotOptimize(counts.data());
  }
  report(state);
}

// The conquest scan's count (World::material_counts) with range(0) chunks
// written since the last count, spread over the world, on range(1) threads.
// cells/s counts the whole world, as the full count would read it.
void BM_MaterialCountsChanged(benchmark::State& state) {
  World& w = huge_filled();
  const auto changed = static_cast<std::size_t>(state.range(0));
  tasks::ThreadLimit limit(static_cast<std::size_t>(state.range(1)));
  benchmark::DoNotOptimize(w.material_counts().data());  // the first count reads every chunk
  const std::size_t n = w.chunk_count(), stride = n / changed;
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < changed; ++k) w.touch((k * stride + round) % n);
    ++round;
    std::vector<std::uint64_t> counts = w.material_counts();
    benchmark::DoNotOptimize(counts.data());
  }
  report(state);
}

BENCHMARK(BM_WorldCreateHuge)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MaterialCountsHuge)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MaterialCountsChanged)
    ->ArgsProduct({{250, 2500, 8000}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
