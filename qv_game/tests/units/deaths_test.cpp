// Dead units: what they leave behind, which kills count, and who is removed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qv_game/player.hpp"
#include "qv_game/units.hpp"
#include "units/planets.hpp"

namespace {

using namespace units_test;
using units::UnitKind;

class Deaths : public testing::Test {
 protected:
  // Both resources must exist before any test runs units::deaths, since the tests read remains
  // from the Sim's planet and kill counts from the Director.
  void SetUp() override {
    world_.insert_resource(make_sim());
    world_.insert_resource(units::Director{});
  }

  sim::Sim& game() { return world_.resource<sim::Sim>(); }
  const qv_gen::Planet& planet() { return game().planet; }
  units::Director& director() { return world_.resource<units::Director>(); }

  // A whole-number point in the open sky, so distances from it are exact.
  Vec2 sky(float angle) {
    const Vec2 p = above_ground(planet(), angle, 220.0f);
    return {std::round(p.x), std::round(p.y)};
  }

  // Builds the kind's standard bundle at `at`, then overrides hp and organic so a test can kill
  // any kind in any body; the GameEntity marker is what the faction test queries to clear the
  // world between cases.
  engine::Entity unit(UnitKind kind, Vec2 at, float hp, bool organic) {
    units::UnitBundle u = units::unit_bundle(kind, at, at);
    u.health.hp = hp;
    u.health.organic = organic;
    return world_.spawn(u.transform, u.body, u.health, u.faction, u.unit, sim::GameEntity{});
  }
  // Takes the body from the kind's own traits, so the remains match what the kind normally leaves.
  engine::Entity unit(UnitKind kind, Vec2 at, float hp) { return unit(kind, at, hp, units::traits(kind).organic); }

  void catalyst(Vec2 at) {
    // Commands are applied at once so the Catalyst's player entity exists before units::deaths
    // looks for it.
    player::spawn_catalyst(world_.commands(), at);
    world_.apply_commands();
  }

  // count holds every matching cell; at_300 holds the subset whose temperature is exactly 300.
  struct Found {
    std::uint32_t count = 0;
    std::uint32_t at_300 = 0;
  };
  // Cells of `material` whose centres lie within 24 of `at`: the five rings
  // a deposit reaches, and no farther.
  Found cells_near(Vec2 at, qv_sim::MaterialId material) {
    const qv_sim::World& w = planet().world;
    Found found;
    const float reach = 24.0f;
    // The loops cover a rough box, with rows 3 apart and columns 4 apart plus one extra low
    // column; the distance check below does the exact filtering. For at.y = 600 the rows run from
    // floor(576 / 3) = 192 to ceil(624 / 3) = 208.
    for (std::int32_t row = geom::floor_i32((at.y - reach) / 3.0f); row <= geom::ceil_i32((at.y + reach) / 3.0f);
         ++row)
      for (std::int32_t col = geom::floor_i32((at.x - reach) / 4.0f) - 1;
           col <= geom::ceil_i32((at.x + reach) / 4.0f); ++col) {
        // Cells outside the world are skipped before w.at is read.
        if (!w.in_world(col, row) || geom::distance(qv_hex::cell_center(col, row), at) > reach) continue;
        const qv_sim::Cell c = w.at(col, row);
        if (qv_sim::cell::material(c) != material) continue;
        ++found.count;
        if (qv_sim::cell::temp(c) == 300) ++found.at_300;
      }
    return found;
  }

  engine::World world_;
};

TEST_F(Deaths, RemainsFollowTheKindAndWhetherTheBodyIsOrganic) {
  // Each case pairs a kind with a body and expects a cell count of flesh or of metal dust, never
  // both.
  struct Case {
    UnitKind kind;
    bool organic;
    std::uint32_t flesh, metal_dust;
  } cases[] = {
      {UnitKind::Colonist, true, 6, 0},
      {UnitKind::Miner, true, 6, 0},
      {UnitKind::Trooper, true, 6, 0},
      {UnitKind::Builder, true, 6, 0},
      {UnitKind::Flamer, true, 7, 0},
      {UnitKind::CryoTrooper, true, 7, 0},
      {UnitKind::Drone, false, 0, 6},
      {UnitKind::Mech, false, 0, 30},
      {UnitKind::Turret, false, 0, 6},
      {UnitKind::Burrower, true, 12, 0},
      {UnitKind::Ember, true, 3, 0},
      {UnitKind::AcidSpitter, true, 7, 0},
      {UnitKind::Giant, true, 36, 0},
      // The body decides the matter, the kind the amount.
      {UnitKind::Mech, true, 14, 0},
      {UnitKind::Drone, true, 4, 0},
      {UnitKind::Turret, true, 7, 0},
      {UnitKind::Trooper, false, 0, 6},
      {UnitKind::Giant, false, 0, 6},
  };
  // With 18 cases the points sit 20 degrees apart around the planet, so no two deposits can
  // overlap.
  const std::size_t n = std::size(cases);
  std::vector<Vec2> at(n);
  for (std::size_t i = 0; i < n; ++i) {
    at[i] = sky(geom::TAU * static_cast<float>(i) / static_cast<float>(n));
    // The spot must start clear, so whatever is found afterwards came from this one death.
    ASSERT_EQ(cells_near(at[i], game().flesh).count + cells_near(at[i], game().metal_dust).count, 0u);
    // An hp of 0 is enough to die, as OnlyUnitsWithNoIntegrityLeftDie also shows.
    unit(cases[i].kind, at[i], 0.0f, cases[i].organic);
  }
  // One run handles every unit at once.
  engine::run_system<units::deaths>(world_);

  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(testing::Message() << "kind " << int(cases[i].kind)
                                    << (cases[i].organic ? " organic" : " mechanical"));
    const Found flesh = cells_near(at[i], game().flesh);
    const Found dust = cells_near(at[i], game().metal_dust);
    EXPECT_EQ(flesh.count, cases[i].flesh);
    EXPECT_EQ(dust.count, cases[i].metal_dust);
    // Every remains cell is expected to be laid down at temperature 300.
    EXPECT_EQ(flesh.at_300 + dust.at_300, cases[i].flesh + cases[i].metal_dust);
  }
  EXPECT_EQ(world_.query<const units::Unit>().count(), 0u);
  EXPECT_EQ(director().human_kills, 0u);  // no Catalyst, no kill counted
}

// The boundary cases show a kill counts only at a distance strictly below 500. Turrets count as
// human kills and natives as native kills. Nothing counts unless exactly one Catalyst exists.
TEST_F(Deaths, KillsCountByFactionOnlyWithinFiveHundredOfTheOneCatalyst) {
  struct Case {
    const char* what;
    int catalysts;
    float distance;
    UnitKind kind;
    std::uint32_t human_kills, native_kills;
  } cases[] = {
      {"human at 499", 1, 499.0f, UnitKind::Trooper, 1, 0},  {"human at 500", 1, 500.0f, UnitKind::Trooper, 0, 0},
      {"human at 600", 1, 600.0f, UnitKind::Colonist, 0, 0}, {"turret at 20", 1, 20.0f, UnitKind::Turret, 1, 0},
      {"native at 100", 1, 100.0f, UnitKind::Ember, 0, 1},   {"giant at 499", 1, 499.0f, UnitKind::Giant, 0, 1},
      {"no catalyst", 0, 10.0f, UnitKind::Trooper, 0, 0},    {"two catalysts", 2, 10.0f, UnitKind::Trooper, 0, 0},
  };
  float angle = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the earlier case's catalysts keeps the Player count below equal to this case's
    // catalysts.
    for (auto [e] : world_.query<>().with<sim::GameEntity>()) world_.commands().despawn(e);
    world_.apply_commands();
    director() = units::Director{};
    angle += 0.7f;  // a fresh patch of sky each time
    const Vec2 p = sky(angle);
    for (int k = 0; k < c.catalysts; ++k) catalyst(p);
    // The offset is along x only, from a whole-number point, so the distance is exactly c.distance
    // and the 499 versus 500 cases test the boundary itself.
    const Vec2 at{p.x + c.distance, p.y};
    // A negative hp makes the unit die.
    unit(c.kind, at, -1.0f);
    engine::run_system<units::deaths>(world_);

    EXPECT_EQ(director().human_kills, c.human_kills);
    EXPECT_EQ(director().native_kills, c.native_kills);
    EXPECT_EQ(world_.query<const units::Unit>().count(), 0u);
    const qv_sim::MaterialId remains = units::traits(c.kind).organic ? game().flesh : game().metal_dust;
    EXPECT_GT(cells_near(at, remains).count, 0u);  // counted or not, the remains are there
    // The deaths system leaves the catalysts in place.
    EXPECT_EQ(world_.query<const player::Player>().count(), static_cast<std::size_t>(c.catalysts));
  }
}

TEST_F(Deaths, OnlyUnitsWithNoIntegrityLeftDie) {
  // The cases expect NaN and negative infinity to die as well, while even 0.001 survives.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float hp;
    bool dies;
  } cases[] = {{0.0f, true}, {-0.0f, true},   {-5.0f, true}, {nan, true},
               {-inf, true}, {0.001f, false}, {40.0f, false}};
  const Vec2 p = sky(2.0f);
  catalyst(p);
  std::vector<engine::Entity> made;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    made.push_back(unit(UnitKind::Trooper, Vec2{p.x + 60.0f * static_cast<float>(i), p.y}, cases[i].hp));
  engine::run_system<units::deaths>(world_);

  std::uint32_t dead = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].hp);
    EXPECT_EQ(world_.is_alive(made[i]), !cases[i].dies);
    const Vec2 at{p.x + 60.0f * static_cast<float>(i), p.y};
    // A survivor leaves no flesh, and every dead Trooper leaves exactly 6 cells.
    EXPECT_EQ(cells_near(at, game().flesh).count, cases[i].dies ? 6u : 0u);
    dead += cases[i].dies;
  }
  // The farthest unit is 6 x 60 = 360 from the Catalyst, inside 500, so every death counts.
  EXPECT_EQ(director().human_kills, dead);
}

// 0.06 x 100 = 6: the threat stops at 5, and the jump from nothing posts only
// the top level's text.
TEST_F(Deaths, AHundredNearKillsAloneMakeThreatFive) {
  const Vec2 p = sky(1.0f);
  catalyst(p);
  // This is a 10 by 10 grid 30 apart, from -150 to +120 on each axis; its farthest corner is about
  // 212 away, so all 100 kills are near.
  for (int i = 0; i < 100; ++i)
    unit(UnitKind::Trooper,
         Vec2{p.x + 30.0f * static_cast<float>(i % 10 - 5), p.y + 30.0f * static_cast<float>(i / 10 - 5)}, 0.0f);
  engine::run_system<units::deaths>(world_);
  ASSERT_EQ(director().human_kills, 100u);

  // A separate empty world takes the director's commands, so nothing it spawns lands in world_.
  engine::World ecs;
  sim::Messages messages;
  units::direct(ecs.commands(), game(), director(), sim::Conquest{}, sim::Outcome::Playing, messages, p, {});
  EXPECT_EQ(director().threat, 5.0f);
  EXPECT_EQ(director().announced_level, 5);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].text, "Threat level 5: orbital lance authorized.");
}

}  // namespace
