// The stamping rule shared by towns, trees and the cavern, and settling.

#include <cmath>

#include "qv_gen/generator.hpp"

namespace qv_gen {

namespace {

std::int32_t saturate_i32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v < -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

CellBox stamp_box(Vec2 p, float r) {
  CellBox b;
  b.col0 = saturate_i32(std::floor((p.x - r - 4.0f) / 4.0f));
  b.col1 = saturate_i32(std::ceil((p.x + r) / 4.0f));
  b.row0 = saturate_i32(std::floor((p.y - r - 2.0f) / 3.0f));
  b.row1 = saturate_i32(std::ceil((p.y + r) / 3.0f));
  return b;
}

void write_material(qv_sim::World& world, qv_sim::Cell& cell, MaterialId m) {
  if (qv_sim::cell::material(cell) == m) return;
  // Stamped cells start at room temperature unless they were already hot
  // (lava, the mantle), so a building set into hot rock does not chill it.
  const std::int16_t old = qv_sim::cell::temp(cell);
  const std::int16_t t = old >= 401 ? old : qv_sim::DEFAULT_TEMP;
  cell = world.new_cell(m, t);
}

void settle(qv_sim::World& world) {
  world.wake_all();
  for (int i = 0; i < SETTLE_STEPS; ++i) world.step();
}

}  // namespace qv_gen
