#pragma once
// The reference kernel's parallel step on OpenMP instead of the task pool:
// the same bands, the same two rounds and the same streams, so the grid it
// leaves is bit-identical to ref_step_parallel's. A yardstick for the pool's
// own overheads only; built with GCC's -fopenmp into bench_step alone and
// never linked into the game.

#include <omp.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "reference_kernel.hpp"

namespace bench {

// Bands handed out one at a time from a shared counter, as the pool does.
inline void ref_step_omp(RefWorld& r, std::size_t bands, int threads) {
  const auto rows = static_cast<std::size_t>(RefWorld::H - 2);
  const auto half = static_cast<std::int64_t>(bands / 2);
#pragma omp parallel num_threads(threads)
  for (std::size_t round = 0; round < 2; ++round) {
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < half; ++k) {
      const std::size_t band = 2 * static_cast<std::size_t>(k) + round;
      const auto first = static_cast<std::int32_t>(1 + band * rows / bands);
      const auto last = static_cast<std::int32_t>((band + 1) * rows / bands);
      qv_sim::Rng rng{qv_sim::sm(0x9E3779B97F4A7C15ull + band) | 1};
      ref_rows(r, rng, first, last);
    }
  }
  next_stamp(r);
}

inline double ref_omp_ns_per_cell(RefWorld& r, std::size_t bands, int threads) {
  r.cells = r.start;
  const auto t0 = std::chrono::steady_clock::now();
  ref_step_omp(r, bands, threads);
  const auto t1 = std::chrono::steady_clock::now();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()) /
         static_cast<double>(r.cells.size());
}

}  // namespace bench
