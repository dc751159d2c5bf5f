// Sparks (breadth-first charge over conductive cells) and explosions (the
// disc that heats, ignites and breaks).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_sim/world.hpp"
#include "table_fixture.hpp"

namespace qv_sim {
namespace {

using qv_matter::Explosion;
using qv_matter::Material;
using qv_matter::Phase;
using qv_matter::Reaction;
using test::TableBuilder;

// Builds one table for the spark tests. The members are initialised in declaration order before
// the constructor body runs, so every id already exists when the reactions are registered. The
// spark blasts Gunpowder (radius 4, power 2.5), turns Wood into fire with no blast, and gives Dud
// a blast whose p is 0.
struct Fixture {
  TableBuilder b;
  MaterialId copper = b.add("Copper", Phase::Solid, [](Material& m) { m.conductive = true; });
  MaterialId powder = b.add("Gunpowder", Phase::Powder);
  MaterialId wood = b.add("Wood", Phase::Solid);
  MaterialId dud = b.add("Dud", Phase::Solid);
  MaterialId water = b.add("Water", Phase::Liquid);
  Fixture() {
    // The chance p is left unset here, and the neighbour test expects every draw on Gunpowder to
    // fire.
    b.react(b.spark(), powder, [](Reaction& r) { r.explosion = Explosion{4, 2.5f}; });
    const MaterialId fire = b.fire();
    b.react(b.spark(), wood, [fire](Reaction& r) { r.into_b = fire; });  // burns, but no blast
    b.react(b.spark(), dud, [](Reaction& r) {
      r.explosion = Explosion{3, 1.0f};
      // With p = 0 the reaction still costs a draw per neighbour but never fires, so the Dud case
      // expects six draws and no events.
      r.p = 0.0f;
    });
  }
};

// Gravity's centre sits far below row 0, the seed is fixed at 3, and cw and ch count chunks (64
// cells each way), so the default world is 64x64.
World make_world(const std::shared_ptr<const MaterialTable>& table, std::int32_t cw = 1, std::int32_t ch = 1) {
  return World::create(table, cw, ch, Vec2{0.0f, -1.0e6f}, 3);
}

// Overwrites every chunk with the same word; the chunk index from fill_parallel is ignored.
void fill(World& w, MaterialId m, std::int16_t temp = DEFAULT_TEMP) {
  const Cell c = cell::make(m, temp);
  w.fill_parallel([c](std::size_t, std::span<Cell, CHUNK_CELLS> cells) {
    for (Cell& x : cells) x = c;
  });
}

// Writes without marking, so tests see only the marks of the effect itself.
void put(World& w, std::int32_t x, std::int32_t y, Cell c) {
  // The chunk is touched first, then the word is stored straight into its cell array, so no 3x3
  // mark is added around it.
  w.touch(w.chunk_index(x, y));
  w.chunk_ptrs[w.chunk_index(x, y)][local_index(x, y)] = c;
}

// Chunks are 64x64 and split into a 4x4 grid of 16x16 tiles, indexed row-major. For example, (37,
// 20) has local (37, 20), which is tile (20>>4)*4 + (37>>4) = 6. The rectangle is inclusive and in
// chunk-local coordinates.
bool dirty_at(const World& w, std::int32_t x, std::int32_t y) {
  const TileRect r =
      w.dirty[w.chunk_index(x, y)].tiles[static_cast<std::size_t>(((y & 63) >> 4) * 4 + ((x & 63) >> 4))].load();
  return (x & 63) >= r.min_x && (x & 63) <= r.max_x && (y & 63) >= r.min_y && (y & 63) <= r.max_y;
}

// Takes the Rng by value, so the caller's copy stays untouched; the result is what the generator's
// state would be after exactly `draws` draws.
Rng advanced(Rng r, int draws) {
  for (int i = 0; i < draws; ++i) r.next();
  return r;
}

// ---------------------------------------------------------------- spark

struct LineCase {
  const char* what;
  std::int32_t start;                 // column of the start cell on row 10; copper fills 5..40 around it
  std::vector<std::int32_t> charged;  // columns expected charged afterwards
};

// A spark of power 5 charges exactly five copper cells in breadth-first order. From air at 4, the
// line charges 5..9. From the air hole at 15, depth one charges 14 and 16, depth two charges 13
// and 17, and the fifth charge goes to 18, so the east arm is visited first at each depth.
TEST(Spark, ChargesAtMostPowerCellsBreadthFirst) {
  const std::vector<LineCase> cases = {
      {"from the end of a long line", 4, {5, 6, 7, 8, 9}},
      {"from the middle: both arms alternate", 15, {13, 14, 16, 17, 18}},
  };
  Fixture fx;
  auto table = fx.b.build();
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    World w = make_world(table);
    fill(w, table->air);
    for (std::int32_t x = 5; x <= 40; ++x)
      if (x != c.start) put(w, x, 10, cell::make(fx.copper, 300, 0, 0, 7, 0));
    Ctx ctx = Ctx::serial(Rng{99});
    w.view().spark(ctx, c.start, 10, 5);
    for (std::int32_t x = 5; x <= 40; ++x) {
      if (x == c.start) continue;
      const bool want = std::ranges::find(c.charged, x) != c.charged.end();
      // A charged cell gains 12 K (300 to 312) and FLAG_CHARGED; stamp, shade and life are
      // unchanged.
      EXPECT_EQ(w.at(x, 10), cell::make(fx.copper, want ? 312 : 300, 0, want ? FLAG_CHARGED : 0, 7, 0)) << x;
      if (want) {
        EXPECT_TRUE(dirty_at(w, x, 11) && dirty_at(w, x, 9)) << "3x3 around " << x;
      }
    }
    EXPECT_TRUE(ctx.events.empty());
    // Copper and air have no reaction with the spark, so no explosion chance is drawn.
    EXPECT_EQ(ctx.rng.state, 99u) << "copper and air cost no draws";
  }
}

// A spark marks runs of charged cells along a row at once; the dirty state
// must be what marking every charged cell's 3x3 leaves, also where the runs
// cross tile and chunk edges and where the charge spreads over two rows.
TEST(Spark, MarksWhatEachChargedCellsBoxWould) {
  // Each block holds more copper than its power (31, 12, 62 and 21 cells), so exactly `power`
  // cells end up charged.
  struct Shape {
    const char* what;
    std::int32_t x0, x1, y0, y1;  // the copper block
    std::int32_t start_x, start_y;
    std::uint16_t power;
  };
  const std::vector<Shape> shapes = {
      {"a line on a tile edge row across a chunk edge", 50, 80, 64, 64, 49, 64, 25},
      {"a line inside a tile", 18, 29, 20, 20, 17, 20, 8},
      {"a band of two rows across tile edges", 10, 40, 15, 16, 9, 15, 40},
      {"a line at the world's edge", 0, 20, 0, 0, 21, 0, 15},
  };
  Fixture fx;
  auto table = fx.b.build();
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(sh.what);
    // With 2x2 chunks the world is 128x128, so row 64 and column 64 are chunk edges.
    World sparked = make_world(table, 2, 2), marked = make_world(table, 2, 2);
    for (World* w : {&sparked, &marked}) {
      fill(*w, table->air);
      for (std::int32_t y = sh.y0; y <= sh.y1; ++y)
        for (std::int32_t x = sh.x0; x <= sh.x1; ++x) put(*w, x, y, cell::make(fx.copper, 300));
      // Both worlds get identical puts, so only redraw needs clearing for the comparison to
      // isolate the spark's marks from mark3's.
      for (ChunkDirty& d : w->dirty) d.redraw.store(0);
    }
    Ctx ctx = Ctx::serial(Rng{5});
    sparked.view().spark(ctx, sh.start_x, sh.start_y, sh.power);
    Ctx other = Ctx::serial(Rng{5});
    int charged = 0;
    for (std::int32_t y = 0; y < sparked.height; ++y) {
      for (std::int32_t x = 0; x < sparked.width; ++x) {
        if (!cell::charged(sparked.at(x, y))) continue;
        // The twin world gets a separate 3x3 mark for every charged cell, which is the reference
        // the spark's run-based marking must match.
        marked.view().mark3(other, x, y);
        ++charged;
      }
    }
    EXPECT_EQ(charged, sh.power);
    for (std::size_t c = 0; c < sparked.chunk_count(); ++c) {
      for (std::size_t t = 0; t < TILES; ++t) {
        EXPECT_EQ(sparked.dirty[c].tiles[t].load(), marked.dirty[c].tiles[t].load())
            << "chunk " << c << " tile " << t;
      }
      EXPECT_EQ(sparked.dirty[c].redraw.load(), marked.dirty[c].redraw.load()) << "chunk " << c;
    }
    for (std::size_t b = 0; b < sparked.dirty_bits.size(); ++b) {
      EXPECT_EQ(sparked.dirty_bits[b].load(), marked.dirty_bits[b].load());
    }
  }
}

// Cells 5..7 are already charged, so a spark from air at 4, even with power 50, can neither
// recharge them nor reach 8..20 behind them. Nothing is written, so the cleared redraw stays 0.
TEST(Spark, DoesNotPassThroughAnAlreadyChargedLine) {
  Fixture fx;
  auto table = fx.b.build();
  World w = make_world(table);
  fill(w, table->air);
  for (std::int32_t x = 5; x <= 7; ++x) put(w, x, 10, cell::make(fx.copper, 300, 0, FLAG_CHARGED));
  for (std::int32_t x = 8; x <= 20; ++x) put(w, x, 10, cell::make(fx.copper, 300));
  for (ChunkDirty& d : w.dirty) d.redraw.store(0);
  Ctx ctx = Ctx::serial(Rng{1});
  w.view().spark(ctx, 4, 10, 50);
  for (std::int32_t x = 5; x <= 7; ++x) EXPECT_EQ(w.at(x, 10), cell::make(fx.copper, 300, 0, FLAG_CHARGED));
  for (std::int32_t x = 8; x <= 20; ++x) EXPECT_EQ(w.at(x, 10), cell::make(fx.copper, 300));
  EXPECT_EQ(w.dirty[0].redraw.load(), 0);
}

// 32760 + 12 would be 32772, so the result is clamped to the int16 maximum; a cell already at the
// maximum stays there but is still charged.
TEST(Spark, HeatSaturatesAt32767) {
  Fixture fx;
  auto table = fx.b.build();
  World w = make_world(table);
  put(w, 11, 10, cell::make(fx.copper, 32760));
  put(w, 9, 10, cell::make(fx.copper, 32767));
  Ctx ctx = Ctx::serial(Rng{1});
  w.view().spark(ctx, 10, 10, 10);
  EXPECT_EQ(w.at(11, 10), cell::make(fx.copper, 32767, 0, FLAG_CHARGED));
  EXPECT_EQ(w.at(9, 10), cell::make(fx.copper, 32767, 0, FLAG_CHARGED));
}

// Starting on copper, the breadth-first walk reaches the start again from its neighbours. With
// power 10 and five cells, all five are charged; with power 2, the budget runs out after the two
// direct neighbours.
TEST(Spark, AConductiveStartIsChargedOnlyWhenReachedAgain) {
  Fixture fx;
  auto table = fx.b.build();
  World w = make_world(table);
  for (std::int32_t x = 8; x <= 12; ++x) put(w, x, 10, cell::make(fx.copper, 300));
  Ctx ctx = Ctx::serial(Rng{1});
  w.view().spark(ctx, 10, 10, 10);
  for (std::int32_t x = 8; x <= 12; ++x) EXPECT_TRUE(cell::charged(w.at(x, 10))) << x;

  // With power 2 only the two direct neighbours are charged, not the start.
  World v = make_world(table);
  for (std::int32_t x = 8; x <= 12; ++x) put(v, x, 10, cell::make(fx.copper, 300));
  Ctx small = Ctx::serial(Rng{1});
  v.view().spark(small, 10, 10, 2);
  EXPECT_FALSE(cell::charged(v.at(10, 10)));
  EXPECT_TRUE(cell::charged(v.at(9, 10)) && cell::charged(v.at(11, 10)));
  EXPECT_FALSE(cell::charged(v.at(8, 10)) || cell::charged(v.at(12, 10)));
}

// Neighbours whose spark reaction has a blast each cost one chance draw. With p = 1 the first
// three fire and the walk stops. At (0, 0) only two neighbours lie in the world. Wood's reaction
// has no blast, so it costs no draw, while Dud draws on all six neighbours and never fires.
TEST(Spark, ReactingNeighboursRaiseAtMostThreeExplosions) {
  Fixture fx;
  auto table = fx.b.build();
  struct Case {
    const char* what;
    MaterialId around;
    std::int32_t x, y;
    std::size_t events;
    int draws;
  };
  const std::array<Case, 4> cases = {{
      {"blasting neighbours, p = 1: the first three", fx.powder, 30, 30, 3, 3},
      {"blasting neighbours at the corner: two in the world", fx.powder, 0, 0, 2, 2},
      {"a reaction without a blast is left alone", fx.wood, 30, 30, 0, 0},
      {"p = 0: every neighbour draws, none fires", fx.dud, 30, 30, 0, 6},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = make_world(table);
    fill(w, c.around);
    const Cell before = w.at(c.x + 1, c.y);
    Ctx ctx = Ctx::serial(Rng{77});
    w.view().spark(ctx, c.x, c.y, 5);
    ASSERT_EQ(ctx.events.size(), c.events);
    EXPECT_EQ(ctx.rng.state, advanced(Rng{77}, c.draws).state);
    for (std::size_t k = 0; k < c.events; ++k) {
      // Events come in neighbour direction order: event k sits at neighbour k.
      const qv_hex::CellPos n = qv_hex::neighbour(c.x, c.y, static_cast<int>(k));
      const Event& e = ctx.events[k];
      EXPECT_EQ(e.kind, EVENT_EXPLOSION);
      EXPECT_EQ(e.radius, 4);
      EXPECT_EQ(e.explosion_power, 2.5f);
      EXPECT_EQ(e.x, n.col);
      EXPECT_EQ(e.y, n.row);
    }
    // The blast is only queued as an event; the neighbour's cell word is left as it was.
    EXPECT_EQ(w.at(c.x + 1, c.y), before) << "a spark never changes what it sets off";
  }
}

// ------------------------------------------------------------- explosion

TEST(Explode, RadiusZeroIsRadiusOneAndReachesTheSixNeighbours) {
  // A radius of 0 must behave as radius 1 in every cell and in the number of draws. The heat rises
  // by 350 × power × f with f = 1 − d/R and R = 4 × radius, truncated toward zero.
  Fixture fx;
  auto table = fx.b.build();
  World zero = make_world(table), one = make_world(table);
  fill(zero, fx.water, 300);
  fill(one, fx.water, 300);
  Ctx a = Ctx::serial(Rng{5}), b = Ctx::serial(Rng{5});
  zero.view().explode(a, 8, 8, 0, 1.0f);
  one.view().explode(b, 8, 8, 1, 1.0f);
  EXPECT_EQ(zero.chunks[0], one.chunks[0]);
  EXPECT_EQ(a.rng.state, b.rng.state);

  // R = 4: the centre gains 350 K, the four diagonal neighbours (sqrt 13
  // away, f = 0.0986) 34 K, East and West (4 away, f = 0) nothing.
  for (std::int32_t y = 0; y < 64; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) {
      std::int16_t want = 300;
      if (x == 8 && y == 8) want = 650;
      // 350 × 0.0986 = 34.5, which truncates to 34.
      if ((y == 7 || y == 9) && (x == 7 || x == 8)) want = 334;
      ASSERT_EQ(zero.at(x, y), cell::make(fx.water, want)) << x << "," << y;
    }
  }
  // Every visited cell, East and West included, was marked with its 3x3.
  EXPECT_EQ(zero.dirty[0].tiles[0].load(), (TileRect{6, 6, 10, 10}));
  EXPECT_TRUE(a.events.empty());
}

struct BlastCase {
  const char* what;
  Phase phase;
  std::uint8_t hardness;
  std::uint8_t radius;
  std::int32_t dx;  // target's column offset from the centre on the same row
  float power;
  std::int16_t temp;
  int expect;  // 0 keeps its material; else the material it becomes
  std::int16_t expect_temp;
};
// These are tags for the expected outcome, mapped onto the table's fire, rubble and air materials
// when checked.
constexpr int KEEP = 0, FIRE = 1, RUBBLE = 2, AIR = 3;

// The cases take breaking strength as 90 × power × f: power 3 gives 270 at the centre and 135 at f
// = 0.5, and a solid breaks only when this exceeds its hardness. Heat is 350 × power × f,
// truncated: at f = 2/3 that is 290 + 699.99, giving 989.
TEST(Explode, HeatsAndBreaksByPhaseHardnessAndDistance) {
  // Radius 2 (R = 8): the centre has f = 1, the East neighbour f = 0.5.
  // Radius 3 (R = 12): the East neighbour has f = 2/3, above 0.65.
  const std::vector<BlastCase> cases = {
      {"solid 249 at the centre: 270 > 249, fire", Phase::Solid, 249, 2, 0, 3.0f, 290, FIRE, 1340},
      {"solid 250 never breaks", Phase::Solid, 250, 2, 0, 3.0f, 290, KEEP, 1340},
      {"solid 255 never breaks, even at power 100", Phase::Solid, 255, 2, 0, 100.0f, 0, KEEP, 32767},
      {"solid 134 at f = 0.5: 135 > 134, rubble", Phase::Solid, 134, 2, 1, 3.0f, 290, RUBBLE, 815},
      {"solid 135 at f = 0.5 holds", Phase::Solid, 135, 2, 1, 3.0f, 290, KEEP, 815},
      {"solid at f = 2/3 becomes fire", Phase::Solid, 0, 3, 1, 3.0f, 290, FIRE, 989},
      {"powder at f = 0.5 becomes air", Phase::Powder, 100, 2, 1, 3.0f, 290, AIR, 815},
      {"powder at the centre becomes fire", Phase::Powder, 100, 2, 0, 3.0f, 290, FIRE, 1340},
      {"power 0 breaks nothing", Phase::Solid, 0, 2, 0, 0.0f, 290, KEEP, 290},
      {"water is heated but kept", Phase::Liquid, 0, 2, 0, 3.0f, 290, KEEP, 1340},
      {"heat saturates at 32767", Phase::Liquid, 0, 2, 0, 3.0f, 32000, KEEP, 32767},
      {"cooling saturates at -32768", Phase::Liquid, 0, 2, 0, -100.0f, 290, KEEP, -32768},
      {"the rim (f = 0) only takes its own temperature", Phase::Liquid, 0, 1, 1, 3.0f, 290, KEEP, 290},
      {"gas at the centre ignites", Phase::Gas, 0, 2, 0, 3.0f, 290, FIRE, 1340},
      {"gas on the rim never ignites", Phase::Gas, 0, 1, 1, 3.0f, 290, KEEP, 290},
  };
  for (const BlastCase& c : cases) {
    SCOPED_TRACE(c.what);
    TableBuilder b;
    // Each case builds its own table so the target's phase and hardness can vary.
    const MaterialId target = b.add("Target", c.phase, [&c](Material& m) { m.hardness = c.hardness; });
    auto table = b.build();
    World w = make_world(table);
    // Stamp 9, flags 0x80, shade 33 and life 4 let a kept cell show that only its temperature
    // changed.
    const Cell old = cell::make(target, c.temp, 9, 0x80, 33, 4);
    put(w, 20 + c.dx, 20, old);
    Ctx ctx = Ctx::serial(Rng{11});
    // A view with stamp 7 is used, so replaced cells can be told apart by their stamp.
    w.view(7).explode(ctx, 20, 20, c.radius, c.power);
    const Cell now = w.at(20 + c.dx, 20);
    if (c.expect == KEEP) {
      EXPECT_EQ(now, cell::with_temp(old, c.expect_temp));
    } else {
      const MaterialId into = c.expect == FIRE ? table->fire : c.expect == RUBBLE ? table->rubble : table->air;
      EXPECT_EQ(cell::material(now), into);
      EXPECT_EQ(cell::temp(now), c.expect_temp);
      EXPECT_EQ(cell::stamp(now), 7) << "fresh blast cells carry the view's stamp";
      EXPECT_EQ(cell::flags(now), 0);
    }
  }
}

// Radius 40 gives R = 160, centred in a 192x192 world, and power 0 adds no heat. Ignition should
// happen with chance f, so each 0.2-wide bin of f should ignite near its midpoint rate: 0.1, 0.3,
// …, 0.9.
TEST(Explode, GasIgnitesWithChanceF) {
  Fixture fx;
  auto table = fx.b.build();
  World w = make_world(table, 3, 3);
  fill(w, table->air);
  Ctx ctx = Ctx::serial(Rng{2024});
  const std::int32_t cx = 96, cy = 96;
  w.view().explode(ctx, cx, cy, 40, 0.0f);
  const qv_hex::Vec2 c = qv_hex::cell_center(cx, cy);
  std::array<int, 5> fires{}, cells{};
  for (std::int32_t y = 0; y < w.height; ++y) {
    for (std::int32_t x = 0; x < w.width; ++x) {
      const qv_hex::Vec2 p = qv_hex::cell_center(x, y);
      // This recomputes f the way the blast does: the distance between cell centres divided by R =
      // 160.
      const double f = 1.0 - geom::hypot(double{p.x} - c.x, double{p.y} - c.y) / 160.0;
      const bool fire = cell::material(w.at(x, y)) == table->fire;
      if (f < 0.0) {
        ASSERT_FALSE(fire) << "outside the disc";
        continue;
      }
      // f is clamped to 0.999 so the centre's f = 1 falls into bin 4 rather than a sixth bin.
      const auto bin = static_cast<std::size_t>(std::min(f, 0.999) * 5.0);
      ++cells[bin];
      fires[bin] += fire ? 1 : 0;
      if (!fire) {
        ASSERT_EQ(w.at(x, y), cell::make(table->air, 290)) << "unignited air keeps its word";
      }
    }
  }
  for (std::size_t bin = 0; bin < 5; ++bin) {
    const double rate = static_cast<double>(fires[bin]) / cells[bin];
    EXPECT_NEAR(rate, 0.1 + 0.2 * static_cast<double>(bin), 0.05) << "f in bin " << bin;
  }
}

// Liquids cost no draws. A gas cell first draws its ignition chance, then the new Fire draws its
// life and then its shade.
TEST(Explode, DrawsOneChancePerGasCellThenLifeAndShade) {
  TableBuilder b;
  b.edit(b.fire()).lifetime = {10, 5, 0, 0};
  const MaterialId water = b.add("Water", Phase::Liquid);
  auto table = b.build();

  // Liquids cost no draws at all.
  World wet = make_world(table);
  fill(wet, water);
  Ctx dry = Ctx::serial(Rng{31});
  wet.view().explode(dry, 20, 20, 3, 1.0f);
  // The whole disc was liquid, so the generator's state is unchanged.
  EXPECT_EQ(dry.rng.state, 31u);

  // One Air cell at the centre: the chance draw, then the new Fire's life
  // and shade draws, in that order.
  put(wet, 20, 20, cell::make(table->air, 290));
  Ctx ctx = Ctx::serial(Rng{31});
  wet.view().explode(ctx, 20, 20, 3, 1.0f);
  Rng want{31};
  // This replays the draws in the same order: chance at f = 1, then life = 10 − uniform(5) from
  // the lifetime {10, 5, ...}, then shade from the low byte of a 32-bit draw.
  ASSERT_TRUE(want.chance(1.0f));
  const auto life = static_cast<std::uint8_t>(10 - want.uniform(5));
  const auto shade = static_cast<std::uint8_t>(want.draw32() & 0xFF);
  EXPECT_EQ(ctx.rng.state, want.state);
  // The Fire takes the heated temperature 290 + 350 × 1.0 = 640, with stamp 0 and flags 0.
  EXPECT_EQ(wet.at(20, 20), cell::make(table->fire, 290 + 350, 0, 0, shade, life));
}

}  // namespace
}  // namespace qv_sim
