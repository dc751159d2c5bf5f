#pragma once
// The reference kernel's parallel step on OpenMP instead of the task pool:
// the same bands, the same two rounds and the same streams, so the grid it
// leaves is bit-identical to ref_step_parallel's. A yardstick for the pool's
// own overheads only; built with GCC's -fopenmp into bench_step alone and
// never linked into the game.

#include <omp.h>

#include <cstddef>
#include <cstdint>

#include "reference_kernel.hpp"

namespace bench {

// Bands handed out one at a time from a shared counter, as the pool does.
inline void ref_step_omp(RefWorld& r, std::size_t bands, int threads) {
  const auto half = static_cast<std::int64_t>(bands / 2);
#pragma omp parallel num_threads(threads)
  for (std::size_t round = 0; round < 2; ++round) {
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < half; ++k) ref_band(r, 2 * static_cast<std::size_t>(k) + round, bands);
  }
  next_stamp(r);
}

inline double ref_omp_ns_per_cell(RefWorld& r, std::size_t bands, int threads) {
  return ref_timed_ns_per_cell(r, [bands, threads](RefWorld& w) { ref_step_omp(w, bands, threads); });
}

}  // namespace bench
