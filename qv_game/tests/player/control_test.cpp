// The Catalyst's control step, its growth, the codex and its drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_game/player.hpp"
#include "qv_hex/hex.hpp"

namespace {

using player::Player;
using player::Stack;
using player::Vec2;
using qv_matter::Material;
using qv_matter::Phase;
using qv_matter::Tag;
using qv_matter::tag_bit;

// 0 Vacuum, 1 water (density 100), 2 smoke, 3 metal, 4 air, 5 fire, 6 plasma,
// 7 plain stone-less rock (no tag of interest), 8 steam.
enum : qv_matter::MaterialId { VACUUM, WATER, SMOKE, METAL, AIR, FIRE, PLASMA, ROCK, STEAM };

// Fills in only the phase, density and tags; every material shares the name "M", so only ids,
// phases, densities and tags tell them apart.
Material mat(Phase phase, float density, std::uint32_t tags) {
  Material m;
  m.name = "M";
  m.phase = phase;
  m.density = density;
  m.tags = tags;
  return m;
}

// The table is indexed by the unnamed enum above, so entries must stay in its order: index 1 is
// the dense water, 7 the rock and 8 the steam. The function-local static is built once, and every
// tick receives the same reference.
const std::vector<Material>& materials() {
  static const std::vector<Material> m = {
      mat(Phase::Void, 0.0f, tag_bit(Tag::Space)), mat(Phase::Liquid, 100.0f, tag_bit(Tag::Water)),
      mat(Phase::Gas, 0.0f, tag_bit(Tag::Smoke)),  mat(Phase::Solid, 0.0f, tag_bit(Tag::Metal)),
      mat(Phase::Gas, 0.0f, tag_bit(Tag::Air)),    mat(Phase::Gas, 0.0f, tag_bit(Tag::Fire)),
      mat(Phase::Gas, 0.0f, tag_bit(Tag::Plasma)), mat(Phase::Solid, 250.0f, tag_bit(Tag::Earth)),
      mat(Phase::Gas, 0.0f, tag_bit(Tag::Steam)),
  };
  return m;
}

// The Catalyst as spawned, with north-up movement unless a test turns it off.
struct Catalyst : ::testing::Test {
  input::PlayerInput in;
  body::Body body;
  body::Health health;
  Player p;
  // Starts 1000 units straight above the centre below, so with north-up turned off the Catalyst's
  // "up" is +y.
  Vec2 position{1000.0f, 2000.0f};
  Vec2 centre{1000.0f, 1000.0f};
  // With north-up on, the move keys push along the world axes; the planet-relative test turns it
  // off.
  bool north_up = true;
  sim::Outcome outcome = sim::Outcome::Playing;

  // The liquid drag of 4.0 is the baseline that crucible water lowers in the table test, and air
  // drag is set so the tests can check that steering leaves it alone.
  void SetUp() override {
    body.radius = 12.0f;
    body.air_drag = 1.2f;
    body.liquid_drag = 4.0f;
    health.hp = health.max_hp = 100.0f;
    health.heat_tolerance = 600.0f;
  }
  // Each call is one full control step. The tests below show that every call also regrows energy
  // and counts down the dash cooldown, so extra ticks change those two values.
  void tick() { player::steer(outcome, materials(), centre, north_up, in, position, body, health, p); }
};

// A default Player holds no stacks. The unit move direction (0.6, 0.8) is scaled by 520 into
// thrust, and mass, gravity and drags stay at their bare values.
TEST_F(Catalyst, EmptyCrucibleGivesTheBareBody) {
  in.move_dir = Vec2{0.6f, 0.8f};
  tick();
  EXPECT_EQ(p.mass_factor, 1.0f);
  EXPECT_EQ(body.mass, 1.0f);
  EXPECT_FLOAT_EQ(body.thrust.x, 0.6f * 520.0f);
  EXPECT_FLOAT_EQ(body.thrust.y, 0.8f * 520.0f);
  EXPECT_EQ(body.gravity_scale, 1.0f);
  EXPECT_EQ(body.liquid_drag, 4.0f);
  EXPECT_EQ(body.air_drag, 1.2f);  // never touched
  EXPECT_EQ(health.armor, 0.0f);
  EXPECT_FALSE(p.hidden);
}

// Every derived value at once, so a fraction leaking into the wrong field shows.
TEST_F(Catalyst, CrucibleContentsShapeTheBody) {
  // One row per crucible content: the tier, the stacks, and every derived field the tick must
  // write.
  struct Case {
    const char* what;
    std::uint32_t tier;
    std::vector<Stack> stacks;
    float mass_factor, thrust_x, gravity_scale, liquid_drag, armor;
    bool hidden;
  };
  // In each row without fire, the expected thrust is 520 divided by the expected mass factor: 1.6
  // × 325, 1.3 × 400 and 2.5 × 208 each give 520. The fire row instead expects 780 = 1.5 × 520 at
  // mass 1. The smoke rows put the hiding threshold strictly above a fraction of 0.2.
  const Case cases[] = {
      {"400 water at tier 0", 0, {{WATER, 400, 290}}, 1.6f, 325.0f, 1.0f, 1.2f, 0.0f, false},
      {"200 water at tier 0", 0, {{WATER, 200, 290}}, 1.3f, 400.0f, 1.0f, 2.6f, 0.0f, false},
      {"80 smoke: exactly 0.2, still seen", 0, {{SMOKE, 80, 290}}, 1.0f, 520.0f, 1.0f, 4.0f, 0.0f, false},
      {"81 smoke: hidden", 0, {{SMOKE, 81, 290}}, 1.0f, 520.0f, 1.0f, 4.0f, 0.0f, true},
      {"400 metal at tier 0", 0, {{METAL, 400, 290}}, 1.0f, 520.0f, 1.0f, 4.0f, 0.5f, false},
      {"400 metal at tier 1", 1, {{METAL, 400, 290}}, 1.0f, 520.0f, 1.0f, 4.0f, 400.0f / 1200.0f * 0.5f, false},
      {"armour caps at 0.5", 0, {{METAL, 1000, 290}}, 1.0f, 520.0f, 1.0f, 4.0f, 0.5f, false},
      {"air and steam lift", 0, {{AIR, 100, 290}, {STEAM, 100, 290}}, 1.0f, 520.0f, 0.7f, 4.0f, 0.0f, false},
      {"gas lift caps at 0.4", 0, {{AIR, 900, 290}}, 1.0f, 520.0f, 0.4f, 4.0f, 0.0f, false},
      {"fire boosts thrust", 0, {{FIRE, 200, 290}}, 1.0f, 780.0f, 1.0f, 4.0f, 0.0f, false},
      {"heavy rock slows", 2, {{ROCK, 3500, 290}}, 2.5f, 208.0f, 1.0f, 4.0f, 0.0f, false},
      {"water is drag, not mass alone",
       0,
       {{ROCK, 40, 290}, {WATER, 100, 290}},
       1.3f,
       400.0f,
       1.0f,
       3.3f,
       0.0f,
       false},
  };
  // Only x is pushed, so any nonzero thrust.y means the direction was disturbed.
  in.move_dir = Vec2{1.0f, 0.0f};
  for (const Case& c : cases) {
    // Only the Player is reset. Body and health carry over from the previous row, so each row's
    // liquid drag, gravity and armour must be rewritten by the tick itself, or the earlier row's
    // value shows up.
    p = Player{};
    p.tier = c.tier;
    p.stacks = c.stacks;
    tick();
    // The trace is scoped to this loop iteration, so a failure names the row.
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(p.mass_factor, c.mass_factor);
    EXPECT_EQ(body.mass, p.mass_factor);
    EXPECT_FLOAT_EQ(body.thrust.x, c.thrust_x);
    EXPECT_EQ(body.thrust.y, 0.0f);
    EXPECT_FLOAT_EQ(body.gravity_scale, c.gravity_scale);
    EXPECT_FLOAT_EQ(body.liquid_drag, c.liquid_drag);
    EXPECT_FLOAT_EQ(health.armor, c.armor);
    EXPECT_EQ(p.hidden, c.hidden);
  }
}

// With north-up off, W pushes along the unit vector from the planet centre to the Catalyst, and D
// pushes along (up.y, -up.x), which is up turned a quarter clockwise. Example: at the right, up is
// (1, 0), so D gives (0, -520).
TEST_F(Catalyst, WPushesAwayFromThePlanetCentreAndDToItsRight) {
  north_up = false;
  centre = Vec2{5000.0f, 5000.0f};
  struct Case {
    const char* where;
    Vec2 at, up;
  } cases[] = {
      {"top", {5000.0f, 7000.0f}, {0.0f, 1.0f}},
      {"bottom", {5000.0f, 3000.0f}, {0.0f, -1.0f}},
      {"left", {3000.0f, 5000.0f}, {-1.0f, 0.0f}},
      {"right", {7000.0f, 5000.0f}, {1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    position = c.at;
    in.move_dir = Vec2{0.0f, 1.0f};  // W
    tick();
    EXPECT_FLOAT_EQ(body.thrust.x, 520.0f * c.up.x);
    EXPECT_FLOAT_EQ(body.thrust.y, 520.0f * c.up.y);
    in.move_dir = Vec2{1.0f, 0.0f};  // D: (up.y, -up.x)
    tick();
    EXPECT_FLOAT_EQ(body.thrust.x, 520.0f * c.up.y);
    EXPECT_FLOAT_EQ(body.thrust.y, -520.0f * c.up.x);
  }
  // At the centre there is no up: no thrust at all.
  position = centre;
  in.move_dir = Vec2{0.0f, 1.0f};
  tick();
  EXPECT_EQ(body.thrust, (Vec2{0.0f, 0.0f}));
  // North-up: the keys push along the world axes wherever the Catalyst is.
  north_up = true;
  // At the right-hand side a planet-relative W would push along +x; north-up still gives (0, 520).
  position = Vec2{7000.0f, 5000.0f};
  tick();
  EXPECT_EQ(body.thrust, (Vec2{0.0f, 520.0f}));
}

TEST_F(Catalyst, DashNeedsTenEnergyAndAnExpiredCooldown) {
  struct Case {
    const char* what;
    float energy, cooldown;
    Vec2 move, cursor;
    float plasma_cells;
    Vec2 velocity;  // after the tick
    float energy_after, cooldown_after;
  } cases[] = {
      {"energy exactly 10", 10.0f, 0.0f, {1, 0}, {}, 0, {450, 0}, 0.03f, 0.5f},
      {"energy 9.99: refused", 9.99f, 0.0f, {1, 0}, {}, 0, {0, 0}, 10.02f, -1.0f / 60.0f},
      {"cooldown not yet expired", 50.0f, 0.02f, {1, 0}, {}, 0, {0, 0}, 50.03f, 0.02f - 1.0f / 60.0f},
      {"cooldown runs out this tick", 50.0f, 1.0f / 60.0f, {1, 0}, {}, 0, {450, 0}, 40.03f, 0.5f},
      {"no key: toward the cursor", 50.0f, 0.0f, {0, 0}, {1000, 1000}, 0, {0, -450}, 40.03f, 0.5f},
      {"no key, cursor on the Catalyst", 50.0f, 0.0f, {0, 0}, {1000, 2000}, 0, {0, 0}, 40.03f, 0.5f},
      {"plasma inside: a longer dash", 50.0f, 0.0f, {0, 1}, {}, 100, {0, 450 * 1.5f}, 40.03f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p = Player{};
    p.energy = c.energy;
    p.dash_cooldown = c.cooldown;
    // The cell count is carried as a float in the table and cast back to a stack count here.
    if (c.plasma_cells > 0) p.stacks = {{PLASMA, static_cast<std::uint32_t>(c.plasma_cells), 290}};
    // Body persists between rows, so the velocity is zeroed to make each expected dash velocity
    // start from rest.
    body.velocity = Vec2{};
    in.move_dir = c.move;
    in.cursor_world = c.cursor;
    in.dash = true;
    tick();
    // The dash latch is consumed whether the dash was granted or refused.
    EXPECT_FALSE(in.dash);
    EXPECT_FLOAT_EQ(body.velocity.x, c.velocity.x);
    EXPECT_FLOAT_EQ(body.velocity.y, c.velocity.y);
    EXPECT_FLOAT_EQ(p.energy, c.energy_after);
    EXPECT_FLOAT_EQ(p.dash_cooldown, c.cooldown_after);
  }
}

// Default energy is 100, so the first dash leaves 100 − 10 + 0.03. The second request comes while
// the cooldown is still 0.5 − 1/60, so only the regrowth applies and the velocity keeps the first
// dash's value.
TEST_F(Catalyst, ASecondDashRightAfterTheFirstIsRefusedAndItsLatchCleared) {
  in.move_dir = Vec2{0.0f, 1.0f};
  in.dash = true;
  tick();
  ASSERT_EQ(body.velocity, (Vec2{0.0f, 450.0f}));
  EXPECT_FLOAT_EQ(p.energy, 90.03f);
  in.dash = true;
  tick();
  EXPECT_FALSE(in.dash);
  EXPECT_EQ(body.velocity, (Vec2{0.0f, 450.0f}));
  EXPECT_FLOAT_EQ(p.energy, 90.06f);
  // The cooldown counts down every tick and keeps going below zero.
  for (int i = 0; i < 60; ++i) tick();
  EXPECT_LT(p.dash_cooldown, 0.0f);
}

// A valid select is applied first and then the cycle is added, wrapping with a Euclidean modulo,
// so the result is never negative. Examples: 0 − 7 = −7 ≡ 2 (mod 3), and 1 + 4 = 5 ≡ 2. A select
// of index 5 or 7 on three stacks is refused and leaves the slot as it was. Cycling an empty
// Crucible yields 0.
TEST_F(Catalyst, SelectionFirstThenEuclideanCycling) {
  struct Case {
    const char* what;
    std::size_t stacks;
    std::uint32_t selected;
    std::optional<std::uint8_t> select;
    std::int32_t cycle;
    std::uint32_t expect;
  } cases[] = {
      {"-1 from slot 0 of three", 3, 0, std::nullopt, -1, 2},
      {"+1 from the last wraps", 3, 2, std::nullopt, 1, 0},
      {"-7 from slot 0 of three", 3, 0, std::nullopt, -7, 2},
      {"+4 from slot 1 of three", 3, 1, std::nullopt, 4, 2},
      {"cycling an empty Crucible", 0, 0, std::nullopt, 1, 0},
      {"slot 6 of three", 3, 1, std::uint8_t{5}, 0, 1},
      {"slot 3 of three", 3, 1, std::uint8_t{2}, 0, 2},
      {"select then cycle in one tick", 3, 0, std::uint8_t{1}, 1, 2},
      {"a refused select, then the cycle", 3, 0, std::uint8_t{7}, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p = Player{};
    // All stacks are identical rock; only their number matters for the selection.
    p.stacks.assign(c.stacks, Stack{ROCK, 1, 290});
    p.selected = c.selected;
    in.select = c.select;
    in.cycle = c.cycle;
    tick();
    EXPECT_EQ(p.selected, c.expect);
    // Both requests are consumed every tick, including a refused select.
    EXPECT_FALSE(in.select.has_value());
    EXPECT_EQ(in.cycle, 0);
  }
}

// While lost, the tick zeroes the thrust and nothing else: dash, select and cycle stay latched,
// and energy, cooldown, velocity and drag keep their values.
TEST_F(Catalyst, WhileLostOnlyTheThrustIsZeroedAndEveryRequestWaits) {
  p.stacks = {{WATER, 400, 290}, {METAL, 10, 290}, {SMOKE, 10, 290}};
  in.move_dir = Vec2{1.0f, 0.0f};
  tick();
  ASSERT_NE(body.thrust, (Vec2{0.0f, 0.0f}));
  // Snapshots taken after a normal tick, so the lost tick's changes can be told apart from the
  // setup.
  const Player before = p;
  const body::Body body_before = body;
  outcome = sim::Outcome::Lost;
  in.dash = true;
  in.select = 2;
  in.cycle = -1;
  p.energy = 50.0f;
  tick();
  EXPECT_EQ(body.thrust, (Vec2{0.0f, 0.0f}));
  EXPECT_TRUE(in.dash);
  EXPECT_EQ(in.select, std::optional<std::uint8_t>{2});
  EXPECT_EQ(in.cycle, -1);
  EXPECT_EQ(p.energy, 50.0f);
  EXPECT_EQ(p.selected, before.selected);
  EXPECT_EQ(p.dash_cooldown, before.dash_cooldown);
  EXPECT_EQ(body.velocity, body_before.velocity);
  EXPECT_EQ(body.liquid_drag, body_before.liquid_drag);
  // Back to playing (a won round keeps control too): the waiting requests act.
  outcome = sim::Outcome::Won;
  tick();
  EXPECT_FALSE(in.dash);
  EXPECT_EQ(p.selected, 1u);  // slot 2, then one back
  EXPECT_FLOAT_EQ(body.velocity.x, 450.0f);
}

// Energy regrows by 0.03 a tick and is clamped to the maximum, so 99.99 + 0.03 becomes exactly 100
// and stays there.
TEST_F(Catalyst, EnergyRegrowsByThreeHundredthsAndStopsAtTheMaximum) {
  p.energy = 50.0f;
  tick();
  EXPECT_FLOAT_EQ(p.energy, 50.03f);
  p.energy = 99.99f;
  tick();
  EXPECT_EQ(p.energy, 100.0f);
  tick();
  EXPECT_EQ(p.energy, 100.0f);
  // Sixty ticks make 1.8 a second.
  p.energy = 10.0f;
  for (int i = 0; i < 60; ++i) tick();
  EXPECT_NEAR(p.energy, 11.8f, 1e-4f);
}

// ---------------------------------------------------------------------------
// Growth

TEST(CatalystGrowth, TierFromTheThresholds) {
  // The thresholds are 1500, 6000, 20000 and 60000 absorbed cells. Each is checked on both sides,
  // and the largest uint64 still maps to tier 4.
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {
      {0, 0},     {1499, 0},  {1500, 1},  {5999, 1},  {6000, 2},
      {19999, 2}, {20000, 3}, {59999, 3}, {60000, 4}, {std::numeric_limits<std::uint64_t>::max(), 4},
  };
  for (auto [total, tier] : cases) EXPECT_EQ(player::tier_for(total), tier) << total;
}

// Starts hurt at 40 of 100 hp so the full heal on growing is visible.
struct Grown {
  Player p;
  body::Body body;
  body::Health health;
  sim::Messages messages;
  Grown() {
    body.radius = 12.0f;
    health.hp = 40.0f;  // hurt: growing heals fully
    health.max_hp = 100.0f;
    health.heat_tolerance = 600.0f;
  }
  // Returns whether the tier changed; growth writes radius, health, heat tolerance and max energy,
  // and posts one message.
  bool grow() { return player::grow(p, body, health, messages); }
};

// The announced size is tier + 1, so tier 1 is called "Size tier 2".
TEST(CatalystGrowth, OneTierUpHealsAndAnnouncesTheSizeAsThePlayerCountsIt) {
  Grown g;
  g.p.absorbed_total = 1499;
  EXPECT_FALSE(g.grow());
  EXPECT_EQ(g.p.tier, 0u);
  EXPECT_TRUE(g.messages.entries.empty());

  g.p.absorbed_total = 1500;
  EXPECT_TRUE(g.grow());
  EXPECT_EQ(g.p.tier, 1u);
  EXPECT_EQ(g.body.radius, 20.0f);
  EXPECT_EQ(g.health.max_hp, 160.0f);
  EXPECT_EQ(g.health.hp, 160.0f);
  EXPECT_EQ(g.health.heat_tolerance, 850.0f);
  EXPECT_EQ(g.p.max_energy, 140.0f);
  ASSERT_EQ(g.messages.entries.size(), 1u);
  EXPECT_EQ(g.messages.entries[0].text, "The Catalyst grows. Size tier 2.");

  // Absorbing more within the tier changes nothing.
  g.health.hp = 10.0f;
  g.p.absorbed_total = 5999;
  EXPECT_FALSE(g.grow());
  EXPECT_EQ(g.health.hp, 10.0f);
  EXPECT_EQ(g.health.max_hp, 160.0f);
}

// Jumping from tier 0 straight to tier 3 posts a single message and sets the tier-3 radius of 52.
// Max hp, heat tolerance and max energy match the one-step figures of the earlier test.
TEST(CatalystGrowth, ASkippedTierStillGrowsOnce) {
  Grown g;
  g.p.absorbed_total = 20000;
  EXPECT_TRUE(g.grow());
  EXPECT_EQ(g.p.tier, 3u);
  EXPECT_EQ(g.body.radius, 52.0f);
  EXPECT_EQ(g.health.max_hp, 160.0f);
  EXPECT_EQ(g.health.heat_tolerance, 850.0f);
  EXPECT_EQ(g.p.max_energy, 140.0f);
  ASSERT_EQ(g.messages.entries.size(), 1u);
  EXPECT_EQ(g.messages.entries[0].text, "The Catalyst grows. Size tier 4.");
  // At the top there is nowhere to go.
  g.p.absorbed_total = 60000;
  EXPECT_TRUE(g.grow());
  g.p.absorbed_total = 1'000'000;
  EXPECT_FALSE(g.grow());
  EXPECT_EQ(g.p.tier, 4u);
  EXPECT_EQ(g.body.radius, 80.0f);
}

// ---------------------------------------------------------------------------
// The codex

TEST(CatalystCodex, CursorCellsOfEveryPhaseButVoid) {
  // Three materials: void, air-tagged gas, and untagged solid rock.
  auto table = std::make_shared<qv_matter::MaterialTable>();
  table->materials = {mat(Phase::Void, 0, 0), mat(Phase::Gas, 1.2f, tag_bit(Tag::Air)), mat(Phase::Solid, 250, 0)};
  table->pairs.reset(static_cast<std::uint16_t*>(std::calloc(9, sizeof(std::uint16_t))));
  qv_sim::World w = qv_sim::World::create(table, 1, 1, qv_sim::Vec2{128, 96}, 1);
  w.set(10, 10, qv_sim::cell::make(1, 290));  // Air
  w.set(11, 10, qv_sim::cell::make(2, 290));  // rock
  // (0, 0) stays Vacuum.
  const auto centre = [](std::int32_t c, std::int32_t r) {
    const qv_hex::Vec2 m = qv_hex::cell_center(c, r);
    return Vec2{m.x, m.y};
  };
  Player p;
  // A vacuum cell adds nothing to the codex.
  player::observe_cell(w, table->materials, centre(0, 0), p);
  EXPECT_TRUE(p.codex.empty());
  player::observe_cell(w, table->materials, centre(10, 10), p);
  EXPECT_EQ(p.codex, (std::set<qv_matter::MaterialId>{1}));
  // Observing the same rock twice leaves one entry, since the codex is a set.
  player::observe_cell(w, table->materials, centre(11, 10), p);
  player::observe_cell(w, table->materials, centre(11, 10), p);
  EXPECT_EQ(p.codex, (std::set<qv_matter::MaterialId>{1, 2}));
  // Outside the world: a negative row, and one past the last column.
  Player q;
  // A negative y, a column past the edge and a NaN coordinate are all rejected without adding
  // anything.
  player::observe_cell(w, table->materials, Vec2{40.0f, -3.0f}, q);
  player::observe_cell(w, table->materials, centre(64, 10), q);
  player::observe_cell(w, table->materials, Vec2{std::nanf(""), 5.0f}, q);
  EXPECT_TRUE(q.codex.empty());
}

// ---------------------------------------------------------------------------
// Drawing

float radius_of(const engine::Shapes& s, std::size_t i, Vec2 centre) {
  return s.points()[s.polylines()[i].first].x - centre.x;
}

// The inner circle's radius is 0.6 × body radius × hp / max_hp, floored at 5 % and capped at full.
// At radius 20: 160/160 gives 12, 80 gives 6, −5 gives 0.05 × 12 = 0.6, and 500 is held to 12.
// Hiding drops the alpha of both circles to 0.4.
TEST(CatalystDrawing, BodyIntegrityAimAndTheConeWhileAbsorbing) {
  engine::Shapes shapes;
  body::Body body;
  body.radius = 20.0f;
  body::Health health;
  health.max_hp = 160.0f;
  Player p;
  input::PlayerInput in;
  const Vec2 at{100.0f, 50.0f};
  in.cursor_world = Vec2{100.0f, 150.0f};

  struct Case {
    float hp;
    bool hidden, absorb;
    float inner;  // integrity circle radius
  } cases[] = {
      {160.0f, false, false, 12.0f},
      {80.0f, true, false, 6.0f},
      {-5.0f, false, true, 0.05f * 0.6f * 20.0f},  // the 5 % floor
      {500.0f, false, false, 12.0f},               // never larger than the full circle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hp);
    shapes.clear();
    health.hp = c.hp;
    p.hidden = c.hidden;
    in.absorb = c.absorb;
    player::draw_catalyst(shapes, at, body, health, p, in);
    // Outline, integrity circle and aim line always; the two cone edges only while absorbing.
    ASSERT_EQ(shapes.count(), c.absorb ? 5u : 3u);
    const float alpha = c.hidden ? 0.4f : 1.0f;
    EXPECT_NEAR(radius_of(shapes, 0, at), 20.0f, 1e-4f);
    EXPECT_EQ(shapes.polylines()[0].color, (engine::Color{0.75f, 0.25f, 1.0f, alpha}));
    EXPECT_NEAR(radius_of(shapes, 1, at), c.inner, 1e-4f);
    EXPECT_EQ(shapes.polylines()[1].color, (engine::Color{1.0f, 0.4f, 0.9f, alpha}));
    // The aim: from the rim 10 units outward, toward the cursor straight up.
    const auto aim = shapes.polylines()[2];
    // The cursor is straight above, so the aim runs from the rim at y = 50 + 20 to 10 units beyond
    // it.
    EXPECT_EQ(shapes.points()[aim.first], (Vec2{100.0f, 70.0f}));
    EXPECT_EQ(shapes.points()[aim.first + 1], (Vec2{100.0f, 80.0f}));
    EXPECT_EQ(aim.color, (engine::Color{1.0f, 1.0f, 1.0f, 0.6f}));
    if (!c.absorb) continue;
    // The cone's edges, 0.69 rad to either side of the aim, 68 long.
    for (std::size_t i : {3u, 4u}) {
      const auto edge = shapes.polylines()[i];
      EXPECT_EQ(shapes.points()[edge.first], at);
      const Vec2 tip = shapes.points()[edge.first + 1] - at;
      EXPECT_NEAR(geom::length(tip), 68.0f, 1e-3f);
      // atan2 is given (x, y), so it measures the angle from +y, the aim direction; both edges sit
      // 0.69 rad off it.
      EXPECT_NEAR(std::fabs(geom::atan2(tip.x, tip.y)), 0.69f, 1e-4f);
      EXPECT_EQ(edge.color, (engine::Color{0.8f, 0.4f, 1.0f, 0.4f}));
    }
    // The first edge has x > 100, meaning it is turned clockwise from up.
    EXPECT_GT(shapes.points()[shapes.polylines()[3].first + 1].x, 100.0f);  // -0.69 first: clockwise of up
  }
  // A cursor on the Catalyst aims along +x.
  shapes.clear();
  // A zero-length aim falls back to +x, so the aim line starts at the rim point (120, 50).
  in.cursor_world = at;
  in.absorb = false;
  player::draw_catalyst(shapes, at, body, health, p, in);
  EXPECT_EQ(shapes.points()[shapes.polylines()[2].first], (Vec2{120.0f, 50.0f}));
}

}  // namespace
