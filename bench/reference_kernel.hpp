#pragma once
// The yardstick of the step benchmarks: a bare falling-sand step with heat on
// the same 64-bit cell word, written without any of the game's rules. One
// flat grid, rows from the bottom up, every cell read once: a draw, heat
// exchanged with three neighbours, and a powder or liquid falling, sliding
// or spreading into lighter matter. The step benchmarks time it in the same
// run as themselves and report their cost per cell as a multiple of it, so a
// loaded machine slows both alike instead of hiding or faking a gain.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv_sim/rng.hpp"
#include "qv_sim/world.hpp"
#include "tasks/tasks.hpp"

namespace bench {

using qv_sim::Cell;

struct RefWorld {
  static constexpr std::int32_t W = 1024, H = 1024;  // a million cells, as the awake planet
  std::vector<Cell> start;                           // the grid every timed step begins from
  std::vector<Cell> cells;
  std::uint8_t stamp = 1;
};

// Material ids of the reference grid, with a density each.
enum : std::uint16_t { REF_VOID = 0, REF_STONE = 1, REF_SAND = 2, REF_WATER = 3, REF_AIR = 4 };
inline constexpr float REF_DENSITY[5] = {0.0f, 300.0f, 150.0f, 100.0f, 1.0f};

// Stone, sand, water and air in the awake planet's proportions, in blocks of
// 24 x 24 cells as its pockets and pools are, each block a few kelvin off its
// neighbours so heat moves along the block edges.
inline RefWorld make_ref_world() {
  RefWorld r;
  r.start.resize(static_cast<std::size_t>(RefWorld::W) * RefWorld::H);
  for (std::int32_t y = 0; y < RefWorld::H; ++y) {
    for (std::int32_t x = 0; x < RefWorld::W; ++x) {
      const std::uint64_t block =
          qv_sim::sm(static_cast<std::uint64_t>(y / 24) * 977u + static_cast<std::uint64_t>(x / 24));
      const auto roll = static_cast<std::uint32_t>(block % 100);
      const std::uint16_t m = roll < 40   ? REF_STONE
                              : roll < 60 ? REF_SAND
                              : roll < 80 ? REF_WATER
                              : roll < 95 ? REF_AIR
                                          : REF_VOID;
      const auto t = static_cast<std::int16_t>(270 + (block >> 32) % 40);
      const std::uint64_t h = qv_sim::sm(static_cast<std::uint64_t>(y) * RefWorld::W + static_cast<std::uint64_t>(x));
      r.start[static_cast<std::size_t>(y) * RefWorld::W + static_cast<std::size_t>(x)] =
          qv_sim::cell::make(m, t, 0, 0, static_cast<std::uint8_t>(h), 0);
    }
  }
  r.cells = r.start;
  return r;
}

// Rows y_last down to y_first of one step. A row's cells reach one row
// below and one column either side, so row ranges two or more rows apart
// never touch the same cell.
inline void ref_rows(RefWorld& r, qv_sim::Rng& rng, std::int32_t y_first, std::int32_t y_last) {
  using namespace qv_sim;
  constexpr std::int32_t W = RefWorld::W;
  Cell* g = r.cells.data();
  const std::uint8_t stamp = r.stamp;
  for (std::int32_t y = y_last; y >= y_first; --y) {
    const std::int32_t diag = (y & 1) ? 1 : -1;  // the hex row's second neighbour below
    for (std::int32_t x = 1; x < W - 1; ++x) {
      Cell* self = g + y * W + x;
      Cell c = *self;
      const std::uint16_t m = cell::material(c);
      if (m == REF_VOID || cell::stamp(c) == stamp) continue;
      const std::uint64_t draw = rng.next();

      // Heat with the right neighbour and both below, an eighth of the gap.
      Cell* nbr[3] = {self + 1, self + W, self + W + diag};
      std::int32_t t = cell::temp(c);
      for (Cell* nb : nbr) {
        const std::int32_t tn = cell::temp(*nb);
        const auto d = static_cast<std::int32_t>(0.125f * static_cast<float>(tn - t));
        if (d != 0) {
          t += d;
          *nb = cell::with_temp(*nb, static_cast<std::int16_t>(tn - d));
        }
      }
      c = cell::with_temp(c, static_cast<std::int16_t>(t));

      // Fall, slide or spread into something lighter that is not stone.
      Cell* target = nullptr;
      if (m == REF_SAND || m == REF_WATER) {
        const float density = REF_DENSITY[m];
        // A coin picks which of the two cells below is tried first, and the
        // side a liquid spreads to.
        const bool left = ((draw >> 40) & 1) != 0;
        Cell* const tries[3] = {self + W + (left ? 0 : diag), self + W + (left ? diag : 0), self + (left ? -1 : 1)};
        const int n = m == REF_WATER ? 3 : 2;
        for (int k = 0; k < n; ++k) {
          const std::uint16_t tm = cell::material(*tries[k]);
          if (tm != REF_STONE && REF_DENSITY[tm] < density) {
            target = tries[k];
            break;
          }
        }
      }
      if (target != nullptr) {
        *self = *target;
        *target = cell::with_stamp(c, stamp);
      } else {
        *self = c;
      }
    }
  }
}

inline void next_stamp(RefWorld& r) { r.stamp = static_cast<std::uint8_t>(r.stamp == 255 ? 1 : r.stamp + 1); }

// One step over the grid's interior (the border rows and columns stay put).
inline void ref_step(RefWorld& r, qv_sim::Rng& rng) {
  ref_rows(r, rng, 1, RefWorld::H - 2);
  next_stamp(r);
}

// Band `band` of `bands`: its rows, stepped with the band's own stream.
inline void ref_band(RefWorld& r, std::size_t band, std::size_t bands) {
  const auto rows = static_cast<std::size_t>(RefWorld::H - 2);
  const auto first = static_cast<std::int32_t>(1 + band * rows / bands);
  const auto last = static_cast<std::int32_t>((band + 1) * rows / bands);
  qv_sim::Rng rng{qv_sim::sm(0x9E3779B97F4A7C15ull + band) | 1};
  ref_rows(r, rng, first, last);
}

// The same step over bands of rows on the task pool, every band with a
// stream of its own: the bare kernel's scaling on this machine, the ceiling
// the world step's scaling is judged against. The bands are taken in two
// rounds, even bands then odd ones, so bands running together are a band
// apart; `bands` (even, at least 2) sets the grain.
inline void ref_step_parallel(RefWorld& r, std::size_t bands) {
  for (std::size_t round = 0; round < 2; ++round) {
    tasks::for_each_index(bands / 2, [&r, bands, round](std::size_t k) { ref_band(r, 2 * k + round, bands); });
  }
  next_stamp(r);
}

// Times step(r) from the starting grid, in wall-clock nanoseconds per cell.
template <class Step>
double ref_timed_ns_per_cell(RefWorld& r, const Step& step) {
  r.cells = r.start;
  const auto t0 = std::chrono::steady_clock::now();
  step(r);
  const auto t1 = std::chrono::steady_clock::now();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()) /
         static_cast<double>(r.cells.size());
}

// One reference step on one thread.
inline double ref_ns_per_cell(RefWorld& r) {
  return ref_timed_ns_per_cell(r, [](RefWorld& w) {
    qv_sim::Rng rng{0x9E3779B97F4A7C15ull};
    ref_step(w, rng);
  });
}

// One parallel reference step.
inline double ref_parallel_ns_per_cell(RefWorld& r, std::size_t bands) {
  return ref_timed_ns_per_cell(r, [bands](RefWorld& w) { ref_step_parallel(w, bands); });
}

}  // namespace bench
