// Editing operations for game code. Each runs outside the step with the world
// held exclusively, writes through a stamp-0 view and marks what it changed
// awake through the atomic path (its Ctx owns no chunk).

#include <algorithm>
#include <cmath>

#include "qv_sim/world.hpp"
#include "sim_detail.hpp"

namespace qv_sim {

void World::set(std::int32_t column, std::int32_t row, Cell word) {
  if (!in_world(column, row)) return;
  // The step trusts every stored id and indexes its per-material tables
  // with it unchecked; words are checked here, where they come in.
  detail::require_material(*materials, cell::material(word));
  chunk_ptrs[chunk_index(column, row)][local_index(column, row)] = word;
  Ctx ctx = Ctx::serial(Rng{});
  view(0).mark3(ctx, column, row);
}

void World::place(std::int32_t column, std::int32_t row, MaterialId m) {
  if (!in_world(column, row)) return;  // before new_cell: no counter value spent
  set(column, row, new_cell(m, cell::temp(at(column, row))));
}

void World::place_with_temp(std::int32_t column, std::int32_t row, MaterialId m, std::int16_t temp) {
  if (!in_world(column, row)) return;
  set(column, row, new_cell(m, temp));
}

void World::vacuum(float x, float y) {
  constexpr float REACH = 50.0f;
  // The box covers every cell whose centre can lie within reach; clipping it
  // to the world first keeps the loop bounded whatever the point.
  const std::int32_t row0 = std::max(detail::floor_i32((y - 52.0f) / 3.0f), 0);
  const std::int32_t row1 = std::min(detail::ceil_i32((y + REACH) / 3.0f), height - 1);
  const std::int32_t col0 = std::max(detail::floor_i32((x - 54.0f) / 4.0f), 0);
  const std::int32_t col1 = std::min(detail::ceil_i32((x + REACH) / 4.0f), width - 1);
  const MaterialTable& table = *materials;
  for (std::int32_t r = row0; r <= row1; ++r) {
    for (std::int32_t c = col0; c <= col1; ++c) {
      const qv_hex::Vec2 p = qv_hex::cell_center(c, r);
      const float dx = p.x - x, dy = p.y - y;
      if (!(std::sqrt(dx * dx + dy * dy) <= REACH)) continue;
      const Cell old = at(c, r);
      if (detail::material(table, cell::material(old)).phase != qv_matter::Phase::Gas) continue;
      set(c, r, cell::with_temp(cell::with_material(old, table.vacuum), DEFAULT_TEMP));
    }
  }
}

void World::explode(std::int32_t column, std::int32_t row) {
  // Seeded by tick alone: two blasts in one tick draw the same numbers.
  Ctx ctx = Ctx::serial(explode_stream(tick, seed));
  view(0).explode(ctx, column, row, 10, 3.0f);
}

}  // namespace qv_sim
