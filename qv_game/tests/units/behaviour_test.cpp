// Sensing, targeting, goals and steering of hostile units.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "arena.hpp"

namespace {

using namespace unit_test;
using body::Faction;
using units::TargetEntry;

constexpr Vec2 T{1.0f, 0.0f};  // the tangent straight above the centre
constexpr Vec2 UP{0.0f, 1.0f};

// ---------------------------------------------------------------------------
// Line of sight and the target search

TEST(Sight, WhatBlocksAHumanLine) {
  // A fresh hand-built planet is Vacuum everywhere, so only the cells each case places can stand
  // between the two points.
  sim::Sim s = hand_sim();
  qv_sim::World& w = s.planet.world;
  const Vec2 p{200.0f, 600.0f}, q{500.0f, 600.0f};
  struct Case {
    const char* between;  // the material of the one cell halfway
    bool clear;
  };
  const Case cases[] = {{"Vacuum", true}, {"Air", true},    {"Water", true},
                        {"Lava", true},   {"Stone", false}, {"Sand", false}};
  for (const Case& c : cases) {
    // Every case writes the same midpoint cell, so each check sees exactly one non-Vacuum cell;
    // after the loop that cell is left holding Sand, which is far from the points tested below.
    const qv_hex::CellPos mid = qv_hex::world_to_cell(350.0f, 600.0f);
    w.place(mid.col, mid.row, id(c.between));
    EXPECT_EQ(units::line_of_sight(w, s.materials->materials, p, q), c.clear) << c.between;
  }
  // The end points themselves are never sampled, and nor is anything closer than 6.
  const qv_hex::CellPos at_p = qv_hex::world_to_cell(p.x, p.y);
  // Stone now fills p's own cell; the two checks below show how near the ends the line is sampled.
  w.place(at_p.col, at_p.row, id("Stone"));
  // The line is 5.9 long and starts inside the Stone, yet stays clear: neither end point nor
  // anything under 6 from it is sampled.
  EXPECT_TRUE(units::line_of_sight(w, s.materials->materials, p, Vec2{p.x + 5.9f, p.y}));
  // This line is 12 long and its midpoint is p, inside the Stone, so the sample there blocks it.
  EXPECT_FALSE(units::line_of_sight(w, s.materials->materials, Vec2{p.x - 6.0f, p.y}, Vec2{p.x + 6.0f, p.y}));
  // Leaving the world blocks.
  EXPECT_FALSE(units::line_of_sight(w, s.materials->materials, Vec2{20.0f, 600.0f}, Vec2{-40.0f, 600.0f}));
}

TEST(TargetSearch, SightHidingLineOfSightAndTheLostRound) {
  sim::Sim s = hand_sim();
  qv_sim::World& w = s.planet.world;
  const Vec2 p{200.0f, 600.0f};
  struct Case {
    const char* name;
    UnitKind kind;
    float distance;  // to the Catalyst along +x
    bool hidden;
    const char* rock;  // the cell halfway
    sim::Outcome outcome;
    bool found;
  };
  const Case cases[] = {
      {"trooper, stone between", UnitKind::Trooper, 300.0f, false, "Stone", sim::Outcome::Playing, false},
      {"trooper, water between", UnitKind::Trooper, 300.0f, false, "Water", sim::Outcome::Playing, true},
      {"native giant sees through rock", UnitKind::Giant, 300.0f, false, "Stone", sim::Outcome::Playing, true},
      {"native burrower sees through rock", UnitKind::Burrower, 300.0f, false, "Granite", sim::Outcome::Playing,
       true},
      {"miner, hidden at 100 (88)", UnitKind::Miner, 100.0f, true, "Vacuum", sim::Outcome::Playing, false},
      {"trooper, hidden at 100 (152)", UnitKind::Trooper, 100.0f, true, "Vacuum", sim::Outcome::Playing, true},
      {"ember, hidden means nothing to natives", UnitKind::Ember, 150.0f, true, "Vacuum", sim::Outcome::Playing,
       true},
      {"trooper at exactly its sight", UnitKind::Trooper, 380.0f, false, "Vacuum", sim::Outcome::Playing, true},
      {"trooper just beyond", UnitKind::Trooper, 380.5f, false, "Vacuum", sim::Outcome::Playing, false},
      {"the round is lost", UnitKind::Giant, 100.0f, false, "Vacuum", sim::Outcome::Lost, false},
      {"the round is won", UnitKind::Giant, 100.0f, false, "Vacuum", sim::Outcome::Won, true},
  };
  // Handles that are never spawned: the search works from the list alone and only needs them to
  // tell the searcher apart from the Catalyst.
  const engine::Entity self{7, 1}, catalyst{9, 1};
  for (const Case& c : cases) {
    const Vec2 q{p.x + c.distance, p.y};
    const Vec2 mid = (p + q) * 0.5f;
    const qv_hex::CellPos m = qv_hex::world_to_cell(mid.x, mid.y);
    w.place(m.col, m.row, id(c.rock));
    // The searcher's own faction, so the entry for itself is skipped and only the Catalyst entry
    // can be found.
    const Faction own = units::traits(c.kind).faction;
    const std::vector<TargetEntry> list = {
        {self, p, 5.0f, false, own, false},
        {catalyst, q, 12.0f, true, Faction::Catalyst, c.hidden},
    };
    // The unit's sight from its behaviour bounds the search; the two boundary cases show the
    // trooper's bound is inclusive, since 380 is found and 380.5 is not.
    const TargetEntry* found = units::search_target(list, s, c.outcome, self, p, own, units::behaviour(c.kind).sight);
    EXPECT_EQ(found != nullptr, c.found) << c.name;
    if (found) {
      EXPECT_EQ(found->entity, catalyst) << c.name;
    }
    // Each case's midpoint moves with its distance, so the rock is cleared; otherwise a leftover
    // Stone could lie on a later case's line and block it.
    w.place(m.col, m.row, s.vacuum);
  }
}

TEST(TargetSearch, NearestOfAnotherFactionAndTiesGoToTheLaterEntry) {
  sim::Sim s = hand_sim();
  const Vec2 p{500.0f, 600.0f};
  const engine::Entity self{1, 1}, human{2, 1}, native_a{3, 1}, native_b{4, 1}, catalyst{5, 1};
  // Every entry here has the same size and flags and is not hidden, so only position and faction
  // can decide the pick.
  const auto entry = [](engine::Entity e, Vec2 at, Faction f) { return TargetEntry{e, at, 5.0f, false, f, false}; };
  struct Case {
    const char* name;
    std::vector<TargetEntry> list;
    engine::Entity expected;
  };
  const Case cases[] = {
      {"own faction is skipped however near",
       {entry(self, p, Faction::Human), entry(human, {p.x + 1.0f, p.y}, Faction::Human),
        entry(native_a, {p.x + 80.0f, p.y}, Faction::Native)},
       native_a},
      {"the nearer wins whatever the order",
       {entry(self, p, Faction::Human), entry(native_a, {p.x + 80.0f, p.y}, Faction::Native),
        entry(native_b, {p.x - 40.0f, p.y}, Faction::Native)},
       native_b},
      {"equal distances: the later unit",
       {entry(self, p, Faction::Human), entry(native_a, {p.x + 50.0f, p.y}, Faction::Native),
        entry(native_b, {p.x - 50.0f, p.y}, Faction::Native)},
       native_b},
      {"equal distances: the Catalyst after a unit",
       {entry(self, p, Faction::Human),
        entry(native_a, {p.x, p.y + 50.0f}, Faction::Native),
        {catalyst, {p.x, p.y - 50.0f}, 12.0f, true, Faction::Catalyst, false}},
       catalyst},
  };
  for (const Case& c : cases) {
    const TargetEntry* found =
        units::search_target(c.list, s, sim::Outcome::Playing, self, p, Faction::Human, 380.0f);
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->entity, c.expected) << c.name;
  }
}

// A search keeps the Catalyst through the Lost round only until the unit's
// next staggered tick, tracking where it goes in the meantime.
TEST(Tracking, LostKeepsTheTargetForTheElevenTicksToTheNextSearch) {
  Arena a;
  const engine::Entity trooper = a.unit(UnitKind::Trooper, {300.0f, 600.0f});
  const engine::Entity cat = a.catalyst({500.0f, 600.0f});
  // The first search tick at or after 100, so the pass below runs a search and picks up the
  // Catalyst.
  const std::uint64_t t0 = search_tick(trooper, 100);
  a.tick() = t0;
  a.pass();
  ASSERT_EQ(a.unit_of(trooper).target, std::optional<engine::Entity>(cat));
  // From here every search must come up empty, as the Lost case in the search table shows.
  a.world.resource<sim::Outcome>() = sim::Outcome::Lost;
  // Ticks t0+1 to t0+11 are not search ticks, so the target stands and only its tracked position
  // is refreshed.
  for (int k = 1; k <= 11; ++k) {
    a.tick() = t0 + k;
    // Moving the Catalyst by k each tick shows last_seen follows it every pass, not just on search
    // ticks.
    a.world.get<engine::Transform>(cat)->translation.x = 500.0f + static_cast<float>(k);
    a.pass();
    EXPECT_TRUE(a.unit_of(trooper).has_target) << k;
    EXPECT_EQ(a.unit_of(trooper).last_seen, (Vec2{500.0f + static_cast<float>(k), 600.0f})) << k;
  }
  a.tick() = t0 + 12;
  // At t0+12 the trooper searches again, and under Lost it finds nothing, so the target is
  // dropped.
  a.pass();
  EXPECT_FALSE(a.unit_of(trooper).target.has_value());
  EXPECT_FALSE(a.unit_of(trooper).has_target);
  // 511 = 500 + 11, the Catalyst's position on the last tick it was still tracked.
  EXPECT_EQ(a.unit_of(trooper).last_seen, (Vec2{511.0f, 600.0f}));  // the last place it was seen
  // 12 = the pass at t0 plus the eleven tracking passes; the pass at t0+12 had no target and adds
  // nothing.
  EXPECT_EQ(a.world.resource<units::Director>().contact_ticks, 12u);
}

TEST(Tracking, ContactCountsOncePerPassAndOnlyForHumanEyesOnTheCatalyst) {
  struct Case {
    const char* name;
    std::vector<UnitKind> on_catalyst;  // units tracking the Catalyst
    bool human_on_native;               // a trooper tracking a burrower as well
    std::uint64_t contact;
  };
  const Case cases[] = {
      {"three troopers", {UnitKind::Trooper, UnitKind::Trooper, UnitKind::Colonist}, false, 1},
      {"natives only", {UnitKind::Giant, UnitKind::Ember}, true, 0},
      {"nobody", {}, false, 0},
  };
  for (const Case& c : cases) {
    Arena a;
    // Tick 1 is checked below to be no unit's search tick, so the aims set by hand are not
    // replaced by a search.
    a.tick() = 1;
    const engine::Entity cat = a.catalyst({500.0f, 600.0f});
    const engine::Entity burrower = a.unit(UnitKind::Burrower, {100.0f, 150.0f});
    for (std::size_t i = 0; i < c.on_catalyst.size(); ++i) {
      const engine::Entity u = a.unit(c.on_catalyst[i], {300.0f + 10.0f * static_cast<float>(i), 600.0f});
      a.aim(u, cat);
    }
    // A Human tracking a native gives no contact, so this case still expects 0.
    if (c.human_on_native) a.aim(a.unit(UnitKind::Trooper, {100.0f, 250.0f}), burrower);
    // Keep every unit off its search so the aims stand.
    for (auto [e, u] : a.world.query<units::Unit>()) ASSERT_FALSE(units::staggered(e, a.tick())) << c.name;
    a.pass();
    // Three units on the Catalyst still count once: the counter rises by one per pass, not once
    // per unit.
    EXPECT_EQ(a.world.resource<units::Director>().contact_ticks, c.contact) << c.name;
  }
}

TEST(Tracking, ATargetGoneFromTheListLeavesTheUnitIdleButStored) {
  Arena a;
  const engine::Entity trooper = a.unit(UnitKind::Trooper, {300.0f, 600.0f});
  // An entity that was never spawned, so it never appears in the pass's target list.
  const engine::Entity gone{999, 3};
  a.aim(trooper, gone);
  // One tick past a search tick, so no search runs and the hand-set aim is what the pass sees.
  a.tick() = search_tick(trooper) + 1;
  a.pass();
  // The missing target is neither cleared nor replaced, and last_seen keeps the trooper's own
  // spawn position since nothing was seen.
  EXPECT_EQ(a.unit_of(trooper).target, std::optional<engine::Entity>(gone));
  EXPECT_EQ(a.unit_of(trooper).last_seen, (Vec2{300.0f, 600.0f}));
  EXPECT_TRUE(a.shots().empty());
}

// ---------------------------------------------------------------------------
// Goals

TEST(Goal, TheFirstMatchingRowDecides) {
  const Vec2 p{500.0f, 600.0f};
  struct Case {
    const char* name;
    UnitKind kind;
    Vec2 home;
    float patrol;
    std::optional<Vec2> target;  // none: idle
    std::optional<Vec2> goal;
    float factor;
  };
  const Case cases[] = {
      {"idle, 300 from home: walks home", UnitKind::Trooper, {200.0f, 600.0f}, 1.0f, {}, Vec2{200.0f, 600.0f}, 0.5f},
      {"idle at 260 from home: patrols", UnitKind::Trooper, {240.0f, 600.0f}, 1.0f, {}, Vec2{560.0f, 600.0f}, 0.5f},
      {"idle, patrolling the other way", UnitKind::Trooper, {500.0f, 600.0f}, -1.0f, {}, Vec2{440.0f, 600.0f}, 0.5f},
      {"a colonist flees 100 straight away", UnitKind::Colonist, p, 1.0f, Vec2{500.0f, 520.0f}, Vec2{500.0f, 700.0f},
       1.0f},
      {"a trooper at 150 holds (192)", UnitKind::Trooper, p, 1.0f, Vec2{650.0f, 600.0f}, std::nullopt, 1.0f},
      {"a trooper at 200 advances", UnitKind::Trooper, p, 1.0f, Vec2{700.0f, 600.0f}, Vec2{700.0f, 600.0f}, 1.0f},
      {"a giant never holds", UnitKind::Giant, p, 1.0f, Vec2{550.0f, 600.0f}, Vec2{550.0f, 600.0f}, 1.0f},
      {"a miner has no range to hold at", UnitKind::Miner, p, 1.0f, Vec2{505.0f, 600.0f}, Vec2{505.0f, 600.0f}, 1.0f},
  };
  for (const Case& c : cases) {
    units::Unit u;
    u.home = c.home;
    u.patrol_dir = c.patrol;
    u.kind = c.kind;
    std::optional<TargetEntry> seen;
    // An idle case passes a null target; otherwise the target is a Catalyst entry at the case's
    // point.
    if (c.target) seen = TargetEntry{{3, 1}, *c.target, 12.0f, true, Faction::Catalyst, false};
    // Worked examples from the table: idle 260 from home with patrol +1 gives p + 60 along the
    // tangent = (560, 600); a colonist with its target 80 below flees 100 the other way, to (500,
    // 700).
    const units::Goal g = units::choose_goal(units::behaviour(c.kind), u, p, T, seen ? &*seen : nullptr);
    EXPECT_EQ(g.point.has_value(), c.goal.has_value()) << c.name;
    if (g.point && c.goal) {
      EXPECT_NEAR(g.point->x, c.goal->x, 1e-3f) << c.name;
      EXPECT_NEAR(g.point->y, c.goal->y, 1e-3f) << c.name;
    }
    // Exact comparison: idle goals carry factor 0.5 and goals with a target carry 1.
    EXPECT_EQ(g.factor, c.factor) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Steering

TEST(Steering, Fliers) {
  // With v = (10, -4) every case that damps adds -1.5 v = (-15, 6) to the thrust.
  const Vec2 p{500.0f, 600.0f}, v{10.0f, -4.0f};
  struct Case {
    const char* name;
    UnitKind kind;
    Vec2 home;
    units::Goal goal;
    Vec2 thrust;
  };
  const Case cases[] = {
      {"drone toward a goal", UnitKind::Drone, p, {Vec2{500.0f, 700.0f}, 1.0f}, {-15.0f, 6.0f + 520.0f}},
      {"drone idle at half speed", UnitKind::Drone, p, {Vec2{400.0f, 600.0f}, 0.5f}, {-15.0f - 260.0f, 6.0f}},
      {"drone holding only damps", UnitKind::Drone, p, {std::nullopt, 1.0f}, {-15.0f, 6.0f}},
      {"giant at 300 from its nest still chases",
       UnitKind::Giant,
       {200.0f, 600.0f},
       {Vec2{600.0f, 600.0f}, 1.0f},
       {-15.0f + 240.0f, 6.0f}},
      {"giant beyond 300 turns home, undamped",
       UnitKind::Giant,
       {199.0f, 600.0f},
       {Vec2{600.0f, 600.0f}, 1.0f},
       {-240.0f, 0.0f}},
      {"giant beyond its leash while holding too",
       UnitKind::Giant,
       {500.0f, 200.0f},
       {std::nullopt, 1.0f},
       {0.0f, -240.0f}},
  };
  for (const Case& c : cases) {
    // The drone cases give 520 times the factor along the unit direction to the goal, e.g. idle at
    // 0.5 toward (400, 600) adds (-260, 0); the giant pushes 240 toward its goal.
    const Vec2 f = units::flier_thrust(units::behaviour(c.kind), p, c.home, v, c.goal);
    // The giant's nest is 300 away in the third case and 301 in the fourth, so its leash is
    // inclusive at 300; past it the thrust is 240 toward home with no damping, even with no goal.
    EXPECT_NEAR(f.x, c.thrust.x, 1e-3f) << c.name;
    EXPECT_NEAR(f.y, c.thrust.y, 1e-3f) << c.name;
  }
}

TEST(Steering, WalkersPushAlongTheTangentWithTheirGrip) {
  const Vec2 p{500.0f, 600.0f};
  struct Case {
    const char* name;
    Vec2 tangent;
    std::optional<Vec2> goal;
    bool grounded, in_liquid;
    Vec2 thrust;
  };
  // Trooper thrust is 170 along the tangent when grounded or in liquid and 42.5 (a quarter) in the
  // air; its sign follows the goal's offset projected on the tangent.
  const Case cases[] = {
      {"goal ahead, grounded", T, Vec2{560.0f, 600.0f}, true, false, {170.0f, 0.0f}},
      {"goal behind, in liquid", T, Vec2{440.0f, 900.0f}, false, true, {-170.0f, 0.0f}},
      {"goal ahead, in the air", T, Vec2{501.0f, 100.0f}, false, false, {42.5f, 0.0f}},
      {"goal straight up: +0 counts as ahead", T, Vec2{500.0f, 700.0f}, true, false, {170.0f, 0.0f}},
      {"-0 counts as behind", {-1.0f, 0.0f}, Vec2{500.0f, 500.0f}, true, false, {170.0f, 0.0f}},
      {"no goal, no push", T, std::nullopt, true, false, {0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    body::Body b;
    b.grounded = c.grounded;
    b.in_liquid = c.in_liquid;
    const Vec2 f = units::walker_thrust(units::behaviour(UnitKind::Trooper), b, p, c.tangent, {c.goal, 1.0f});
    // Exact comparison: the push is exactly 170 or 42.5 along an axis-aligned tangent.
    EXPECT_EQ(f.x, c.thrust.x) << c.name;
    EXPECT_EQ(f.y == 0.0f ? 0.0f : f.y, c.thrust.y) << c.name;
  }
}

TEST(Steering, OnlyAStuckGroundedWalkerWithAGoalDrawsForAJump) {
  // The frame is the one straight above the centre: down, up, tangent.
  const units::Frame frame{{0.0f, -1.0f}, UP, T};
  const units::Goal go{Vec2{600.0f, 600.0f}, 1.0f}, hold{std::nullopt, 1.0f};
  struct Case {
    const char* name;
    bool grounded;
    Vec2 velocity;
    units::Goal goal;
    bool draws;
  };
  // Only the speed along the tangent decides stuck: (7.9, 50) is stuck despite moving up at 50,
  // -7.9 is stuck, and 8.0 is not.
  const Case cases[] = {
      {"stuck against a wall", true, {7.9f, 50.0f}, go, true}, {"sliding back slowly", true, {-7.9f, 0.0f}, go, true},
      {"moving at 8", true, {8.0f, 0.0f}, go, false},          {"in the air", false, {0.0f, 0.0f}, go, false},
      {"holding its ground", true, {0.0f, 0.0f}, hold, false},
  };
  for (const Case& c : cases) {
    body::Body b;
    b.grounded = c.grounded;
    b.velocity = c.velocity;
    qv_sim::Rng rng{12345};
    const qv_sim::Rng before = rng;
    EXPECT_EQ(units::maybe_jump(b, frame, c.goal, rng), c.draws) << c.name;
    // A draw advances the stream, so a changed state shows maybe_jump drew exactly when it said it
    // did.
    EXPECT_EQ(rng.state != before.state, c.draws) << c.name;
  }
  // 8 % of draws jump, by 170 straight up.
  int jumps = 0;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    body::Body b;
    b.grounded = true;
    // A separate stream per entity index at tick 77 gives 20000 independent draws.
    qv_sim::Rng rng = units::unit_stream(engine::Entity{i, 1}, 77);
    units::maybe_jump(b, frame, go, rng);
    if (b.velocity.y != 0.0f) {
      // From rest, a jump leaves the velocity exactly 170 along up, which is (0, 170) in this
      // frame.
      EXPECT_EQ(b.velocity, (Vec2{0.0f, 170.0f}));
      ++jumps;
    }
  }
  // About 1600 of 20000 should jump; the 0.006 tolerance allows roughly 120 either way.
  EXPECT_NEAR(jumps / 20000.0, 0.08, 0.006);
}

// The stream's draws come in a fixed order: the patrol flip on staggered
// ticks only, then the jump.
TEST(Steering, ThePatrolFlipDrawsBeforeTheJump) {
  Arena a;
  std::vector<engine::Entity> walkers;
  // No Catalyst is spawned, so every trooper is idle at its home and patrols, which gives each one
  // a goal and so a jump draw each pass.
  for (int i = 0; i < 200; ++i) walkers.push_back(a.unit(UnitKind::Trooper, {300.0f + 2.0f * i, 600.0f}));
  int flips = 0, jumps = 0;
  // Ticks 50 to 73 span 24 ticks, enough for every trooper to meet its staggered tick at least
  // once.
  for (std::uint64_t t = 50; t < 74; ++t) {
    a.tick() = t;
    std::vector<float> patrol;
    for (engine::Entity e : walkers) {
      // Grounded and at rest each tick, every trooper counts as stuck, so the pass draws for a
      // jump every time.
      a.body_of(e).grounded = true;
      a.body_of(e).velocity = Vec2{};
      patrol.push_back(a.unit_of(e).patrol_dir);
    }
    a.pass();
    for (std::size_t i = 0; i < walkers.size(); ++i) {
      const engine::Entity e = walkers[i];
      // Replays the unit's stream for tick t in the pass's order: the patrol flip first, only on
      // staggered ticks, then the jump.
      qv_sim::Rng rng = units::unit_stream(e, t);
      bool flip = false;
      if (units::staggered(e, t)) flip = units::draw_below(rng.next(), units::PATROL_FLIP_BELOW);
      const bool jump = units::draw_below(rng.next(), units::JUMP_BELOW);
      EXPECT_EQ(a.unit_of(e).patrol_dir, flip ? -patrol[i] : patrol[i]);
      const Vec2 up = units::frame_at(a.position_of(e), CENTRE).up;
      // The pass does not step the world, so the velocity is either the jump's or still zero.
      EXPECT_EQ(a.body_of(e).velocity, jump ? units::JUMP_SPEED * up : Vec2{});
      flips += flip;
      jumps += jump;
    }
  }
  EXPECT_GT(flips, 0);  // both kinds of draw were seen to fire
  EXPECT_GT(jumps, 0);
}

TEST(Steering, ATurretNeverMoves) {
  Arena a;
  const engine::Entity turret = a.turret({300.0f, 600.0f}, {0, 0}, {1, 0});
  const engine::Entity cat = a.catalyst({400.0f, 600.0f});
  a.aim(turret, cat);
  for (std::uint64_t t = 0; t < 24; ++t) {
    a.tick() = t;
    // Motion is set on every tick across 24 ticks, staggered or not, and the pass must clear both
    // velocity and thrust each time.
    a.body_of(turret).velocity = Vec2{30.0f, -5.0f};
    a.body_of(turret).thrust = Vec2{1.0f, 1.0f};
    a.pass();
    EXPECT_EQ(a.body_of(turret).velocity, (Vec2{}));
    EXPECT_EQ(a.body_of(turret).thrust, (Vec2{}));
  }
}

// In a pass: a trooper holds at 150 from the Catalyst and advances at 200.
TEST(Steering, ATrooperHoldsInsideItsBandAndAdvancesOutside) {
  for (const float d : {150.0f, 200.0f}) {
    Arena a;
    // Straight above the centre the tangent is +x, so thrust toward the Catalyst shows in x alone.
    const engine::Entity trooper = a.unit(UnitKind::Trooper, {512.0f, 600.0f});  // the tangent is +x
    a.catalyst({512.0f + d, 600.0f});
    a.tick() = search_tick(trooper);
    a.pass();
    ASSERT_TRUE(a.unit_of(trooper).has_target) << d;
    const Vec2 thrust = a.body_of(trooper).thrust;
    // At 150 the trooper is inside its 192 band and holds with no thrust; at 200 it advances at
    // 170 x 0.25 = 42.5, as nothing beneath it grounds it.
    EXPECT_EQ(thrust, (d < 192.0f ? Vec2{} : Vec2{170.0f * 0.25f, 0.0f})) << d;  // off the ground: grip 0.25
  }
}

// ---------------------------------------------------------------------------
// Turret power

class Power : public testing::Test {
 protected:
  // A world 2048 cells wide: room for lines longer than the search goes.
  qv_sim::World w = qv_sim::World::create(table(), 32, 2, Vec2{4096.0f, 96.0f}, 3);
  MaterialId circuit = id("Circuit"), battery = id("Battery"), air = id("Air");
  units::CircuitSearch search;

  void line(std::int32_t row, std::int32_t from, std::int32_t to) {
    // Both ends are included: line(20, 0, 1998) lays 1999 cells.
    for (std::int32_t c = from; c <= to; ++c) w.place(c, row, circuit);
  }
  // powered needs the link's circuit cell to be Circuit, its battery cell to be Battery, and a
  // Battery touching the Circuit cells connected to the circuit cell.
  bool powered(units::PowerLink link) { return search.powered(w, circuit, battery, link); }
};

TEST_F(Power, TheLinkedCellsAndAnyTouchingBattery) {
  struct Case {
    const char* name;
    std::vector<std::pair<qv_hex::CellPos, const char*>> changes;  // to the basic layout
    bool powered;
  };
  const Case cases[] = {
      {"a battery touching the line powers it", {}, true},
      {"the circuit cell dug away", {{{0, 10}, "Air"}}, false},
      {"the linked battery gone", {{{5, 40}, "Stone"}}, false},
      {"a gap in the line", {{{6, 10}, "Air"}}, false},
      {"the line's battery gone", {{{10, 10}, "Circuit"}}, false},
      {"a branch reaching another battery",
       {{{10, 10}, "Air"}, {{4, 11}, "Circuit"}, {{4, 12}, "Circuit"}, {{4, 13}, "Battery"}},
       true},
  };
  for (const Case& c : cases) {
    // The basic layout: a line of ten along row 10 ending in a battery; the
    // linked battery far away on its own.
    for (std::int32_t r = 0; r < 64; ++r)
      for (std::int32_t col = 0; col < 64; ++col) w.place(col, r, id("Vacuum"));
    line(10, 0, 9);
    w.place(10, 10, battery);
    w.place(5, 40, battery);
    for (const auto& [cell, name] : c.changes) w.place(cell.col, cell.row, id(name));
    // The link names the line's first cell and the far battery; the line's own battery sits beyond
    // its tenth cell.
    EXPECT_EQ(powered({{0, 10}, {5, 40}}), c.powered) << c.name;
  }
  // Outside the world neither cell holds anything.
  EXPECT_FALSE(powered({{-1, 10}, {5, 40}}));
  EXPECT_FALSE(powered({{0, 10}, {5, 400}}));
}

// The search stops growing at 2000 known cells: a battery beside the 1999th
// cell of a line powers it, one beside the 2000th does not.
TEST_F(Power, TheSearchKnowsAtMost2000CellsOfALine) {
  // The link's battery is placed far from the line so it cannot also serve as the battery touching
  // it.
  w.place(2040, 100, battery);  // the linked block, apart
  const units::PowerLink link{{0, 20}, {2040, 100}};
  line(20, 0, 1998);
  // The line's cells are columns 0 to 1998, so this battery sits beside its 1999th cell.
  w.place(1999, 20, battery);
  EXPECT_TRUE(powered(link));
  w.place(1999, 20, circuit);
  w.place(2000, 20, battery);
  EXPECT_FALSE(powered(link));
  // A battery under the line's early cells still counts, however long the line.
  w.place(3, 21, battery);
  EXPECT_TRUE(powered(link));
}

// A turret checks its power on its staggered ticks only; unpowered it keeps
// its target and never fires.
TEST(TurretPower, ADugCircuitCellSilencesTheTurretAtItsNextSearch) {
  Arena a;
  const qv_hex::CellPos circuit{30, 150}, battery{31, 150};
  // Circuit and battery are placed side by side, so the turret's link starts out powered.
  a.cells().place(circuit.col, circuit.row, a.sim().circuit);
  a.cells().place(battery.col, battery.row, a.sim().battery);
  const engine::Entity turret = a.turret({300.0f, 600.0f}, circuit, battery);
  const engine::Entity cat = a.catalyst({500.0f, 600.0f});
  // A search tick at or after 24, so the pass at t0 checks power, finds it, and fires.
  const std::uint64_t t0 = search_tick(turret, 24);
  a.tick() = t0;
  a.passes(1);
  EXPECT_TRUE(a.unit_of(turret).active);
  EXPECT_EQ(a.shots().size(), 1u);

  a.cells().place(circuit.col, circuit.row, a.sim().air);
  // Ticks t0 to t0+10 are passed, none a search tick, so the turret keeps its last power state
  // though the circuit cell is now Air.
  a.passes(11);  // up to the tick before its next search
  EXPECT_TRUE(a.unit_of(turret).active);
  // The pass at t0+11 is the turret's next search tick, where power is checked again and found
  // missing.
  a.passes(1);
  EXPECT_FALSE(a.unit_of(turret).active);
  const std::size_t fired = a.shots().size();
  // 120 passes is ten search periods; the turret stays dark, keeps its target and adds no shots.
  a.passes(120);
  EXPECT_EQ(a.unit_of(turret).target, std::optional<engine::Entity>(cat));
  EXPECT_TRUE(a.unit_of(turret).has_target);
  EXPECT_EQ(a.shots().size(), fired);
  // Units without a link never change their activity.
  const engine::Entity trooper = a.unit(UnitKind::Trooper, {700.0f, 600.0f});
  // The trooper's first search tick at or after the current one, so the pass runs its power step;
  // having no link, it stays active.
  a.tick() = search_tick(trooper, a.tick());
  a.pass();
  EXPECT_TRUE(a.unit_of(trooper).active);
}

}  // namespace
