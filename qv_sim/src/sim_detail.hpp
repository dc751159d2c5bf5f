#pragma once
// Small helpers shared by the world's own sources; not part of the public
// surface.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "geom/geom.hpp"
#include "qv_matter/material_table.hpp"

namespace qv_sim::detail {

// A bad id is a programming error; stop rather than read past the table.
inline void require_material(const qv_matter::MaterialTable& table, qv_matter::MaterialId m) {
  if (m >= table.materials.size()) std::abort();
}

inline const qv_matter::Material& material(const qv_matter::MaterialTable& table, qv_matter::MaterialId m) {
  require_material(table, m);
  return table.materials[m];
}

using geom::ceil_i32;
using geom::floor_i32;
using geom::trunc_i16;
using geom::trunc_i32;

// The cell box holding every cell whose centre could lie within r of world
// point (x, y), with a cell of margin; not clipped to the world.
struct CellBox {
  std::int32_t x0, y0, x1, y1;
};
inline CellBox disc_box(float x, float y, float r) {
  return {floor_i32((x - r - 4.0f) / 4.0f), floor_i32((y - r - 2.0f) / 3.0f), ceil_i32((x + r) / 4.0f),
          ceil_i32((y + r) / 3.0f)};
}

// An explosion's reach in world units: four a cell of radius, at least one
// cell's.
inline float blast_reach(std::uint8_t radius) { return static_cast<float>(radius < 1 ? 1 : radius) * 4.0f; }

// The box xa..xb, ya..yb (at most 17 cells a side) split over the 16-cell
// tiles it covers (at most two columns and two rows of them):
// part(tx, ty, x0, y0, x1, y1) once per tile, with that tile's share of the
// box. Column spans are [xa, xe - 1] and [xe, xb] when the box crosses the
// tile edge xe, else the one span; rows alike. Straight-line cases rather
// than loops: this runs for every mark on a tile edge.
template <class Part>
inline void split_box(std::int32_t xa, std::int32_t ya, std::int32_t xb, std::int32_t yb, Part&& part) {
  const std::int32_t tx0 = xa >> 4, tx1 = xb >> 4, ty0 = ya >> 4, ty1 = yb >> 4;
  const std::int32_t xe = tx1 * 16, ye = ty1 * 16;
  const std::int32_t xm = tx0 == tx1 ? xb : xe - 1, ym = ty0 == ty1 ? yb : ye - 1;
  part(tx0, ty0, xa, ya, xm, ym);
  if (tx1 != tx0) part(tx1, ty0, xe, ya, xb, ym);
  if (ty1 != ty0) {
    part(tx0, ty1, xa, ye, xm, yb);
    if (tx1 != tx0) part(tx1, ty1, xe, ye, xb, yb);
  }
}

// The woken 3x3 box around (x, y), split over its tiles.
template <class Part>
inline void split3(std::int32_t x, std::int32_t y, Part&& part) {
  split_box(x - 1, y - 1, x + 1, y + 1, part);
}

}  // namespace qv_sim::detail
