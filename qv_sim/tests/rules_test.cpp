// The cell rules one by one, in the order they run: charge, lifetime, heat
// source, electric output, conduction, ambient relaxation, transitions,
// reactions and write-back marking. Rules are called directly on a loaded
// cell where their arithmetic is the point, and through World::step where
// the marking that keeps a region awake is.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "../src/rules.hpp"
#include "step_fixture.hpp"
#include "table_fixture.hpp"

namespace qv_sim {
namespace {

using qv_matter::Ignite;
using qv_matter::Lifetime;
using qv_matter::Material;
using qv_matter::Phase;
using qv_matter::Reaction;
using qv_matter::Transition;
using test::fill;
using test::Probe;
using test::put;
using test::TableBuilder;

// Reads only the temperature field, so expectations below ignore material, stamp, flags and life.
std::int16_t temp_at(const World& w, std::int32_t x, std::int32_t y) { return cell::temp(w.at(x, y)); }

// ---------------------------------------------------------------- charge

TEST(ChargeRule, ClearedChargeWakesTheNeighbourhoodWithARedraw) {
  TableBuilder b;
  const MaterialId wire = b.add("Wire", Phase::Solid);
  World w = test::small_world(b.build());
  // The charged wire must lose its charge in one step; the uncharged wire far away is the control
  // that an idle cell marks nothing.
  put(w, 20, 20, wire, 290, 0, FLAG_CHARGED);
  put(w, 40, 40, wire);
  // Redraw is cleared after placing cells, so the check after the step sees only what the step
  // itself raised.
  w.dirty[0].redraw.store(0);

  w.step();
  EXPECT_FALSE(cell::charged(w.at(20, 20)));
  // (19,19) and (21,21) are opposite corners of the 3x3 box around the cleared cell, so both being
  // dirty shows the whole box was marked.
  EXPECT_TRUE(test::dirty_at(w, 19, 19));
  EXPECT_TRUE(test::dirty_at(w, 21, 21));
  EXPECT_EQ(w.dirty[0].redraw.load(), 1);
  // The idle wire marked nothing.
  EXPECT_FALSE(test::dirty_at(w, 40, 40));
}

// -------------------------------------------------------------- lifetime

TEST(LifetimeRule, LifeThreeEndsInTheThirdUpdateAndCountsDownWithoutRedraw) {
  TableBuilder b;
  const MaterialId ash = b.add("Ash", Phase::Solid);
  const MaterialId ember = b.add("Ember", Phase::Solid, [ash](Material& m) { m.lifetime = Lifetime{3, 0, 0, ash}; });
  World w = test::small_world(b.build());
  // Life 3 reads 2 after the first step and 1 after the second; in the third the cell becomes ash.
  put(w, 30, 30, ember, 290, 3);
  w.dirty[0].redraw.store(0);

  w.step();
  EXPECT_EQ(cell::material(w.at(30, 30)), ember);
  EXPECT_EQ(cell::life(w.at(30, 30)), 2);
  // Counting down keeps just the cell awake, without a redraw.
  EXPECT_TRUE(test::dirty_at(w, 30, 30));
  EXPECT_FALSE(test::dirty_at(w, 31, 30));
  // A redraw of 0 shows that a count-down alone is not a visible change.
  EXPECT_EQ(w.dirty[0].redraw.load(), 0);

  w.step();
  EXPECT_EQ(cell::life(w.at(30, 30)), 1);
  w.step();
  EXPECT_EQ(cell::material(w.at(30, 30)), ash);
  // The ash carries the third step's stamp, the same stamp a cell rewritten during that step
  // receives.
  EXPECT_EQ(cell::stamp(w.at(30, 30)), test::stamp_of_tick(3));
  EXPECT_EQ(w.dirty[0].redraw.load(), 1);
}

TEST(LifetimeRule, AirDecidesHowFastANeedsAirMaterialBurnsOut) {
  struct Case {
    const char* what;
    bool needs_air;
    bool air_beside;
    std::uint8_t life;
    bool ends;
    std::uint8_t life_after;
  };
  // A starved cell loses 4 per update, so life 4 reaches zero and ends while life 5 is left at 1;
  // with air, or without needs_air, it loses 1, so only life 1 ends.
  const Case cases[] = {
      {"plain material loses 1", false, false, 3, false, 2},
      {"starved of air, life 4 ends in one update", true, false, 4, true, 0},
      {"starved of air loses 4", true, false, 5, false, 1},
      {"with air it loses 1", true, true, 4, false, 3},
      {"with air, life 1 ends", true, true, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableBuilder b;
    const MaterialId stone = b.add("Stone", Phase::Solid);
    const MaterialId ash = b.add("Ash", Phase::Solid);
    const MaterialId coal = b.add("Coal", Phase::Solid, [&](Material& m) {
      m.lifetime = Lifetime{200, 0, 0, ash};
      m.needs_air = c.needs_air;
    });
    const MaterialId air = b.air();
    World w = test::small_world(b.build());
    fill(w, stone);  // walls keep the air where it is
    put(w, 10, 10, coal, 290, c.life);
    // On even row 10, (11,10) is direction 0 of the coal, so this air touches it.
    if (c.air_beside) put(w, 11, 10, air);
    w.step();
    if (c.ends) {
      EXPECT_EQ(cell::material(w.at(10, 10)), ash);
    } else {
      EXPECT_EQ(cell::material(w.at(10, 10)), coal);
      EXPECT_EQ(cell::life(w.at(10, 10)), c.life_after);
    }
  }
}

TEST(LifetimeRule, SlowCountersMoveInAboutOneStepOfSlowPlusOne) {
  TableBuilder b;
  const MaterialId ash = b.add("Ash", Phase::Solid);
  // The third field of the lifetime is the slow value; 3 here against 0 for the eager material,
  // with ash as the result of both.
  const MaterialId lazy = b.add("Lazy", Phase::Solid, [ash](Material& m) { m.lifetime = Lifetime{250, 0, 3, ash}; });
  const MaterialId eager = b.add("Eager", Phase::Solid, [ash](Material& m) {
    m.lifetime = Lifetime{250, 0, 0, ash};
  });
  World w = test::small_world(b.build());
  for (std::int32_t x = 0; x < 64; ++x) {
    // Each row holds 64 cells at life 200, so one step yields a count of how many counters of each
    // kind moved.
    put(w, x, 10, lazy, 290, 200);
    put(w, x, 40, eager, 290, 200);
  }
  w.step();
  int lazy_moved = 0, eager_moved = 0;
  for (std::int32_t x = 0; x < 64; ++x) {
    lazy_moved += cell::life(w.at(x, 10)) == 199;
    eager_moved += cell::life(w.at(x, 40)) == 199;
  }
  // With slow 0 every counter moves in every step.
  EXPECT_EQ(eager_moved, 64);
  EXPECT_GT(lazy_moved, 4);  // expected 16 of 64
  // The window from 5 to 35 leaves room for the spread of the random draws around the expected 16.
  EXPECT_LT(lazy_moved, 36);
}

// ----------------------------------------------------------- heat source

TEST(HeatSourceRule, RisesToItsTemperatureAndFallsAsleep) {
  TableBuilder b;
  const MaterialId heater = b.add("Heater", Phase::Solid, [](Material& m) { m.heat_source = 1000; });
  World w = test::small_world(b.build());
  // A heater at 290 is raised straight to the source temperature of 1000 in one step, not
  // gradually.
  put(w, 10, 10, heater, 290);
  put(w, 30, 30, heater, 1500);
  w.step();
  EXPECT_EQ(temp_at(w, 10, 10), 1000);
  EXPECT_EQ(temp_at(w, 30, 30), 1500);  // never cools a hotter cell
  // Neither heater leaves a mark after the step, even the one that just jumped from 290 to 1000.
  EXPECT_TRUE(test::nothing_dirty(w));
}

// ------------------------------------------------------- electric output

TEST(ElectricOutputRule, RaisesASparkEvenWhenTheCellThenTransforms) {
  TableBuilder b;
  const MaterialId slag = b.add("Slag", Phase::Solid);
  const MaterialId cell_mat = b.add("Battery", Phase::Solid, [slag](Material& m) {
    m.electric = 7;
    m.above = Transition{1000, slag};
  });
  Probe p(b.build());
  // 2000 K lies above the 1000 K threshold, so the cell becomes slag in this same update; the
  // spark must still be raised, with power 7 at the cell's own position.
  put(p.w, 12, 13, cell_mat, 2000);
  rules::update_cell(p.f, 12, 13);
  ASSERT_EQ(p.ctx.events.size(), 1u);
  EXPECT_EQ(p.ctx.events[0].kind, EVENT_SPARK);
  EXPECT_EQ(p.ctx.events[0].spark_power, 7);
  EXPECT_EQ(p.ctx.events[0].x, 12);
  EXPECT_EQ(p.ctx.events[0].y, 13);
  EXPECT_EQ(cell::material(p.w.at(12, 13)), slag);
}

// ------------------------------------------------------------ conduction

TEST(ConductionRule, MovesTemperaturesTowardEachOtherWithinHalfTheGap) {
  struct Case {
    const char* what;
    std::int16_t t, tn;
    float cond_a, cond_b, hc_a, hc_b;
    std::int16_t want_t, want_tn;
    bool awake;
  };
  // In the 300/400 unit case each side moves 5 K, a twentieth of the gap times the smaller
  // conductivity over its own heat capacity. With heat capacity 0.21 and gap 110 that is about
  // 26.2 per side, 52.4 in all, under half the gap (55), so 26 each. With 0.19 it is about 28.9
  // per side, 57.9 in all, over 55, so the 55 is shared out as 27.5 each and truncated to 27.
  const Case cases[] = {
      {"a gap of 6 does not conduct", 300, 306, 1, 1, 0.1f, 0.1f, 300, 306, false},
      {"a gap of 7 is halved then truncated to 1 K each", 300, 307, 1, 1, 0.1f, 0.1f, 301, 306, false},
      {"the hot side cools the same way", 307, 300, 1, 1, 0.1f, 0.1f, 306, 301, false},
      {"a light cell takes nearly half the gap, the heavy one too little", 300, 400, 1, 1, 0.01f, 1, 349, 400, true},
      {"the smaller conductivity sets the rate", 300, 400, 1, 0.5f, 1, 1, 302, 398, true},
      {"a non-conducting neighbour takes nothing", 300, 400, 1, 0, 1, 1, 300, 400, false},
      {"a non-conducting cell gives nothing", 300, 400, 0, 1, 1, 1, 300, 400, false},
      // Rate / heat capacity on either side of a quarter: the two sides
      // together reach the half-gap limit only above it.
      {"just under a quarter of the gap each, both plainly truncated", 300, 410, 1, 1, 0.21f, 0.21f, 326, 384, true},
      {"just over a quarter each, the limit shares out half the gap", 300, 410, 1, 1, 0.19f, 0.19f, 327, 383, true},
      {"one side over a quarter, the other well under: no limit", 300, 410, 1, 1, 0.19f, 1, 328, 405, true},
      {"one side just under, the other just over: the limit binds", 300, 410, 1, 1, 0.21f, 0.19f, 326, 382, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableBuilder b;
    const MaterialId a = b.add("A", Phase::Solid, [&](Material& m) {
      m.conductivity = c.cond_a;
      m.heat_capacity = c.hc_a;
    });
    const MaterialId n = b.add("B", Phase::Solid, [&](Material& m) {
      m.conductivity = c.cond_b;
      m.heat_capacity = c.hc_b;
    });
    Probe p(b.build());
    put(p.w, 20, 20, a, c.t);
    put(p.w, 21, 20, n, c.tn);  // direction 0
    rules::CellState s = p.load(20, 20);
    // The own cell is checked through the loaded state, while the neighbour is read back from the
    // world.
    rules::conduction(p.f, s);
    EXPECT_EQ(s.temp(), c.want_t);
    EXPECT_EQ(temp_at(p.w, 21, 20), c.want_tn);
    EXPECT_EQ(s.changed, c.want_t != c.t);
    // A 1 K move changes the cell without setting keep_awake; the larger moves set it.
    EXPECT_EQ(s.keep_awake, c.awake);
    // A neighbour that changed is written at once and woken.
    EXPECT_EQ(p.own_marked(22, 21), c.want_tn != c.tn);
  }
}

TEST(ConductionRule, OnlyDirectionsZeroToTwoAndEachUsesTheUpdatedTemperature) {
  TableBuilder b;
  const MaterialId m = b.add("Metal", Phase::Solid, [](Material& x) { x.conductivity = 1; });
  Probe p(b.build());
  // Row 20 is even: direction 0 is (+1, 0), 1 is (0, +1), 3 is (-1, 0).
  put(p.w, 20, 20, m, 300);
  put(p.w, 21, 20, m, 400);
  put(p.w, 20, 21, m, 400);
  put(p.w, 19, 20, m, 400);
  rules::CellState s = p.load(20, 20);
  rules::conduction(p.f, s);
  // Direction 0: gap 100 gives +5 / -5. Direction 1 then sees a gap of 95:
  // 4.75 truncates to 4 each way.
  EXPECT_EQ(temp_at(p.w, 21, 20), 395);
  EXPECT_EQ(temp_at(p.w, 20, 21), 396);
  // 309 is 300 plus 5 from direction 0 and plus 4 from direction 1.
  EXPECT_EQ(s.temp(), 309);
  // The western pair belongs to the western cell's update.
  EXPECT_EQ(temp_at(p.w, 19, 20), 400);
}

TEST(ConductionRule, BelowZeroTheChangeIsClampedButTheNeighbourIsStillWoken) {
  TableBuilder b;
  const MaterialId m = b.add("Metal", Phase::Solid, [](Material& x) { x.conductivity = 1; });
  Probe p(b.build());
  // Gap 100 moves 5 K each way: -100 + 5 and 0 - 5 both clamp to 0.
  put(p.w, 20, 20, m, -100);
  put(p.w, 21, 20, m, 0);
  rules::CellState s = p.load(20, 20);
  rules::conduction(p.f, s);
  EXPECT_EQ(s.temp(), 0);
  // changed holds because the cell went from -100 to 0.
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(temp_at(p.w, 21, 20), 0);
  // The neighbour's side moved by -5 before the clamp, so it is woken even
  // though its temperature reads the same.
  EXPECT_TRUE(p.own_marked(22, 21));
}

TEST(ConductionRule, AWarmedNeighbourIsWokenAroundItselfOnEitherRowParity) {
  TableBuilder b;
  const MaterialId m = b.add("Metal", Phase::Solid, [](Material& x) { x.conductivity = 1; });
  const auto table = b.build();
  struct Case {
    const char* what;
    std::int32_t y, dir;
  };
  const Case cases[] = {
      {"even row, direction 1", 20, 1},
      {"even row, direction 2", 20, 2},
      {"odd row, direction 1", 21, 1},
      {"odd row, direction 2", 21, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = test::small_world(table);
    // Rows are offset by parity, so the neighbour in directions 1 and 2 sits in a different column
    // on even and odd rows.
    const qv_hex::CellPos n = qv_hex::neighbour(20, c.y, c.dir);
    put(w, 20, c.y, m, 300);
    put(w, n.col, n.row, m, 400);
    w.step();
    // The same 5 K each way as the unit-conductivity gap of 100.
    EXPECT_EQ(temp_at(w, 20, c.y), 305);
    EXPECT_EQ(temp_at(w, n.col, n.row), 395);
    // Both 3x3 boxes lie in one tile, whose rectangle is their bounding
    // box: the row beyond the neighbour is reached only by the neighbour's
    // box, across its column +-1, and nothing two columns beyond either.
    EXPECT_TRUE(test::dirty_at(w, n.col - 1, n.row + 1));
    EXPECT_TRUE(test::dirty_at(w, n.col + 1, n.row + 1));
    EXPECT_FALSE(test::dirty_at(w, std::min(20, n.col) - 2, c.y));
    EXPECT_FALSE(test::dirty_at(w, std::max(20, n.col) + 2, c.y));
  }
}

TEST(ConductionRule, TwoCellsConductOncePerStepWhateverTheSweepOrder) {
  TableBuilder b;
  const MaterialId m = b.add("Metal", Phase::Solid, [](Material& x) {
    x.conductivity = 1;
    x.heat_capacity = 0.1f;
  });
  World w = test::small_world(b.build());
  put(w, 40, 40, m, 300);
  // A gap of 7 with heat capacity 0.1 is the gap-7 case above: 1 K each way. The direction-0 pair
  // belongs to the western cell, so it conducts once whichever cell the sweep meets first.
  put(w, 41, 40, m, 307);
  w.step();
  EXPECT_EQ(temp_at(w, 40, 40), 301);
  EXPECT_EQ(temp_at(w, 41, 40), 306);
  // Both sides changed, so both neighbourhoods are awake for another round.
  EXPECT_TRUE(test::dirty_at(w, 42, 41));
  w.step();
  EXPECT_EQ(temp_at(w, 40, 40), 301);  // gap 5: done
  EXPECT_EQ(temp_at(w, 41, 40), 306);
}

// ---------------------------------------------------- ambient relaxation

TEST(AmbientRelaxationRule, GasesDriftTowardAmbient) {
  struct Case {
    const char* what;
    bool diffuses;
    bool lifetime;
    bool heat_source;
    Phase phase;
    std::int16_t t, want;
  };
  // Outside the band from 285 to 295 the step is the distance to 290 divided by 300, truncated but
  // at least 1: 1000 gives 710 / 300 = 2, and 0 gives 290 / 300 = 0, raised to 1. Only gases that
  // diffuse or have a lifetime, and have no heat source, relax.
  const Case cases[] = {
      {"295 is inside the band", true, false, false, Phase::Gas, 295, 295},
      {"285 is inside the band", true, false, false, Phase::Gas, 285, 285},
      {"296 cools by 1", true, false, false, Phase::Gas, 296, 295},
      {"1000 cools by 710/300 = 2", true, false, false, Phase::Gas, 1000, 998},
      {"284 warms by 1", true, false, false, Phase::Gas, 284, 285},
      {"0 warms by at least 1", true, false, false, Phase::Gas, 0, 1},
      {"a gas with a lifetime relaxes too", false, true, false, Phase::Gas, 1000, 998},
      {"a still gas without lifetime keeps its heat", false, false, false, Phase::Gas, 1000, 1000},
      {"a gas with a heat source keeps its heat", true, false, true, Phase::Gas, 1000, 1000},
      {"liquids do not relax", true, false, false, Phase::Liquid, 1000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableBuilder b;
    const MaterialId ash = b.add("Ash", Phase::Solid);
    const MaterialId gas = b.add("G", c.phase, [&](Material& m) {
      m.diffuses = c.diffuses;
      if (c.lifetime) m.lifetime = Lifetime{50, 0, 0, ash};
      if (c.heat_source) m.heat_source = 100;
    });
    Probe p(b.build());
    put(p.w, 5, 5, gas, c.t);
    rules::CellState s = p.load(5, 5);
    // keep_awake is cleared so that afterwards it reflects relaxation alone.
    s.keep_awake = false;
    rules::ambient_relaxation(s);
    EXPECT_EQ(s.temp(), c.want);
    EXPECT_EQ(s.keep_awake, c.want != c.t);
  }
}

// ---------------------------------------------------------- transitions

TEST(TransitionRule, AboveWinsOverIgniteWithoutAChanceDraw) {
  TableBuilder b;
  const MaterialId melt = b.add("Melt", Phase::Liquid);
  const MaterialId flame = b.add("Flame", Phase::Gas);
  const MaterialId both = b.add("Both", Phase::Solid, [&](Material& m) {
    m.above = Transition{500, melt};
    m.ignite = Ignite{400, flame, 1.0f};
  });
  const MaterialId above_only = b.add("AboveOnly", Phase::Solid, [&](Material& m) {
    m.above = Transition{500, melt};
  });
  auto table = b.build();

  Probe p(table);
  put(p.w, 10, 10, both, 600);
  rules::CellState s = p.load(10, 10);
  EXPECT_EQ(rules::transitions(p.f, s), rules::Flow::Done);
  EXPECT_EQ(cell::material(p.w.at(10, 10)), melt);

  // The same draws as a material that cannot ignite at all.
  Probe q(table);
  put(q.w, 10, 10, above_only, 600);
  rules::CellState t = q.load(10, 10);
  EXPECT_EQ(rules::transitions(q.f, t), rules::Flow::Done);
  // Equal random states show that the cell able to ignite spent no draw when the above transition
  // won.
  EXPECT_EQ(p.ctx.rng.state, q.ctx.rng.state);
  EXPECT_EQ(p.w.at(10, 10), q.w.at(10, 10));
}

TEST(TransitionRule, ThresholdsAreStrictAndIgnitionKeepsTheCellAwake) {
  struct Case {
    const char* what;
    std::int16_t t;
    float chance;
    const char* becomes;  // nullptr: stays
    bool awake;
  };
  // Every threshold is strict. At exactly 500 the cell is not above the melting point, so the
  // ignition at 400 fires instead. At 100 nothing freezes. At 400 nothing ignites. A cell hot
  // enough to ignite stays awake even when its chance of 0 never fires.
  const Case cases[] = {
      {"exactly at the melting point it ignites instead", 500, 1.0f, "Flame", true},
      {"above melts", 501, 1.0f, "Melt", false},
      {"below freezes", 99, 1.0f, "Ice", false},
      {"exactly at the freezing point stays", 100, 1.0f, nullptr, false},
      {"hot enough to ignite, chance 1", 401, 1.0f, "Flame", true},
      {"hot enough to ignite, chance 0: stays awake", 401, 0.0f, nullptr, true},
      {"at the ignition point nothing", 400, 1.0f, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableBuilder b;
    const MaterialId melt = b.add("Melt", Phase::Liquid);
    const MaterialId ice = b.add("Ice", Phase::Solid);
    const MaterialId flame = b.add("Flame", Phase::Gas);
    const MaterialId wood = b.add("Wood", Phase::Solid, [&](Material& m) {
      m.above = Transition{500, melt};
      m.below = Transition{100, ice};
      m.ignite = Ignite{400, flame, c.chance};
    });
    auto table = b.build();
    Probe p(table);
    put(p.w, 10, 10, wood, c.t);
    rules::CellState s = p.load(10, 10);
    // Cleared so the check at the end sees only what transitions set.
    s.keep_awake = false;
    const rules::Flow flow = rules::transitions(p.f, s);
    if (c.becomes == nullptr) {
      EXPECT_EQ(flow, rules::Flow::Next);
      EXPECT_EQ(cell::material(p.w.at(10, 10)), wood);
    } else {
      EXPECT_EQ(flow, rules::Flow::Done);
      EXPECT_EQ(cell::material(p.w.at(10, 10)), table->by_name.at(c.becomes));
      EXPECT_EQ(cell::stamp(p.w.at(10, 10)), 9);  // the view's stamp
      // (11,11) is the far corner of the 3x3 box around the rewritten cell.
      EXPECT_TRUE(p.own_marked(11, 11));
    }
    EXPECT_EQ(s.keep_awake, c.awake);
  }
}

// ------------------------------------------------------------- reactions

struct ReactionSetup {
  // The shared table keeps the materials alive for the Probe built from it.
  std::shared_ptr<const MaterialTable> table;
  MaterialId a = 0, b = 0, c = 0;
};

// Solids A and B that react as `tweak` says; C is free for results.
ReactionSetup reacting_pair(const std::function<void(Reaction&, MaterialId c)>& tweak,
                            std::uint8_t b_resistance = 0) {
  TableBuilder tb;
  ReactionSetup r;
  r.a = tb.add("A", Phase::Solid);
  r.b = tb.add("B", Phase::Solid, [b_resistance](Material& m) { m.corrosion_resistance = b_resistance; });
  r.c = tb.add("C", Phase::Solid);
  const MaterialId c = r.c;
  // tweak is captured by reference; react and build both run before this function returns.
  tb.react(r.a, r.b, [&tweak, c](Reaction& x) { tweak(x, c); });
  r.table = tb.build();
  return r;
}

TEST(ReactionRule, TemperatureWindowAndCorrosionDecideWhetherItCanFire) {
  struct Case {
    const char* what;
    std::optional<std::int16_t> min_temp, max_temp;
    bool corrosive;
    std::uint8_t resistance;
    std::int16_t ta, tb;
    bool fires;
  };
  // The temperature window is tested against the hotter reactant and includes both ends: 290 with
  // 600 opens a minimum of 500 but exceeds a maximum of 400. Corrosion resistance 255 blocks a
  // corrosive reaction completely, while 0 lets it fire.
  const Case cases[] = {
      {"below the window", 500, std::nullopt, false, 0, 290, 290, false},
      {"the hotter reactant opens the window", 500, std::nullopt, false, 0, 290, 600, true},
      {"at the minimum", 500, std::nullopt, false, 0, 500, 290, true},
      {"above the window", std::nullopt, 400, false, 0, 290, 600, false},
      {"at the maximum", std::nullopt, 400, false, 0, 400, 290, true},
      {"corrosion fully resisted", std::nullopt, std::nullopt, true, 255, 290, 290, false},
      {"corrosion unresisted", std::nullopt, std::nullopt, true, 0, 290, 290, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReactionSetup r = reacting_pair(
        [&](Reaction& x, MaterialId result) {
          x.p = 1.0f;
          x.min_temp = c.min_temp;
          x.max_temp = c.max_temp;
          x.corrosive = c.corrosive;
          x.into_b = result;
        },
        c.resistance);
    Probe p(r.table);
    put(p.w, 10, 10, r.a, c.ta);
    put(p.w, 11, 10, r.b, c.tb);
    rules::CellState s = p.load(10, 10);
    s.keep_awake = false;
    // The reaction rewrites B into C when it fires, and the flow reports Done.
    EXPECT_EQ(rules::reactions(p.f, s), c.fires ? rules::Flow::Done : rules::Flow::Next);
    EXPECT_EQ(cell::material(p.w.at(11, 10)), c.fires ? r.c : r.b);
    // A reaction that cannot fire keeps nobody awake.
    if (!c.fires) {
      EXPECT_FALSE(s.keep_awake);
    }
  }
}

TEST(ReactionRule, AnUnlikelyReactionKeepsTheCellAwakeFromTwoPercent) {
  for (const float pr : {0.02f, 0.01f}) {
    SCOPED_TRACE(pr);
    ReactionSetup r = reacting_pair([pr](Reaction& x, MaterialId) { x.p = pr; });
    Probe p(r.table);
    put(p.w, 10, 10, r.a);
    put(p.w, 11, 10, r.b);
    rules::CellState s = p.load(10, 10);
    s.keep_awake = false;
    // Both probabilities see the same draws from this stream, so only the 2% threshold decides
    // keep_awake.
    ASSERT_EQ(rules::reactions(p.f, s), rules::Flow::Next);  // this stream does not fire
    EXPECT_EQ(s.keep_awake, pr >= 0.02f);
  }
}

TEST(ReactionRule, FiringRewritesBothCellsStampsThemAndRaisesTheExplosionAtTheNeighbour) {
  ReactionSetup r = reacting_pair([](Reaction& x, MaterialId result) {
    x.p = 1.0f;
    x.heat = -50.7f;  // truncates to -50
    x.into_b = result;
    x.explosion = qv_matter::Explosion{3, 1.5f};
  });
  Probe p(r.table);
  p.w.set(10, 10, cell::make(r.a, 20, 0, 0x80, 33, 4));  // flags bit 7 is carried
  put(p.w, 11, 10, r.b, 400);
  rules::CellState s = p.load(10, 10);
  ASSERT_EQ(rules::reactions(p.f, s), rules::Flow::Done);

  const Cell self = p.w.at(10, 10);
  EXPECT_EQ(self, cell::make(r.a, 0, 9, 0x80, 33, 4));  // clamped at 0, stamped, rest kept
  const Cell nb = p.w.at(11, 10);
  EXPECT_EQ(cell::material(nb), r.c);
  // 400 plus the truncated -50 gives 350; on the cell's own side 20 - 50 clamps to 0.
  EXPECT_EQ(cell::temp(nb), 350);
  EXPECT_EQ(cell::stamp(nb), 9);
  ASSERT_EQ(p.ctx.events.size(), 1u);
  const Event& e = p.ctx.events[0];
  EXPECT_EQ(e.kind, EVENT_EXPLOSION);
  EXPECT_EQ(e.radius, 3);
  EXPECT_EQ(e.explosion_power, 1.5f);
  // The explosion is placed at the neighbour (11,10), not at the reacting cell.
  EXPECT_EQ(e.x, 11);
  EXPECT_EQ(e.y, 10);
  EXPECT_TRUE(p.own_marked(9, 9));
  // (9,9) and (12,11) are the outer corners of the two 3x3 boxes around (10,10) and (11,10), so
  // both rewritten cells were marked.
  EXPECT_TRUE(p.own_marked(12, 11));
}

TEST(ReactionRule, AtMostOneReactionFiresPerCell) {
  TableBuilder tb;
  const MaterialId a = tb.add("A", Phase::Solid);
  const MaterialId b = tb.add("B", Phase::Solid);
  tb.react(a, b, [](Reaction& x) {
    x.p = 1.0f;
    x.heat = 100.0f;
  });
  Probe p(tb.build());
  put(p.w, 10, 10, a);
  for (int k = 0; k < 6; ++k) {
    const qv_hex::CellPos n = qv_hex::neighbour(10, 10, k);
    // All six neighbours are B, so six reactions could fire with p = 1.
    put(p.w, n.col, n.row, b);
  }
  rules::CellState s = p.load(10, 10);
  ASSERT_EQ(rules::reactions(p.f, s), rules::Flow::Done);
  int heated = 0;
  for (int k = 0; k < 6; ++k) {
    const qv_hex::CellPos n = qv_hex::neighbour(10, 10, k);
    // With heat 100 a reacted neighbour reads 390, so counting 390s counts firings.
    heated += temp_at(p.w, n.col, n.row) == 390;
  }
  EXPECT_EQ(heated, 1);
  EXPECT_EQ(temp_at(p.w, 10, 10), 390);
}

TEST(ReactionRule, TheStampedNeighbourIsSkippedLaterInTheSameStep) {
  TableBuilder tb;
  const MaterialId ash = tb.add("Ash", Phase::Solid);
  const MaterialId a = tb.add("A", Phase::Solid);
  const MaterialId ember = tb.add("Ember", Phase::Solid, [ash](Material& m) { m.lifetime = Lifetime{9, 0, 0, ash}; });
  tb.react(a, ember, [](Reaction& x) { x.p = 1.0f; });
  World w = test::small_world(tb.build());
  // Rows ascend toward the far-below centre, so row 10 is swept before row 11.
  put(w, 10, 10, a);
  put(w, 10, 11, ember, 290, 5);
  w.step();
  // The ember carries the tick-1 stamp, written by A's reaction in the same step.
  EXPECT_EQ(cell::stamp(w.at(10, 11)), test::stamp_of_tick(1));
  EXPECT_EQ(cell::life(w.at(10, 11)), 5);  // its own update never ran
}

// ------------------------------------------------------------ write-back

TEST(WriteBack, ACellThatDoesNothingFallsAsleep) {
  TableBuilder b;
  const MaterialId stone = b.add("Stone", Phase::Solid, [](Material& m) { m.conductivity = 1; });
  World w = test::small_world(b.build());
  fill(w, stone);
  w.wake_all();
  // The first step still runs the chunk woken by wake_all; since no stone changes, it leaves no
  // marks, and no chunk is active in the next step.
  w.step();
  EXPECT_EQ(w.active_chunks, 1u);
  EXPECT_TRUE(test::nothing_dirty(w));
  w.step();
  EXPECT_EQ(w.active_chunks, 0u);
}

// A frame keeps a reference to its view, so a temporary view must not compile.
static_assert(std::is_constructible_v<rules::Frame, const View&, Ctx&>);
// Both a prvalue View and a const prvalue View are rejected, so only an lvalue can bind.
static_assert(!std::is_constructible_v<rules::Frame, View, Ctx&>);
static_assert(!std::is_constructible_v<rules::Frame, const View, Ctx&>);

TEST(WriteBack, PrivateMarksPublishExactlyTheGeneralBoxes) {
  // The update's own 3x3 marks take a short path inside one tile and a split
  // across tile and chunk edges; once published they must leave the same
  // rectangles and redraw flags as the view's general box, clipped at the
  // world's edge. Every cell the rules can mark, around a middle chunk and
  // a corner chunk.
  TableBuilder b;
  b.add("Stone", Phase::Solid, [](Material&) {});
  const auto table = b.build();
  // Two 3x3-chunk worlds: one takes the private-mark path, the other the general mark, from the
  // same start.
  World fast = test::small_world(table, 3, 3), slow = test::small_world(table, 3, 3);
  // Drains every tile rectangle and each chunk's redraw flag, storing the flag as the first field
  // of an extra rectangle, so a single vector compares both.
  const auto take_all = [](World& w) {
    std::vector<TileRect> out;
    for (ChunkDirty& d : w.dirty) {
      for (AtomicTileRect& t : d.tiles) out.push_back(t.take());
      out.push_back(TileRect{d.redraw.exchange(0), 0, 0, 0});
    }
    return out;
  };
  // Chunk 4 is the middle of the 3x3 grid, and chunk 0 is the corner whose marks run off the
  // world's edge.
  for (std::size_t own : {std::size_t{4}, std::size_t{0}}) {
    const std::int32_t cx = static_cast<std::int32_t>(own % 3) * CHUNK,
                       cy = static_cast<std::int32_t>(own / 3) * CHUNK;
    // The range reaches 4 cells past each side of the chunk, so boxes that spill into neighbouring
    // chunks or past the world's edge are covered.
    for (std::int32_t y = cy - 4; y < cy + CHUNK + 4; ++y) {
      for (std::int32_t x = cx - 4; x < cx + CHUNK + 4; ++x) {
        // Both worlds are drained before each mark, so the comparison sees only this cell's box.
        take_all(fast);
        take_all(slow);
        {
          Ctx ctx{Rng{}, own, {}, false, {}};
          const View view = fast.view(1);
          rules::Frame f(view, ctx);
          f.mark3(x, y);
          // Private marks reach the shared rectangles only on publish.
          f.publish();
        }
        Ctx serial = Ctx::serial(Rng{});
        // The general path marks the same box from x-1, y-1 to x+1, y+1.
        slow.view(1).mark(serial, x - 1, y - 1, x + 1, y + 1, true);
        ASSERT_EQ(take_all(fast), take_all(slow)) << x << "," << y;
      }
    }
  }
}

// ---------------------------------------------------------- chance bound

// The integer bound must fire exactly where Rng::chance does, on either side
// of the float rounding that decides the edge.
TEST(ChanceBound, FiresExactlyWhereTheFloatCompareDoes) {
  // The list includes 0, 1e-9, the largest float below 1, 1, and 2 above 1, so both ends of the
  // range are covered along with ordinary values.
  for (const float p : {rules::DRIFT_CHANCE, 0.5f, 0.02f, 0.3f, 1e-9f, 0.0f, 0.99999994f, 1.0f, 2.0f}) {
    SCOPED_TRACE(p);
    const std::uint64_t bound = chance_bound(p);
    // The product is formed in single precision, as chance compares it.
    const float lhs = p * 4294967296.0f;
    // Starts 1000 below the bound, or at 0 when the bound is smaller.
    const std::uint64_t from = bound > 1000 ? bound - 1000 : 0;
    // Scans every draw within 1000 of the bound, stopping at the largest 32-bit draw.
    for (std::uint64_t d = from; d < bound + 1000 && d <= 0xFFFFFFFFu; ++d) {
      // A draw below the bound must fire exactly when the float product exceeds the draw rounded
      // to float.
      ASSERT_EQ(lhs > static_cast<float>(static_cast<std::uint32_t>(d)), d < bound) << d;
    }
    Rng r{sm(static_cast<std::uint64_t>(p * 1e6f)) | 1};
    for (int i = 0; i < 10000; ++i) {
      // Two copies of the same state consume the same draw, one through chance and one compared to
      // the bound.
      Rng a = r, b = r;
      ASSERT_EQ(a.chance(p), b.draw32() < bound);
      // Advances the source by one draw for the next comparison.
      r.next();
    }
  }
}

}  // namespace
}  // namespace qv_sim
