// Per-call cost of the two hex functions that run once per cell: the gravity
// ranking (every cell of a new world, every cell under a field) and the
// world-point lookup.

#include "qv_hex/hex.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t POINTS = 4096;

// Gravity vectors toward a planet centre from one 64x64 chunk of cells, the
// way a world's gravity tables are built.
std::vector<qv_hex::Vec2> chunk_gravity() {
  std::vector<qv_hex::Vec2> g;
  g.reserve(POINTS);
  const qv_hex::Vec2 centre{19456.0f, 19392.0f};
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      const qv_hex::Vec2 p = qv_hex::cell_center(64 * 37 + c, 64 * 91 + r);
      g.push_back({centre.x - p.x, centre.y - p.y});
    }
  }
  return g;
}

// World points spread over a large world, including fractional positions.
std::vector<qv_hex::Vec2> world_points() {
  std::vector<qv_hex::Vec2> p;
  p.reserve(POINTS);
  for (std::size_t i = 0; i < POINTS; ++i) {
    const auto f = static_cast<float>(i);
    p.push_back({std::fmod(f * 97.31f, 38912.0f), std::fmod(f * 41.77f, 38784.0f)});
  }
  return p;
}

void BM_Classify(benchmark::State& state) {
  const auto g = chunk_gravity();
  for (auto _ : state) {
    for (const qv_hex::Vec2& v : g) benchmark::DoNotOptimize(qv_hex::GravInfo::classify(v.x, v.y));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * POINTS));
  state.SetLabel("items = cells");
}
BENCHMARK(BM_Classify);

void BM_WorldToCell(benchmark::State& state) {
  const auto p = world_points();
  for (auto _ : state) {
    for (const qv_hex::Vec2& v : p) benchmark::DoNotOptimize(qv_hex::world_to_cell(v.x, v.y));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * POINTS));
  state.SetLabel("items = points");
}
BENCHMARK(BM_WorldToCell);

}  // namespace

BENCHMARK_MAIN();
