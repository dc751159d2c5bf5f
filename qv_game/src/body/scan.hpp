#pragma once
// The cell scan that body physics and hazards share. Reads the chunk arrays
// directly and allocates nothing.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "geom/geom.hpp"
#include "qv_sim/world.hpp"

namespace body::detail {

// Discs wider than this have their rows cut to the disc's chord; for the
// narrow boxes of small bodies the cut costs more than the cells it saves.
inline constexpr float CHORD_MIN_RADIUS = 12.0f;

// Calls f(cell, centre) for the cells inside the world of the box that holds
// every cell whose centre could lie within r of p (with a cell of margin),
// rows ascending and columns ascending within a row. Rows, and for wide
// discs the ends of rows, that lie more than a unit beyond the disc are left
// out: neither caller has any use for them, and every cell whose centre is
// within r is still visited. The box is clipped to the world before the
// loops, so saturated bounds far outside it cost nothing and never overflow.
template <class F>
inline void for_cells_near(const qv_sim::World& world, geom::Vec2 p, float r, F&& f) {
  const std::int32_t row0 = std::max(geom::floor_i32((p.y - r - 2.0f) / 3.0f), 0);
  const std::int32_t row1 = std::min(geom::ceil_i32((p.y + r) / 3.0f), world.height - 1);
  const std::int32_t col0 = std::max(geom::floor_i32((p.x - r - 4.0f) / 4.0f), 0);
  const std::int32_t col1 = std::min(geom::ceil_i32((p.x + r) / 4.0f), world.width - 1);
  if (col1 < col0) return;
  const float reach = r + 1.0f;  // the unit of slack covers rounding
  const bool chords = r > CHORD_MIN_RADIUS;
  for (std::int32_t row = row0; row <= row1; ++row) {
    // Cell centres: (4 c + 2, 3 r + 2), odd rows 2 further right. World
    // coordinates are small integers here, so stepping x by 4 is exact.
    const float y = static_cast<float>(row) * 3.0f + 2.0f;
    const float dy = y - p.y;
    if (std::fabs(dy) > reach) continue;
    const float shift = (row & 1) != 0 ? 4.0f : 2.0f;
    std::int32_t c0 = col0, c1 = col1;
    if (chords) {
      const float half = std::sqrt(std::max(r * r - dy * dy, 0.0f)) + 1.0f;
      // The columns whose centres lie within half of p.x.
      c0 = std::max(c0, geom::ceil_i32((p.x - half - shift) / 4.0f));
      c1 = std::min(c1, geom::floor_i32((p.x + half - shift) / 4.0f));
    }
    float x = static_cast<float>(c0) * 4.0f + shift;
    qv_sim::Cell* const* chunk_row = world.chunk_ptrs.data() + static_cast<std::size_t>((row >> 6) * world.chunks_w);
    const std::size_t local_row = static_cast<std::size_t>(row & 63) * 64;
    for (std::int32_t col = c0; col <= c1;) {
      // One chunk's run of the row at a time.
      const qv_sim::Cell* cells = chunk_row[col >> 6] + local_row;
      const std::int32_t run_end = std::min(c1, col | 63);
      for (; col <= run_end; ++col, x += 4.0f) f(cells[col & 63], geom::Vec2{x, y});
    }
  }
}

}  // namespace body::detail
