// Absorbing and emitting: which cells the Catalyst pulls in and in what
// order, what they cost and leave behind, how the Crucible stores them, the
// shots it fires back, and two longer runs: matter kept in a closed cavity,
// and growth through the tiers on a generated planet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game_fixtures.hpp"
#include "geom/fmath.hpp"
#include "qv_game/player.hpp"
#include "qv_game/projectile.hpp"
#include "qv_game/sim.hpp"
#include "qv_hex/hex.hpp"
#include "qv_sim/world.hpp"

namespace {

using namespace game_test;
using player::Candidate;
using player::Player;
using player::Stack;
using player::Vec2;
using projectile::Projectile;
using qv_matter::MaterialId;
using qv_sim::cell::material;
using qv_sim::cell::temp;

// ---------------------------------------------------------------------------
// A hand-built planet: 128 x 128 cells of Vacuum, its gravity centre far
// below, so that "down" is -y everywhere and the atmosphere radius decides
// between Air and Vacuum by height alone.

constexpr std::string_view EXTRA_MATERIALS = R"(
  MaterialDef(name: "Ice", phase: Solid, hardness: 0, tags: [ICE], color: "#A0D0F0"),
  MaterialDef(name: "Amethyst", phase: Solid, tags: [CRYSTAL], color: "#B070F0"),
  MaterialDef(name: "Glass", phase: Solid, tags: [GLASS], color: "#C0E0E0"),
  MaterialDef(name: "Wood", phase: Solid, tags: [ORGANIC], color: "#805020"),
  MaterialDef(name: "Basalt", phase: Solid, tags: [EARTH], color: "#404040"),
  MaterialDef(name: "Frostmetal", phase: Solid, tags: [ICE, METAL], color: "#90A0C0"),
  MaterialDef(name: "Rimewood", phase: Solid, tags: [ORGANIC, ICE], color: "#90A0A0"),
  MaterialDef(name: "Bedrock", phase: Solid, absorbable: false, color: "#202020"),
  MaterialDef(name: "Adamant", phase: Solid, hardness: 255, color: "#303050"),
  MaterialDef(name: "Ether", phase: Void, color: "#00000000"),
)";

std::shared_ptr<const qv_matter::MaterialTable> test_table() {
  static const auto table = [] {
    std::string extra{METAL_DUST};
    extra += SNOW;
    extra += SAND;
    extra += EXTRA_MATERIALS;
    auto t = qv_matter::MaterialTable::load(minimal_materials(extra), "[]");
    if (!t) throw std::runtime_error(t.error());
    return *t;
  }();
  return table;
}

constexpr Vec2 GRAVITY_CENTRE{258.0f, -10000.0f};
constexpr std::int32_t MID = 64;  // the Catalyst sits on cell (64, 64) unless a test moves it

sim::Sim test_sim() {
  auto table = test_table();
  qv_gen::Planet planet{.world = qv_sim::World::create(table, 2, 2, GRAVITY_CENTRE, 5),
                        .surface = {},
                        .biomes = {},
                        .towns = {},
                        .natives = {},
                        .spawn = {}};
  planet.atmosphere_radius = 1.0e9f;  // everything emptied becomes Air unless a test lowers it
  sim::Sim s{.planet = std::move(planet), .materials = table};
  const auto id = [&](const char* name) { return table->by_name.at(name); };
  s.vacuum = id("Vacuum");
  s.air = id("Air");
  s.rubble = id("Rubble");
  s.metal_dust = id("MetalDust");
  s.snow = id("Snow");
  s.sand = id("Sand");
  s.flesh = id("Flesh");
  return s;
}

Vec2 centre_of(std::int32_t column, std::int32_t row) { return qv_hex::cell_center(column, row); }

// The cell world with a Catalyst as spawned at tier 0, driven through the
// plain functions.
class Absorbing : public ::testing::Test {
 protected:
  void SetUp() override {
    body.radius = 12.0f;
    health.hp = health.max_hp = 100.0f;
    health.heat_tolerance = 600.0f;
  }

  qv_sim::World& cells() { return sim_.planet.world; }
  MaterialId id(const char* name) const { return sim_.materials->by_name.at(name); }
  MaterialId at(std::int32_t column, std::int32_t row) { return material(cells().at(column, row)); }
  void fill(std::int32_t c0, std::int32_t c1, std::int32_t r0, std::int32_t r1, MaterialId m) {
    for (std::int32_t r = r0; r <= r1; ++r)
      for (std::int32_t c = c0; c <= c1; ++c) cells().place(c, r, m);
  }
  std::size_t count(MaterialId m) {
    std::size_t n = 0;
    for (std::int32_t r = 0; r < cells().height; ++r)
      for (std::int32_t c = 0; c < cells().width; ++c) n += material(cells().at(c, r)) == m;
    return n;
  }
  std::uint32_t absorb() { return player::absorb_cells(sim_, position, aim, body, health, p, messages, candidates); }
  std::vector<Candidate> gather() {
    std::vector<Candidate> out;
    player::gather_candidates(cells(), sim_.materials->materials, sim_.air, position, body.radius, aim, out);
    return out;
  }

  sim::Sim sim_ = test_sim();
  Vec2 position = centre_of(MID, MID);
  Vec2 aim{1.0f, 0.0f};
  body::Body body;
  body::Health health;
  Player p;
  sim::Messages messages;
  std::vector<Candidate> candidates;
};

TEST(AimDirection, TowardTheCursorOrEastWhenOnIt) {
  EXPECT_EQ(player::aim_direction(Vec2{10.0f, 10.0f}, Vec2{10.0f, 30.0f}), (Vec2{0.0f, 1.0f}));
  EXPECT_EQ(player::aim_direction(Vec2{10.0f, 10.0f}, Vec2{10.0f, 10.0f}), (Vec2{1.0f, 0.0f}));
}

TEST_F(Absorbing, TakesTheSixNearestSoftCellsInScanOrderOnTies) {
  fill(MID - 20, MID + 20, MID - 20, MID + 20, id("Sand"));
  // The cell underneath, its four diagonal neighbours (sqrt 13 away: lower
  // row first, then lower column), then West before East at 4.
  const std::vector<qv_hex::CellPos> nearest = {{MID, MID},         {MID - 1, MID - 1}, {MID, MID - 1},
                                                {MID - 1, MID + 1}, {MID, MID + 1},     {MID - 1, MID},
                                                {MID + 1, MID}};
  const std::vector<Candidate> order = gather();
  ASSERT_GE(order.size(), nearest.size());
  for (std::size_t k = 0; k < nearest.size(); ++k)
    EXPECT_EQ((qv_hex::CellPos{order[k].column, order[k].row}), nearest[k]) << "place " << k;

  p.energy = 50.0f;
  EXPECT_EQ(absorb(), 6u);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(at(nearest[k].col, nearest[k].row), sim_.air) << "place " << k;
  EXPECT_EQ(at(MID + 1, MID), id("Sand"));
  EXPECT_EQ(count(sim_.air), 6u);
  ASSERT_EQ(p.stacks.size(), 1u);
  EXPECT_EQ(p.stacks[0], (Stack{id("Sand"), 6, 290.0f}));
  EXPECT_EQ(p.absorbed_total, 6u);
  EXPECT_EQ(p.codex, (std::set<MaterialId>{id("Sand")}));
  EXPECT_NEAR(p.energy, 50.24f, 1e-4f);
  EXPECT_EQ(health.hp, 100.0f);
  EXPECT_EQ(p.tier, 0u);
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(Absorbing, StopsAtTheCapacityAndAFullCrucibleDoesNothing) {
  fill(MID - 20, MID + 20, MID - 20, MID + 20, id("Sand"));
  p.stacks = {Stack{id("Water"), 398, 290.0f}};
  EXPECT_EQ(absorb(), 2u);
  EXPECT_EQ(absorb(), 0u);
  EXPECT_EQ(player::stored_total(p), 400u);
  EXPECT_EQ(p.absorbed_total, 2u);
  EXPECT_EQ(count(sim_.air), 2u);

  // Full, with enough absorbed to grow: no growth either.
  p.absorbed_total = 1500;
  EXPECT_EQ(absorb(), 0u);
  EXPECT_EQ(p.tier, 0u);
  EXPECT_EQ(body.radius, 12.0f);
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(Absorbing, GrowsAfterEveryTickThatWasNotFullEvenWithNothingInReach) {
  p.absorbed_total = 1500;
  EXPECT_EQ(absorb(), 0u);  // only vacuum around
  EXPECT_EQ(p.tier, 1u);
  EXPECT_EQ(body.radius, 20.0f);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].text, "The Catalyst grows. Size tier 2.");

  // The cell that reaches the threshold grows the Catalyst in the same tick.
  body.radius = 12.0f;
  p = Player{};
  p.stacks = {Stack{id("Water"), 398, 290.0f}};
  p.absorbed_total = 1498;
  fill(MID - 2, MID + 2, MID - 2, MID + 2, id("Sand"));
  EXPECT_EQ(absorb(), 2u);
  EXPECT_EQ(p.tier, 1u);
}

TEST(Resists, TheAttemptAndTickPattern) {
  struct Case {
    std::uint8_t hardness;
    std::uint64_t attempt, tick;
    bool resists;
  };
  const Case cases[] = {
      // Tick 0, attempts 0..5: r = 0, 919, 838, 757, 676, 595 against 200 / 290.
      {200, 0, 0, true},
      {200, 1, 0, false},
      {200, 2, 0, false},
      {200, 3, 0, false},
      {200, 4, 0, true},
      {200, 5, 0, true},
      {0, 0, 0, false},      // soft cells never resist, not even at r = 0
      {255, 0, 480, false},  // r = 880
      {255, 0, 609, true},   // r = 879
      // 64-bit products: 32-bit arithmetic would wrap to r = 704 here.
      {200, 0, 200'000'000, true},
      {1, 1'000'000, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(player::resists(c.hardness, c.attempt, c.tick), c.resists)
        << int{c.hardness} << " k=" << c.attempt << " n=" << c.tick;
}

TEST_F(Absorbing, HardCellsResistWithoutCountingTowardTheLimit) {
  // A field of steel (hardness 200) at tick 0: of the attempts in order only
  // k = 1, 2, 3, 13, 14 and 15 get through, and the sixth ends the tick.
  fill(MID - 20, MID + 20, MID - 20, MID + 20, id("Steel"));
  ASSERT_EQ(cells().tick, 0u);
  const std::vector<Candidate> order = gather();
  ASSERT_GT(order.size(), 20u);
  EXPECT_EQ(absorb(), 6u);
  for (std::size_t k = 0; k < 20; ++k) {
    const bool taken = (k >= 1 && k <= 3) || (k >= 13 && k <= 15);
    EXPECT_EQ(at(order[k].column, order[k].row), taken ? sim_.air : id("Steel")) << "attempt " << k;
  }
  EXPECT_EQ(count(sim_.air), 6u);
}

TEST_F(Absorbing, AWalkThroughHundredsOfResistingCellsKeepsTheOrder) {
  // Tier 4 in the hardest ground: about one attempt in eight gets through,
  // so the walk goes far down the list before it has its thirty cells.
  p.tier = 4;
  body.radius = player::TIER_RADIUS[4];
  fill(MID - 34, MID + 34, MID - 44, MID + 44, id("Adamant"));
  const std::vector<Candidate> order = gather();
  std::vector<std::size_t> expect;
  for (std::size_t k = 0; k < order.size() && expect.size() < 30; ++k)
    if (!player::resists(255, k, cells().tick)) expect.push_back(k);
  ASSERT_EQ(expect.size(), 30u);
  const std::size_t walked = expect.back() + 1;
  ASSERT_GT(walked, 200u);

  EXPECT_EQ(absorb(), 30u);
  ASSERT_GE(candidates.size(), walked);
  EXPECT_TRUE(std::equal(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(walked), candidates.begin()));
  std::size_t next = 0;
  for (std::size_t k = 0; k < walked; ++k) {
    const bool taken = next < expect.size() && expect[next] == k;
    next += taken ? 1 : 0;
    EXPECT_EQ(at(order[k].column, order[k].row), taken ? sim_.air : id("Adamant")) << "attempt " << k;
  }
}

TEST_F(Absorbing, BesideTheBodyFromAnySideFartherOnlyInTheConeAndWithinReach) {
  const MaterialId sand = id("Sand");
  cells().place(MID - 3, MID, sand);   // 12 behind: closer than radius + 4
  cells().place(MID - 5, MID, sand);   // 20 behind
  cells().place(MID + 5, MID, sand);   // 20 ahead
  cells().place(MID, MID + 7, sand);   // 21 to the side
  cells().place(MID + 15, MID, sand);  // 60 ahead: the reach itself
  cells().place(MID + 16, MID, sand);  // 64 ahead
  const std::vector<Candidate> expect = {{12.0f, MID - 3, MID}, {20.0f, MID + 5, MID}, {60.0f, MID + 15, MID}};
  EXPECT_EQ(gather(), expect);

  // Aiming the other way turns the cone around.
  aim = Vec2{-1.0f, 0.0f};
  const std::vector<Candidate> behind = {{12.0f, MID - 3, MID}, {20.0f, MID - 5, MID}};
  EXPECT_EQ(gather(), behind);
}

TEST_F(Absorbing, WhatIsNeverACandidate) {
  struct Case {
    const char* material;
    bool candidate;
  };
  const Case cases[] = {
      {"Vacuum", false},   // neither absorbable nor anything but Void
      {"Air", false},      // the one gas left alone
      {"Bedrock", false},  // not absorbable
      {"Ether", false},    // absorbable, but Void
      {"Steam", true},    {"CryoGas", true}, {"Water", true}, {"Steel", true},
  };
  for (const Case& c : cases) {
    fill(MID - 3, MID + 3, MID - 3, MID + 3, id(c.material));
    EXPECT_EQ(gather().empty(), !c.candidate) << c.material;
  }
}

TEST_F(Absorbing, HeatAcidAndChargeCostIntegrity) {
  struct Case {
    const char* material;
    std::int16_t kelvin;
    bool charged;
    float armor;
    float loss;
  };
  const Case cases[] = {
      {"Sand", 1200, false, 0.0f, 0.24f},  // 600 K above the tolerance
      {"Sand", 600, false, 0.0f, 0.0f},    // at the tolerance itself
      {"Acid", 290, false, 0.0f, 0.25f},  {"Sand", 290, true, 0.0f, 0.5f},
      {"Acid", 1200, true, 0.0f, 0.99f},  {"Acid", 1200, true, 0.5f, 0.495f},  // half of it kept out by armour
  };
  for (const Case& c : cases) {
    const std::uint8_t flags = c.charged ? qv_sim::FLAG_CHARGED : 0;
    cells().set(MID, MID, qv_sim::cell::make(id(c.material), c.kelvin, 0, flags));
    health.hp = 100.0f;
    health.armor = c.armor;
    ASSERT_EQ(absorb(), 1u) << c.material;
    EXPECT_NEAR(100.0f - health.hp, c.loss, 1e-5f) << c.material << " at " << c.kelvin;
    EXPECT_TRUE(p.codex.contains(id(c.material)));
  }
}

TEST_F(Absorbing, OneStackPerMaterialAtTheWeightedTemperature) {
  const MaterialId sand = id("Sand");
  const auto ten_at = [&](std::int16_t kelvin) {
    for (std::int32_t c = MID - 2; c <= MID + 2; ++c) {
      cells().place_with_temp(c, MID, sand, kelvin);
      cells().place_with_temp(c, MID - 1, sand, kelvin);
    }
  };
  ten_at(300);
  EXPECT_EQ(absorb() + absorb(), 10u);
  ten_at(500);
  EXPECT_EQ(absorb() + absorb(), 10u);
  ASSERT_EQ(p.stacks.size(), 1u);
  EXPECT_EQ(p.stacks[0].count, 20u);
  EXPECT_NEAR(p.stacks[0].temperature, 400.0f, 1e-3f);

  // Another material goes to a new stack at the end.
  cells().place_with_temp(MID, MID, id("Water"), 280);
  EXPECT_EQ(absorb(), 1u);
  ASSERT_EQ(p.stacks.size(), 2u);
  EXPECT_EQ(p.stacks[1], (Stack{id("Water"), 1, 280.0f}));
}

TEST_F(Absorbing, LeavesAirStrictlyInsideTheAtmosphereAndVacuumBeyond) {
  // Column 64 of even rows lies straight above the gravity centre.
  const float boundary = centre_of(MID, MID).y - GRAVITY_CENTRE.y;
  sim_.planet.atmosphere_radius = boundary;
  cells().place_with_temp(MID, MID, id("Sand"), 500);      // at the radius: Vacuum
  cells().place_with_temp(MID, MID - 2, id("Sand"), 500);  // 6 nearer: Air
  EXPECT_EQ(absorb(), 2u);
  EXPECT_EQ(at(MID, MID), sim_.vacuum);
  EXPECT_EQ(temp(cells().at(MID, MID)), 290);
  EXPECT_EQ(at(MID, MID - 2), sim_.air);
  EXPECT_EQ(temp(cells().at(MID, MID - 2)), 290);
}

// ---------------------------------------------------------------------------
// Emitting

class Emitting : public Absorbing {
 protected:
  std::uint32_t emit() {
    const std::uint32_t n = player::emit_cells(sim_, position, aim, body, p, shots_->commands());
    shots_->apply_commands();
    return n;
  }
  // Every shot queued since the last clear_shots, in the order fired.
  std::vector<std::pair<engine::Transform, Projectile>> shots() {
    std::vector<std::pair<engine::Transform, Projectile>> out;
    for (auto [e, tf, shot] : shots_->query<const engine::Transform, const Projectile>().with<sim::GameEntity>())
      out.emplace_back(tf, shot);
    return out;
  }
  // A fresh world, so that slot order stays firing order.
  void clear_shots() { shots_ = std::make_unique<engine::World>(); }

  std::unique_ptr<engine::World> shots_ = std::make_unique<engine::World>();
};

TEST_F(Emitting, LowEnergyEndsTheShotsButNotTheRecoil) {
  p.stacks = {Stack{id("Sand"), 10, 290.0f}};
  p.energy = 0.05f;
  p.mass_factor = 2.0f;
  aim = Vec2{0.0f, 1.0f};
  EXPECT_EQ(emit(), 2u);
  EXPECT_NEAR(p.energy, 0.01f, 1e-6f);
  EXPECT_EQ(p.stacks[0].count, 8u);
  EXPECT_EQ(body.velocity, (Vec2{0.0f, -2.0f}));
  EXPECT_EQ(emit(), 0u);
  EXPECT_EQ(shots().size(), 2u);
  EXPECT_EQ(body.velocity, (Vec2{0.0f, -4.0f}));

  // An empty Crucible: no emitting at all, so no recoil.
  p.stacks.clear();
  p.energy = 100.0f;
  EXPECT_EQ(emit(), 0u);
  EXPECT_EQ(body.velocity, (Vec2{0.0f, -4.0f}));
}

TEST_F(Emitting, WhatEachStackFliesAs) {
  struct Case {
    const char* stored;
    const char* flies_as;
  };
  const Case cases[] = {
      // Solids leave as their debris, by the first tag that applies.
      {"Steel", "MetalDust"},
      {"Ice", "Snow"},
      {"Amethyst", "Sand"},
      {"Glass", "Sand"},
      {"Wood", "Flesh"},
      {"Basalt", "Rubble"},
      {"Frostmetal", "MetalDust"},  // Ice and Metal
      {"Rimewood", "Snow"},         // Organic and Ice
      // Every other phase as itself; gases as gas shots.
      {"Sand", "Sand"},
      {"Water", "Water"},
      {"Steam", "Steam"},
      {"Fire", "Fire"},
  };
  body.velocity = Vec2{10.0f, -5.0f};
  aim = Vec2{0.6f, 0.8f};
  for (const Case& c : cases) {
    clear_shots();
    p.stacks = {Stack{id(c.stored), 1, 777.9f}};
    p.energy = 100.0f;
    body.velocity = Vec2{10.0f, -5.0f};
    ASSERT_EQ(emit(), 1u) << c.stored;
    const auto fired = shots();
    ASSERT_EQ(fired.size(), 1u);
    const auto& [tf, shot] = fired[0];
    const bool gas = sim_.materials->materials[id(c.flies_as)].phase == qv_matter::Phase::Gas;
    ASSERT_TRUE(shot.payload.has_value());
    EXPECT_EQ(shot.payload->material, id(c.flies_as)) << c.stored;
    EXPECT_EQ(shot.payload->count, 1u);
    EXPECT_EQ(shot.payload->temperature, 777);
    EXPECT_NEAR(geom::length(shot.velocity - Vec2{10.0f, -5.0f}), gas ? 260.0f : 380.0f, 1e-3f) << c.stored;
    EXPECT_EQ(shot.life, gas ? 25u : 120u);
    EXPECT_EQ(shot.gravity_scale, gas ? 0.0f : 1.0f);
    EXPECT_EQ(shot.damage, 0.5f);
    EXPECT_EQ(shot.faction, body::Faction::Catalyst);
    EXPECT_EQ(shot.dig_power, 0u);
    EXPECT_EQ(tf.translation.z, 1.0f);
    // It leaves from 5 beyond the body, turned from the aim by the spread.
    const Vec2 out = tf.translation.xy() - position;
    EXPECT_NEAR(geom::length(out), 17.0f, 1e-3f);
    const float turned = geom::atan2(out.y, out.x) - geom::atan2(aim.y, aim.x);
    EXPECT_NEAR(turned, player::spread_offset(cells().tick, 0), 1e-5f);
    EXPECT_TRUE(p.stacks.empty());
  }
}

TEST(Spread, InItsRangeAndDifferentForTheShotsOfATick) {
  for (std::uint64_t tick : {0ull, 1ull, 977ull, 216000ull}) {
    // The stored totals of successive shots in one tick.
    std::vector<float> offsets;
    for (std::uint32_t stored = 0; stored < 11; ++stored) offsets.push_back(player::spread_offset(tick, stored));
    offsets.push_back(player::spread_offset(tick, 23999));
    for (const float o : offsets) {
      EXPECT_GE(o, -0.12f);
      EXPECT_LE(o, 0.12f);
    }
    offsets.pop_back();
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end()) << "tick " << tick;
  }
  EXPECT_EQ(player::spread_offset(0, 0), -0.12f);  // sin 0 = 0, no fraction
}

TEST_F(Emitting, AnEmptiedStackIsRemovedAndTheNextShotsComeFromTheSelectedIndex) {
  const MaterialId sand = id("Sand"), water = id("Water");
  struct Case {
    std::vector<Stack> stacks;
    std::uint32_t selected;
    std::vector<MaterialId> fired;
    std::vector<Stack> left;
    std::uint32_t selected_after;
  };
  const Case cases[] = {
      // The last stack empties: the selection moves to the new last one.
      {{{sand, 5, 290.0f}, {water, 1, 290.0f}}, 1, {water, sand, sand}, {{sand, 3, 290.0f}}, 0},
      // The first one empties: the next stack slides under the selection.
      {{{sand, 1, 290.0f}, {water, 5, 290.0f}}, 0, {sand, water, water}, {{water, 3, 290.0f}}, 0},
      // Everything fired: an empty Crucible, selection 0.
      {{{sand, 2, 290.0f}}, 0, {sand, sand}, {}, 0},
  };
  for (const Case& c : cases) {
    clear_shots();
    p.stacks = c.stacks;
    p.selected = c.selected;
    p.energy = 100.0f;
    EXPECT_EQ(emit(), c.fired.size());
    std::vector<MaterialId> fired;
    std::vector<float> directions;
    for (const auto& [tf, shot] : shots()) {
      fired.push_back(shot.payload->material);
      directions.push_back(geom::atan2(shot.velocity.y, shot.velocity.x));
    }
    EXPECT_EQ(fired, c.fired);
    EXPECT_EQ(p.stacks, c.left);
    EXPECT_EQ(p.selected, c.selected_after);
    std::sort(directions.begin(), directions.end());
    EXPECT_EQ(std::adjacent_find(directions.begin(), directions.end()), directions.end());
  }
}

TEST(PayloadTemperature, ClampedAndTruncated) {
  struct Case {
    float kelvin;
    std::int16_t carried;
  };
  const Case cases[] = {
      {40000.0f, 32767}, {32767.9f, 32767}, {300.7f, 300},
      {-5.0f, 0},        {-0.5f, 0},        {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(player::payload_temperature(c.kelvin), c.carried) << c.kelvin;
}

TEST_F(Emitting, HotAndFrozenStacksFlyClamped) {
  p.stacks = {Stack{id("Sand"), 1, 40000.0f}, Stack{id("Water"), 1, -3.0f}};
  EXPECT_EQ(emit(), 2u);
  const auto fired = shots();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].second.payload->temperature, 32767);
  EXPECT_EQ(fired[1].second.payload->temperature, 0);
}

// ---------------------------------------------------------------------------
// The system on its resources

class AbsorbEmitSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    w.insert_resource(test_sim());
    w.init_resource<sim::Outcome>();
    w.init_resource<sim::Messages>();
    w.init_resource<input::PlayerInput>();
    w.init_resource<player::Candidates>();
    w.init_resource<projectile::TargetSnapshot>();
  }
  sim::Sim& game() { return w.resource<sim::Sim>(); }
  input::PlayerInput& in() { return w.resource<input::PlayerInput>(); }
  MaterialId id(const char* name) { return game().materials->by_name.at(name); }
  engine::Entity spawn(Vec2 at) {
    const engine::Entity e = player::spawn_catalyst(w.commands(), at);
    w.apply_commands();
    return e;
  }
  std::size_t shots() { return w.query<const Projectile>().count(); }
  std::size_t count(MaterialId m) {
    const qv_sim::World& cells = game().planet.world;
    std::size_t n = 0;
    for (std::int32_t r = 0; r < cells.height; ++r)
      for (std::int32_t c = 0; c < cells.width; ++c) n += material(cells.at(c, r)) == m;
    return n;
  }
  void fill(std::int32_t c0, std::int32_t c1, std::int32_t r0, std::int32_t r1, MaterialId m) {
    for (std::int32_t r = r0; r <= r1; ++r)
      for (std::int32_t c = c0; c <= c1; ++c) game().planet.world.place(c, r, m);
  }

  engine::World w;
};

TEST_F(AbsorbEmitSystem, AbsorbsThenEmitsInOneTickForASingleCatalystWhilePlaying) {
  fill(MID - 20, MID + 20, MID - 20, MID + 20, id("Sand"));
  const engine::Entity e = spawn(centre_of(MID, MID));
  in().absorb = in().emit = true;
  in().cursor_world = centre_of(MID, MID) + Vec2{0.0f, -40.0f};
  engine::run_system<player::absorb_emit>(w);
  const Player& p = *w.get<Player>(e);
  EXPECT_EQ(p.absorbed_total, 6u);
  ASSERT_EQ(p.stacks.size(), 1u);
  EXPECT_EQ(p.stacks[0].count, 3u);  // six in, three out
  EXPECT_EQ(shots(), 3u);
  EXPECT_EQ(w.get<body::Body>(e)->velocity, (Vec2{0.0f, 4.0f}));  // pushed away from the aim
  EXPECT_EQ(w.resource<player::Candidates>().list.front(), (Candidate{0.0f, MID, MID}));

  // Lost: nothing at all.
  w.resource<sim::Outcome>() = sim::Outcome::Lost;
  engine::run_system<player::absorb_emit>(w);
  EXPECT_EQ(w.get<Player>(e)->absorbed_total, 6u);
  EXPECT_EQ(shots(), 3u);

  // Two Catalysts: nothing either.
  w.resource<sim::Outcome>() = sim::Outcome::Playing;
  spawn(centre_of(MID, MID) + Vec2{100.0f, 0.0f});
  engine::run_system<player::absorb_emit>(w);
  EXPECT_EQ(w.get<Player>(e)->absorbed_total, 6u);
  EXPECT_EQ(shots(), 3u);
}

// A closed cavity of unabsorbable rock with a heap of sand on its floor: the
// Catalyst takes the whole heap in, fires it all back at the floor, and every
// grain is in the world again but for those Sim::deposit found no room for.
TEST_F(AbsorbEmitSystem, MatterIsKeptInAClosedCavity) {
  game().planet.atmosphere_radius = 0.0f;  // emptied cells become Vacuum
  const MaterialId sand = id("Sand");
  // A shaft just as wide as the heap, so that no grain rolls out of the cone.
  fill(55, 73, 26, 100, id("Bedrock"));
  fill(59, 69, 30, 96, game().vacuum);
  fill(59, 69, 30, 35, sand);
  const std::size_t heap = 11 * 6;
  const std::size_t before = count(sand);
  ASSERT_EQ(before, heap);

  const Vec2 at{258.0f, 145.0f};  // above the heap, which lies wholly in the cone below
  const engine::Entity e = spawn(at);
  in().cursor_world = Vec2{258.0f, 0.0f};

  std::size_t lost = 0;  // asked of Sim::deposit and not placed
  const auto tick = [&] {
    engine::run_system<player::absorb_emit>(w);
    const std::size_t flying = shots(), sand_before = count(sand);
    engine::run_system<projectile::step_projectiles>(w);
    lost += (flying - shots()) - (count(sand) - sand_before);
    engine::run_system<sim::step_sim>(w);
  };

  in().absorb = true;
  for (int t = 0; t < 40 && w.get<Player>(e)->absorbed_total < heap; ++t) tick();
  ASSERT_EQ(w.get<Player>(e)->absorbed_total, heap);
  EXPECT_EQ(count(sand), 0u);
  EXPECT_EQ(player::stored_total(*w.get<Player>(e)), heap);

  in().absorb = false;
  in().emit = true;
  for (int t = 0; t < 100 && !w.get<Player>(e)->stacks.empty(); ++t) tick();
  ASSERT_TRUE(w.get<Player>(e)->stacks.empty());
  in().emit = false;
  for (int t = 0; t < 300 && shots() > 0; ++t) tick();
  ASSERT_EQ(shots(), 0u);

  EXPECT_EQ(before - count(sand), lost);
  EXPECT_LE(lost, heap);
  RecordProperty("cells_without_room", static_cast<int>(lost));
  std::cout << "[   info   ] " << heap << " sand cells absorbed and fired back; " << lost
            << " found no room in Sim::deposit\n";
}

// ---------------------------------------------------------------------------
// Growth on a generated planet: drilling along deep ground with the absorb
// button held takes the Catalyst from tier 0 to tier 2. The Crucible is
// emptied by hand after every tick (as shots and chemistry would), since a
// tier 0 Crucible holds far fewer cells than the first threshold.

TEST(AbsorbingOnAPlanet, GrowsFromTierZeroToTwo) {
  sim::Config config;
  config.assets = QV_SOURCE_ASSETS;
  config.size = qv_gen::PlanetSize::Small;
  auto made = sim::Sim::create(config, config.seed);
  ASSERT_TRUE(made.has_value()) << made.error();
  engine::World w;
  const sim::Sim& game = w.insert_resource(std::move(*made));
  w.init_resource<sim::Outcome>();
  w.init_resource<sim::Messages>();
  w.init_resource<input::PlayerInput>();
  w.init_resource<player::Candidates>();

  // 300 below the ground under the landing point, moving along that depth.
  const Vec2 c = game.planet.centre();
  const Vec2 up0 = geom::normalize_or_zero(game.planet.spawn - c);
  float angle = geom::atan2(up0.y, up0.x);
  const float depth = game.planet.surface_at(angle) - 300.0f;
  const auto point = [&](float a) { return c + Vec2{geom::cos(a), geom::sin(a)} * depth; };
  const engine::Entity e = player::spawn_catalyst(w.commands(), point(angle));
  w.apply_commands();
  auto& in = w.resource<input::PlayerInput>();
  in.absorb = true;

  struct Growth {
    std::uint32_t tier;
    std::uint64_t absorbed_total;
    float radius, hp, max_hp, heat_tolerance, max_energy;
  };
  std::vector<Growth> growths;
  for (int t = 0; t < 4000 && w.get<Player>(e)->tier < 2; ++t) {
    Player& p = *w.get<Player>(e);
    const std::uint32_t tier = p.tier;
    const std::uint64_t total = p.absorbed_total;
    const Vec2 at = point(angle);
    w.get<engine::Transform>(e)->translation = engine::Vec3{at.x, at.y, 5.0f};
    in.cursor_world = point(angle + 0.05f);  // the cone points along the tunnel
    engine::run_system<player::absorb_emit>(w);
    Player& after = *w.get<Player>(e);
    if (after.tier != tier) {
      const body::Body& b = *w.get<body::Body>(e);
      const body::Health& h = *w.get<body::Health>(e);
      growths.push_back(
          {after.tier, after.absorbed_total, b.radius, h.hp, h.max_hp, h.heat_tolerance, after.max_energy});
    }
    // Drill on when the ground within reach ran short.
    if (after.absorbed_total - total < player::absorb_limit(tier)) angle += 2.0f / depth;
    after.stacks.clear();
  }

  ASSERT_EQ(growths.size(), 2u);
  const float radius[] = {20.0f, 32.0f};
  const std::uint64_t threshold[] = {1500, 6000};
  for (std::size_t i = 0; i < 2; ++i) {
    const Growth& g = growths[i];
    EXPECT_EQ(g.tier, i + 1);
    EXPECT_GE(g.absorbed_total, threshold[i]);
    EXPECT_LT(g.absorbed_total, threshold[i] + player::absorb_limit(static_cast<std::uint32_t>(i)));
    EXPECT_EQ(g.radius, radius[i]);
    EXPECT_EQ(g.max_hp, 100.0f + 60.0f * static_cast<float>(i + 1));
    EXPECT_EQ(g.hp, g.max_hp);
    EXPECT_EQ(g.heat_tolerance, 600.0f + 250.0f * static_cast<float>(i + 1));
    EXPECT_EQ(g.max_energy, 100.0f + 40.0f * static_cast<float>(i + 1));
  }
  const auto& entries = w.resource<sim::Messages>().entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "The Catalyst grows. Size tier 2.");
  EXPECT_EQ(entries[1].text, "The Catalyst grows. Size tier 3.");
}

}  // namespace
