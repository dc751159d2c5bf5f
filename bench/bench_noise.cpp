// Cost of one noise sample: Perlin alone, and the fractal noises at the octave counts the planet
// generator uses. Each iteration is one sample; items/s is samples per second.
#include "noise/noise.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Points spread over a few hundred lattice cells, in the irregular order of a scattered lookup.
// The fill's own order (neighbouring cells) only helps the caches more.
std::vector<double> scattered_points() {
  std::vector<double> xy(2 * 4096);
  std::uint64_t s = 0x2545F4914F6CDD1Dull;
  for (double& v : xy) {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    v = static_cast<double>((s * 0x2545F4914F6CDD1Dull) >> 11) * 0x1p-53 * 600.0 - 300.0;
  }
  return xy;
}

// Cell centres along chunk rows at the generator's iron scale (60 world units).
std::vector<double> fill_row_points() {
  std::vector<double> xy;
  xy.reserve(2 * 4096);
  for (int row = 0; row < 64; ++row) {
    for (int col = 0; col < 64; ++col) {
      xy.push_back((4.0 * (1000 + col) + 2.0 + 2.0 * (row & 1)) / 60.0);
      xy.push_back((3.0 * (1200 + row) + 2.0) / 60.0);
    }
  }
  return xy;
}

template <class Noise>
void run(benchmark::State& state, const Noise& n, const std::vector<double>& xy) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(n.get(xy[i], xy[i + 1]));
    i = (i + 2) & (xy.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Perlin(benchmark::State& state) {
  static const noise::Perlin p(0x9DED090Cu);
  static const std::vector<double> xy = scattered_points();
  run(state, p, xy);
}
BENCHMARK(BM_Perlin);
BENCHMARK(BM_Perlin)->Threads(8)->UseRealTime();

void BM_PerlinFillRow(benchmark::State& state) {
  const noise::Perlin p(0xD8D46975u);
  const std::vector<double> xy = fill_row_points();
  run(state, p, xy);
}
BENCHMARK(BM_PerlinFillRow);

void BM_Fbm(benchmark::State& state) {
  const noise::Fbm f(0xE95D3074u, static_cast<int>(state.range(0)), 1.0, noise::kTwoPiOverThree, 0.5);
  const std::vector<double> xy = scattered_points();
  run(state, f, xy);
}
BENCHMARK(BM_Fbm)->Arg(3)->Arg(5);

void BM_RidgedMulti(benchmark::State& state) {
  const noise::RidgedMulti r(0xC421BAC3u, static_cast<int>(state.range(0)), 1.0, noise::kTwoPiOverThree, 1.0, 2.0);
  const std::vector<double> xy = scattered_points();
  run(state, r, xy);
}
BENCHMARK(BM_RidgedMulti)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
