// The Catalyst's abilities on a small hand-built planet whose gravity points
// down (-y): wells and repulsors, vacuum, mixing, heating and cooling,
// shedding and infesting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lab.hpp"

namespace {

using namespace lab;
using player::Player;
using player::Stack;
using player::Vec2;

// 12 below AT is the Catalyst's rim in the cases that follow: the shed point is 18 below (12 + 6),
// and the infest probe starts at AT.y - 12.
constexpr Vec2 AT{256.0f, 300.0f};  // the Catalyst
// These exact refusal and success texts are compared whole, so a reworded message fails these
// tests.
constexpr std::string_view INFEST_WANTS = "Infest needs 40 energy and 150 stored matter.";
constexpr std::string_view NO_GROUND = "Infest needs solid ground below.";
constexpr std::string_view ROOTED = "A Xenomass node takes root.";

// Each test gets a fresh sim, ECS world, Catalyst, input, message list and a Playing outcome.
// SetUp puts the cursor at (300, 250), where the well and repulsor fields and the vacuum
// expectations are centred.
class Abilities : public ::testing::Test {
 protected:
  void SetUp() override { in.cursor_world = Vec2{300.0f, 250.0f}; }
  // One tick of use_abilities, followed by applying the queued commands so that a spawned node is
  // counted by nodes().
  void use(Vec2 at = AT) {
    player::use_abilities(s, outcome, in, messages, ecs.commands(), at, c.body, c.health, c.player);
    ecs.apply_commands();
  }
  std::vector<Stack>& stacks() { return c.player.stacks; }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& e : messages.entries) out.push_back(e.text);
    return out;
  }
  std::size_t nodes() { return ecs.query<const xeno::Node>().count(); }

  sim::Sim s = make_sim();
  engine::World ecs;
  Catalyst c;
  input::PlayerInput in;
  sim::Messages messages;
  sim::Outcome outcome = sim::Outcome::Playing;
};

// Compares all five members with exact float equality, since the expected fields are built from
// the same constants.
bool same_field(const qv_sim::Field& a, const qv_sim::Field& b) {
  return a.x == b.x && a.y == b.y && a.radius == b.radius && a.strength == b.strength && a.ttl == b.ttl;
}

// Each of the well and the repulsor costs 25 energy and is refused below it. With 30 only the well
// is paid, leaving 5; with 60 both are paid in well-then-repulsor order, leaving 10. A refused
// press still clears its latch, as the 24.9 case shows.
TEST_F(Abilities, WellsAndRepulsorsBecomeFieldsAtTheCursor) {
  const qv_sim::Field well{300.0f, 250.0f, 150.0f, 2.5f, 240};
  const qv_sim::Field repulsor{300.0f, 250.0f, 130.0f, -2.5f, 150};
  const struct Case {
    const char* what;
    float energy;
    bool e, r;
    std::vector<qv_sim::Field> fields;
    float left;
  } cases[] = {
      {"E and R with 30: the well only", 30.0f, true, true, {well}, 5.0f},
      {"E with exactly 25", 25.0f, true, false, {well}, 0.0f},
      {"E with 24.9", 24.9f, true, false, {}, 24.9f},
      {"R with exactly 25", 25.0f, false, true, {repulsor}, 0.0f},
      {"E and R with 60: both, well first", 60.0f, true, true, {well, repulsor}, 10.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Fields are cleared and the latches set again in every case, because use() clears the latches
    // and the previous case left fields behind.
    s.planet.world.fields.clear();
    c.player.energy = k.energy;
    in.gravity_well = k.e;
    in.repulsor = k.r;
    use();
    EXPECT_FALSE(in.gravity_well);
    EXPECT_FALSE(in.repulsor);
    EXPECT_FLOAT_EQ(c.player.energy, k.left);
    const auto& got = s.planet.world.fields;
    ASSERT_EQ(got.size(), k.fields.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same_field(got[i], k.fields[i])) << i;
  }
}

// Vacuum costs 15: at 14.9 the latch is cleared but no air moves and no energy is spent. At
// exactly 15 it empties the cell under the cursor, yet air remains 56 above it and elsewhere in
// the 60-unit disc, so its reach is smaller.
TEST_F(Abilities, VacuumEmptiesTheGasAroundTheCursorForFifteen) {
  const Vec2 cursor = in.cursor_world;
  fill(s, AIR, 300, [&](Vec2 p) { return geom::distance(p, cursor) <= 60.0f; });
  const std::size_t air = count(s, AIR);
  c.player.energy = 14.9f;
  in.vacuum = true;
  use();
  EXPECT_FALSE(in.vacuum);
  EXPECT_EQ(count(s, AIR), air);
  EXPECT_FLOAT_EQ(c.player.energy, 14.9f);

  c.player.energy = 15.0f;
  in.vacuum = true;
  use();
  EXPECT_EQ(c.player.energy, 0.0f);
  EXPECT_EQ(qv_sim::cell::material(cell_at(s, cursor)), VACUUM);
  EXPECT_EQ(qv_sim::cell::material(cell_at(s, cursor + Vec2{0.0f, 56.0f})), AIR);
  EXPECT_GT(count(s, AIR), 0u);
  EXPECT_LT(count(s, AIR), air);
}

// A mix press spends nothing: energy stays at the default 100. It adds a third stack of 12, which
// is ceil(0.3 × 40) from the 40-count partner. With only INERT it posts NOTHING_REACTS once, and a
// tick without a press adds nothing.
TEST_F(Abilities, MixOnDemandIsFreeAndSaysWhenNothingReacts) {
  stacks() = {{REAGENT, 100, 300.0f}, {PARTNER, 40, 300.0f}};
  in.mix = true;
  use();
  EXPECT_FALSE(in.mix);
  ASSERT_EQ(stacks().size(), 3u);
  EXPECT_EQ(stacks()[2].count, 12u);  // rate 1: ceil(0.3 x 40)
  EXPECT_EQ(c.player.energy, 100.0f);
  EXPECT_TRUE(messages.entries.empty());

  stacks() = {{INERT, 5, 290.0f}};
  in.mix = true;
  use();
  EXPECT_EQ(texts(), std::vector<std::string>{std::string(player::NOTHING_REACTS)});
  use();  // no press, no message pushed again (and none renewed)
  EXPECT_EQ(messages.entries.size(), 1u);
}

// Heating costs 0.05 a tick and needs more than that: exactly 0.05 is refused. It adds 15 K up to
// a cap of 6000, while cooling stops at 20. When both are held, heat wins. Only the selected stack
// changes, so stack 0 stays at 1000.
TEST_F(Abilities, HeatingAndCoolingTheSelectedStack) {
  const struct Case {
    const char* what;
    bool heat, cool;
    float energy, temp;
    float want_temp, want_energy;
  } cases[] = {
      {"heat refused at exactly 0.05", true, false, 0.05f, 300.0f, 300.0f, 0.05f},
      {"heat at 0.06", true, false, 0.06f, 300.0f, 315.0f, 0.06f - 0.05f},
      {"heat stops at 6000", true, false, 50.0f, 5990.0f, 6000.0f, 50.0f - 0.05f},
      {"cool stops at 20", false, true, 50.0f, 30.0f, 20.0f, 50.0f - 0.05f},
      {"both held: heat", true, true, 50.0f, 300.0f, 315.0f, 50.0f - 0.05f},
      {"neither held", false, false, 50.0f, 300.0f, 300.0f, 50.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    stacks() = {{INERT, 5, 1000.0f}, {MELT, 5, k.temp}};
    c.player.selected = 1;
    c.player.energy = k.energy;
    in.heat = k.heat;
    in.cool = k.cool;
    use();
    EXPECT_EQ(stacks()[0].temperature, 1000.0f);
    EXPECT_FLOAT_EQ(stacks()[1].temperature, k.want_temp);
    EXPECT_FLOAT_EQ(c.player.energy, k.want_energy);
  }
  // An empty Crucible costs nothing.
  stacks().clear();
  c.player.selected = 0;
  c.player.energy = 50.0f;
  in.heat = true;
  use();
  EXPECT_EQ(c.player.energy, 50.0f);
}

// Ties go to the later index: {10, 40, 40} gives 2 and {0, 0, 0} gives 2, while a strictly larger
// earlier count keeps index 0.
TEST(LargestStack, TheLastOfEqualsWins) {
  const struct {
    std::vector<std::uint32_t> counts;
    std::size_t want;
  } cases[] = {{{10, 40, 40}, 2}, {{40, 40, 10}, 1}, {{5}, 0}, {{3, 1}, 0}, {{0, 0, 0}, 2}};
  for (const auto& k : cases) {
    Player p;
    for (std::uint32_t n : k.counts) p.stacks.push_back({INERT, n, 290.0f});
    EXPECT_EQ(player::largest_stack(p), k.want);
  }
}

// In this table, materials without a debris form (INERT, SAND, SMOKE, FLESH) map to themselves.
TEST(Debris, SolidsLeaveByTheirFirstTag) {
  const sim::Sim s = make_sim();
  const struct {
    MaterialId from, to;
  } cases[] = {{STEEL, METAL_DUST}, {RIME, SNOW},  {GLASS, SAND},  {WOOD, FLESH}, {FLESH, FLESH},
               {CONCRETE, RUBBLE},  {WAX, RUBBLE}, {INERT, INERT}, {SAND, SAND},  {SMOKE, SMOKE}};
  for (const auto& k : cases) EXPECT_EQ(player::debris(s, k.from), k.to) << k.from;
}

// Only the deposit cell and its six hex neighbours are open, so seven cells can take matter. Shed
// draws from the largest stack, and the MELT/BRINE tie at 40 goes to the later one, BRINE. So 7
// BRINE are placed, 33 come back, and the 350.7 K stack writes a cell temperature of 350.
TEST_F(Abilities, ShedGivesBackWhatFindsNoRoom) {
  // Steel everywhere but the deposit point (radius + 6 below) and its six neighbours.
  fill(s, STEEL, 290, [](Vec2) { return true; });
  const qv_hex::CellPos q = qv_hex::world_to_cell(AT.x, AT.y - 18.0f);
  s.planet.world.set(q.col, q.row, qv_sim::cell::make(VACUUM, 290));
  for (int d = 0; d < qv_hex::DIR_COUNT; ++d) {
    const qv_hex::CellPos n = qv_hex::neighbour(q.col, q.row, d);
    s.planet.world.set(n.col, n.row, qv_sim::cell::make(VACUUM, 290));
  }
  stacks() = {{INERT, 10, 290.0f}, {MELT, 40, 290.0f}, {BRINE, 40, 350.7f}};
  in.shed = true;
  use();
  EXPECT_EQ(stacks(), (std::vector<Stack>{{INERT, 10, 290.0f}, {MELT, 40, 290.0f}, {BRINE, 33, 350.7f}}));
  EXPECT_EQ(count(s, BRINE), 7u);
  EXPECT_EQ(qv_sim::cell::temp(s.planet.world.at(q.col, q.row)), 350);
  EXPECT_EQ(c.player.energy, 100.0f);
}

// STEEL is the largest stack. Its 10 cells leave as METAL_DUST, the emptied stack is removed, and
// selected falls back to 0.
TEST_F(Abilities, ShedTurnsSolidsToDebrisAndRemovesTheEmptiedStack) {
  stacks() = {{INERT, 5, 290.0f}, {STEEL, 10, 290.0f}};
  c.player.selected = 1;
  in.shed = true;
  use();
  EXPECT_EQ(stacks(), (std::vector<Stack>{{INERT, 5, 290.0f}}));
  EXPECT_EQ(c.player.selected, 0u);
  EXPECT_EQ(count(s, METAL_DUST), 10u);
  EXPECT_EQ(count(s, STEEL), 0u);

  // At most 25 a tick.
  stacks() = {{INERT, 60, 290.0f}};
  use();
  EXPECT_EQ(stacks()[0].count, 35u);
}

// Each refusal leaves everything as it was: stacks, energy, nodes and the loam. Only the matching
// message is posted and the latch is cleared. The 200 or 149 cells are split as (cells − 100)
// INERT plus 100 MELT.
TEST_F(Abilities, InfestRefusesWithoutEnergyMatterOrGround) {
  const struct Case {
    const char* what;
    float energy;
    std::uint32_t cells;
    bool ground;
    std::string_view message;
  } cases[] = {
      {"39.9 energy", 39.9f, 200, true, INFEST_WANTS},
      {"149 stored", 100.0f, 149, true, INFEST_WANTS},
      {"nothing within radius + 117 below", 100.0f, 200, false, NO_GROUND},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    s = make_sim();
    messages = sim::Messages{};
    // The probe reaches 117 below the rim: ground at 100 is found, at 125 not.
    const float top = AT.y - 12.0f - (k.ground ? 100.0f : 125.0f);
    fill(s, LOAM, 290, [&](Vec2 p) { return p.y <= top; });
    const std::size_t loam = count(s, LOAM);
    stacks() = {{INERT, k.cells - 100, 290.0f}, {MELT, 100, 290.0f}};
    const std::vector<Stack> before = stacks();
    c.player.energy = k.energy;
    in.infest = true;
    use();
    EXPECT_FALSE(in.infest);
    EXPECT_EQ(texts(), std::vector<std::string>{std::string(k.message)});
    EXPECT_EQ(stacks(), before);
    EXPECT_FLOAT_EQ(c.player.energy, k.energy);
    EXPECT_EQ(nodes(), 0u);
    EXPECT_EQ(count(s, LOAM), loam);
  }
}

// Infest takes 150 cells from the largest stacks first. INERT's 100 go entirely, then 50 of MELT's
// 80, and BRINE is untouched. Energy goes from 100 to 60. Removing INERT shifts the selected BRINE
// from index 2 to 1.
TEST_F(Abilities, InfestPlantsANodeOnTheGroundFromTheLargestStacks) {
  fill(s, LOAM, 290, [](Vec2 p) { return p.y <= 200.0f; });
  stacks() = {{INERT, 100, 290.0f}, {MELT, 80, 290.0f}, {BRINE, 30, 290.0f}};
  c.player.selected = 2;
  in.infest = true;
  use();
  EXPECT_FALSE(in.infest);
  EXPECT_EQ(stacks(), (std::vector<Stack>{{MELT, 30, 290.0f}, {BRINE, 30, 290.0f}}));
  EXPECT_EQ(c.player.selected, 1u);
  EXPECT_FLOAT_EQ(c.player.energy, 60.0f);
  EXPECT_EQ(texts(), std::vector<std::string>{std::string(ROOTED)});
  EXPECT_GT(count(s, XENOMASS), 0u);

  // The node sits on the first probe point (3 units apart, from the rim
  // down) that found ground.
  auto node = ecs.query<const engine::Transform, const xeno::Node>().single();
  ASSERT_TRUE(node);
  const Vec2 q = std::get<1>(*node).translation.xy();
  EXPECT_EQ(q.x, AT.x);
  const float v = AT.y - 12.0f - q.y;
  EXPECT_NEAR(v, 3.0f * std::round(v / 3.0f), 1e-3f);
  EXPECT_GE(v, 0.0f);
  // The planting turned loam into Xenomass, so a fresh sim with the same loam checks the node
  // point: loam at q and vacuum 3 above, so q is the first grounded probe step.
  s = make_sim();
  fill(s, LOAM, 290, [](Vec2 p) { return p.y <= 200.0f; });
  EXPECT_EQ(s.material_at(q.x, q.y)->name, "Loam");
  EXPECT_EQ(s.material_at(q.x, q.y + 3.0f)->name, "Vacuum");
}

// From y = 20 the 117-unit probe passes the world's bottom, which counts as ground. Exactly 150
// stored is enough, and it empties the only stack.
TEST_F(Abilities, InfestCountsTheWorldsEdgeAsGround) {
  stacks() = {{INERT, 150, 290.0f}};
  in.infest = true;
  use(Vec2{256.0f, 20.0f});  // open space down to the bottom of the world
  EXPECT_EQ(texts(), std::vector<std::string>{std::string(ROOTED)});
  EXPECT_TRUE(stacks().empty());
  EXPECT_EQ(nodes(), 1u);
}

// While Lost, use() changes nothing and leaves every latch set. Once Playing, with heat and shed
// released, the stored presses fire once: a well and a repulsor (200 energy covers both) and one
// node.
TEST_F(Abilities, WhileLostNothingActsAndEveryLatchStays) {
  outcome = sim::Outcome::Lost;
  fill(s, LOAM, 290, [](Vec2 p) { return p.y <= 200.0f; });
  stacks() = {{REAGENT, 100, 300.0f}, {PARTNER, 100, 300.0f}};
  in.gravity_well = in.repulsor = in.vacuum = in.mix = in.infest = true;
  in.heat = in.shed = true;
  c.player.energy = 200.0f;
  use();
  EXPECT_TRUE(in.gravity_well && in.repulsor && in.vacuum && in.mix && in.infest);
  EXPECT_EQ(stacks(), (std::vector<Stack>{{REAGENT, 100, 300.0f}, {PARTNER, 100, 300.0f}}));
  EXPECT_EQ(c.player.energy, 200.0f);
  EXPECT_TRUE(s.planet.world.fields.empty());
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_EQ(nodes(), 0u);

  // Playing again, the presses made meanwhile take effect once.
  outcome = sim::Outcome::Playing;
  in.heat = in.shed = false;
  use();
  EXPECT_FALSE(in.gravity_well || in.repulsor || in.vacuum || in.mix || in.infest);
  EXPECT_EQ(s.planet.world.fields.size(), 2u);
  EXPECT_EQ(nodes(), 1u);
}

}  // namespace
