// What hostile units do: digging, barricades, tunnels, Fire and Acid, melee
// and shots.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "arena.hpp"
#include "geom/fmath.hpp"

namespace {

using namespace unit_test;
using body::Faction;

// The up direction given to make_shot below; falling shots raise their aim along it.
constexpr Vec2 UP{0.0f, 1.0f};
// The rng output is read as a fraction u of the 64-bit range, and the shot turns by (u - 0.5) x
// 0.12 rad. This value gives 0, 0 gives -0.06, all ones gives 0.06, and 3 << 62 (u = 0.75) gives
// 0.03.
constexpr std::uint64_t NO_SPREAD = std::uint64_t{1} << 63;  // u = 0.5: angle 0

// ---------------------------------------------------------------------------
// The world

TEST(Emptying, AirInsideTheAtmosphereVacuumAboveAt290) {
  // empty_cell leaves Air inside the atmosphere and Vacuum above it, always at 290 whatever the
  // old temperature. The edge lies between the 345 and 362 cases. h, the height of the snapped
  // cell's centre, is printed on failure because it differs from the requested height.
  sim::Sim s = hand_sim();
  qv_sim::World& w = s.planet.world;
  struct Case {
    float height;  // of the cell's centre over the gravity centre
    const char* left;
  };
  for (const Case c : {Case{100.0f, "Air"}, Case{345.0f, "Air"}, Case{362.0f, "Vacuum"}, Case{380.0f, "Vacuum"}}) {
    const qv_hex::CellPos cell = qv_hex::world_to_cell(CENTRE.x, CENTRE.y + c.height);
    const float h = qv_hex::cell_center(cell.col, cell.row).y - CENTRE.y;
    w.place_with_temp(cell.col, cell.row, id("Stone"), 700);
    units::empty_cell(s, cell);
    EXPECT_EQ(qv_sim::cell::material(w.at(cell.col, cell.row)), id(c.left)) << h;
    EXPECT_EQ(qv_sim::cell::temp(w.at(cell.col, cell.row)), 290) << h;
  }
}

TEST(Dig, OnlyPowderAndSolidUpTo149) {
  struct Case {
    const char* cell;
    bool dug;
  };
  // The hardness limit is 149 inclusive. Sand and Stone are dug, while Water, Air and Crystal
  // stay. A dug cell 200 above the centre lies inside the atmosphere, so it becomes Air.
  const Case cases[] = {{"Hard149", true}, {"Hard150", false}, {"Sand", true},    {"Stone", true},
                        {"Water", false},  {"Air", false},     {"Crystal", false}};
  for (const Case& c : cases) {
    sim::Sim s = hand_sim();
    const Vec2 at{CENTRE.x, CENTRE.y + 200.0f};
    const qv_hex::CellPos cell = qv_hex::world_to_cell(at.x, at.y);
    s.planet.world.place(cell.col, cell.row, id(c.cell));
    EXPECT_EQ(units::dig(s, at), c.dug) << c.cell;
    EXPECT_EQ(qv_sim::cell::material(s.planet.world.at(cell.col, cell.row)), c.dug ? id("Air") : id(c.cell))
        << c.cell;
  }
  sim::Sim s = hand_sim();
  // A point outside the grid digs nothing and returns false.
  EXPECT_FALSE(units::dig(s, Vec2{-50.0f, 10.0f}));  // outside the world
}

// In the pass: a miner digs every 10 ticks the cell 8 ahead along its patrol
// side, only while nearer than 200 to home.
TEST(Dig, TheMinerDigsAheadNearHomeOnItsBeat) {
  struct Case {
    const char* name;
    float from_home;
    std::uint64_t tick;
    float patrol;
    bool dug;
  };
  // Tick 40 is a multiple of 10 and 41 is not. Being 200 from home is already too far, so the
  // limit is strict. Patrolling at -1 digs the cell 8 to the left instead.
  const Case cases[] = {
      {"at home on its beat", 0.0f, 40, 1.0f, true},       {"199.9 from home", 199.9f, 40, 1.0f, true},
      {"200 from home", 200.0f, 40, 1.0f, false},          {"off its beat", 0.0f, 41, 1.0f, false},
      {"patrolling the other way", 0.0f, 40, -1.0f, true},
  };
  for (const Case& c : cases) {
    Arena a;
    const Vec2 p{CENTRE.x, CENTRE.y + 250.0f};  // the tangent is +x
    // Home is placed straight below the miner, so from_home is its distance from home.
    const engine::Entity miner = a.unit(UnitKind::Miner, p, Vec2{p.x, p.y - c.from_home});
    a.unit_of(miner).patrol_dir = c.patrol;
    const Vec2 ahead{p.x + 8.0f * c.patrol, p.y};
    a.put(ahead, id("Stone"));
    a.tick() = c.tick;
    a.pass();
    EXPECT_EQ(a.material_at(ahead), c.dug ? id("Air") : id("Stone")) << c.name;
  }
}

TEST(Barricade, TwoRowsOfConcreteAcrossTheLineOnlyInOpenCells) {
  sim::Sim s = hand_sim();
  const Vec2 p{CENTRE.x, CENTRE.y + 200.0f};
  EXPECT_EQ(units::barricade(s, p, Vec2{p.x + 220.0f, p.y}), 0u);
  EXPECT_EQ(units::barricade(s, p, Vec2{p.x + 100.0f, p.y}), 18u);
  // Every cell is one of the 18 points' cells: 28 and 32 ahead, 4 apart across.
  std::vector<qv_hex::CellPos> expected;
  // Nine points across, 4 apart from -4 to 4, in two rows 28 and 32 ahead toward +x, so "across"
  // runs along the y axis.
  for (int i = -4; i <= 4; ++i)
    for (const float ahead : {28.0f, 32.0f}) expected.push_back(qv_hex::world_to_cell(p.x + ahead, p.y - 4.0f * i));
  std::size_t concrete = 0;
  for (std::int32_t r = 0; r < s.planet.world.height; ++r)
    for (std::int32_t c = 0; c < s.planet.world.width; ++c) {
      if (qv_sim::cell::material(s.planet.world.at(c, r)) != s.concrete) continue;
      ++concrete;
      EXPECT_NE(std::find(expected.begin(), expected.end(), qv_hex::CellPos{c, r}), expected.end()) << c << "," << r;
    }
  // There are 18 concrete cells in total, each of them an expected cell, so no two points share a
  // cell.
  EXPECT_EQ(concrete, 18u);

  // Liquids, powders and solids stay; gases give way. Facing straight up now.
  sim::Sim t = hand_sim();
  // Facing up, ahead now runs along +y and across along x.
  const auto cell = [&](float ahead, float across) { return qv_hex::world_to_cell(p.x + across, p.y + ahead); };
  t.planet.world.place(cell(28, 0).col, cell(28, 0).row, id("Water"));
  t.planet.world.place(cell(32, 4).col, cell(32, 4).row, id("Sand"));
  t.planet.world.place(cell(28, 8).col, cell(28, 8).row, id("Stone"));
  t.planet.world.place(cell(32, -8).col, cell(32, -8).row, id("Smoke"));
  // Water, Sand and Stone each hold one of the 18 points, leaving 15; the Smoke cell is replaced
  // with concrete.
  EXPECT_EQ(units::barricade(t, p, Vec2{p.x, p.y + 100.0f}), 15u);
  EXPECT_EQ(qv_sim::cell::material(t.planet.world.at(cell(28, 0).col, cell(28, 0).row)), id("Water"));
  EXPECT_EQ(qv_sim::cell::material(t.planet.world.at(cell(32, -8).col, cell(32, -8).row)), t.concrete);
}

// In the pass: every 240 ticks, toward the Catalyst it tracks this tick.
TEST(Barricade, TheBuilderBuildsOnlyTowardTheCatalystItTracks) {
  struct Case {
    const char* name;
    float distance;
    std::uint64_t tick;
    bool on_catalyst;
    std::size_t placed;
  };
  // 480 is twice 240 and 481 is not. A Catalyst 250 away is too far. A Giant tracked in place of
  // the Catalyst gets no barricade.
  const Case cases[] = {
      {"at 100 on its beat", 100.0f, 480, true, 18},
      {"at 250", 250.0f, 480, true, 0},
      {"off its beat", 100.0f, 481, true, 0},
      {"toward a native", 100.0f, 480, false, 0},
  };
  for (const Case& c : cases) {
    Arena a;
    const Vec2 p{CENTRE.x, CENTRE.y + 200.0f};
    const engine::Entity cat = a.catalyst({p.x + c.distance, p.y});
    const engine::Entity builder = a.unit(UnitKind::Builder, p);  // slot 1: its beat is never its search
    ASSERT_FALSE(units::staggered(builder, c.tick));
    const engine::Entity giant = a.unit(UnitKind::Giant, {p.x + c.distance, p.y + 60.0f});
    a.aim(builder, c.on_catalyst ? cat : giant);
    a.tick() = c.tick;
    a.pass();
    EXPECT_EQ(a.count(a.sim().concrete), c.placed) << c.name;
  }
}

TEST(Tunnel, EveryFourthCellInRowOrderBecomesRubble) {
  // Height 200 is inside the atmosphere and 350 straddles its edge, so the emptied cells there
  // split between Air and Vacuum.
  for (const float height : {200.0f, 350.0f}) {  // inside the atmosphere, and across its edge
    sim::Sim s = hand_sim();
    qv_sim::World& w = s.planet.world;
    const Vec2 p{CENTRE.x + 1.3f, CENTRE.y + height + 0.7f};
    // A block of ground around p with one cell too hard and one of water.
    for (std::int32_t r = 0; r < w.height; ++r)
      for (std::int32_t c = 0; c < w.width; ++c)
        if (geom::distance(qv_hex::cell_center(c, r), p) < 30.0f) w.place(c, r, id("Stone"));
    // Hard220 is too hard and Water is left alone, so both survive. Hard219 is not excluded from
    // the expected set, so it must break.
    const qv_hex::CellPos hard = qv_hex::world_to_cell(p.x + 4.0f, p.y), wet = qv_hex::world_to_cell(p.x - 4.0f, p.y);
    const qv_hex::CellPos soft = qv_hex::world_to_cell(p.x, p.y + 6.0f);
    w.place(hard.col, hard.row, id("Hard220"));
    w.place(wet.col, wet.row, id("Water"));
    w.place(soft.col, soft.row, id("Hard219"));

    // What should break, found independently of the scan's bounds.
    std::vector<qv_hex::CellPos> order;
    // The expected set is every cell whose centre lies within 13 of p, except the two survivors,
    // listed in row order as tunnel must visit them.
    for (std::int32_t r = 0; r < w.height; ++r)
      for (std::int32_t c = 0; c < w.width; ++c)
        if (geom::distance(qv_hex::cell_center(c, r), p) <= 13.0f && !(qv_hex::CellPos{c, r} == hard) &&
            !(qv_hex::CellPos{c, r} == wet))
          order.push_back({c, r});

    // tunnel returns how many cells it broke.
    EXPECT_EQ(units::tunnel(s, p, 10.0f), order.size());
    for (std::size_t j = 0; j < order.size(); ++j) {
      const bool inside = geom::distance(qv_hex::cell_center(order[j].col, order[j].row), CENTRE) < ATMOSPHERE;
      const MaterialId emptied = inside ? id("Air") : id("Vacuum");
      // Counting from 0 in that order, every fourth cell (0, 4, 8, ...) becomes Rubble. The rest
      // are emptied to Air or Vacuum depending on where their centre lies.
      EXPECT_EQ(qv_sim::cell::material(w.at(order[j].col, order[j].row)), j % 4 == 0 ? s.rubble : emptied) << j;
    }
    EXPECT_EQ(qv_sim::cell::material(w.at(hard.col, hard.row)), id("Hard220"));
    EXPECT_EQ(qv_sim::cell::material(w.at(wet.col, wet.row)), id("Water"));
  }
}

TEST(Tunnel, TheBurrowerTunnelsEveryFourTicksWhileMoving) {
  struct Case {
    float speed;
    std::uint64_t tick;
    bool tunnels;
  };
  // The speed must exceed 10 (10.5 tunnels, 10.0 does not), and the tick must be a multiple of 4:
  // 44 is, 45 is not. The velocity points straight down.
  for (const Case c : {Case{10.5f, 44, true}, Case{10.0f, 44, false}, Case{40.0f, 45, false}}) {
    Arena a;
    const Vec2 p{CENTRE.x, CENTRE.y + 150.0f};
    a.put(p, id("Stone"));
    const engine::Entity b = a.unit(UnitKind::Burrower, p);
    a.body_of(b).velocity = Vec2{0.0f, -c.speed};
    a.tick() = c.tick;
    a.pass();
    EXPECT_EQ(a.material_at(p) != id("Stone"), c.tunnels) << c.speed << " " << c.tick;
  }
}

TEST(Drops, AnIdleEmberDropsNoFireAnIdleSpitterStillDrips) {
  struct Case {
    const char* name;
    UnitKind kind;
    bool with_target;
    std::uint64_t tick;
    const char* below;  // what lies under the unit afterwards
    const char* at;     // what lies at the unit afterwards
  };
  // An Ember drops Fire at its own cell on tick 60, but only with a target. A spitter drips Acid 4
  // below itself on tick 180, even when idle. Ticks 61 and 181 are off their beat.
  const Case cases[] = {
      {"idle ember", UnitKind::Ember, false, 60, "Vacuum", "Vacuum"},
      {"ember with a target", UnitKind::Ember, true, 60, "Vacuum", "Fire"},
      {"ember off its beat", UnitKind::Ember, true, 61, "Vacuum", "Vacuum"},
      {"idle spitter", UnitKind::AcidSpitter, false, 180, "Acid", "Vacuum"},
      {"spitter off its beat", UnitKind::AcidSpitter, false, 181, "Vacuum", "Vacuum"},
  };
  for (const Case& c : cases) {
    Arena a;
    const Vec2 p{CENTRE.x, CENTRE.y + 200.0f};
    const engine::Entity trooper = a.unit(UnitKind::Trooper, {p.x + 100.0f, p.y});
    const engine::Entity u = a.unit(c.kind, p);
    if (c.with_target) a.aim(u, trooper);
    a.unit_of(trooper).cooldown = 1000;  // keeps its fire to itself
    a.tick() = c.tick;
    ASSERT_FALSE(units::staggered(u, c.tick)) << c.name;
    a.pass();
    EXPECT_EQ(a.material_at({p.x, p.y - 4.0f}), id(c.below)) << c.name;
    EXPECT_EQ(a.material_at(p), id(c.at)) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Melee

TEST(Melee, ContactDamageGrowsTowardTheCentre) {
  struct Case {
    float from_centre;
    float planet_radius;
    float damage;
  };
  // melee_damage gives base x (1 + 2 x (1 - r / R)) and never less than base. With base 0.5, r =
  // 150 of 300 gives 1.0 and the centre gives 1.5; r at or past R, or R = 0, stays at 0.5.
  const Case cases[] = {{0.0f, 300.0f, 1.5f},
                        {150.0f, 300.0f, 1.0f},
                        {300.0f, 300.0f, 0.5f},
                        {450.0f, 300.0f, 0.5f},
                        {0.0f, 0.0f, 0.5f}};
  for (const Case& c : cases)
    EXPECT_EQ(units::melee_damage(0.5f, Vec2{CENTRE.x + c.from_centre, CENTRE.y}, CENTRE, c.planet_radius), c.damage)
        << c.from_centre << " of " << c.planet_radius;
}

// A burrower at the centre deals 1.5 a tick; the Mech's armour halves it.
// Hits add up and land after every turn, through armour.
TEST(Melee, QueuedHitsLandAfterTheTurnsThroughArmour) {
  Arena a;
  const engine::Entity burrower = a.unit(UnitKind::Burrower, CENTRE);
  // The ember is 14 from the Mech and the burrower 21.9 from it, both within the reaches noted.
  // The far trooper is about 26.02 from the burrower.
  const Vec2 ember_at{CENTRE.x + 21.9f, CENTRE.y + 14.0f};
  const engine::Entity ember = a.unit(UnitKind::Ember, ember_at);                    // 3 + 12 + 4 = 19 reach
  const engine::Entity mech = a.unit(UnitKind::Mech, {CENTRE.x + 21.9f, CENTRE.y});  // 10 + 12 + 4 = 26 reach
  const engine::Entity far = a.unit(UnitKind::Trooper, {CENTRE.x + 26.0f, CENTRE.y + 1.0f});
  a.aim(burrower, mech);
  a.aim(ember, mech);
  a.unit_of(mech).cooldown = 1000;
  a.tick() = 5;
  // None of the four is on its staggered tick at 5.
  for (engine::Entity e : {burrower, ember, mech, far}) ASSERT_FALSE(units::staggered(e, a.tick()));
  a.pass();
  // Burrower 0.5 x 3 and the ember's 0.1 x (1 + 2 x (1 - r / 300)), both halved.
  const float ember_hit = 0.1f * (1.0f + 2.0f * (1.0f - geom::distance(ember_at, CENTRE) / 300.0f));
  // The Mech starts at 400. The burrower's 1.5 and the ember's hit, each halved, come off in the
  // one pass; the ember sits about 25.99 from the centre.
  EXPECT_FLOAT_EQ(a.health_of(mech).hp, 400.0f - 0.5f * 1.5f - 0.5f * ember_hit);
  a.aim(burrower, far);  // 26.02 away: out of reach
  a.pass();
  // The trooper keeps its full 40.
  EXPECT_EQ(a.health_of(far).hp, 40.0f);

  // A hit on a body that is gone is dropped.
  a.world.despawn(mech);
  // Hits on one body add up: far takes 2 + 1 = 3 and drops from 40 to 37, while the hit on the
  // despawned Mech is skipped.
  std::vector<units::MeleeHit> hits = {{mech, 5.0f}, {far, 2.0f}, {far, 1.0f}};
  auto healths = a.world.query<body::Health>();
  units::apply_melee(hits, healths);
  EXPECT_EQ(a.health_of(far).hp, 37.0f);
}

// ---------------------------------------------------------------------------
// Weapons and shots

TEST(Weapons, TheGiantsLavaAndPlasmaSequence) {
  for (std::uint32_t shots = 0; shots < 18; ++shots) {
    // Shot numbers 5, 11 and 17 (shots % 6 == 5) fire Plasma with 6 cells and 10 damage; every
    // other shot fires Lava with 4 cells and 6 damage. payload is a pointer to the Sim member
    // holding the material id.
    const units::Weapon& w = units::weapon_for(UnitKind::Giant, shots);
    const bool plasma = shots % 6 == 5;
    EXPECT_EQ(w.payload, plasma ? &sim::Sim::plasma : &sim::Sim::lava) << shots;
    EXPECT_EQ(w.count, plasma ? 6 : 4) << shots;
    EXPECT_EQ(w.damage, plasma ? 10.0f : 6.0f) << shots;
  }
  // Nobody else alternates.
  for (std::uint32_t shots = 0; shots < 12; ++shots)
    EXPECT_EQ(units::weapon_for(UnitKind::Mech, shots).payload, &sim::Sim::plasma) << shots;
}

TEST(Weapons, ShotsFromTheRow) {
  sim::Sim s = hand_sim();
  const Vec2 p{300.0f, 600.0f}, q{400.0f, 600.0f};
  struct Case {
    UnitKind kind;
    float threat;
    const char* payload;  // null for a bolt
    std::uint16_t count;
    float speed, damage, gravity;
    std::uint32_t life;
    std::uint8_t dig;
  };
  // Bolts, the shots with no payload, are the only ones that dig, with power 60. Plasma and Lava
  // fall under gravity at scales 0.2 and 0.5. The Turret and the Mech are given a threat above 0.
  const Case cases[] = {
      {UnitKind::Trooper, 0.0f, nullptr, 0, 700.0f, 4.0f, 0.0f, 60, 60},
      {UnitKind::Turret, 2.0f, nullptr, 0, 700.0f, 6.0f, 0.0f, 60, 60},
      {UnitKind::Flamer, 0.0f, "Fire", 1, 260.0f, 0.3f, 0.0f, 30, 0},
      {UnitKind::CryoTrooper, 0.0f, "CryoGas", 1, 240.0f, 0.2f, 0.0f, 35, 0},
      {UnitKind::Drone, 0.0f, "Spark", 1, 400.0f, 2.0f, 0.0f, 40, 0},
      {UnitKind::Mech, 5.0f, "Plasma", 3, 320.0f, 12.0f, 0.2f, 60, 0},
      {UnitKind::Giant, 0.0f, "Lava", 4, 300.0f, 6.0f, 0.5f, 90, 0},
  };
  for (const Case& c : cases) {
    // make_shot takes the weapon, the unit's reach, the shooter and target positions, up, one rng
    // output, the threat and the faction.
    const units::Shot shot = units::make_shot(s, units::weapon_for(c.kind, 0), units::behaviour(c.kind).reach, p, q,
                                              UP, NO_SPREAD, c.threat, Faction::Human);
    const projectile::Projectile& pr = shot.projectile;
    const int k = static_cast<int>(c.kind);
    EXPECT_EQ(pr.payload.has_value(), c.payload != nullptr) << k;
    if (pr.payload && c.payload) {
      const qv_matter::Material& m = s.materials->materials[id(c.payload)];
      EXPECT_EQ(pr.payload->material, id(c.payload)) << k;
      EXPECT_EQ(pr.payload->count, c.count) << k;
      // A payload is fired at its material's base_temp, or at 290 when the material has none.
      EXPECT_EQ(pr.payload->temperature, m.base_temp.value_or(290)) << k;
    }
    EXPECT_FLOAT_EQ(geom::length(pr.velocity), c.speed) << k;
    EXPECT_FLOAT_EQ(pr.damage, c.damage) << k;
    EXPECT_EQ(pr.gravity_scale, c.gravity) << k;
    EXPECT_EQ(pr.life, c.life) << k;
    EXPECT_EQ(pr.dig_power, c.dig) << k;
    EXPECT_EQ(pr.faction, Faction::Human) << k;
  }
  // The Mech's Plasma at threat 5 is exactly 8 x 1.5.
  EXPECT_EQ(units::make_shot(s, units::weapon_for(UnitKind::Mech, 0), 12.0f, p, q, UP, NO_SPREAD, 5.0f,
                             Faction::Human)
                .projectile.damage,
            12.0f);
}

TEST(Weapons, SpreadAndTheRaisedAimOfFallingShots) {
  sim::Sim s = hand_sim();
  const Vec2 p{300.0f, 600.0f}, q{400.0f, 600.0f};
  // The acid spitter 100 away aims 25 above, along up; the muzzle is reach + 4 out.
  const units::Shot acid = units::make_shot(s, units::weapon_for(UnitKind::AcidSpitter, 0), 6.0f, p, q, UP, NO_SPREAD,
                                            0.0f, Faction::Native);
  // For a falling shot, the aim is raised 25 along up over a 100 run, and the muzzle sits reach +
  // 4 = 10 along that aim. The speed is 220.
  const Vec2 aim = geom::normalize_or_zero(Vec2{100.0f, 25.0f});
  EXPECT_NEAR(acid.projectile.velocity.x, 220.0f * aim.x, 1e-3f);
  EXPECT_NEAR(acid.projectile.velocity.y, 220.0f * aim.y, 1e-3f);
  EXPECT_NEAR(acid.position.x, p.x + 10.0f * aim.x, 1e-4f);
  EXPECT_NEAR(acid.position.y, p.y + 10.0f * aim.y, 1e-4f);
  // A straight shot aims at the target itself; the draw turns it by up to 0.06 rad.
  struct Case {
    std::uint64_t output;
    float angle;
  };
  // q lies straight along +x from p, so an unturned bolt has angle 0; each output turns it by (u -
  // 0.5) x 0.12 rad.
  for (const Case c : {Case{NO_SPREAD, 0.0f}, Case{0, -0.06f}, Case{~std::uint64_t{0}, 0.06f},
                       Case{std::uint64_t{3} << 62, 0.03f}}) {
    const units::Shot bolt =
        units::make_shot(s, units::weapon_for(UnitKind::Trooper, 0), 5.0f, p, q, UP, c.output, 0.0f, Faction::Human);
    EXPECT_NEAR(geom::atan2(bolt.projectile.velocity.y, bolt.projectile.velocity.x), c.angle, 1e-6f) << c.output;
  }
}

// In the pass: a Flamer 100 from a visible target fires every 3 ticks.
TEST(Shooting, AFlamerFiresEveryThirdTick) {
  Arena a;
  const engine::Entity flamer = a.unit(UnitKind::Flamer, {300.0f, 600.0f});
  a.catalyst({400.0f, 600.0f});
  // From this tick the flamer fires on the first pass and then on every third one. After 12 passes
  // it has fired 4 times, every shot carries Fire, and its shots counter agrees.
  a.tick() = search_tick(flamer, 12);
  std::vector<std::size_t> fired;
  for (int k = 0; k < 12; ++k) {
    a.passes(1);
    fired.push_back(a.shots().size());
  }
  EXPECT_EQ(fired, (std::vector<std::size_t>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
  for (const projectile::Projectile& p : a.shots()) {
    ASSERT_TRUE(p.payload.has_value());
    EXPECT_EQ(p.payload->material, a.sim().fire);
  }
  EXPECT_EQ(a.unit_of(flamer).shots, 4u);
}

// The trooper's bands: beyond 320 it only advances; between 192 and 320 it
// fires while advancing; inside 192 it holds and fires.
TEST(Shooting, TheTroopersRangeBands) {
  struct Case {
    float distance;
    bool fires;
    bool advances;
  };
  // A shot sets the cooldown to 24. Thrust toward +x means the trooper is advancing on the
  // Catalyst.
  for (const Case c : {Case{330.0f, false, true}, Case{250.0f, true, true}, Case{150.0f, true, false}}) {
    Arena a;
    const Vec2 p{CENTRE.x, CENTRE.y + 200.0f};
    const engine::Entity trooper = a.unit(UnitKind::Trooper, p);
    a.catalyst({p.x + c.distance, p.y});
    a.tick() = search_tick(trooper, 12);
    a.pass();
    ASSERT_TRUE(a.unit_of(trooper).has_target) << c.distance;
    EXPECT_EQ(a.shots().size(), c.fires ? 1u : 0u) << c.distance;
    EXPECT_EQ(a.unit_of(trooper).cooldown, c.fires ? 24u : 0u) << c.distance;
    EXPECT_EQ(a.body_of(trooper).thrust.x > 0.0f, c.advances) << c.distance;
  }
}

// The spread draws after the patrol flip and the jump, each only when reached.
TEST(Shooting, TheSpreadIsTheTurnsLastDraw) {
  struct Case {
    float distance;
    bool grounded;
    int draws_before;  // on its staggered tick: the flip, and the jump when it advances stuck on the ground
  };
  // Holding at 150 takes one draw, the flip, before the spread. Advancing while grounded at 250
  // adds the jump, for two draws. Advancing airborne at 250 has no jump, so one draw.
  for (const Case c : {Case{150.0f, true, 1}, Case{250.0f, true, 2}, Case{250.0f, false, 1}}) {
    Arena a;
    const Vec2 p{CENTRE.x, CENTRE.y + 200.0f};
    const engine::Entity trooper = a.unit(UnitKind::Trooper, p);
    a.catalyst({p.x + c.distance, p.y});
    a.body_of(trooper).grounded = c.grounded;
    a.tick() = search_tick(trooper, 12);
    a.pass();
    // Rebuilds the trooper's stream for this tick, skips the earlier draws and takes the next one
    // as the spread. Equal velocity and position show that the spread was the turn's last draw.
    qv_sim::Rng rng = units::unit_stream(trooper, a.tick());
    for (int i = 0; i < c.draws_before; ++i) rng.next();
    const units::Shot expected = units::make_shot(a.sim(), units::weapon_for(UnitKind::Trooper, 0), 5.0f, p,
                                                  {p.x + c.distance, p.y}, UP, rng.next(), 0.0f, Faction::Human);
    ASSERT_EQ(a.shots().size(), 1u);
    EXPECT_EQ(a.shots()[0].velocity, expected.projectile.velocity) << c.distance;
    EXPECT_EQ(a.shot_positions()[0], expected.position) << c.distance;
  }
}

// A blocked line ends the turn with the cooldown still at 0, so it fires the
// moment the line clears.
TEST(Shooting, ABlockedLineCostsNoCooldown) {
  Arena a;
  const Vec2 p{300.0f, 600.0f};
  const engine::Entity trooper = a.unit(UnitKind::Trooper, p);
  const engine::Entity cat = a.catalyst({500.0f, 600.0f});
  a.aim(trooper, cat);
  // Stone halfway along the line blocks the shot. The tick starts one past the search tick.
  a.put({400.0f, 600.0f}, id("Stone"));
  a.tick() = search_tick(trooper) + 1;
  // Three blocked passes fire nothing and leave the cooldown at 0.
  a.passes(3);
  EXPECT_TRUE(a.shots().empty());
  EXPECT_EQ(a.unit_of(trooper).cooldown, 0u);
  a.put({400.0f, 600.0f}, id("Air"));
  // With Air in the stone's place, the trooper fires on the very next pass.
  a.passes(1);
  EXPECT_EQ(a.shots().size(), 1u);
  // Natives need no line: a spitter behind rock fires.
  a.put({400.0f, 620.0f}, id("Stone"));
  const engine::Entity spitter = a.unit(UnitKind::AcidSpitter, {320.0f, 620.0f});
  const engine::Entity target = a.unit(UnitKind::Colonist, {420.0f, 620.0f});
  a.aim(spitter, target);
  // The trooper's cooldown is raised so that the second shot can only be the spitter's.
  a.unit_of(trooper).cooldown = 1000;
  a.tick() = search_tick(spitter) + 1;
  a.pass();
  EXPECT_EQ(a.shots().size(), 2u);
}

}  // namespace
