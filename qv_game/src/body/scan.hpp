#pragma once
// The cell box scan that body physics and hazards share. Reads the chunk
// arrays directly and allocates nothing.

#include <algorithm>
#include <cstdint>

#include "geom/geom.hpp"
#include "qv_sim/world.hpp"

namespace body::detail {

// Calls f(column, row, cell) for every cell inside the world of the box that
// holds every cell whose centre could lie within r of p (with a cell of
// margin): rows ascending, columns ascending within a row. The box is clipped
// to the world before the loops, so saturated bounds far outside it cost
// nothing and never overflow.
template <class F>
inline void for_cells_near(const qv_sim::World& world, geom::Vec2 p, float r, F&& f) {
  const std::int32_t row0 = std::max(geom::floor_i32((p.y - r - 2.0f) / 3.0f), 0);
  const std::int32_t row1 = std::min(geom::ceil_i32((p.y + r) / 3.0f), world.height - 1);
  const std::int32_t col0 = std::max(geom::floor_i32((p.x - r - 4.0f) / 4.0f), 0);
  const std::int32_t col1 = std::min(geom::ceil_i32((p.x + r) / 4.0f), world.width - 1);
  for (std::int32_t row = row0; row <= row1; ++row) {
    qv_sim::Cell* const* chunk_row =
        world.chunk_ptrs.data() + static_cast<std::size_t>((row >> 6) * world.chunks_w);
    const std::size_t local_row = static_cast<std::size_t>(row & 63) * 64;
    for (std::int32_t col = col0; col <= col1;) {
      // One chunk's run of the row at a time.
      const qv_sim::Cell* cells = chunk_row[col >> 6] + local_row;
      const std::int32_t run_end = std::min(col1, col | 63);
      for (; col <= run_end; ++col) f(col, row, cells[col & 63]);
    }
  }
}

}  // namespace body::detail
