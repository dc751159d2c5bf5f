#pragma once
// A small hand-made cell world on the shipped material table, for the body
// tests: 128 x 128 cells, all Vacuum at 290 K, its gravity centre far below
// column 63 so that bodies at x = 254 feel gravity straight down.

#include <memory>
#include <stdexcept>
#include <string>

#include "game_fixtures.hpp"
#include "qv_game/body.hpp"
#include "qv_matter/material_table.hpp"
#include "qv_sim/world.hpp"

namespace body_test {

using body::Vec2;
using qv_matter::MaterialId;

inline std::shared_ptr<const qv_matter::MaterialTable> shipped_table() {
  static const auto table = [] {
    auto t = qv_matter::MaterialTable::load(game_test::read_file(game_test::SHIPPED_ASSETS / "materials.ron"),
                                            game_test::read_file(game_test::SHIPPED_ASSETS / "reactions.ron"));
    if (!t) throw std::runtime_error(t.error());
    return *t;
  }();
  return table;
}

// Exactly 4096 below (254, 200), so the fall direction there is exactly (0, -1).
inline constexpr Vec2 CENTRE{254.0f, -3896.0f};

class CellWorld {
 public:
  CellWorld() : world(qv_sim::World::create(shipped_table(), 2, 2, CENTRE, 7)) {}

  const qv_matter::MaterialTable& table() const { return *world.materials; }
  MaterialId id(const std::string& name) const { return table().by_name.at(name); }

  // Direct writes: the body code reads cells and never needs them woken.
  void put(std::int32_t col, std::int32_t row, MaterialId m, std::int16_t temp = 290, std::uint8_t flags = 0) {
    world.touch(world.chunk_index(col, row));
    world.chunk_ptrs[world.chunk_index(col, row)][qv_sim::local_index(col, row)] =
        qv_sim::cell::make(m, temp, 0, flags);
  }
  void fill(MaterialId m, std::int16_t temp = 290) {
    for (std::int32_t r = 0; r < world.height; ++r)
      for (std::int32_t c = 0; c < world.width; ++c) put(c, r, m, temp);
  }

  Vec2 step(body::Body& b, Vec2 p) const { return body::step_body(world, table(), b, p); }

  qv_sim::World world;
};

}  // namespace body_test
