// Ramming through soft ground, and the Catalyst's death: the spill, reforming
// at the nearest xeno node, and the lost round.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lab.hpp"

namespace {

using namespace lab;
using player::Player;
using player::Stack;
using player::Vec2;

// Same x as lab::CENTRE, so planet-up at AT is exactly +y, and ground below the Catalyst gives the
// contact normal (0, 1).
constexpr Vec2 AT{256.0f, 300.0f};

// ------------------------------------------------------------------ ramming

class Ramming : public ::testing::Test {
 protected:
  // Everything within 30 units of the Catalyst is `m` at 300 K; it was
  // pushed up out of the ground (contact below it).
  void ground(MaterialId m, std::int16_t temp = 300) {
    // Rebuilds the Sim on every call, so no case sees rubble or heat left by the one before. The
    // Catalyst c is not reset, so each case sets the speed, mass factor and stacks it relies on.
    s = make_sim();
    fill(s, m, temp, [](Vec2 p) { return geom::distance(p, AT) <= 30.0f; });
    c.body.contact_normal = Vec2{0.0f, 1.0f};
  }
  void ram() { player::ram(s, AT, c.body, c.player); }
  // Whether the cell at `p` is where a ram reaches: radius + 7, contact side.
  bool reached(Vec2 p) const {
    // 19 is body radius 12 plus 7. The strict < 0 leaves out cells level with the centre across
    // the normal. A zero normal makes every dot 0, so no cell is reached at all.
    return geom::distance(p, AT) <= 19.0f && geom::dot(p - AT, c.body.contact_normal) < 0.0f;
  }
  // Calls f(centre, cell) for every cell of the filled disc.
  template <class F>
  void each_cell(F f) const {
    const qv_sim::World& w = s.planet.world;
    for (std::int32_t r = 0; r < w.height; ++r)
      for (std::int32_t col = 0; col < w.width; ++col) {
        const Vec2 p = qv_hex::cell_center(col, r);
        if (geom::distance(p, AT) <= 30.0f) f(p, w.at(col, r));
      }
  }

  sim::Sim s = make_sim();
  Catalyst c;
};

// The cases pin the rule: power is impact speed / 4 times the mass factor (400 → 100, 997 →
// 249.25, 400 × 1.6 / 4 → 160). It breaks solids whose hardness is strictly below the power,
// nothing breaks below speed 260, and hardness 250 holds even at power 1250.
TEST_F(Ramming, BreaksSolidsSofterThanThePower) {
  const struct Case {
    const char* what;
    float speed, mass_factor;
    MaterialId m;
    bool breaks;
  } cases[] = {
      {"259.9 breaks nothing", 259.9f, 1.0f, WAX, false},
      {"260 breaks what is soft enough", 260.0f, 1.0f, WAX, true},
      {"400: power 100 breaks hardness 99", 400.0f, 1.0f, ROCK99, true},
      {"400: power 100 spares hardness 100", 400.0f, 1.0f, ROCK100, false},
      {"mass factor 1.6: power 160", 400.0f, 1.6f, ROCK100, true},
      {"1000: power 250 breaks hardness 249", 1000.0f, 1.0f, ROCK249, true},
      {"997: power 249.25 breaks 249", 997.0f, 1.0f, ROCK249, true},
      {"995: power 248.75 is not", 995.0f, 1.0f, ROCK249, false},
      {"hardness 250 never breaks", 5000.0f, 1.0f, ROCK250, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ground(k.m);
    c.body.impact_speed = k.speed;
    c.player.mass_factor = k.mass_factor;
    ram();
    std::size_t broken = 0;
    each_cell([&](Vec2 p, qv_sim::Cell cell) {
      const MaterialId want = k.breaks && reached(p) ? MaterialId{RUBBLE} : MaterialId{k.m};
      EXPECT_EQ(qv_sim::cell::material(cell), want) << p.x << "," << p.y;
      EXPECT_EQ(qv_sim::cell::temp(cell), 300);
      broken += qv_sim::cell::material(cell) == RUBBLE;
    });
    if (k.breaks) {
      // Guards against an empty reach, where every per-cell check would pass with nothing broken.
      EXPECT_GT(broken, 20u);
    }
    EXPECT_EQ(c.body.impact_speed, k.speed);  // ramming never resets it
  }
}

TEST_F(Ramming, OnlyTheContactSideBreaks) {
  // Covers a sideways contact, a contact from above and no contact at all; the trace value x + 2y
  // tells them apart as 1, -2 and 0.
  for (Vec2 normal : {Vec2{1.0f, 0.0f}, Vec2{0.0f, -1.0f}, Vec2{}}) {
    SCOPED_TRACE(normal.x + 2.0f * normal.y);
    ground(WAX);
    c.body.contact_normal = normal;
    c.body.impact_speed = 400.0f;
    ram();
    each_cell([&](Vec2 p, qv_sim::Cell cell) {
      EXPECT_EQ(qv_sim::cell::material(cell), reached(p) ? RUBBLE : WAX) << p.x << "," << p.y;
    });
  }
}

// The labels give the lava's share as count / 400 (120 → 0.3, 121 → 0.3025). Only above 0.3 does
// the crucible add 400 K to each reached cell, so solids still break and powders are heated where
// they lie.
TEST_F(Ramming, AMoltenCrucibleHeatsWhatItBreaksPowdersToo) {
  const struct Case {
    const char* what;
    std::uint32_t lava;
    MaterialId m;
    MaterialId after;
    std::int16_t temp;
  } cases[] = {
      {"120 lava (0.3): rock to rubble, unheated", 120, ROCK99, RUBBLE, 300},
      {"120 lava: powder untouched", 120, LOAM, LOAM, 300},
      {"121 lava (0.3025): rock to rubble, +400", 121, ROCK99, RUBBLE, 700},
      {"121 lava: powder heated in place", 121, LOAM, LOAM, 700},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ground(k.m);
    c.body.impact_speed = 400.0f;
    c.player.stacks = {{LAVA, k.lava, 1500.0f}};
    ram();
    each_cell([&](Vec2 p, qv_sim::Cell cell) {
      if (!reached(p)) return;
      EXPECT_EQ(qv_sim::cell::material(cell), k.after);
      EXPECT_EQ(qv_sim::cell::temp(cell), k.temp);
    });
  }
}

TEST_F(Ramming, HeatingSaturatesAndKeepsTheRestOfTheCell) {
  // 32500 + 400 does not fit in int16, so the cell must clamp at 32767 rather than wrap. Only the
  // temperature may change: the flag and the other fields given to make must come through.
  ground(LOAM, 32500);
  const qv_hex::CellPos below = qv_hex::world_to_cell(AT.x, AT.y - 15.0f);
  qv_sim::World& w = s.planet.world;
  const qv_sim::Cell marked = qv_sim::cell::make(LOAM, 32500, 0, qv_sim::FLAG_CHARGED, 77, 9);
  w.set(below.col, below.row, marked);
  c.body.impact_speed = 400.0f;
  c.player.stacks = {{LAVA, 400, 1500.0f}};
  ram();
  EXPECT_EQ(w.at(below.col, below.row), qv_sim::cell::with_temp(marked, 32767));
}

// ------------------------------------------------------------------ death

TEST(NearestNode, TheFirstOfEqualsWins) {
  const std::vector<Vec2> none;
  EXPECT_FALSE(player::nearest_node(none, AT).has_value());
  const std::vector<Vec2> nodes = {{0.0f, 0.0f}, {356.0f, 300.0f}, {156.0f, 300.0f}, {256.0f, 350.0f}};
  // From AT, (256,350) is 50 away and (356,300) and (156,300) are 100 away, so it is nearest.
  // Without it the two at 100 tie, and the earlier one in the list wins.
  EXPECT_EQ(player::nearest_node(nodes, AT), (Vec2{256.0f, 350.0f}));
  const std::vector<Vec2> tied(nodes.begin(), nodes.begin() + 3);
  EXPECT_EQ(player::nearest_node(tied, AT), (Vec2{356.0f, 300.0f}));
}

class Death : public ::testing::Test {
 protected:
  void die(const std::vector<Vec2>& nodes = {}) {
    // player::die changes the fixture's outcome, messages and position in place, and the tests
    // read them afterwards.
    player::die(s, outcome, messages, nodes, position, c.body, c.health, c.player);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& e : messages.entries) out.push_back(e.text);
    return out;
  }

  sim::Sim s = make_sim();
  Catalyst c;
  sim::Messages messages;
  sim::Outcome outcome = sim::Outcome::Playing;
  Vec2 position = AT;
};

TEST_F(Death, TheFirstFourStacksSpillSixtyCellsEachAtMost) {
  // Gases, so each spill overwrites the one before it, cell for cell in the
  // same nearest-first order: what stays shows each spill's size.
  c.health.hp = -3.0f;
  c.player.stacks = {
      {SMOKE, 100, 300.0f}, {STEAM, 10, 300.0f}, {CRYO, 70, 300.0f}, {TOXIC, 5, 300.0f}, {INERT, 50, 300.0f}};
  // The selection points at the fifth stack; once the stacks are gone it must fall back to 0.
  c.player.selected = 4;
  die();
  // The spill sizes are smoke 60 (capped), steam 10, cryo 60 (capped) and toxic 5; each later gas
  // overwrites the earlier ones from the nearest cell out.
  EXPECT_EQ(count(s, TOXIC), 5u);
  EXPECT_EQ(count(s, CRYO), 55u);  // 60, five of them under the last spill
  EXPECT_EQ(count(s, SMOKE), 0u);  // 60: no cell left beyond the cryo gas
  EXPECT_EQ(count(s, STEAM), 0u);
  EXPECT_EQ(count(s, INERT), 0u);  // the fifth stack is lost
  EXPECT_TRUE(c.player.stacks.empty());
  EXPECT_EQ(c.player.selected, 0u);
}

TEST_F(Death, SpilledSolidsAreDebrisAtTheStacksTemperature) {
  const struct Case {
    const char* what;
    Stack stack;
    MaterialId lands;
    std::size_t cells;
    std::int16_t temp;
  } cases[] = {
      {"capped at 60", {INERT, 100, 350.9f}, INERT, 60, 350},
      {"metal spills as dust", {STEEL, 10, 290.0f}, METAL_DUST, 10, 290},
      {"too hot for a cell", {INERT, 10, 40000.0f}, INERT, 10, 32767},
      {"below any cell", {INERT, 10, -50000.0f}, INERT, 10, -32768},
  };
  // A cell's temperature is truncated (350.9 → 350) and clamped to the int16 range. The spill
  // starts at the death position, so the cell at AT holds it.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    s = make_sim();
    outcome = sim::Outcome::Playing;
    c.health.hp = 0.0f;  // exactly 0 is dead
    c.player.stacks = {k.stack};
    die();
    EXPECT_EQ(count(s, k.lands), k.cells);
    EXPECT_EQ(qv_sim::cell::temp(cell_at(s, AT)), k.temp);
  }
}

TEST_F(Death, ReformsBesideTheFirstOfTheNearestNodesWholeAndAtRest) {
  // hp comes back as max_hp (160) and energy as half of max_energy (70), whatever they were
  // before.
  c.health = {.hp = -10.0f, .max_hp = 160.0f};
  c.body.velocity = Vec2{50.0f, -400.0f};
  c.player.max_energy = 140.0f;
  c.player.energy = 3.0f;
  c.player.tier = 1;
  c.player.absorbed_total = 1600;
  c.player.codex = {INERT, SAND};
  c.player.last_reaction = "Reagent + Partner";
  c.player.stacks = {{INERT, 100, 300.0f}};
  const Player kept = c.player;
  // Both nodes are 156 across and 100 down from AT, an exact tie, so nodes[0] must win.
  const std::vector<Vec2> nodes = {{100.0f, 200.0f}, {412.0f, 200.0f}};  // equally far
  die(nodes);

  const Vec2 out = geom::normalize_or_zero(nodes[0] - CENTRE);
  EXPECT_EQ(position, nodes[0] + out * (12.0f + 30.0f));
  EXPECT_EQ(c.body.velocity, (Vec2{}));
  EXPECT_EQ(c.health.hp, 160.0f);
  EXPECT_EQ(c.player.energy, 70.0f);
  EXPECT_EQ(outcome, sim::Outcome::Playing);
  EXPECT_EQ(texts(), std::vector<std::string>{std::string(player::REFORM_MESSAGE)});
  EXPECT_TRUE(c.player.stacks.empty());
  EXPECT_EQ(c.player.tier, kept.tier);
  EXPECT_EQ(c.player.absorbed_total, kept.absorbed_total);
  EXPECT_EQ(c.player.codex, kept.codex);
  EXPECT_EQ(c.player.last_reaction, kept.last_reaction);
  EXPECT_EQ(c.player.max_energy, kept.max_energy);
  EXPECT_EQ(count(s, INERT), 60u);  // spilled where it died
}

TEST_F(Death, ANodeOnTheGravityCentreTakesTheCatalystExactlyThere) {
  c.health.hp = -1.0f;
  // From a node on CENTRE the outward direction is zero, so normalize_or_zero leaves no offset and
  // the Catalyst lands on the node itself.
  die({CENTRE});
  EXPECT_EQ(position, CENTRE);
}

TEST_F(Death, WithNoNodeTheRoundIsLostOnce) {
  c.health.hp = -1.0f;
  c.player.stacks = {{INERT, 10, 300.0f}};
  die();
  EXPECT_EQ(outcome, sim::Outcome::Lost);
  EXPECT_EQ(texts(), std::vector<std::string>{std::string(player::LOST_MESSAGE)});
  EXPECT_EQ(position, AT);
  EXPECT_EQ(c.health.hp, -1.0f);

  // Lost already: nothing spills, nothing is said again.
  messages = sim::Messages{};
  c.player.stacks = {{MELT, 10, 300.0f}};
  // A node now exists, but once the outcome is Lost, die changes nothing.
  die({Vec2{0.0f, 0.0f}});
  EXPECT_EQ(c.player.stacks.size(), 1u);
  EXPECT_EQ(count(s, MELT), 0u);
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_EQ(position, AT);
}

TEST_F(Death, NothingHappensAliveOrAfterAWin) {
  const struct {
    const char* what;
    float hp;
    sim::Outcome outcome;
  } cases[] = {{"alive", 0.1f, sim::Outcome::Playing}, {"won", -1.0f, sim::Outcome::Won}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // 0.1 hp is still alive; a won round is left alone even with a node at hand.
    c.health.hp = k.hp;
    outcome = k.outcome;
    c.player.stacks = {{INERT, 10, 300.0f}};
    die({Vec2{0.0f, 0.0f}});
    EXPECT_EQ(outcome, k.outcome);
    EXPECT_EQ(c.player.stacks.size(), 1u);
    EXPECT_EQ(position, AT);
    EXPECT_TRUE(messages.entries.empty());
  }
}

}  // namespace
