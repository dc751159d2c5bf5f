// Cell movement through the view: the gravity ranking under fields, the
// swap of two cells, and the move modes. The movers of the cell rules are in
// movement.hpp.

#include <cmath>

#include "rules.hpp"

namespace qv_sim {

using qv_hex::GravInfo;
using qv_matter::Phase;

// ---------------------------------------------------------------------------
// View::grav_at and View::try_move
// ---------------------------------------------------------------------------

GravInfo View::grav_at(std::int32_t x, std::int32_t y) const {
  const std::size_t ci = chunk_index(x, y);
  if (field_chunks[ci] == 0) return grav[ci][local_index(x, y)];

  // Under a field the ranking is computed live from the bent gravity.
  const qv_hex::Vec2 p = qv_hex::cell_center(x, y);
  float gx = gravity_centre.x - p.x;
  float gy = gravity_centre.y - p.y;
  const float len = std::sqrt(gx * gx + gy * gy);
  if (len > 1e-6f) {
    const float inv = 1.0f / len;
    gx = gx * inv;
    gy = gy * inv;
  } else {
    gx = 0.0f;
    gy = 0.0f;
  }
  for (const Field& fld : fields) {
    const float ex = fld.x - p.x;
    const float ey = fld.y - p.y;
    const float t = std::sqrt(ex * ex + ey * ey);
    if (!(fld.radius > t)) continue;
    if (t < 2.0f) {
      // At the centre itself nothing falls.
      gx = 0.0f;
      gy = 0.0f;
      break;
    }
    const float k = (1.0f - t / fld.radius) * fld.strength / t;
    gx = gx + ex * k;
    gy = gy + ey * k;
  }
  return GravInfo::classify(gx, gy);
}

View::Moved View::try_move(Ctx& ctx, std::int32_t x, std::int32_t y, Cell& origin, Cell mover, float density, int dir,
                           int mode) const {
  if (dir < 0 || dir > 5) return {};
  const qv_hex::CellPos t = qv_hex::neighbour(x, y, dir);
  if (!in_world(t.col, t.row)) return {};
  Cell& target = at(t.col, t.row);
  const Cell old = target;
  const MaterialId old_id = cell::material(old);
  const qv_matter::Material& tm = materials->materials[old_id];
  if (!rules::can_enter(mode, tm.phase, tm.density, old_id, cell::material(mover), density)) return {};
  target = cell::with_stamp(mover, stamp);
  origin = cell::with_stamp(old, stamp);
  mark3(ctx, x, y);
  mark3(ctx, t.col, t.row);
  return {true, t.col, t.row};
}

namespace rules {

// ---------------------------------------------------------------------------
// Move modes
// ---------------------------------------------------------------------------

bool can_enter(int mode, Phase target, float target_density, MaterialId target_id, MaterialId mover, float density) {
  switch (mode) {
    case 0: return can_enter<0>(target, target_density, target_id, mover, density);
    case 1: return can_enter<1>(target, target_density, target_id, mover, density);
    case 2: return can_enter<2>(target, target_density, target_id, mover, density);
    case 3: return can_enter<3>(target, target_density, target_id, mover, density);
    case 4: return can_enter<4>(target, target_density, target_id, mover, density);
    default: return false;
  }
}

}  // namespace rules
}  // namespace qv_sim
