// The Crucible's chemistry: the periodic pass (relaxation, one transition per
// stack, damage) and mixing pairs of stacks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lab.hpp"

namespace {

using namespace lab;
using player::Player;
using player::Stack;

// One period's relaxation toward 290 K, in the game's float order.
float relaxed(float w) { return w + (290.0f - w) * 0.01f; }

// Linear scan for an entry whose text matches exactly; the order of entries doesn't matter.
bool posted(const sim::Messages& m, std::string_view text) {
  for (const auto& e : m.entries)
    if (e.text == text) return true;
  return false;
}

// The wrappers pass the shared material table, the fixture's player and health, and one message
// log, so a test only sets stacks and calls brew or mix.
class Crucible : public ::testing::Test {
 protected:
  const qv_matter::MaterialTable& t() { return *table(); }
  // Tick 0 is a brewing tick, so the default runs a full pass.
  void brew(std::uint64_t tick = 0) { player::brew(t(), tick, c.player, c.health, messages); }
  // The tests use 0.05 for the periodic rate and 1.0 for the ability's rate.
  void mix(float rate) { player::mix(t(), c.player, c.health, rate, messages); }
  std::vector<Stack>& stacks() { return c.player.stacks; }

  Catalyst c;
  sim::Messages messages;
};

// The size is asserted first so the indexed loop can't run past the shorter vector; temperatures
// are compared to within a few ULPs, because products go through several float steps.
void expect_stacks(const std::vector<Stack>& got, const std::vector<Stack>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].material, want[i].material);
    EXPECT_EQ(got[i].count, want[i].count);
    EXPECT_FLOAT_EQ(got[i].temperature, want[i].temperature);
  }
}

// Rounds up, maps zero, negatives and NaN to 0, and saturates at the uint32 maximum. 4294967040 is
// the largest float below 2^32, so it converts exactly; 5e9 and infinity are clamped.
TEST(CeilCount, RoundsUpAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float v;
    std::uint32_t want;
  } cases[] = {{1.5f, 2},
               {0.5f, 1},
               {1.0f, 1},
               {0.0f, 0},
               {-3.0f, 0},
               {nan, 0},
               {0.6f, 1},
               {4294967040.0f, 4294967040u},
               {5e9f, std::numeric_limits<std::uint32_t>::max()},
               {std::numeric_limits<float>::infinity(), std::numeric_limits<std::uint32_t>::max()}};
  for (const auto& k : cases) EXPECT_EQ(player::ceil_count(k.v), k.want) << k.v;
}

// Merging weights temperature by count: (30 × 400 + 10 × 500) / 40 = 425. A new material is
// appended at the end. Only materials passed to store enter the codex, so INERT, set directly,
// does not.
TEST(Store, MergesIntoTheFirstStackOfTheMaterialOrAppends) {
  Player p;
  p.stacks = {{INERT, 10, 300.0f}, {MELT, 30, 400.0f}};
  player::store(p, MELT, 10, 500.0f);
  player::store(p, SLAG, 5, 1000.0f);
  const std::vector<Stack> want = {{INERT, 10, 300.0f}, {MELT, 40, 425.0f}, {SLAG, 5, 1000.0f}};
  EXPECT_EQ(p.stacks, want);
  EXPECT_EQ(p.codex, (std::set<MaterialId>{MELT, SLAG}));
}

// Only ticks divisible by 20 act; the others leave 1290 K untouched. An acting tick relaxes it to
// 1290 + (290 − 1290) × 0.01 = 1280.
TEST_F(Crucible, ActsOnlyEveryTwentiethTickFromTickZero) {
  for (std::uint64_t tick : {1u, 19u, 21u, 39u}) {
    stacks() = {{INERT, 5, 1290.0f}};
    brew(tick);
    EXPECT_EQ(stacks()[0].temperature, 1290.0f) << tick;
  }
  for (std::uint64_t tick : {0u, 20u, 40u, 1000u}) {
    stacks() = {{INERT, 5, 1290.0f}};
    brew(tick);
    EXPECT_FLOAT_EQ(stacks()[0].temperature, 1280.0f) << tick;
  }
}

// A transition is decided on the temperature before relaxing (373.5 K melts although it relaxes
// below 373). Products are stored at the stack's relaxed temperature or at the product's base, and
// are visited later in the same pass. A lifetime takes precedence over ignition. Partial changes
// take the ceiling of the fraction, such as 1.5 of 10 becoming 2.
TEST_F(Crucible, EachStackMakesAtMostOneChangeJudgedBeforeRelaxing) {
  const struct Case {
    const char* what;
    std::vector<Stack> before, after;
  } cases[] = {
      {"ambient stays", {{INERT, 5, 290.0f}}, {{INERT, 5, 290.0f}}},
      {"hot relaxes", {{INERT, 5, 1290.0f}}, {{INERT, 5, 1280.0f}}},
      {"0 K warms", {{INERT, 5, 0.0f}}, {{INERT, 5, 2.9f}}},
      // A product appended in the pass relaxes on its own visit, after it was
      // stored at 379.1 K (the stack's relaxed temperature) or its base.
      {"melts whole at its own temperature", {{WAX, 100, 380.0f}}, {{MELT, 100, relaxed(379.1f)}}},
      {"melts whole at the product's base temperature", {{ORE, 100, 380.0f}}, {{SLAG, 100, relaxed(1000.0f)}}},
      {"exactly at the melting point stays", {{WAX, 100, 373.0f}}, {{WAX, 100, relaxed(373.0f)}}},
      {"melts on the temperature it had before relaxing",
       {{WAX, 100, 373.5f}},
       {{MELT, 100, relaxed(relaxed(373.5f))}}},
      {"freezes whole", {{FROST, 50, 240.0f}}, {{RIME, 50, relaxed(relaxed(240.0f))}}},
      {"decays ceil(1.5) = 2 of 10", {{SPORE, 10, 290.0f}}, {{SPORE, 8, 290.0f}, {ASH, 2, 290.0f}}},
      {"decays the last cell", {{SPORE, 1, 290.0f}}, {{ASH, 1, 290.0f}}},
      {"ignites ceil(0.5) = 1 of 5, chance 0 or not",
       {{TINDER, 5, 500.0f}},
       {{TINDER, 4, relaxed(500.0f)}, {FIRE, 1, relaxed(relaxed(500.0f))}}},
      {"too cool to ignite", {{TINDER, 5, 400.0f}}, {{TINDER, 5, relaxed(400.0f)}}},
      {"a lifetime wins over ignition",
       {{PUNK, 10, 500.0f}},
       {{PUNK, 8, relaxed(500.0f)}, {ASH, 2, relaxed(relaxed(500.0f))}}},
      // Ember -> Cinder (appended, visited) -> Ash (appended, visited): each
      // product relaxes once more on its own visit.
      {"an appended product changes again in the same pass",
       {{EMBER, 10, 400.0f}},
       {{ASH, 10, relaxed(relaxed(relaxed(400.0f)))}}},
      // Melt takes the wax at 379.1 K before its own visit relaxes it.
      {"a product merges into a later stack before that stack's visit",
       {{WAX, 100, 380.0f}, {MELT, 100, 290.0f}},
       {{MELT, 200, relaxed((100.0f * 290.0f + 100.0f * relaxed(380.0f)) / 200.0f)}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.player = Player{};
    stacks() = k.before;
    brew();
    expect_stacks(stacks(), k.after);
  }
}

// Both products of the chain are recorded; EMBER was placed directly and is not.
TEST_F(Crucible, ProductsJoinTheCodex) {
  stacks() = {{EMBER, 10, 400.0f}};
  brew();
  EXPECT_EQ(c.player.codex, (std::set<MaterialId>{CINDER, ASH}));
}

TEST_F(Crucible, HeatAndAcidHurtThroughArmour) {
  // 1400 K after this period's relaxation.
  const float w = (1400.0f - 2.9f) / 0.99f;
  // 500 cells at 1400 K cost 1.0 hp and 200 acid cells 0.4. The two add up, armour 0.5 halves the
  // total, and 900 K costs nothing.
  const struct {
    const char* what;
    std::vector<Stack> stacks;
    float armor, loss;
  } cases[] = {
      {"500 cells at 1400 K", {{INERT, 500, w}}, 0.0f, 1.0f},
      {"200 acid cells", {{ACID, 200, 290.0f}}, 0.0f, 0.4f},
      {"both", {{INERT, 500, w}, {ACID, 200, 290.0f}}, 0.0f, 1.4f},
      {"both at armour 0.5", {{INERT, 500, w}, {ACID, 200, 290.0f}}, 0.5f, 0.7f},
      {"900 K is harmless", {{INERT, 500, (900.0f - 2.9f) / 0.99f}}, 0.0f, 0.0f},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    c.health.hp = 100.0f;
    c.health.armor = k.armor;
    stacks() = k.stacks;
    brew();
    EXPECT_NEAR(100.0f - c.health.hp, k.loss, 2e-4f);
  }
}

// The pass's closing mix uses the slow rate: ceil(0.3 × 40 × 0.05) = ceil(0.6) moves one reagent
// cell into brine.
TEST_F(Crucible, ThePassEndsWithASlowMix) {
  stacks() = {{REAGENT, 100, 300.0f}, {PARTNER, 40, 300.0f}};
  brew();
  ASSERT_EQ(stacks().size(), 3u);
  EXPECT_EQ(stacks()[0].count, 99u);
  EXPECT_EQ(stacks()[2].material, BRINE);
  EXPECT_EQ(stacks()[2].count, 1u);
  EXPECT_EQ(c.player.last_reaction, "Reagent + Partner");

  // Nothing reacting in the periodic mix goes unannounced.
  stacks() = {{INERT, 100, 290.0f}};
  brew();
  EXPECT_TRUE(messages.entries.empty());
}

// With no stacks, the pass returns before mix could clamp the out-of-range selection.
TEST_F(Crucible, AnEmptyCrucibleIsLeftAlone) {
  c.player.selected = 3;  // nothing reaches mix to clamp it
  brew();
  EXPECT_EQ(c.player.selected, 3u);
  EXPECT_TRUE(messages.entries.empty());
}

// ------------------------------------------------------------------ mixing

TEST_F(Crucible, MixTakesAShareOfTheSmallerStack) {
  // The amount taken is the ceiling of the reaction's share × the smaller stack × the rate, and it
  // comes off both reactants.
  const struct Case {
    const char* what;
    MaterialId a;
    float rate;
    std::uint32_t n;
  } cases[] = {
      {"p 0.1 at the periodic rate: ceil(0.3 x 40 x 0.05)", REAGENT, 0.05f, 1},
      {"p 0.1 at the ability's rate: ceil(0.3 x 40)", REAGENT, 1.0f, 12},
      {"p 0.5 at the ability's rate: ceil(0.5 x 40)", STRONG, 1.0f, 20},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.player = Player{};
    stacks() = {{k.a, 100, 300.0f}, {PARTNER, 40, 320.0f}};
    mix(k.rate);
    ASSERT_GE(stacks().size(), 3u);
    EXPECT_EQ(stacks()[0].count, 100u - k.n);
    // The expected temperatures imply a reaction heat of 10 for brine and 50 for melt. Each
    // product is stored at heat plus one reactant's temperature, or at its base temperature, and a
    // reactant that loses no cells still absorbs the heat.
    if (k.a == REAGENT) {
      // Brine at heat + the reagent's temperature; the partner keeps its
      // cells and takes the heat.
      expect_stacks(stacks(), {{REAGENT, 100 - k.n, 300.0f}, {PARTNER, 40, 330.0f}, {BRINE, k.n, 310.0f}});
    } else {
      // Slag at its base temperature, melt at heat + the partner's.
      expect_stacks(stacks(), {{STRONG, 100 - k.n, 300.0f},
                               {PARTNER, 40 - k.n, 320.0f},
                               {SLAG, k.n, 1000.0f},
                               {MELT, k.n, 370.0f}});
    }
  }
}

// Pairs are visited in index order, each seeing the counts the earlier pairs left. Pair (0, 1):
// ceil(0.5 × 20) = 10 partner cells become melt at 300 + 50. Pair (0, 2): ceil(0.3 × 10) = 3
// brine, and the partner warms to 310. The last reaction is named with the lower stack first.
TEST_F(Crucible, PairsRunInOrderEachSeeingWhatTheEarlierLeft) {
  // (0,1) takes ten partner cells, so (0,2) sees 10, not 20: ceil(0.3 x 10) = 3.
  // The first pair is the swapped record: the partner is reactant a.
  stacks() = {{PARTNER, 20, 300.0f}, {STRONG, 100, 300.0f}, {REAGENT, 100, 300.0f}};
  mix(1.0f);
  expect_stacks(stacks(), {{PARTNER, 10, 310.0f},
                           {STRONG, 90, 300.0f},
                           {REAGENT, 97, 300.0f},
                           {MELT, 10, 350.0f},
                           {SLAG, 10, 1000.0f},
                           {BRINE, 3, 310.0f}});
  EXPECT_EQ(c.player.last_reaction, "Partner + Reagent");
}

TEST_F(Crucible, StacksMadeDuringAMixArePairedOnlyInTheNext) {
  stacks() = {{REAGENT, 100, 300.0f}, {PARTNER, 40, 300.0f}};
  // The second call takes another ceil(0.3 × 40) = 12 reagent, making 24 brine. That brine then
  // meets the partner, turns entirely to inert, and its emptied stack is removed, leaving three
  // stacks.
  mix(1.0f);
  // Brine + Partner reacts with p 1, but brine was appended in this call.
  ASSERT_EQ(stacks().size(), 3u);
  EXPECT_EQ(stacks()[2].material, BRINE);
  EXPECT_EQ(stacks()[2].count, 12u);
  mix(1.0f);
  EXPECT_EQ(stacks()[0].count, 76u);  // 12 more
  ASSERT_EQ(stacks().size(), 3u);     // 24 brine met 40 partner: all became Inert
  EXPECT_EQ(stacks()[2].material, INERT);
  EXPECT_EQ(stacks()[2].count, 24u);
  EXPECT_EQ(c.player.last_reaction, "Partner + Brine");
}

// This pair has a probability below the cut, so no amount of mixing at full rate changes anything
// or records a reaction; the ability's rate reports that nothing reacts.
TEST_F(Crucible, AReactionBelowTheCutNeverRuns) {
  stacks() = {{DUD, 1000, 300.0f}, {PARTNER, 1000, 300.0f}};
  for (int i = 0; i < 10; ++i) mix(1.0f);
  expect_stacks(stacks(), {{DUD, 1000, 300.0f}, {PARTNER, 1000, 300.0f}});
  EXPECT_FALSE(c.player.last_reaction.has_value());
  EXPECT_TRUE(posted(messages, player::NOTHING_REACTS));
}

// A detonation costs 48 hp, scaled by (1 − armour) to 24 at 0.5. It posts exactly one message
// naming the lower-index stack first, and turns both stacks into 32 ash.
TEST_F(Crucible, ExplosionsHurtThroughArmourAndNameTheLowerStackFirst) {
  const struct {
    const char* what;
    MaterialId first, second;
    float armor, loss;
    const char* message;
  } cases[] = {
      {"armour 0", BLAST, FUSE, 0.0f, 48.0f, "Blast + Fuse detonates inside the Catalyst!"},
      {"armour 0.5", BLAST, FUSE, 0.5f, 24.0f, "Blast + Fuse detonates inside the Catalyst!"},
      {"the swapped pair", FUSE, BLAST, 0.0f, 48.0f, "Fuse + Blast detonates inside the Catalyst!"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    c = Catalyst{};
    messages = sim::Messages{};
    c.health.armor = k.armor;
    stacks() = {{k.first, 16, 290.0f}, {k.second, 16, 290.0f}};
    mix(1.0f);
    EXPECT_FLOAT_EQ(100.0f - c.health.hp, k.loss);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, k.message);
    expect_stacks(stacks(), {{ASH, 32, 290.0f}});
  }
}

// NOTHING_REACTS appears only at the ability's rate of 1.0, and then for empty, single-stack and
// non-reacting Crucibles alike; the periodic 0.05 rate stays silent.
TEST_F(Crucible, OnlyTheAbilitysMixSaysNothingReacts) {
  const struct {
    const char* what;
    std::vector<Stack> stacks;
    float rate;
    bool said;
  } cases[] = {
      {"empty, ability", {}, 1.0f, true},
      {"one stack, ability", {{INERT, 5, 290.0f}}, 1.0f, true},
      {"no reacting pair, ability", {{INERT, 5, 290.0f}, {REAGENT, 5, 290.0f}}, 1.0f, true},
      {"a reacting pair, ability", {{REAGENT, 5, 290.0f}, {PARTNER, 5, 290.0f}}, 1.0f, false},
      {"no reacting pair, periodic", {{INERT, 5, 290.0f}, {REAGENT, 5, 290.0f}}, 0.05f, false},
      {"one stack, periodic", {{INERT, 5, 290.0f}}, 0.05f, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    messages = sim::Messages{};
    stacks() = k.stacks;
    mix(k.rate);
    EXPECT_EQ(posted(messages, player::NOTHING_REACTS), k.said);
  }
}

// Removing the two emptied stacks leaves two, so slot 2 is pulled back to slot 1 while slots 0 and
// 1 keep their place.
TEST_F(Crucible, MixRemovesEmptiedStacksAndKeepsTheSelectionInRange) {
  const struct { std::uint32_t before, after; } cases[] = {{0, 0}, {1, 1}, {2, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.before);
    c.player = Player{};
    stacks() = {{INERT, 5, 290.0f}, {BLAST, 16, 290.0f}, {FUSE, 16, 290.0f}};
    c.player.selected = k.before;
    mix(1.0f);
    expect_stacks(stacks(), {{INERT, 5, 290.0f}, {ASH, 32, 290.0f}});
    EXPECT_EQ(c.player.selected, k.after);
  }
  // Emptying everything leaves slot 0.
  c.player = Player{};
  stacks() = {{BLAST, 16, 290.0f}, {FUSE, 16, 290.0f}};
  // Zero-count stacks are removed as well; with none left, the selection falls back to slot 0.
  stacks()[0].count = 0;
  stacks()[1].count = 0;
  c.player.selected = 1;
  mix(1.0f);
  EXPECT_TRUE(stacks().empty());
  EXPECT_EQ(c.player.selected, 0u);
}

}  // namespace
