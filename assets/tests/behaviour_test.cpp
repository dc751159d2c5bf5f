// The shipped material set in motion: small hand-built worlds stepped a
// bounded number of times, asserting what a player would see (what sank,
// what burnt, what blew up), not exact cells. Each case would fail if the
// data files gave the material the wrong density, temperature, lifetime,
// charge or reaction.
//
// Every world is flat: the gravity centre sits far below row 0, so "down" is
// toward lower rows. Each cell then ranks directions 4 and 5 downhill, 1 and 2
// uphill, and 0 and 3 (east, west) to the sides. Worlds start as Vacuum;
// tests that need an atmosphere fill it with Air first.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "qv_matter/material_table.hpp"
#include "qv_sim/world.hpp"
#include "shipped_table.hpp"

namespace {

using qv_matter::MaterialId;
using qv_sim::World;
namespace cell = qv_sim::cell;

// Inclusive box of cells.
struct Box {
  std::int32_t x0, y0, x1, y1;
};

class Behaviour : public assets_test::ShippedTable {
 protected:
  // A flat world of chunks_w x chunks_h chunks with a fixed seed.
  static World flat_world(std::int32_t chunks_w = 1, std::int32_t chunks_h = 1, std::uint64_t seed = 11) {
    const float cx = static_cast<float>(chunks_w) * 128.0f;
    return World::create(table_, chunks_w, chunks_h, qv_sim::Vec2{cx, -100000.0f}, seed);
  }

  // Fresh cells of `name` over the box (clipped to the world), at the
  // material's base temperature or else 290 K.
  static void fill(World& w, Box b, std::string_view name) {
    const MaterialId m = id(name);
    for (std::int32_t y = b.y0; y <= b.y1; ++y)
      for (std::int32_t x = b.x0; x <= b.x1; ++x) w.place_with_temp(x, y, m, qv_sim::DEFAULT_TEMP);
  }
  static void fill_all(World& w, std::string_view name) { fill(w, {0, 0, w.width - 1, w.height - 1}, name); }

  static void steps(World& w, int n) {
    for (int i = 0; i < n; ++i) w.step();
  }

  // Cells of `name` inside the box (the whole world by default).
  static std::int64_t count(const World& w, std::string_view name, Box b = {0, 0, INT32_MAX, INT32_MAX}) {
    const MaterialId m = id(name);
    std::int64_t n = 0;
    for (std::int32_t y = std::max(b.y0, 0); y <= std::min(b.y1, w.height - 1); ++y)
      for (std::int32_t x = std::max(b.x0, 0); x <= std::min(b.x1, w.width - 1); ++x)
        n += cell::material(w.at(x, y)) == m;
    return n;
  }

  // Highest and lowest row holding `name`, and the mean row; rows of -1 when
  // there is none.
  struct Rows {
    std::int32_t lowest = -1, highest = -1;
    double mean = -1.0;
    std::int64_t cells = 0;
  };
  static Rows rows_of(const World& w, std::string_view name) {
    const MaterialId m = id(name);
    Rows r;
    double sum = 0.0;
    for (std::int32_t y = 0; y < w.height; ++y)
      for (std::int32_t x = 0; x < w.width; ++x) {
        if (cell::material(w.at(x, y)) != m) continue;
        if (r.cells == 0) r.lowest = y;
        r.highest = y;
        sum += y;
        ++r.cells;
      }
    if (r.cells != 0) r.mean = sum / static_cast<double>(r.cells);
    return r;
  }
};

// ---- Density: what sinks, what floats, what rises ------------------------------------

// A handful of powder dropped on a pool: dense debris ends on the floor under
// the water, light ash stays on its surface.
TEST_F(Behaviour, PowdersSinkThroughWaterOrFloatOnIt) {
  struct Case {
    std::string_view powder;
    bool sinks;
  };
  const Case cases[] = {{"Sand", true}, {"Rubble", true}, {"MetalDust", true}, {"Ash", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.powder);
    World w = flat_world();
    fill(w, {0, 0, 63, 19}, "Water");     // a pool 20 rows deep
    fill(w, {27, 26, 36, 30}, c.powder);  // 50 cells dropped from above
    steps(w, 120);
    const Rows p = rows_of(w, c.powder), water = rows_of(w, "Water");
    ASSERT_EQ(p.cells, 50);
    ASSERT_EQ(water.cells, 64 * 20);
    if (c.sinks) {
      EXPECT_LE(p.highest, 8) << "should pile on the floor";
      EXPECT_GE(water.highest, 19) << "the water it displaced rises";
    } else {
      EXPECT_GE(p.lowest, water.highest - 1) << "should rest on the surface";
    }
  }
}

// Oil poured under water comes up and lies on top.
TEST_F(Behaviour, OilFloatsOnWater) {
  World w = flat_world();
  fill(w, {0, 0, 63, 7}, "Oil");
  fill(w, {0, 8, 63, 15}, "Water");
  steps(w, 100);
  EXPECT_EQ(count(w, "Oil"), 64 * 8);
  EXPECT_EQ(count(w, "Oil", {0, 0, 63, 5}), 0) << "oil left at the bottom";
  EXPECT_EQ(count(w, "Water", {0, 10, 63, 63}), 0) << "water left above the oil";
  EXPECT_GT(rows_of(w, "Oil").mean, rows_of(w, "Water").mean + 6.0);
}

// A pocket of gas released mid-air: methane and hot gases rise to the top,
// the heavy cryo and toxic gases sink to the floor.
TEST_F(Behaviour, GasesRiseOrSinkThroughAir) {
  struct Case {
    std::string_view gas;
    bool rises;
  };
  const Case cases[] = {{"Methane", true}, {"Steam", true}, {"Smoke", true}, {"CryoGas", false}, {"ToxicGas", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gas);
    World w = flat_world();
    fill_all(w, "Air");
    fill(w, {24, 28, 39, 33}, c.gas);  // 96 cells in the middle of the column
    steps(w, 50);                      // short of steam condensing or the others decaying
    const Rows g = rows_of(w, c.gas);
    ASSERT_EQ(g.cells, 96);
    if (c.rises) {
      EXPECT_GE(g.lowest, 56);
    } else {
      EXPECT_LE(g.highest, 8);
    }
  }
}

// ---- Heat: water on lava ----------------------------------------------------------------

// Water poured on a lava lake flashes into steam and quenches the lava it
// touches into rock; the rock crust then keeps the rest apart.
TEST_F(Behaviour, WaterOnLavaBoilsIntoSteamAndSetsRock) {
  World w = flat_world();
  fill_all(w, "Air");
  fill(w, {0, 0, 63, 9}, "Lava");
  fill(w, {20, 10, 43, 14}, "Water");  // 120 cells
  std::int64_t most_steam = 0;
  for (int i = 0; i < 60; ++i) {
    w.step();
    most_steam = std::max(most_steam, count(w, "Steam"));
  }
  const std::int64_t rock = count(w, "Obsidian") + count(w, "Basalt");
  EXPECT_GE(most_steam, 40) << "the water should boil off";
  EXPECT_GE(count(w, "Obsidian"), 20) << "quenched lava sets into obsidian";
  EXPECT_EQ(count(w, "Lava") + rock, 640) << "lava only ever turns into rock here";
  // The crust sits where the water met the lava, on top of the lake.
  EXPECT_EQ(count(w, "Obsidian", {0, 0, 63, 6}), 0);
  // Steam that rose and cooled rains back as water; none of it is lost.
  EXPECT_EQ(count(w, "Water") + count(w, "Steam") + count(w, "Ice"), 120);
}

// ---- Fire: wood burns into smoke, smoke fades into air ------------------------------

TEST_F(Behaviour, FireBurnsWoodIntoSmokeThatFadesIntoAir) {
  World w = flat_world();
  fill_all(w, "Air");
  fill(w, {24, 1, 39, 16}, "Wood");  // 256 cells, lit along its foot
  fill(w, {24, 0, 39, 0}, "Fire");
  fill(w, {0, 0, 5, 7}, "Wood");  // a second pile on the ground, well aside
  std::int64_t most_smoke = 0;
  for (int i = 0; i < 120; ++i) {
    w.step();
    most_smoke = std::max(most_smoke, count(w, "Smoke"));
  }
  const std::int64_t burnt = 256 - count(w, "Wood", {24, 1, 39, 16});
  EXPECT_GE(burnt, 128) << "fire should eat most of the pile";
  EXPECT_GE(most_smoke, 100) << "burning wood leaves smoke";
  EXPECT_EQ(count(w, "Wood", {0, 0, 5, 7}), 48) << "wood far from the fire must not ignite";
  // Fire lasts a few ticks, smoke a few seconds, then only air is left.
  steps(w, 300);
  EXPECT_EQ(count(w, "Fire"), 0);
  EXPECT_EQ(count(w, "Smoke"), 0);
  EXPECT_EQ(count(w, "Air") + count(w, "Wood"), 64 * 64) << "nothing but air and unburnt wood is left";
  EXPECT_EQ(w.active_chunks, 0u) << "a burnt-out fire lets the world sleep";
}

// ---- Electricity: batteries, circuits, sparks and methane -------------------------

// A battery block wired to a circuit line charges the line nearest it on every
// step; the charge stops at an insulating gap.
TEST_F(Behaviour, BatteryChargesACircuitLine) {
  World w = flat_world();
  fill_all(w, "Air");
  fill(w, {10, 20, 40, 30}, "Concrete");
  fill(w, {12, 24, 14, 26}, "Battery");
  fill(w, {15, 25, 20, 25}, "Circuit");  // six cells from the battery...
  fill(w, {22, 25, 27, 25}, "Circuit");  // ...and six more beyond a concrete gap at 21
  auto charged = [&](std::int32_t x0, std::int32_t x1) {
    int n = 0;
    for (std::int32_t x = x0; x <= x1; ++x) n += cell::charged(w.at(x, 25));
    return n;
  };
  for (int i = 0; i < 30; ++i) {
    w.step();
    SCOPED_TRACE(w.tick);
    ASSERT_EQ(charged(15, 20), 6) << "the wired line stays charged";
    ASSERT_EQ(charged(22, 27), 0) << "the charge crossed the insulating gap";
  }
  // Nothing else that the charge touches reacts to it.
  EXPECT_EQ(count(w, "Concrete"), 31 * 11 - 9 - 12);
  EXPECT_EQ(count(w, "Battery"), 9);
}

// Every charge heats the line by a few kelvin. A line that a battery keeps
// charged must shed that heat, in air as in the concrete of a town, rather
// than cook until it ignites what lies next to it or melts.
TEST_F(Behaviour, APoweredLineStaysCool) {
  std::int16_t lowest_ignition = INT16_MAX;
  for (const auto& m : table_->materials)
    if (m.ignite) lowest_ignition = std::min(lowest_ignition, m.ignite->temp);
  for (std::string_view around : {"Air", "Concrete"}) {
    SCOPED_TRACE(around);
    World w = flat_world();
    fill_all(w, "Air");
    fill(w, {10, 20, 40, 30}, around);
    fill(w, {12, 24, 14, 26}, "Battery");
    fill(w, {15, 25, 34, 25}, "Circuit");
    steps(w, 1800);  // half a minute of play
    int hottest = 0;
    for (std::int32_t x = 15; x <= 34; ++x) hottest = std::max<int>(hottest, cell::temp(w.at(x, 25)));
    EXPECT_TRUE(cell::charged(w.at(15, 25)));
    EXPECT_LT(hottest, lowest_ignition);
    EXPECT_EQ(count(w, "Circuit"), 20);
  }
}

// A spark in a methane pocket blows it up: the gas burns at once, and the
// blast breaks the soft soil around the pocket, which burning alone never does.
TEST_F(Behaviour, ASparkInMethaneExplodes) {
  World w = flat_world();
  fill_all(w, "Air");
  fill(w, {20, 20, 44, 40}, "Soil");
  fill(w, {26, 26, 38, 34}, "Methane");  // 117 cells
  w.place(32, 30, id("Spark"));
  steps(w, 4);
  EXPECT_LE(count(w, "Methane"), 10) << "the pocket should go up";
  EXPECT_GE(count(w, "Fire"), 60);
  EXPECT_GE(count(w, "Rubble"), 1) << "the blast breaks the pocket's walls";
  EXPECT_LT(count(w, "Soil"), 25 * 21 - 117);
}

// The same through a wire: a battery whose circuit line runs into a sealed
// methane pocket sets it off; without the battery the pocket stays as it is.
TEST_F(Behaviour, ABatteryLineIntoMethaneExplodes) {
  for (bool powered : {false, true}) {
    SCOPED_TRACE(powered ? "powered" : "no battery");
    World w = flat_world();
    fill_all(w, "Air");
    fill(w, {10, 20, 44, 40}, "Soil");
    fill(w, {12, 24, 14, 26}, powered ? "Battery" : "Soil");
    fill(w, {15, 25, 20, 25}, "Circuit");
    fill(w, {21, 22, 30, 28}, "Methane");  // 70 cells, the line's end touches it
    steps(w, 6);
    if (powered) {
      EXPECT_LE(count(w, "Methane"), 5);
      EXPECT_GE(count(w, "Fire") + count(w, "Smoke"), 40);
      EXPECT_GE(count(w, "Rubble"), 1);
      EXPECT_EQ(count(w, "Circuit"), 6) << "the line itself survives the blast";
    } else {
      EXPECT_EQ(count(w, "Methane"), 70);
      EXPECT_EQ(count(w, "Fire"), 0);
    }
  }
}

// ---- Acid: rock goes faster than steel, obsidian not at all ------------------------

TEST_F(Behaviour, AcidEatsAHoleInStoneFasterThanInSteel) {
  // A puddle of 24 acid cells on a slab. Each acid cell dissolves at most one
  // cell of the slab and fumes off, so the race is to the first dozen.
  struct Run {
    int steps_to_dozen = -1;  // -1: never within the limit
    std::int64_t eaten = 0;   // slab cells gone at the limit
  };
  auto run = [&](std::string_view slab, int limit) {
    World w = flat_world();
    fill_all(w, "Air");
    fill(w, {0, 0, 63, 19}, slab);
    fill(w, {26, 20, 37, 21}, "Acid");
    Run r;
    for (int t = 1; t <= limit; ++t) {
      w.step();
      r.eaten = 64 * 20 - count(w, slab);
      if (r.steps_to_dozen < 0 && r.eaten >= 12) r.steps_to_dozen = t;
    }
    return r;
  };
  const Run stone = run("Stone", 400), steel = run("Steel", 400), obsidian = run("Obsidian", 400);
  ASSERT_GT(stone.steps_to_dozen, 0);
  ASSERT_GT(steel.steps_to_dozen, 0) << "acid must eat into steel too, given time";
  EXPECT_GE(steel.steps_to_dozen, 2 * stone.steps_to_dozen)
      << "stone " << stone.steps_to_dozen << " steps, steel " << steel.steps_to_dozen;
  // The puddle is used up either way: a spill eats a bounded hole.
  EXPECT_EQ(stone.eaten, 24);
  EXPECT_GE(steel.eaten, 20);
  EXPECT_LE(steel.eaten, 24);
  // Obsidian lines the acid pools; it never gives way.
  EXPECT_EQ(obsidian.eaten, 0);
}

}  // namespace
