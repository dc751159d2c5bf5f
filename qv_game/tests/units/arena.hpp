#pragma once
// A hand-built planet for unit tests: 256 x 256 cells of Vacuum on the
// shipped table (plus four test solids of chosen hardness), its gravity
// centre in the middle, and an ECS world holding it with every resource the
// units' pass needs.
//
// Straight above the centre `down` is (0, -1), `up` (0, 1) and the tangent
// (1, 0), so positions read as "along the surface" (x) and "height" (y).

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game_fixtures.hpp"
#include "qv_game/player.hpp"
#include "qv_game/projectile.hpp"
#include "qv_game/sim.hpp"
#include "qv_game/units.hpp"
#include "qv_hex/hex.hpp"
#include "qv_sim/world.hpp"

namespace unit_test {

using geom::Vec2;
using qv_matter::MaterialId;
using units::UnitKind;

inline constexpr Vec2 CENTRE{512.0f, 384.0f};
inline constexpr float RADIUS = 300.0f;
inline constexpr float ATMOSPHERE = 354.0f;

// The shipped table with Hard149, Hard150, Hard219 and Hard220 at the end.
inline std::shared_ptr<const qv_matter::MaterialTable> table() {
  static const auto t = [] {
    std::string text = game_test::read_file(game_test::SHIPPED_ASSETS / "materials.ron");
    const std::size_t close = text.rfind(']');
    std::string extra = ",\n";
    for (int h : {149, 150, 219, 220})
      extra += "MaterialDef(name: \"Hard" + std::to_string(h) +
               "\", phase: Solid, density: 250.0, hardness: " + std::to_string(h) + ", color: \"#808080\"),\n";
    text.insert(close, extra);
    auto loaded =
        qv_matter::MaterialTable::load(text, game_test::read_file(game_test::SHIPPED_ASSETS / "reactions.ron"));
    if (!loaded) throw std::runtime_error(loaded.error());
    return *loaded;
  }();
  return t;
}

inline MaterialId id(const char* name) { return table()->by_name.at(name); }

inline sim::Sim hand_sim() {
  auto t = table();
  qv_gen::Planet planet{.world = qv_sim::World::create(t, 4, 4, CENTRE, 5),
                        .surface = {},
                        .biomes = {},
                        .towns = {},
                        .natives = {},
                        .spawn = {}};
  planet.radius = RADIUS;
  planet.sea_level = RADIUS;
  planet.atmosphere_radius = ATMOSPHERE;
  sim::Sim s{.planet = std::move(planet), .materials = t};
  const std::pair<const char*, MaterialId sim::Sim::*> named[] = {
      {"Vacuum", &sim::Sim::vacuum},     {"Air", &sim::Sim::air},
      {"Fire", &sim::Sim::fire},         {"Plasma", &sim::Sim::plasma},
      {"Spark", &sim::Sim::spark},       {"Lava", &sim::Sim::lava},
      {"Acid", &sim::Sim::acid},         {"CryoGas", &sim::Sim::cryo_gas},
      {"Rubble", &sim::Sim::rubble},     {"MetalDust", &sim::Sim::metal_dust},
      {"Snow", &sim::Sim::snow},         {"Sand", &sim::Sim::sand},
      {"Flesh", &sim::Sim::flesh},       {"Concrete", &sim::Sim::concrete},
      {"Circuit", &sim::Sim::circuit},   {"Battery", &sim::Sim::battery},
      {"Xenomass", &sim::Sim::xenomass}, {"CoreMatter", &sim::Sim::core_matter},
  };
  for (const auto& [name, member] : named) s.*member = id(name);
  return s;
}

// The first tick at or after `from` on which the unit searches.
inline std::uint64_t search_tick(engine::Entity e, std::uint64_t from = 0) {
  std::uint64_t t = from;
  while (!units::staggered(e, t)) ++t;
  return t;
}

// The ECS side: Sim, Outcome, Director and AiPass, units and a Catalyst.
class Arena {
 public:
  Arena() {
    world.insert_resource(hand_sim());
    world.insert_resource(sim::Outcome::Playing);
    world.insert_resource(units::Director{});
    world.init_resource<units::AiPass>();
  }

  engine::World world;

  sim::Sim& sim() { return world.resource<sim::Sim>(); }
  qv_sim::World& cells() { return sim().planet.world; }
  std::uint64_t& tick() { return cells().tick; }

  engine::Entity unit(UnitKind kind, Vec2 at, std::optional<Vec2> home = std::nullopt) {
    units::UnitBundle u = units::unit_bundle(kind, at, home.value_or(at));
    return world.spawn(u.transform, u.body, u.health, u.faction, std::move(u.unit), sim::GameEntity{});
  }
  engine::Entity turret(Vec2 at, qv_hex::CellPos circuit, qv_hex::CellPos battery) {
    units::UnitBundle u = units::turret_bundle(qv_gen::Turret{at, circuit, battery});
    return world.spawn(u.transform, u.body, u.health, u.faction, std::move(u.unit), sim::GameEntity{});
  }
  engine::Entity catalyst(Vec2 at) {
    const engine::Entity e = player::spawn_catalyst(world.commands(), at);
    world.apply_commands();
    return e;
  }

  units::Unit& unit_of(engine::Entity e) { return *world.get<units::Unit>(e); }
  body::Body& body_of(engine::Entity e) { return *world.get<body::Body>(e); }
  body::Health& health_of(engine::Entity e) { return *world.get<body::Health>(e); }
  Vec2 position_of(engine::Entity e) { return world.get<engine::Transform>(e)->translation.xy(); }
  void aim(engine::Entity e, engine::Entity at) {
    unit_of(e).target = at;
    unit_of(e).has_target = true;
  }

  // One pass at the current tick.
  void pass() { engine::run_system<units::ai>(world); }
  // `n` passes on consecutive ticks from the current one; the world never steps.
  void passes(int n) {
    for (int i = 0; i < n; ++i) {
      pass();
      ++tick();
    }
  }

  std::vector<projectile::Projectile> shots() {
    std::vector<projectile::Projectile> out;
    for (auto [e, p] : world.query<const projectile::Projectile>()) out.push_back(p);
    return out;
  }
  std::vector<Vec2> shot_positions() {
    std::vector<Vec2> out;
    for (auto [e, t, p] : world.query<const engine::Transform, const projectile::Projectile>())
      out.push_back(t.translation.xy());
    return out;
  }

  void put(Vec2 at, MaterialId m) {
    const qv_hex::CellPos c = qv_hex::world_to_cell(at.x, at.y);
    cells().place(c.col, c.row, m);
  }
  MaterialId material_at(Vec2 at) {
    const qv_hex::CellPos c = qv_hex::world_to_cell(at.x, at.y);
    return qv_sim::cell::material(cells().at(c.col, c.row));
  }
  std::size_t count(MaterialId m) {
    std::size_t n = 0;
    for (std::int32_t r = 0; r < cells().height; ++r)
      for (std::int32_t c = 0; c < cells().width; ++c) n += qv_sim::cell::material(cells().at(c, r)) == m;
    return n;
  }
};

}  // namespace unit_test
