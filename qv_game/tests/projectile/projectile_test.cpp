/*
 * Tests projectile flight, targeting, drawing and scheduling against a small hand-built Sim of
 * empty cells on the shipped material table. The Shots fixture calls projectile::fly one tick at a
 * time with an empty TargetSnapshot, so only cells and the world's edge stop a shot. Each case
 * resets sim_ before placing walls, lakes or sand, then counts the cells left behind.
 * TargetSnapshot tests compare the indexed first_hit with first_hit_by_scan over the same records.
 * InWorld runs the step_projectiles system on entities in an engine::World. The last test checks
 * that ProjectilePlugin flies shots before SimPlugin's world step within one fixed step.
 */
#include "qv_game/projectile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game_fixtures.hpp"
#include "headless.hpp"
#include "qv_game/sim.hpp"
#include "qv_hex/hex.hpp"
#include "qv_sim/world.hpp"

namespace {

using namespace game_test;
using body::Faction;
using projectile::Flight;
using projectile::Payload;
using projectile::Projectile;
using projectile::Target;
using projectile::TargetSnapshot;
using projectile::Vec2;
using qv_matter::MaterialId;
using qv_sim::cell::material;
using qv_sim::cell::temp;

// ---------------------------------------------------------------------------
// A hand-built planet: 128 x 128 cells of Vacuum on the shipped table, its
// gravity centre in the middle, an atmosphere of radius 100 around it.

std::shared_ptr<const qv_matter::MaterialTable> shipped_table() {
  // Loaded once per process and shared by every Sim built here. A load failure throws, so each
  // test using the table fails with the parse error instead of running on an empty table.
  static const auto table = [] {
    auto t = qv_matter::MaterialTable::load(read_file(SHIPPED_ASSETS / "materials.ron"),
                                            read_file(SHIPPED_ASSETS / "reactions.ron"));
    if (!t) throw std::runtime_error(t.error());
    return *t;
  }();
  return table;
}

// Cell centres sit 4 apart in x and 3 apart in y with a 2-unit offset, so the 128 x 128 grid spans
// about 512 by 384 units and this point is its middle.
constexpr Vec2 CENTRE{256.0f, 192.0f};
constexpr float ATMOSPHERE = 100.0f;

// Only these four ids are set here; by_name.at throws if the table lacks one of the names.
sim::Sim small_sim() {
  auto table = shipped_table();
  qv_gen::Planet planet{.world = qv_sim::World::create(table, 2, 2, CENTRE, 5),
                        .surface = {},
                        .biomes = {},
                        .towns = {},
                        .natives = {},
                        .spawn = {}};
  // The atmosphere radius decides what a dug cell becomes: Air inside it and Vacuum beyond, as the
  // dug-sand test shows.
  planet.atmosphere_radius = ATMOSPHERE;
  sim::Sim s{.planet = std::move(planet), .materials = table};
  const auto id = [&](const char* name) { return table->by_name.at(name); };
  s.vacuum = id("Vacuum");
  s.air = id("Air");
  s.rubble = id("Rubble");
  s.sand = id("Sand");
  return s;
}

class Shots : public testing::Test {
 protected:
  sim::Sim& s() { return sim_; }
  qv_sim::World& w() { return sim_.planet.world; }
  MaterialId id(const char* name) { return sim_.materials->by_name.at(name); }
  // Points outside the grid read as Vacuum, so tests can probe a shot's end point without a bounds
  // check.
  MaterialId id_at(Vec2 p) {
    const qv_hex::CellPos c = qv_hex::world_to_cell(p.x, p.y);
    return w().in_world(c.col, c.row) ? material(w().at(c.col, c.row)) : s().vacuum;
  }
  // Scans the full grid; the tests use it to prove exactly how many payload or rock cells exist
  // after a shot.
  std::size_t count(MaterialId m) {
    std::size_t n = 0;
    for (std::int32_t r = 0; r < w().height; ++r)
      for (std::int32_t c = 0; c < w().width; ++c) n += material(w().at(c, r)) == m;
    return n;
  }
  // Every cell of `m`, row by row.
  std::vector<qv_hex::CellPos> cells_of(MaterialId m) {
    std::vector<qv_hex::CellPos> found;
    for (std::int32_t r = 0; r < w().height; ++r)
      for (std::int32_t c = 0; c < w().width; ++c)
        if (material(w().at(c, r)) == m) found.push_back({c, r});
    return found;
  }
  // Both ranges are inclusive, so fill(10, 30, 40, 44) covers 21 columns by 5 rows.
  void fill(std::int32_t c0, std::int32_t c1, std::int32_t r0, std::int32_t r1, MaterialId m) {
    for (std::int32_t r = r0; r <= r1; ++r)
      for (std::int32_t c = c0; c <= c1; ++c) w().place(c, r, m);
  }

  // A straight shot (no gravity) of Catalyst faction.
  static Projectile shot(Vec2 velocity, std::optional<Payload> payload, std::uint32_t life = 100) {
    Projectile p;
    p.payload = payload;
    p.velocity = velocity;
    p.life = life;
    p.damage = 1.0f;
    // Zero gravity keeps the path straight, so expected end points follow from velocity times DT
    // alone.
    p.gravity_scale = 0.0f;
    p.faction = Faction::Catalyst;
    return p;
  }
  Payload load(const char* name, std::uint16_t count) { return Payload{id(name), count, 290}; }

  // Flies `p` from `at` for up to `ticks` ticks, or until it is done.
  Flight fly_for(Vec2 at, Projectile& p, int ticks) {
    Flight f{false, at, 0};
    // Each tick restarts from the previous end. The world never steps here, so every call sees the
    // same tick and the same even or odd parity for digging.
    for (int t = 0; t < ticks && !f.done; ++t) f = projectile::fly(sim_, none_, w().tick, f.end, p);
    return f;
  }

  sim::Sim sim_ = small_sim();
  // An empty, indexed snapshot means nothing can be hit.
  TargetSnapshot none_ = [] {
    TargetSnapshot t;
    t.clear(128, 128);
    t.index();
    return t;
  }();
};

// ---------------------------------------------------------------------------
// Life, gravity and sub-steps

TEST_F(Shots, LifeOfOneOrLessMovesOnceThenExpiresDepositing) {
  struct Case {
    std::uint32_t life;
    bool done;
    std::uint32_t left;
  };
  // fly moves first, then counts life down; a life of 0 or 1 both end in this tick, and 0 stays 0
  // rather than wrapping. 60 units per second at DT is 1 unit, so every case ends at x 101.
  const Case cases[] = {{0, true, 0}, {1, true, 0}, {2, false, 1}, {60, false, 59}};
  for (const Case& c : cases) {
    // A fresh Sim per case, so sand dropped by an earlier case is not counted.
    sim_ = small_sim();
    const Vec2 from{100.0f, 100.0f};
    Projectile p = shot({60.0f, 0.0f}, load("Sand", 3), c.life);  // one unit per tick
    const Flight f = projectile::fly(s(), none_, 0, from, p);
    EXPECT_EQ(f.done, c.done) << c.life;
    EXPECT_EQ(p.life, c.left) << c.life;
    EXPECT_EQ(f.substeps, 1u);
    EXPECT_NEAR(f.end.x, 101.0f, 1e-4f) << c.life;
    EXPECT_EQ(f.end.y, 100.0f);
    // An expired shot deposits its whole payload, here three Sand cells, one of them at the end
    // point.
    EXPECT_EQ(count(s().sand), c.done ? 3u : 0u) << c.life;
    if (c.done) {
      EXPECT_EQ(id_at(f.end), s().sand);
    }
  }
}

TEST_F(Shots, SubStepsAreAtMostThreeUnitsWithNoUpperCount) {
  struct Case {
    Vec2 velocity;
    std::uint32_t n;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // substep_count is speed x DT / 3 rounded up, with a floor of 1. 179 gives 2.98 and one step;
  // 1500 gives 25 units in 9 steps of about 2.8. The 3-4-5 vector (900, 1200) also has speed 1500.
  // 1e6 gives 16666.7 / 3, rounded up to 5556, and zero or NaN speed gives 1.
  const Case cases[] = {
      {{0.0f, 0.0f}, 1},    {{179.0f, 0.0f}, 1},   {{180.0f, 0.0f}, 2},  // 180 x 0.016666668 rounds just above 3
      {{1500.0f, 0.0f}, 9}, {{0.0f, -1500.0f}, 9}, {{900.0f, 1200.0f}, 9}, {{1.0e6f, 0.0f}, 5556}, {{nan, 0.0f}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(projectile::substep_count(c.velocity), c.n) << c.velocity.x << "," << c.velocity.y;
}

TEST_F(Shots, At1500AfterGravityTravels25UnitsIn9SubSteps) {
  // Straight, and falling straight toward the centre from above it, where
  // gravity brings the speed to 1500 before the shot moves.
  struct Case {
    Vec2 from, velocity;
    float gravity_scale;
    Vec2 to;
  };
  // The second case shows gravity adding 200 x DT per tick toward the centre at scale 1. Starting
  // g short of 1500 makes the speed exactly 1500 after the pull, so the shot falls 25 units, from
  // 340 to 315.
  const float g = 200.0f * projectile::DT;
  const Case cases[] = {
      {{100.0f, 300.0f}, {1500.0f, 0.0f}, 0.0f, {125.0f, 300.0f}},
      {{256.0f, 340.0f}, {0.0f, -(1500.0f - g)}, 1.0f, {256.0f, 315.0f}},
  };
  for (const Case& c : cases) {
    Projectile p = shot(c.velocity, std::nullopt);
    p.gravity_scale = c.gravity_scale;
    const Flight f = projectile::fly(s(), none_, 0, c.from, p);
    EXPECT_FALSE(f.done);
    EXPECT_EQ(f.substeps, 9u);
    EXPECT_NEAR(geom::length(p.velocity), 1500.0f, 1e-3f);
    EXPECT_NEAR(f.end.x, c.to.x, 1e-3f);
    EXPECT_NEAR(f.end.y, c.to.y, 1e-3f);
  }
}

TEST_F(Shots, GravityPullsTowardTheCentreAndNotAtIt) {
  Projectile above = shot({0.0f, 0.0f}, std::nullopt);
  above.gravity_scale = 0.5f;
  projectile::fly(s(), none_, 0, {CENTRE.x, CENTRE.y + 50.0f}, above);
  EXPECT_EQ(above.velocity.x, 0.0f);
  // Scale 0.5 halves the pull to 100 per second, so one tick from directly above leaves a velocity
  // pointing straight at the centre.
  EXPECT_FLOAT_EQ(above.velocity.y, -100.0f * projectile::DT);

  Projectile at_centre = shot({0.0f, 0.0f}, std::nullopt);
  at_centre.gravity_scale = 1.0f;
  // At the centre the direction has no length, so the pull is zero and the shot stays put with a
  // finite velocity.
  const Flight f = projectile::fly(s(), none_, 0, CENTRE, at_centre);
  EXPECT_EQ(at_centre.velocity, (Vec2{0.0f, 0.0f}));
  EXPECT_EQ(f.end, CENTRE);
}

TEST_F(Shots, AThinWallIsNotSkippedAtFullSpeed) {
  const qv_hex::CellPos wall{40, 60};
  w().place(wall.col, wall.row, id("Stone"));
  const Vec2 c = qv_hex::cell_center(wall.col, wall.row);
  Projectile p = shot({1500.0f, 0.0f}, load("Sand", 1));
  // Starting 22 units short, a single 25-unit move would land past the one-cell wall. The 9
  // sub-steps of about 2.8 units meet the wall instead, and the shot stops more than 2 units
  // before the cell's centre.
  const Flight f = projectile::fly(s(), none_, 0, {c.x - 22.0f, c.y}, p);
  EXPECT_TRUE(f.done);
  EXPECT_LT(f.end.x, c.x - 2.0f);
  // This shot does not dig, so the Stone stays and the one Sand lands in front of it.
  EXPECT_EQ(material(w().at(wall.col, wall.row)), id("Stone"));
  EXPECT_EQ(count(s().sand), 1u);
}

// ---------------------------------------------------------------------------
// Stopping in liquids

TEST_F(Shots, PayloadsCrossLiquidsByPhase) {
  // A lake of water at columns 10..30 and one of oil at 40..60, rows 40..44
  // (y 122..134); shots fall straight into their middles from y 150.
  struct Case {
    const char* payload;
    const char* lake;
    bool stops;
  };
  // As the cases show, a payload flies through a lake of its own material, and Steam flies through
  // both lakes. Water, Oil or Sand meeting a different material stops on the surface.
  const Case cases[] = {
      {"Water", "Water", false}, {"Oil", "Water", true}, {"Steam", "Water", false}, {"Steam", "Oil", false},
      {"Water", "Oil", true},    {"Oil", "Oil", false},  {"Sand", "Water", true},
  };
  for (const Case& c : cases) {
    sim_ = small_sim();
    const MaterialId water = id("Water"), oil = id("Oil");
    fill(10, 30, 40, 44, water);
    fill(40, 60, 40, 44, oil);
    // x 82 and 202 are about columns 20 and 50, the middles of the two lakes.
    const float x = std::string(c.lake) == "Water" ? 82.0f : 202.0f;
    // 600 units per second downward is 10 units a tick, so six ticks carry a passing shot from y
    // 150 to y 90.
    Projectile p = shot({0.0f, -600.0f}, load(c.payload, 2));
    const Flight f = fly_for({x, 150.0f}, p, 6);  // 60 units: through the lake and below
    const std::string what = std::string(c.payload) + " into " + c.lake;
    EXPECT_EQ(f.done, c.stops) << what;
    // A stopped shot ends above 140, just over the surface near y 134. A passing one ends below
    // 110, clear of the lake's bottom near y 122.
    EXPECT_LT(f.end.y, c.stops ? 140.0f : 110.0f) << what;
    const auto in_lake = [](qv_hex::CellPos at) {
      return at.row >= 40 && at.row <= 44 && ((at.col >= 10 && at.col <= 30) || (at.col >= 40 && at.col <= 60));
    };
    std::size_t lake_cells = 0;  // the lakes are untouched
    for (std::int32_t r = 40; r <= 44; ++r)
      for (std::int32_t col = 10; col <= 60; ++col)
        if (in_lake({col, r})) lake_cells += material(w().at(col, r)) == (col <= 30 ? water : oil);
    // 2 lakes x 21 columns x 5 rows: whether a shot stops or passes, every lake cell must be left
    // as it was.
    EXPECT_EQ(lake_cells, 2u * 21u * 5u) << what;
    std::vector<qv_hex::CellPos> placed;
    for (auto cell : cells_of(id(c.payload)))
      if (!in_lake(cell)) placed.push_back(cell);
    // A stopped shot leaves two payload cells outside the lakes. A passing shot is still in
    // flight, so it has deposited nothing.
    EXPECT_EQ(placed.size(), c.stops ? 2u : 0u) << what;
    for (auto cell : placed) EXPECT_GT(cell.row, 44) << what;  // above the surface
  }
}

// ---------------------------------------------------------------------------
// Bolts

TEST_F(Shots, BoltsDigOnEvenTicksWhatIsSofterThanTheirPower) {
  struct Case {
    const char* rock;
    std::uint8_t dig_power;
    std::uint64_t tick;
    bool dug;
  };
  // Digging needs an even tick and a hardness strictly below dig_power; a power of 0 never digs.
  // Every shot stops at the wall whether or not it dug.
  const Case cases[] = {
      {"Stone", 100, 0, true},                                                        // hardness 90
      {"Stone", 100, 1, false},                                                       // odd tick
      {"Stone", 100, 7, false},   {"Stone", 100, 12, true}, {"Stone", 90, 0, false},  // not below
      {"Granite", 100, 0, false},                                                     // hardness 130
      {"Wood", 100, 0, true},                                                         // hardness 40
      {"Stone", 0, 0, false},
  };
  for (const Case& c : cases) {
    sim_ = small_sim();
    const MaterialId rock = id(c.rock);
    // Eleven cells of column 60, rows 45 to 55, all at 400. The shot at y 152 flies along row 50
    // and meets the cell at (60, 50).
    for (std::int32_t r = 45; r <= 55; ++r) w().place_with_temp(60, r, rock, 400);  // a wall
    Projectile p = shot({600.0f, 0.0f}, std::nullopt);
    p.dig_power = c.dig_power;
    const Flight f = projectile::fly(s(), none_, c.tick, {234.0f, 152.0f}, p);
    const std::string what = std::string(c.rock) + " tick " + std::to_string(c.tick);
    EXPECT_TRUE(f.done) << what;
    EXPECT_LT(f.end.x, 240.0f) << what;
    // Digging turns exactly one rock cell into Rubble, leaving 10 of the 11.
    EXPECT_EQ(count(rock), c.dug ? 10u : 11u) << what;
    const auto rubble = cells_of(s().rubble);
    ASSERT_EQ(rubble.size(), c.dug ? 1u : 0u) << what;
    if (c.dug) {
      EXPECT_EQ(rubble[0].col, 60) << what;
      EXPECT_EQ(rubble[0].row, 50) << what;
      EXPECT_EQ(temp(w().at(60, 50)), 400) << what;  // the rock's own temperature
    }
  }
}

TEST_F(Shots, DugSandLeavesAirInsideTheAtmosphereAndVacuumAbove) {
  struct Case {
    qv_hex::CellPos cell;
    bool inside;
  };
  // Row 64 passes close by the centre's row (y 194 vs 192).
  const Case cases[] = {{{62, 64}, true}, {{75, 64}, true}, {{87, 64}, true}, {{89, 64}, false}, {{38, 64}, false}};
  for (const Case& c : cases) {
    sim_ = small_sim();
    // A power-60 bolt digs this Sand at 500. What replaces it depends only on the distance of the
    // cell's centre from CENTRE.
    w().place_with_temp(c.cell.col, c.cell.row, s().sand, 500);
    const Vec2 at = qv_hex::cell_center(c.cell.col, c.cell.row);
    // Guards the case table: the inside flags must match the hex geometry, or the expectations
    // below would test the wrong side of the radius.
    ASSERT_EQ(geom::distance(at, CENTRE) < ATMOSPHERE, c.inside);
    Projectile p = shot({600.0f, 0.0f}, std::nullopt);
    p.dig_power = 60;
    const Flight f = projectile::fly(s(), none_, 0, {at.x - 8.0f, at.y}, p);
    EXPECT_TRUE(f.done);
    const qv_sim::Cell left = w().at(c.cell.col, c.cell.row);
    EXPECT_EQ(material(left), c.inside ? s().air : s().vacuum) << c.cell.col;
    // Rubble keeps the rock's temperature, but the cell left by digging Sand is at 290, not the
    // Sand's 500.
    EXPECT_EQ(temp(left), 290) << c.cell.col;
    // No Sand remains anywhere, so the dug cell is not moved or deposited elsewhere.
    EXPECT_EQ(count(s().sand), 0u);
  }
}

// ---------------------------------------------------------------------------
// Leaving the world

TEST_F(Shots, LeavingTheWorldDepositsAtTheLastPointInside) {
  struct Case {
    Vec2 from, velocity;
  };
  // The last row's centre is 3 x 127 + 2 = 383; right is the matching x for the last column, 4 x
  // 127 + 2 = 510.
  const float top = 3.0f * 127.0f + 2.0f;  // the last row's centre
  const float right = 4.0f * 127.0f + 2.0f;
  const Case cases[] = {
      {{200.0f, top - 3.0f}, {0.0f, 600.0f}},    // out of the top
      {{200.0f, 4.0f}, {0.0f, -600.0f}},         // the bottom
      {{5.0f, 100.0f}, {-600.0f, 0.0f}},         // the left side
      {{right - 1.0f, 101.0f}, {600.0f, 0.0f}},  // the right side
  };
  for (const Case& c : cases) {
    sim_ = small_sim();
    Projectile p = shot(c.velocity, load("Sand", 10));
    const Flight f = projectile::fly(s(), none_, 0, c.from, p);
    const std::string what = std::to_string(c.from.x) + "," + std::to_string(c.from.y);
    EXPECT_TRUE(f.done) << what;
    const qv_hex::CellPos last = qv_hex::world_to_cell(f.end.x, f.end.y);
    EXPECT_TRUE(w().in_world(last.col, last.row)) << what;
    // 600 units a second is 10 units a tick, split into 4 sub-steps of 2.5. A quarter of a tick
    // further, one more sub-step, lies outside the world, so the shot ended on its last sub-step
    // still inside.
    const qv_hex::CellPos beyond = qv_hex::world_to_cell(f.end.x + c.velocity.x * projectile::DT / 4.0f,
                                                         f.end.y + c.velocity.y * projectile::DT / 4.0f);
    EXPECT_FALSE(w().in_world(beyond.col, beyond.row)) << what;
    EXPECT_EQ(material(w().at(last.col, last.row)), s().sand) << what;
    EXPECT_EQ(count(s().sand), 10u) << what;  // all placed, inside
  }
}

// ---------------------------------------------------------------------------
// The target snapshot

Target target(Vec2 at, float radius, Faction faction, body::Health* health = nullptr) {
  // A default Entity and no Health are enough for the snapshot lookups in these tests.
  return Target{engine::Entity{}, at, radius, faction, health};
}

TEST(TargetSnapshot, FirstHostileRecordStrictlyInsideRadiusPlusThree) {
  TargetSnapshot snap;
  snap.clear(128, 128);
  snap.add(target({100.0f, 100.0f}, 12.0f, Faction::Catalyst));  // the shooter's own
  snap.add(target({110.0f, 100.0f}, 2.0f, Faction::Human));
  snap.add(target({108.0f, 100.0f}, 4.0f, Faction::Native));
  snap.index();
  const auto recs = snap.records();
  struct Case {
    Vec2 p;
    Faction shooter;
    const Target* hit;
  };
  // first_hit returns the earliest-added record of another faction whose centre is strictly closer
  // than its radius plus 3, as the cases below trace.
  const Case cases[] = {
      {{100.0f, 100.0f}, Faction::Catalyst, nullptr},   // inside its own shooter only
      {{105.0f, 100.0f}, Faction::Catalyst, &recs[2]},  // 5 from the Human: not < 2 + 3
      {{105.5f, 100.0f}, Faction::Catalyst, &recs[1]},  // both in reach: the first in order
      {{103.0f, 100.0f}, Faction::Catalyst, &recs[2]},  // 5 from the Native: < 4 + 3
      {{114.0f, 100.0f}, Faction::Catalyst, &recs[1]},
      {{114.0f, 100.0f}, Faction::Native, &recs[0]},  // 14 from the Catalyst: < 12 + 3
      {{114.0f, 100.0f}, Faction::Human, &recs[0]},
      {{115.0f, 100.0f}, Faction::Native, nullptr},    // 15 and 5 away: neither strictly inside
      {{108.0f, 107.0f}, Faction::Catalyst, nullptr},  // exactly 7 from the Native
      {{300.0f, 300.0f}, Faction::Human, nullptr},
  };
  for (const Case& c : cases) {
    // The grid lookup and the linear scan must return the same record pointer, not just an equal
    // record.
    EXPECT_EQ(snap.first_hit(c.p, c.shooter), c.hit) << c.p.x << "," << c.p.y;
    EXPECT_EQ(projectile::first_hit_by_scan(recs, c.p, c.shooter), c.hit) << c.p.x << "," << c.p.y;
  }
}

TEST(TargetSnapshot, GridAgreesWithTheFullScanEverywhere) {
  // The fixed seed makes a failure reproducible. Coordinates reach past the 512 x 384 grid on
  // every side, and radii run slightly negative.
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> coord(-200.0f, 700.0f);
  std::uniform_real_distribution<float> size(-2.0f, 40.0f);
  std::uniform_int_distribution<int> side(0, 2);
  TargetSnapshot snap;
  for (int round = 0; round < 3; ++round) {  // the same buffers, refilled
    snap.clear(128, 128);
    for (int i = 0; i < 300; ++i)
      snap.add(target({coord(rng), coord(rng)}, size(rng), static_cast<Faction>(side(rng))));
    // An infinite radius reaches every finite point, so every shooter of another faction hits
    // something. This keeps the hit count well above 2000.
    snap.add(target({250.0f, 250.0f}, std::numeric_limits<float>::infinity(), Faction::Native));
    // A NaN position makes every distance comparison false, so this record can never be returned
    // by either lookup.
    snap.add(target({std::numeric_limits<float>::quiet_NaN(), 5.0f}, 10.0f, Faction::Human));
    snap.index();
    int hits = 0;
    for (int i = 0; i < 20000; ++i) {
      const Vec2 p{coord(rng), coord(rng)};
      const Faction shooter = static_cast<Faction>(side(rng));
      const Target* expected = projectile::first_hit_by_scan(snap.records(), p, shooter);
      ASSERT_EQ(snap.first_hit(p, shooter), expected) << p.x << "," << p.y;
      hits += expected != nullptr;
    }
    EXPECT_GT(hits, 2000);  // the comparison saw plenty of both answers
    EXPECT_LT(hits, 18000);
  }
}

// This record was added after index(), so the grid does not cover it, yet it is still found:
// first_hit also scans records the index has not covered.
TEST(TargetSnapshot, UnindexedRecordsAreScanned) {
  TargetSnapshot snap;
  snap.clear(128, 128);
  snap.index();
  snap.add(target({10.0f, 10.0f}, 5.0f, Faction::Human));
  EXPECT_EQ(snap.first_hit({12.0f, 10.0f}, Faction::Catalyst), &snap.records()[0]);
}

// ---------------------------------------------------------------------------
// The system: bodies in the snapshot, hits, despawns

class InWorld : public Shots {
 protected:
  // Each InWorld test gets its own Sim resource and an empty TargetSnapshot; step_projectiles
  // fills the snapshot from the spawned bodies.
  void SetUp() override {
    world_.insert_resource(sim::Sim(small_sim()));
    world_.init_resource<TargetSnapshot>();
  }
  sim::Sim& live() { return world_.resource<sim::Sim>(); }
  // A target entity with Transform, Body, Faction, Health and GameEntity; its hp starts at max_hp.
  engine::Entity body_at(Vec2 at, float radius, Faction faction, float hp, float armor = 0.0f) {
    body::Body b;
    b.radius = radius;
    body::Health h;
    h.hp = hp;
    h.max_hp = hp;
    h.armor = armor;
    return world_.spawn(engine::Transform::from_xyz(at.x, at.y, 0.0f), b, faction, h, sim::GameEntity{});
  }
  engine::Entity shot_at(Vec2 at, const Projectile& p) {
    // Shots sit at z 1 and bodies at z 0; the checks here use only the xy part.
    return world_.spawn(engine::Transform::from_xyz(at.x, at.y, 1.0f), p, sim::GameEntity{});
  }
  void step() { engine::run_system<projectile::step_projectiles>(world_); }
  float hp(engine::Entity e) { return world_.get<body::Health>(e)->hp; }
  Vec2 where(engine::Entity e) { return world_.get<engine::Transform>(e)->translation.xy(); }

  engine::World world_;
};

TEST_F(InWorld, OwnShotPassesItsShooterAndHitsTheUnitInReach) {
  const engine::Entity catalyst = body_at({200.0f, 100.0f}, 12.0f, Faction::Catalyst, 50.0f);
  const engine::Entity unit = body_at({230.0f, 100.0f}, 6.0f, Faction::Human, 10.0f, 0.25f);
  Projectile p = shot({600.0f, 0.0f}, Payload{live().sand, 2, 290});  // 2.5 units a sub-step
  p.damage = 4.0f;
  const engine::Entity s = shot_at({200.0f, 100.0f}, p);

  step();  // 200 -> 210, inside the Catalyst all the way
  ASSERT_TRUE(world_.is_alive(s));
  EXPECT_NEAR(where(s).x, 210.0f, 1e-3f);
  step();  // to 220: still 10 from the unit, not < 6 + 3
  ASSERT_TRUE(world_.is_alive(s));
  step();  // 222.5 is in reach: the hit, and the impact at 220
  EXPECT_FALSE(world_.is_alive(s));
  // Damage 4 scaled by 1 minus armor 0.25 takes 3 hp, from 10 to 7. The Catalyst's own shot never
  // hurt it while passing through.
  EXPECT_FLOAT_EQ(hp(unit), 10.0f - 0.75f * 4.0f);
  EXPECT_EQ(hp(catalyst), 50.0f);
  const qv_hex::CellPos at = qv_hex::world_to_cell(220.0f, 100.0f);
  EXPECT_EQ(material(live().planet.world.at(at.col, at.row)), live().sand);
}

TEST_F(InWorld, EveryHitOnOneUnitInOneRunCounts) {
  // A 2-hp Native unit sits between two Human shots, each 15 units away and closing. A third shot,
  // of the unit's own faction, starts inside it.
  const engine::Entity unit = body_at({300.0f, 100.0f}, 10.0f, Faction::Native, 2.0f);
  Projectile p = shot({600.0f, 0.0f}, std::nullopt);
  p.damage = 3.0f;
  p.faction = Faction::Human;
  const engine::Entity a = shot_at({285.0f, 100.0f}, p);
  p.velocity = {-600.0f, 0.0f};
  const engine::Entity b = shot_at({315.0f, 100.0f}, p);
  p.faction = Faction::Native;  // the unit's own side flies through it
  const engine::Entity c = shot_at({295.0f, 100.0f}, p);
  // One run of the system resolves all three shots against the same unit and does not remove it
  // when its hp drops below zero.
  step();
  EXPECT_FALSE(world_.is_alive(a));
  EXPECT_FALSE(world_.is_alive(b));
  EXPECT_TRUE(world_.is_alive(c));
  EXPECT_FLOAT_EQ(hp(unit), 2.0f - 3.0f - 3.0f);  // hurt past zero and hit again
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(Shots, PayloadsAreCirclesInTheirColourBoltsAreStreaks) {
  // draw_projectile appends to shapes, so the three calls yield polylines 0, 1 and 2 in call
  // order.
  engine::Shapes shapes;
  const Vec2 p{10.0f, 20.0f};
  projectile::draw_projectile(*s().materials, p, shot({5.0f, 0.0f}, load("Sand", 1)), shapes);
  projectile::draw_projectile(*s().materials, p, shot({3.0f, 4.0f}, std::nullopt), shapes);
  projectile::draw_projectile(*s().materials, p, shot({0.0f, 0.0f}, std::nullopt), shapes);
  ASSERT_EQ(shapes.count(), 3u);
  const auto lines = shapes.polylines();
  const auto points = shapes.points();

  const qv_matter::Color sand = s().materials->materials[s().sand].color;
  EXPECT_EQ(lines[0].count, 33u);  // 32 segments, closed
  // The material's 0-255 colour bytes become an sRGB colour with alpha 1, and every point of the
  // circle lies 1.5 from the shot.
  EXPECT_EQ(lines[0].color, engine::Color::srgb(sand.r / 255.0f, sand.g / 255.0f, sand.b / 255.0f, 1.0f));
  for (std::uint32_t i = 0; i < lines[0].count; ++i)
    EXPECT_NEAR(geom::distance(points[lines[0].first + i], p), 1.5f, 1e-5f);

  const engine::Color bolt = engine::Color::srgb(1.0f, 0.95f, 0.6f, 1.0f);
  // A bolt is a two-point streak running from the shot back along 1.2 x its velocity: (3, 4) puts
  // the tail at (10 - 3.6, 20 - 4.8).
  EXPECT_EQ(lines[1].count, 2u);
  EXPECT_EQ(lines[1].color, bolt);
  EXPECT_EQ(points[lines[1].first], p);
  EXPECT_NEAR(points[lines[1].first + 1].x, 10.0f - 3.6f, 1e-5f);
  EXPECT_NEAR(points[lines[1].first + 1].y, 20.0f - 4.8f, 1e-5f);

  EXPECT_EQ(lines[2].color, bolt);
  EXPECT_EQ(points[lines[2].first], p);
  EXPECT_EQ(points[lines[2].first + 1], p);  // standing still: a point
}

// ---------------------------------------------------------------------------
// The plugin in an app: before the world step of the same fixed step

TEST(ProjectilePlugin, FliesInTheFixedStepBeforeTheWorldStepAndDrawsEachFrame) {
  engine::App app;
  // What SimPlugin's systems need besides the planet.
  app.insert_resource(small_sim())
      .init_resource<engine::Shapes>()
      .init_resource<engine::Keyboard>()
      .init_resource<sim::Config>();
  // Both plugins share one App, so their systems run in the order the fixed step defines. The
  // assertions below pin projectile flight before the world step.
  app.add_plugins(sim::SimPlugin{}, projectile::ProjectilePlugin{});
  sim::Sim& s = app.world().resource<sim::Sim>();
  const MaterialId stone = s.materials->by_name.at("Stone");
  // The same wall as the bolt test: column 60, rows 45 to 55.
  for (std::int32_t r = 45; r <= 55; ++r) s.planet.world.place(60, r, stone);

  Projectile bolt;
  bolt.velocity = {600.0f, 0.0f};
  bolt.life = 60;
  bolt.dig_power = 100;
  bolt.faction = Faction::Human;
  // far starts over 130 units from the wall and flies only 10 units this frame. near reaches the
  // wall within its first sub-steps and digs it.
  const engine::Entity far = app.world().spawn(engine::Transform::from_xyz(100.0f, 152.0f, 1.0f), bolt);
  const engine::Entity near = app.world().spawn(engine::Transform::from_xyz(234.0f, 152.0f, 1.0f), bolt);

  app.update(FRAME);
  // Dug at world tick 0, even: the world had not stepped yet.
  EXPECT_EQ(s.planet.world.tick, 1u);
  EXPECT_FALSE(app.world().is_alive(near));
  std::size_t stones = 0, rubble = 0;  // the rubble may have fallen by now
  for (std::int32_t r = 0; r < s.planet.world.height; ++r)
    for (std::int32_t c = 0; c < s.planet.world.width; ++c) {
      stones += material(s.planet.world.at(c, r)) == stone;
      rubble += material(s.planet.world.at(c, r)) == s.rubble;
    }
  // One Stone cell was dug, so the bolt ran while the tick was still even.
  EXPECT_EQ(stones, 10u);
  EXPECT_EQ(rubble, 1u);
  ASSERT_TRUE(app.world().is_alive(far));
  // One fixed step at 600 units a second moves far from x 100 to x 110.
  EXPECT_NEAR(app.world().get<engine::Transform>(far)->translation.x, 110.0f, 1e-3f);
  // near is gone, so the one shape drawn is far's streak.
  EXPECT_EQ(app.world().resource<engine::Shapes>().count(), 1u);
}

}  // namespace
