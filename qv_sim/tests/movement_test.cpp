// Cell movement: the five move modes, the swap, and how powders, liquids and
// gases use them, including gravity bent by fields. Most worlds are solid
// Stone with a few cells carved out, so only the cells under test can move.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "../src/rules.hpp"
#include "step_fixture.hpp"
#include "table_fixture.hpp"

namespace qv_sim {
namespace {

using qv_hex::GravInfo;
using qv_matter::Material;
using qv_matter::Phase;
using test::fill;
using test::Probe;
using test::put;
using test::TableBuilder;

// The ids of one table built for these tests, kept together so a case can pick a material through
// a member pointer into a freshly built set.
struct Mats {
  std::shared_ptr<const MaterialTable> table;
  MaterialId vacuum, air, stone, sand, water, mercury, heavy_gas, light_gas, fog;
};

// Every test gets the same densities: Sand (150) is heavier than Water (100) and lighter than
// Mercury (1350), and the three gases span 0.2 to 2. Only Water's viscosity changes, so the liquid
// tests can compare a runny drop (0) with a viscous one (3).
Mats materials(std::uint8_t water_viscosity = 0) {
  TableBuilder b;
  Mats m{};
  m.vacuum = b.vacuum();
  m.air = b.air();
  m.stone = b.add("Stone", Phase::Solid, [](Material& x) { x.density = 300; });
  m.sand = b.add("Sand", Phase::Powder, [](Material& x) { x.density = 150; });
  m.water = b.add("Water", Phase::Liquid, [water_viscosity](Material& x) {
    x.density = 100;
    x.viscosity = water_viscosity;
  });
  m.mercury = b.add("Mercury", Phase::Liquid, [](Material& x) { x.density = 1350; });
  m.heavy_gas = b.add("HeavyGas", Phase::Gas, [](Material& x) { x.density = 2; });
  m.light_gas = b.add("LightGas", Phase::Gas, [](Material& x) { x.density = 0.2f; });
  m.fog = b.add("Fog", Phase::Gas, [](Material& x) {
    x.density = 1;
    x.diffuses = true;
  });
  m.table = b.build();
  return m;
}

// ------------------------------------------------------------ move modes

TEST(MoveModes, EachModeEntersOnlyWhatItsRuleAllows) {
  // One call to the bare entry rule: a mode, the target's phase and density, the mover's density,
  // and whether the two are the same material.
  struct Case {
    int mode;
    Phase target;
    float target_density, mover_density;
    bool same_material;
    bool enters;
  };
  const Case cases[] = {
      // 0: powder falling into Void, Gas or Liquid when denser
      {0, Phase::Void, 0, 150, false, true},
      {0, Phase::Gas, 1, 150, false, true},
      {0, Phase::Liquid, 100, 150, false, true},
      {0, Phase::Liquid, 1350, 150, false, false},
      {0, Phase::Liquid, 150, 150, false, false},
      {0, Phase::Powder, 10, 150, false, false},
      {0, Phase::Solid, 10, 150, false, false},
      // 1: liquid into Void or Gas whatever the density; Liquid when denser
      {1, Phase::Void, 0, 100, false, true},
      {1, Phase::Gas, 500, 100, false, true},
      {1, Phase::Liquid, 50, 100, false, true},
      {1, Phase::Liquid, 100, 100, false, false},
      {1, Phase::Powder, 10, 100, false, false},
      // 2: gas sinking into Void, or Gas when denser
      {2, Phase::Void, 0, 2, false, true},
      {2, Phase::Gas, 1, 2, false, true},
      {2, Phase::Gas, 2, 2, false, false},
      {2, Phase::Liquid, 0.1f, 2, false, false},
      // 3: gas rising only into a heavier Gas
      {3, Phase::Gas, 1, 0.2f, false, true},
      {3, Phase::Gas, 0.2f, 0.2f, false, false},
      {3, Phase::Void, 0, 0.2f, false, false},
      // 4: gas drifting into any Gas of another material
      {4, Phase::Gas, 1, 1, false, true},
      {4, Phase::Gas, 1, 1, true, false},
      {4, Phase::Void, 0, 1, false, false},
  };
  // Strictness is what the cases pin down: mode 0 enters Liquid 100 with a mover of 150 but not
  // Liquid 150, so a powder must be strictly denser than the liquid it enters.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " target phase " << static_cast<int>(c.target)
                                    << " densities " << c.target_density << "/" << c.mover_density);
    // The ids are only compared with each other; giving both 20 makes the same-material case,
    // which mode 4 must refuse.
    const MaterialId target_id = 20, mover_id = c.same_material ? 20 : 21;
    EXPECT_EQ(rules::can_enter(c.mode, c.target, c.target_density, target_id, mover_id, c.mover_density), c.enters);
  }
}

// Calls try_move directly on a probe, so its marks can be read before any step clears them.
TEST(TryMove, SwapsStampsAndMarksBothCells) {
  Mats m = materials();
  Probe p(m.table);
  put(p.w, 20, 20, m.sand, 290, 0);
  put(p.w, 20, 19, m.water, 300, 7);
  // The cell written at the target is the mover passed in, not the one read from the grid. Its
  // temperature of 333 therefore shows up in the result, stamped with the probe's stamp 9.
  const Cell mover = cell::with_temp(p.w.at(20, 20), 333);  // a modified copy moves
  // Row 20 is even: direction 5 is (0, -1).
  const View::Moved r = p.v.try_move(p.ctx, 20, 20, p.v.at(20, 20), mover, 150, 5, 0);
  ASSERT_TRUE(r.moved);
  EXPECT_EQ(r.x, 20);
  EXPECT_EQ(r.y, 19);
  // The displaced Water takes the old place with the same stamp and keeps its temperature 300 and
  // life 7.
  EXPECT_EQ(p.w.at(20, 19), cell::with_stamp(mover, 9));
  EXPECT_EQ(p.w.at(20, 20), cell::make(m.water, 300, 9, 0, 0, 7));
  // Each moved cell marks its 3x3 neighbourhood: (21, 21) lies next to the old place (20, 20), and
  // (19, 18) next to the new one (20, 19).
  EXPECT_TRUE(p.own_marked(21, 21));
  EXPECT_TRUE(p.own_marked(19, 18));

  // Bad directions, blocked targets and the world's edge change nothing.
  const Cell before = p.w.at(20, 19);
  // Directions run 0 to 5, so 6 is refused.
  EXPECT_FALSE(p.v.try_move(p.ctx, 20, 19, p.v.at(20, 19), before, 150, 6, 0).moved);
  EXPECT_FALSE(p.v.try_move(p.ctx, 20, 19, p.v.at(20, 19), before, 50, 2, 1).moved);  // into water, not denser
  // Direction 4 from (0, 0) leads off the world.
  EXPECT_FALSE(p.v.try_move(p.ctx, 0, 0, p.v.at(0, 0), p.w.at(0, 0), 150, 4, 0).moved);
  EXPECT_EQ(p.w.at(20, 19), before);
}

TEST(TryMove, TheSwapsJointMarkLeavesWhatTheTwoMarksWould) {
  // A swap marks both cells it leaves: every bit of both private bitmaps
  // must come out as the two 3x3 marks leave them, for every cell the
  // movers can swap from (up to three beyond the chunk) and every
  // direction, around a middle chunk and a corner chunk.
  TableBuilder b;
  b.add("Stone", Phase::Solid, [](Material&) {});
  const auto table = b.build();
  World w = test::small_world(table, 3, 3);
  // Chunk 4 sits in the middle of the 3x3 world and chunk 0 in a corner, where neighbours past the
  // world's edge must be clipped.
  for (std::size_t own : {std::size_t{4}, std::size_t{0}}) {
    // Two contexts on the same chunk, so each frame writes its own private bitmaps and the two can
    // be compared.
    Ctx ca{Rng{}, own, {}, false, {}}, cb{Rng{}, own, {}, false, {}};
    const View view = w.view(1);
    rules::Frame joint(view, ca), apart(view, cb);
    const std::int32_t cx = static_cast<std::int32_t>(own % 3) * CHUNK,
                       cy = static_cast<std::int32_t>(own / 3) * CHUNK;
    // Movers start up to three cells outside the chunk on every side, where a mark only partly
    // reaches into it.
    for (std::int32_t y = cy - 3; y < cy + CHUNK + 3; ++y) {
      for (std::int32_t x = cx - 3; x < cx + CHUNK + 3; ++x) {
        for (int dir = 0; dir < 6; ++dir) {
          // Both bitmaps are cleared before every case, so a failure points at a single cell and
          // direction rather than at leftovers.
          joint.area = {};
          joint.area_wake = {};
          apart.area = {};
          apart.area_wake = {};
          // Neighbour offsets differ between even and odd rows, hence the parity index; the joint
          // mark gets the same parity and direction.
          const qv_hex::HexDir d = qv_hex::HEX_DIRS[y & 1][dir];
          joint.mark3_two(x, y, y & 1, dir);
          apart.mark3(x, y);
          apart.mark3(x + d.dc, y + d.dr);
          ASSERT_EQ(joint.area, apart.area) << x << "," << y << " dir " << dir;
          ASSERT_EQ(joint.area_wake, apart.area_wake) << x << "," << y << " dir " << dir;
        }
      }
    }
  }
}

// ----------------------------------------------------------------- powder

TEST(PowderMovement, FallsIntoWhatIsLighterAndNeverSideways) {
  struct Case {
    const char* what;
    MaterialId Mats::*below;
    bool falls;
  };
  const Case cases[] = {
      {"onto vacuum", &Mats::vacuum, true},
      {"onto air", &Mats::air, true},
      {"onto lighter water: swaps", &Mats::water, true},
      {"onto denser mercury", &Mats::mercury, false},
      {"onto stone", &Mats::stone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mats m = materials();
    World w = test::small_world(m.table);
    fill(w, m.stone);
    // The member pointer picks this case's material out of the Mats built for it.
    const MaterialId below = m.*c.below;
    // Row 30 is even: downhill are (19, 29) and (20, 29); the sides are open
    // vacuum to show that a blocked powder does not slide.
    put(w, 20, 30, m.sand);
    put(w, 19, 29, below);
    put(w, 20, 29, below);
    put(w, 19, 30, m.vacuum);
    put(w, 21, 30, m.vacuum);
    w.step();
    // The grain may have taken either downhill cell.
    const bool left = cell::material(w.at(19, 29)) == m.sand, right = cell::material(w.at(20, 29)) == m.sand;
    EXPECT_EQ(left || right, c.falls);
    if (c.falls) {
      EXPECT_EQ(cell::material(w.at(20, 30)), below);
      // Both swapped cells carry the step's stamp.
      EXPECT_EQ(cell::stamp(w.at(20, 30)), test::stamp_of_tick(1));
      EXPECT_EQ(cell::stamp(w.at(left ? 19 : 20, 29)), test::stamp_of_tick(1));
    } else {
      EXPECT_EQ(cell::material(w.at(20, 30)), m.sand);
    }
  }
}

// Twenty grains at x = 2, 5, ..., 59 on row 40. Each can fall to x - 1 or x on row 39, so two
// grains never compete for a cell: the grain at 2 uses 1 and 2, the one at 5 uses 4 and 5.
TEST(PowderMovement, TheTieBetweenTwoDownhillCellsGoesBothWays) {
  Mats m = materials();
  World w = test::small_world(m.table);
  int left = 0, right = 0;
  for (std::int32_t x = 2; x < 62; x += 3) put(w, x, 40, m.sand);
  w.step();
  for (std::int32_t x = 2; x < 62; x += 3) {
    left += cell::material(w.at(x - 1, 39)) == m.sand;
    right += cell::material(w.at(x, 39)) == m.sand;
  }
  // Every grain fell, and each side got more than two of them, so the tie is not always broken the
  // same way.
  EXPECT_EQ(left + right, 20);
  EXPECT_GT(left, 2);
  EXPECT_GT(right, 2);
}

// ----------------------------------------------------------------- gas

TEST(GasMovement, SinksRisesOrStaysByDensity) {
  struct Case {
    const char* what;
    MaterialId Mats::*gas;
    MaterialId Mats::*below;
    MaterialId Mats::*above;
    bool moves_down, moves_up;
  };
  const Case cases[] = {
      {"a heavy gas sinks through air", &Mats::heavy_gas, &Mats::air, &Mats::stone, true, false},
      {"a gas sinks into vacuum", &Mats::light_gas, &Mats::vacuum, &Mats::stone, true, false},
      {"a light gas rises through air", &Mats::light_gas, &Mats::stone, &Mats::air, false, true},
      {"a gas never rises into vacuum", &Mats::light_gas, &Mats::stone, &Mats::vacuum, false, false},
      {"a heavy gas does not rise through air", &Mats::heavy_gas, &Mats::stone, &Mats::air, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mats m = materials();
    Probe p(m.table);
    fill(p.w, m.stone);
    // Row 30 is even: down (19, 29), (20, 29); up (20, 31), (19, 31).
    put(p.w, 20, 30, m.*c.gas);
    put(p.w, 19, 29, m.*c.below);
    put(p.w, 20, 29, m.*c.below);
    put(p.w, 19, 31, m.*c.above);
    put(p.w, 20, 31, m.*c.above);
    // move_gas is called once on a loaded cell instead of a whole step, so only this gas can move
    // and its result can be checked.
    rules::CellState s = p.load(20, 30);
    const rules::Flow flow = rules::move_gas(p.f, s);
    // A Done flow must mean the gas moved, and any other flow that it stayed.
    EXPECT_EQ(flow == rules::Flow::Done, c.moves_down || c.moves_up);
    const bool down = cell::material(p.w.at(19, 29)) == m.*c.gas || cell::material(p.w.at(20, 29)) == m.*c.gas;
    const bool up = cell::material(p.w.at(19, 31)) == m.*c.gas || cell::material(p.w.at(20, 31)) == m.*c.gas;
    EXPECT_EQ(down, c.moves_down);
    EXPECT_EQ(up, c.moves_up);
  }
}

// A world of Fog alone: after the step every cell is unchanged and unstamped, yet every cell stays
// dirty, so the chunks keep running.
TEST(GasMovement, ADiffusingGasAmongItsOwnKindStaysButKeepsAwake) {
  Mats m = materials();
  World w = test::small_world(m.table);
  fill(w, m.fog);
  w.wake_all();
  w.step();
  for (std::int32_t y = 0; y < 64; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) {
      ASSERT_EQ(w.at(x, y), cell::make(m.fog, 290)) << x << "," << y;  // nothing moved or stamped
      ASSERT_TRUE(test::dirty_at(w, x, y)) << x << "," << y;
    }
  }
  // Among other gases it drifts.
  put(w, 30, 30, m.heavy_gas);
  // Counts the steps after which (30, 30) no longer holds the heavy gas, which means the fog
  // around it drifted in.
  int moved_steps = 0;
  for (int i = 0; i < 20; ++i) {
    w.step();
    moved_steps += cell::material(w.at(30, 30)) != m.heavy_gas;
  }
  EXPECT_GT(moved_steps, 0);
}

// ----------------------------------------------------------------- liquid

TEST(LiquidMovement, FallingRefillsTheBudget) {
  // Water starts with a budget of 3 and falls into open vacuum. After the fall it carries life 10,
  // so the fall refilled the budget to 10.
  Mats m = materials();
  World w = test::small_world(m.table);
  fill(w, m.stone);
  put(w, 20, 30, m.water, 290, 3);
  put(w, 19, 29, m.vacuum);
  put(w, 20, 29, m.vacuum);
  w.step();
  const Cell fell = cell::material(w.at(19, 29)) == m.water ? w.at(19, 29) : w.at(20, 29);
  EXPECT_EQ(cell::material(fell), m.water);
  EXPECT_EQ(cell::life(fell), 10);
}

// Steps a lone drop on a flat stone floor and records its moves.
struct Spread {
  int moving_steps = 0;
  int max_stride = 0, min_stride = 99;
  int steps_until_last_move = 0;
  std::uint8_t final_budget = 0;
  bool asleep = false;
};

// Stone floor on row 10 with a single drop of budget 10 at (32, 11). Each step the row is scanned
// for the drop, and any change of column counts as a move of that many cells.
Spread spread_on_floor(const Mats& m, int steps) {
  World w = test::small_world(m.table);
  for (std::int32_t x = 0; x < 64; ++x) put(w, x, 10, m.stone);
  std::int32_t x = 32;
  put(w, x, 11, m.water, 290, 10);
  Spread r;
  for (int i = 1; i <= steps; ++i) {
    w.step();
    std::int32_t found = -1;
    for (std::int32_t c = 0; c < 64; ++c)
      if (cell::material(w.at(c, 11)) == m.water) found = c;
    EXPECT_GE(found, 0) << "the drop left its row";
    if (found != x) {
      const int stride = std::abs(found - x);
      ++r.moving_steps;
      r.max_stride = std::max(r.max_stride, stride);
      r.min_stride = std::min(r.min_stride, stride);
      r.steps_until_last_move = i;
      x = found;
    }
  }
  // The budget is read at the drop's last position, once the run is over.
  r.final_budget = cell::life(w.at(x, 11));
  r.asleep = test::nothing_dirty(w);
  return r;
}

// The runny drop makes exactly ten moves of three cells, on steps 1 to 10, and then neither moves
// nor stays dirty.
TEST(LiquidMovement, ABudgetOfTenSpreadsTenTimesUpToThreeCellsEach) {
  const Spread r = spread_on_floor(materials(0), 40);
  EXPECT_EQ(r.moving_steps, 10);
  EXPECT_EQ(r.steps_until_last_move, 10);  // a runny drop moves every step while it can
  EXPECT_EQ(r.max_stride, 3);              // nothing blocks it, so every move goes 3 cells
  EXPECT_EQ(r.min_stride, 3);
  EXPECT_EQ(r.final_budget, 0);
  EXPECT_TRUE(r.asleep);
}

// The viscous drop makes the same ten moves from the same budget, but one cell at a time, and its
// last move comes after step 15.
TEST(LiquidMovement, AViscousLiquidSpreadsOneCellPerMove) {
  const Spread r = spread_on_floor(materials(3), 400);
  EXPECT_EQ(r.moving_steps, 10);
  EXPECT_EQ(r.max_stride, 1);
  EXPECT_GT(r.steps_until_last_move, 15);  // about 40 for one move in four steps
  EXPECT_EQ(r.final_budget, 0);
  EXPECT_TRUE(r.asleep);
}

TEST(LiquidMovement, AViscousDropFallsAboutOneStepInFourAndStaysAwakeWhileItCan) {
  Mats m = materials(3);
  World w = test::small_world(m.table);
  put(w, 30, 60, m.water, 290, 10);
  std::int32_t row = 60;
  for (int i = 0; i < 100; ++i) {
    w.step();
    // Scans down from the last row where the drop was seen and stops at the first row holding
    // Water, following a drop that only falls toward row 0.
    for (std::int32_t r = row; r >= 0; --r) {
      bool here = false;
      for (std::int32_t c = 0; c < 64; ++c) here = here || cell::material(w.at(c, r)) == m.water;
      if (here) {
        row = r;
        break;
      }
    }
  }
  // A fall of about 25 rows in 100 steps fits one fall in four steps. The bounds 12 and 45 leave
  // room for the randomness.
  const int fallen = 60 - row;
  EXPECT_GT(fallen, 12);  // about 25
  EXPECT_LT(fallen, 45);
}

// Walled in by stone, a viscous drop cannot move, and within three steps nothing in the world is
// dirty.
TEST(LiquidMovement, AViscousLiquidWithNowhereToGoFallsAsleep) {
  Mats m = materials(3);
  World w = test::small_world(m.table);
  fill(w, m.stone);
  put(w, 30, 30, m.water, 290, 10);
  for (int i = 0; i < 3; ++i) w.step();
  EXPECT_TRUE(test::nothing_dirty(w));
  EXPECT_EQ(cell::material(w.at(30, 30)), m.water);
}

// ----------------------------------------------------------------- fields

TEST(FieldGravity, GravAtIsStoredOutsideFieldsAndBentInside) {
  Mats m = materials();
  Probe p(m.table);
  const qv_hex::Vec2 c = qv_hex::cell_center(30, 30);
  // With no fields, grav_at returns the stored gravity for the cell.
  EXPECT_EQ(p.v.grav_at(34, 30), p.w.grav[0][local_index(34, 30)]);

  p.w.fields.push_back(Field{c.x, c.y, 60.0f, 50.0f, 10});
  // The field's chunk is flagged and the probe refreshed after each change to the field, before
  // grav_at is read.
  p.w.field_chunks[0] = 1;
  p.refresh();
  EXPECT_EQ(p.v.grav_at(30, 30), GravInfo::classify(0.0f, 0.0f));  // the centre itself
  // At the centre the pull is the zero vector. Four cells east, the first direction tried is 3 for
  // the well and 0 once the strength is negated.
  EXPECT_EQ(p.v.grav_at(34, 30).order(0), 3);                      // east of a well: pulled west

  p.w.fields[0].strength = -50.0f;  // a repulsor pushes away
  p.refresh();
  EXPECT_EQ(p.v.grav_at(34, 30).order(0), 0);
  EXPECT_EQ(p.v.grav_at(30, 30), GravInfo::classify(0.0f, 0.0f));
}

// A field centred on the cell gives zero gravity there. Each case opens one neighbour, or all six,
// to see which directions a cell tries.
TEST(FieldGravity, AtAWellsCentrePowderRestsAndLiquidTriesDirectionsZeroToThree) {
  struct Case {
    const char* what;
    bool powder;
    int open_dir;  // the one vacuum neighbour, or -1 for all six
    bool moves;
  };
  const Case cases[] = {
      {"powder stays even with vacuum all round", true, -1, false},
      {"liquid spreads into direction 2", false, 2, true},
      {"liquid spreads into direction 3", false, 3, true},
      {"liquid does not try direction 4", false, 4, false},
      {"liquid does not try direction 5", false, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mats m = materials();
    World w = test::small_world(m.table);
    fill(w, m.stone);
    const MaterialId mat = c.powder ? m.sand : m.water;
    put(w, 30, 30, mat, 290, 10);
    for (int k = 0; k < 6; ++k) {
      if (c.open_dir < 0 || c.open_dir == k) {
        const qv_hex::CellPos n = qv_hex::neighbour(30, 30, k);
        put(w, n.col, n.row, m.vacuum);
      }
    }
    const qv_hex::Vec2 centre = qv_hex::cell_center(30, 30);
    w.fields.push_back(Field{centre.x, centre.y, 40.0f, 100.0f, 5});
    w.step();
    // Powder stays even with every neighbour open, while liquid moves only when direction 2 or 3
    // is the open one.
    EXPECT_EQ(cell::material(w.at(30, 30)) != mat, c.moves);
  }
}

}  // namespace
}  // namespace qv_sim
