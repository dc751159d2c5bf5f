/*
 * Loads the lab's material table once, from the minimal fixture table extended by LAB_MATERIALS
 * and LAB_REACTIONS, and shares it with every Sim that make_sim builds. make_sim wraps a World
 * made from that table in a sim::Sim and points the Sim's named material slots at the enum's ids.
 * fill, count and cell_at then write, tally and read that Sim's cells by world position. Catalyst
 * holds the three components that tests pass straight to player functions such as ram and die.
 */
#pragma once
// A small hand-built planet for the Catalyst's chemistry, abilities, ramming
// and death: 128 x 128 cells of Vacuum, gravity far below (-y is down), and a
// table of the materials and reactions those rules turn on.

#include <memory>
#include <stdexcept>
#include <string>

#include "game_fixtures.hpp"
#include "qv_game/player.hpp"
#include "qv_game/sim.hpp"
#include "qv_game/xeno.hpp"
#include "qv_hex/hex.hpp"
#include "qv_sim/world.hpp"

namespace lab {

using qv_matter::MaterialId;

// The minimal table's ids (0..19) that the tests use, then the extras in the
// order LAB_MATERIALS lists them.
enum : MaterialId {
  // Ids 0 to 19 are fixed by the minimal table; the gaps (4, 8, 9, 15) are ids of that table that
  // get no name here.
  VACUUM = 0,
  AIR = 1,
  FIRE = 2,
  SMOKE = 3,
  STEAM = 5,
  RUBBLE = 6,
  ASH = 7,
  LAVA = 10,
  ACID = 11,
  FLESH = 12,
  STEEL = 13,
  CONCRETE = 14,
  XENOMASS = 16,
  CORE = 17,
  CRYO = 18,
  TOXIC = 19,
  // From here on each id is the previous one plus one, so this list must match LAB_MATERIALS entry
  // for entry: inserting, removing or reordering a definition there without doing the same here
  // moves every later name onto the wrong material.
  METAL_DUST = 20,
  SNOW,
  SAND,
  WAX,
  MELT,
  ORE,
  SLAG,
  FROST,
  RIME,
  SPORE,
  TINDER,
  PUNK,
  EMBER,
  CINDER,
  INERT,
  REAGENT,
  PARTNER,
  BRINE,
  STRONG,
  DUD,
  BLAST,
  FUSE,
  ROCK99,
  ROCK100,
  ROCK249,
  ROCK250,
  LOAM,
  GLASS,
  WOOD,
};

// Rock99/Rock100 and Rock249/Rock250 sit on either side of ram powers 100 and 250, so the ramming
// tests can check the break threshold from both sides.
inline constexpr std::string_view LAB_MATERIALS = R"(
  MaterialDef(name: "MetalDust", phase: Powder, density: 300.0, tags: [METAL], color: "#909090"),
  MaterialDef(name: "Snow", phase: Powder, density: 40.0, tags: [ICE], color: "#F0F0FF"),
  MaterialDef(name: "Sand", phase: Powder, density: 160.0, tags: [SAND], color: "#D0C080"),
  MaterialDef(name: "Wax", phase: Solid, above: Some(TransitionDef(temp: 373.0, into: "Melt")), color: "#EEEEAA"),
  MaterialDef(name: "Melt", phase: Liquid, color: "#EEEE00"),
  MaterialDef(name: "Ore", phase: Solid, above: Some(TransitionDef(temp: 373.0, into: "Slag")), color: "#885522"),
  MaterialDef(name: "Slag", phase: Liquid, base_temp: Some(1000.0), color: "#FF5522"),
  MaterialDef(name: "Frost", phase: Liquid, below: Some(TransitionDef(temp: 250.0, into: "Rime")), color: "#AAAAFF"),
  MaterialDef(name: "Rime", phase: Solid, tags: [ICE], color: "#CCCCFF"),
  MaterialDef(name: "Spore", phase: Powder, lifetime: Some(LifetimeDef(ticks: 5, into: "Ash")), color: "#55AA55"),
  MaterialDef(name: "Tinder", phase: Solid, ignite: Some(IgniteDef(temp: 400.0, into: "Fire", chance: 0.0)),
    color: "#AA7733"),
  MaterialDef(name: "Punk", phase: Solid, lifetime: Some(LifetimeDef(ticks: 5, into: "Ash")),
    ignite: Some(IgniteDef(temp: 400.0, into: "Fire")), color: "#776633"),
  MaterialDef(name: "Ember", phase: Solid, above: Some(TransitionDef(temp: 300.0, into: "Cinder")), color: "#AA3300"),
  MaterialDef(name: "Cinder", phase: Powder, above: Some(TransitionDef(temp: 300.0, into: "Ash")), color: "#662200"),
  MaterialDef(name: "Inert", phase: Liquid, color: "#777777"),
  MaterialDef(name: "Reagent", phase: Liquid, color: "#00AA00"),
  MaterialDef(name: "Partner", phase: Liquid, color: "#0000AA"),
  MaterialDef(name: "Brine", phase: Liquid, color: "#00AAAA"),
  MaterialDef(name: "Strong", phase: Liquid, color: "#AA00AA"),
  MaterialDef(name: "Dud", phase: Liquid, color: "#AAAA00"),
  MaterialDef(name: "Blast", phase: Powder, color: "#FF0000"),
  MaterialDef(name: "Fuse", phase: Powder, color: "#FF8800"),
  MaterialDef(name: "Rock99", phase: Solid, hardness: 99, tags: [STONE], color: "#606060"),
  MaterialDef(name: "Rock100", phase: Solid, hardness: 100, tags: [STONE], color: "#616161"),
  MaterialDef(name: "Rock249", phase: Solid, hardness: 249, tags: [STONE], color: "#626262"),
  MaterialDef(name: "Rock250", phase: Solid, hardness: 250, tags: [STONE], color: "#636363"),
  MaterialDef(name: "Loam", phase: Powder, hardness: 10, tags: [EARTH], color: "#664422"),
  MaterialDef(name: "Glass", phase: Solid, tags: [GLASS], color: "#CCFFFF"),
  MaterialDef(name: "Wood", phase: Solid, tags: [ORGANIC], color: "#886633"),
)";

inline constexpr std::string_view LAB_REACTIONS = R"([
  ReactionDef(a: "Reagent", b: "Partner", into_a: "Brine", into_b: "=", p: 0.1, heat: 10.0),
  ReactionDef(a: "Strong", b: "Partner", into_a: "Slag", into_b: "Melt", p: 0.5, heat: 50.0),
  ReactionDef(a: "Dud", b: "Partner", into_a: "Brine", into_b: "=", p: 0.004),
  ReactionDef(a: "Blast", b: "Fuse", into_a: "Ash", into_b: "Ash", p: 1.0,
    explosion: Some(ExplosionDef(radius: 3, power: 2.0))),
  ReactionDef(a: "Brine", b: "Partner", into_a: "Inert", into_b: "=", p: 1.0),
])";

// A function-local static is initialised once, even across threads, and every caller gets a
// shared_ptr to the same const table. If the load fails, the runtime_error escapes that call and
// the static stays uninitialised, so the next call tries the load again.
inline std::shared_ptr<const qv_matter::MaterialTable> table() {
  static const auto t = [] {
    auto made = qv_matter::MaterialTable::load(qv_matter::fixtures::minimal_materials(LAB_MATERIALS), LAB_REACTIONS);
    if (!made) throw std::runtime_error(made.error());
    return *made;
  }();
  return t;
}

// The x of 256 lines up with the ramming and death tests' position AT, so the direction from
// CENTRE to AT is straight +y; the reform offset and the node-on-centre case are computed against
// this point.
inline constexpr geom::Vec2 CENTRE{256.0f, -100000.0f};

// The planet: all Vacuum, the game's named ids filled in from the table.
inline sim::Sim make_sim() {
  auto t = table();
  qv_gen::Planet planet{.world = qv_sim::World::create(t, 2, 2, CENTRE, 7),
                        .surface = {},
                        .biomes = {},
                        .towns = {},
                        .natives = {},
                        .spawn = {}};
  planet.atmosphere_radius = 1.0f;
  planet.core_radius = 1.0f;
  sim::Sim s{.planet = std::move(planet), .materials = t};
  // Game code reaches these materials through the named slots rather than the enum, so each slot
  // must hold the lab's id; the tests expect ramming to leave RUBBLE and spilled Steel to land as
  // METAL_DUST.
  s.vacuum = VACUUM;
  s.air = AIR;
  s.fire = FIRE;
  s.lava = LAVA;
  s.acid = ACID;
  s.cryo_gas = CRYO;
  s.rubble = RUBBLE;
  s.metal_dust = METAL_DUST;
  s.snow = SNOW;
  s.sand = SAND;
  s.flesh = FLESH;
  s.concrete = CONCRETE;
  s.xenomass = XENOMASS;
  s.core_matter = CORE;
  return s;
}

// Every cell whose centre satisfies `inside` becomes `m` at `temp`.
template <class F>
void fill(sim::Sim& s, MaterialId m, std::int16_t temp, F inside) {
  // Visits every cell of the world and tests its centre, so any shape can be drawn; each chosen
  // cell is replaced whole by make(m, temp), losing whatever flags or other state it had.
  qv_sim::World& w = s.planet.world;
  for (std::int32_t r = 0; r < w.height; ++r)
    for (std::int32_t c = 0; c < w.width; ++c)
      if (inside(qv_hex::cell_center(c, r))) w.set(c, r, qv_sim::cell::make(m, temp));
}

inline std::size_t count(const sim::Sim& s, MaterialId m) {
  const qv_sim::World& w = s.planet.world;
  std::size_t n = 0;
  for (std::int32_t r = 0; r < w.height; ++r)
    for (std::int32_t c = 0; c < w.width; ++c) n += qv_sim::cell::material(w.at(c, r)) == m;
  return n;
}

inline qv_sim::Cell cell_at(const sim::Sim& s, geom::Vec2 p) {
  // Takes the cell that contains p; callers pass points on the grid, such as AT.
  const qv_hex::CellPos c = qv_hex::world_to_cell(p.x, p.y);
  return s.planet.world.at(c.col, c.row);
}

// The Catalyst as spawned at tier 0.
struct Catalyst {
  // Radius 12 is what the tests' geometry builds on: a ram reaches radius + 7 = 19 units, and
  // reforming puts the centre 12 + 30 units out from the node.
  body::Body body{.radius = 12.0f, .air_drag = 1.2f, .liquid_drag = 4.0f};
  body::Health health{.hp = 100.0f, .max_hp = 100.0f, .heat_tolerance = 600.0f, .organic = true};
  player::Player player{};
};

}  // namespace lab
