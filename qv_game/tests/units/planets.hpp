#pragma once
// Generated Small planets for the unit tests: a shared one per seed for tests
// that only read it (or put back what they change), fresh ones for tests that
// edit its cells.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

#include "geom/fmath.hpp"
#include "qv_game/sim.hpp"

namespace units_test {

using geom::Vec2;

inline constexpr std::uint64_t SEED = 24301;

inline sim::Sim make_sim(std::uint64_t seed = SEED) {
  sim::Config config;
  config.assets = QV_SOURCE_ASSETS;
  config.size = qv_gen::PlanetSize::Small;
  auto made = sim::Sim::create(config, seed);
  if (!made) {
    ADD_FAILURE() << made.error();
    std::abort();
  }
  return std::move(*made);
}

inline sim::Sim& shared_sim(std::uint64_t seed = SEED) {
  static std::map<std::uint64_t, std::unique_ptr<sim::Sim>> cache;
  auto& slot = cache[seed];
  if (!slot) slot = std::make_unique<sim::Sim>(make_sim(seed));
  return *slot;
}

inline Vec2 heading(float angle) { return Vec2{geom::cos(angle), geom::sin(angle)}; }

// The point `height` above the ground at `angle`.
inline Vec2 above_ground(const qv_gen::Planet& planet, float angle, float height) {
  return planet.centre() + (planet.surface_at(angle) + height) * heading(angle);
}

inline qv_sim::MaterialId material_at(const qv_sim::World& world, qv_hex::CellPos p) {
  return qv_sim::cell::material(world.at(p.col, p.row));
}
inline qv_sim::MaterialId material_at(const qv_sim::World& world, Vec2 p) {
  return material_at(world, qv_hex::world_to_cell(p.x, p.y));
}

}  // namespace units_test
