// The cell store: creation, fresh cells, dirty marking and the whole-world
// parallel fill and count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <set>
#include <vector>

#include "qv_sim/world.hpp"
#include "table_fixture.hpp"
#include "tasks/tasks.hpp"

namespace qv_sim {
namespace {

using qv_matter::Material;
using qv_matter::Phase;
using test::TableBuilder;

// Builds on TableBuilder's five fixed materials, so Sand, Water, Ember and Stone get ids 5 to 8 in
// this order. Members initialise in declaration order, so `table` must stay declared after the
// adds or the built table would lack them.
struct Fixture {
  TableBuilder b;
  MaterialId sand = b.add("Sand", Phase::Powder, [](Material& m) { m.density = 150.0f; });
  MaterialId water = b.add("Water", Phase::Liquid, [](Material& m) { m.density = 100.0f; });
  MaterialId ember = b.add("Ember", Phase::Gas, [](Material& m) {
    // The NewCell tests rely on these two values: Ember lives come out as 3, 4 or 5, and its
    // temperature is 900 whatever the caller passes.
    m.lifetime = {5, 2, 0, 0};
    m.base_temp = 900;
  });
  MaterialId stone = b.add("Stone", Phase::Solid);
  std::shared_ptr<const MaterialTable> table = b.build();
};

// Puts the gravity centre at (128 * cw, 96 * ch), which the gravity test treats as the world's
// middle. The default seed 42 is what the fixed draws in DrawsFromTheCellStreamOfTheRaisedCounter
// depend on.
World make_world(const Fixture& fx, std::int32_t cw, std::int32_t ch, std::uint64_t seed = 42) {
  return World::create(fx.table, cw, ch, Vec2{4.0f * 32.0f * cw, 3.0f * 32.0f * ch}, seed);
}

// A fresh world flags every chunk for redraw, so tests that check which chunks a call flags must
// zero the flags first.
void clear_redraw(World& w) {
  for (ChunkDirty& d : w.dirty) d.redraw.store(0);
}

// Every chunk's 16 shared rectangles, for comparing whole dirty states.
std::vector<TileRect> shared_rects(const World& w) {
  // Chunk-major, then tile, so chunk c's tile t sits at c * TILES + t, the layout the marking test
  // builds its expectation in.
  std::vector<TileRect> out;
  for (const ChunkDirty& d : w.dirty)
    for (const AtomicTileRect& t : d.tiles) out.push_back(t.load());
  return out;
}

// ------------------------------------------------------------- creation

TEST(WorldCreate, FreshWorldIsVacuumAt290WithNothingDirty) {
  Fixture fx;
  World w = make_world(fx, 3, 2);
  // Three 64-cell chunks across and two down give 192 x 128 cells.
  EXPECT_EQ(w.width, 192);
  EXPECT_EQ(w.height, 128);
  ASSERT_EQ(w.chunk_count(), 6u);
  for (std::size_t i = 0; i < w.chunk_count(); ++i) {
    // The pointer table must address each chunk's own storage, not a copy.
    EXPECT_EQ(w.chunk_ptrs[i], w.chunks[i].data());
    for (Cell c : w.chunks[i]) ASSERT_EQ(c, cell::make(fx.table->vacuum, 290));
    for (const AtomicTileRect& t : w.dirty[i].tiles) EXPECT_TRUE(t.load().empty());
    for (const TileRect& t : w.work[i]) EXPECT_TRUE(t.empty());
    // Every chunk starts flagged for redraw, even though no rectangle is dirty.
    EXPECT_EQ(w.dirty[i].redraw.load(), 1);
    EXPECT_EQ(w.field_chunks[i], 0);
  }
  EXPECT_EQ(w.tick, 0u);
  EXPECT_EQ(w.cell_counter, 0u);
  EXPECT_EQ(w.active_chunks, 0u);
  EXPECT_TRUE(w.fields.empty());

  // There is one count per table material, and the vacuum count alone accounts for all 24576
  // cells.
  std::vector<std::uint64_t> counts = w.material_counts();
  ASSERT_EQ(counts.size(), fx.table->size());
  EXPECT_EQ(counts[fx.table->vacuum], 192u * 128u);
  EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::uint64_t{0}), 192u * 128u);
}

// Creation ranks a row's cells eight at a time; every cell must still hold
// its own vector's ranking, whether the centre is the world's middle, on a
// cell centre of the odd rows, off the grid, or so far out that the vectors
// lose their exactness.
TEST(WorldCreate, GravityRanksEveryCellTowardTheCentre) {
  Fixture fx;
  const Vec2 centres[] = {{384.0f, 192.0f}, {44.0f, 44.0f}, {100.5f, 77.25f}, {-3.0e7f + 2.0f, 5.0f}};
  for (const Vec2 centre : centres) {
    // Only x is traced, which is enough to tell the four centres apart.
    SCOPED_TRACE(centre.x);
    World w = World::create(fx.table, 3, 2, centre, 1);
    for (std::int32_t row = 0; row < w.height; ++row) {
      for (std::int32_t col = 0; col < w.width; ++col) {
        const qv_hex::Vec2 p = qv_hex::cell_center(col, row);
        // The expected ranking is classified from this cell's own offset to the centre, so any
        // shortcut in the eight-at-a-time creation path shows up as a mismatch at a named cell.
        const qv_hex::GravInfo want = qv_hex::GravInfo::classify(centre.x - p.x, centre.y - p.y);
        ASSERT_EQ(w.grav[w.chunk_index(col, row)][local_index(col, row)], want) << col << "," << row;
      }
    }
  }
  const Vec2 centre{100.5f, 77.25f};
  World w = World::create(fx.table, 3, 2, centre, 1);
  // A cell well above the centre falls straight down: directions 4 and 5
  // (the two lower neighbours) lead the ranking.
  const qv_hex::GravInfo above = w.grav[w.chunk_index(25, 120)][local_index(25, 120)];
  EXPECT_EQ(above.down(), 2);
  EXPECT_EQ((std::set{above.order(0), above.order(1)}), (std::set{4, 5}));
}

TEST(WorldCreate, ResultDoesNotDependOnThreadCount) {
  Fixture fx;
  std::vector<qv_hex::GravInfo> serial, parallel;
  {
    // The limit is scoped to this block, so the second world is created with the full thread
    // count.
    tasks::ThreadLimit one(1);
    World w = make_world(fx, 5, 3);
    for (const GravChunk& g : w.grav) serial.insert(serial.end(), g.begin(), g.end());
  }
  World w = make_world(fx, 5, 3);
  for (const GravChunk& g : w.grav) parallel.insert(parallel.end(), g.begin(), g.end());
  EXPECT_EQ(serial, parallel);
}

TEST(WorldCreate, EmptyWorldHasNoChunks) {
  Fixture fx;
  // Zero chunks across makes the whole world empty, even with four chunk rows. Lookups and counts
  // must then handle no storage at all.
  World w = make_world(fx, 0, 4);
  EXPECT_EQ(w.chunk_count(), 0u);
  EXPECT_EQ(w.width, 0);
  EXPECT_FALSE(w.in_world(0, 0));
  std::vector<std::uint64_t> counts = w.material_counts();
  EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::uint64_t{0}), 0u);
}

// ----------------------------------------------------------- fresh cells

TEST(NewCell, LifeFollowsLifetimeOrLiquidFlowBudget) {
  Fixture fx;
  World w = make_world(fx, 1, 1);
  std::set<int> lives;
  // Two hundred draws are enough to see every life value the lifetime allows.
  for (int i = 0; i < 200; ++i) lives.insert(cell::life(w.new_cell(fx.ember, 290)));
  EXPECT_EQ(lives, (std::set{3, 4, 5}));
  EXPECT_EQ(cell::life(w.new_cell(fx.water, 290)), 10);
  EXPECT_EQ(cell::life(w.new_cell(fx.sand, 290)), 0);
  EXPECT_EQ(cell::life(w.new_cell(fx.stone, 290)), 0);
  // Each new_cell raises the counter by one: 200 Ember draws plus Water, Sand and Stone make 203.
  EXPECT_EQ(w.cell_counter, 203u);
}

TEST(NewCell, BaseTemperatureWinsOverTheArgument) {
  Fixture fx;
  World w = make_world(fx, 1, 1);
  // Ember has a base temperature, which replaces the argument. Sand has none, so it keeps the
  // argument, including a negative one.
  EXPECT_EQ(cell::temp(w.new_cell(fx.ember, 123)), 900);
  EXPECT_EQ(cell::temp(w.new_cell(fx.sand, 123)), 123);
  EXPECT_EQ(cell::temp(w.new_cell(fx.sand, -40)), -40);
}

TEST(NewCell, DrawsFromTheCellStreamOfTheRaisedCounter) {
  // Seed 42, tick 0: counter 1 gives life 5 - uniform(2) = 5 and shade 108;
  // counter 2 (no lifetime, one draw) gives shade 159. Stamp and flags 0.
  Fixture fx;
  // These exact values rest on seed 42, tick 0 and the counter starting at 0. Changing any of
  // them, or the number of draws per cell, changes the expected shade and life.
  World w = make_world(fx, 1, 1, 42);
  EXPECT_EQ(w.new_cell(fx.ember, 0), cell::make(fx.ember, 900, 0, 0, 108, 5));
  EXPECT_EQ(w.new_cell(fx.sand, 300), cell::make(fx.sand, 300, 0, 0, 159, 0));
}

// -------------------------------------------------------------- marking

struct MarkCase {
  // The box corners are inclusive cell coordinates, so 3,4 to 5,6 is a 3 x 3 box. Each expected
  // rectangle is in chunk-local coordinates.
  const char* what;
  std::int32_t x0, y0, x1, y1;
  bool wake;
  // (chunk, tile, rect) expected; every other rectangle stays empty.
  std::vector<std::tuple<std::size_t, std::size_t, TileRect>> rects;
  // These are the chunks whose redraw flag must end at 1. With wake false, the rectangle is still
  // recorded but no chunk is flagged.
  std::vector<std::size_t> redrawn;
};

TEST(ViewMark, ClipsAndGrowsEveryTouchedTile) {
  // A 3 x 2 chunk world: 192 x 128 cells.
  const std::vector<MarkCase> cases = {
      {"inside one tile", 3, 4, 5, 6, true, {{0, 0, {3, 4, 5, 6}}}, {0}},
      {"across tile borders",
       14,
       15,
       17,
       16,
       true,
       {{0, 0, {14, 15, 15, 15}}, {0, 1, {16, 15, 17, 15}}, {0, 4, {14, 16, 15, 16}}, {0, 5, {16, 16, 17, 16}}},
       {0}},
      {"across a chunk corner",
       63,
       63,
       64,
       64,
       true,
       {{0, 15, {63, 63, 63, 63}}, {1, 12, {0, 63, 0, 63}}, {3, 3, {63, 0, 63, 0}}, {4, 0, {0, 0, 0, 0}}},
       {0, 1, 3, 4}},
      {"without wake", 70, 5, 70, 5, false, {{1, 0, {6, 5, 6, 5}}}, {}},
      {"clipped at the origin", -1, -1, 1, 1, true, {{0, 0, {0, 0, 1, 1}}}, {0}},
      {"clipped at the far corner", 191, 127, 193, 129, true, {{5, 15, {63, 63, 63, 63}}}, {5}},
      {"wholly left of the world", -5, 10, -1, 12, true, {}, {}},
      {"wholly below the world", 10, 128, 12, 130, true, {}, {}},
      {"inverted box", 10, 10, 9, 10, true, {}, {}},
      {"a whole chunk row",
       -100,
       70,
       1000,
       70,
       true,
       {{3, 0, {0, 6, 15, 6}},
        {3, 1, {16, 6, 31, 6}},
        {3, 2, {32, 6, 47, 6}},
        {3, 3, {48, 6, 63, 6}},
        {4, 0, {0, 6, 15, 6}},
        {4, 1, {16, 6, 31, 6}},
        {4, 2, {32, 6, 47, 6}},
        {4, 3, {48, 6, 63, 6}},
        {5, 0, {0, 6, 15, 6}},
        {5, 1, {16, 6, 31, 6}},
        {5, 2, {32, 6, 47, 6}},
        {5, 3, {48, 6, 63, 6}}},
       {3, 4, 5}},
  };
  // Tiles are 16 cells square and numbered x/16 + 4 * (y/16) within a chunk. Chunks are numbered
  // cx + 3 * cy. So the box 63,63 to 64,64 reaches chunk 0 tile 15, chunk 1 tile 12, chunk 3 tile
  // 3 and chunk 4 tile 0.
  Fixture fx;
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new world so that rectangles from earlier cases cannot leak into the
    // comparison.
    World w = make_world(fx, 3, 2);
    clear_redraw(w);
    // No own chunk is set here, so every mark goes to the shared atomic rectangles that
    // shared_rects reads back.
    Ctx ctx = Ctx::serial(Rng{});
    w.view().mark(ctx, c.x0, c.y0, c.x1, c.y1, c.wake);
    std::vector<TileRect> want(w.chunk_count() * TILES);
    for (const auto& [chunk, tile, rect] : c.rects) want[chunk * TILES + tile] = rect;
    EXPECT_EQ(shared_rects(w), want);
    for (std::size_t i = 0; i < w.chunk_count(); ++i) {
      // Any chunk not listed must have its redraw flag still at 0.
      const bool redrawn = std::ranges::find(c.redrawn, i) != c.redrawn.end();
      EXPECT_EQ(w.dirty[i].redraw.load(), redrawn ? 1 : 0) << "chunk " << i;
    }
  }
}

TEST(ViewMark, OwnChunkStaysPrivateUntilMerged) {
  Fixture fx;
  World w = make_world(fx, 2, 1);
  clear_redraw(w);
  View v = w.view();
  Ctx ctx = Ctx::serial(Rng{});
  ctx.own_chunk = 0;
  // Columns 62 and 63 fall in chunk 0's tile 3 (x 48..63, y 0..15). Columns 64 and 65 become local
  // 0 and 1 in chunk 1's tile 0, which is written atomically at once.
  v.mark(ctx, 62, 10, 65, 11, true);  // own chunk 0 and neighbour chunk 1
  // Cell 5,40 lies in tile 0 + 4 * 2 = 8 of the own chunk.
  v.mark_cell(ctx, 5, 40);

  EXPECT_TRUE(w.dirty[0].tiles[3].load().empty());
  EXPECT_TRUE(w.dirty[0].tiles[8].load().empty());
  EXPECT_EQ(w.dirty[0].redraw.load(), 0);
  EXPECT_EQ(ctx.own_tiles[3], (TileRect{62, 10, 63, 11}));
  EXPECT_EQ(ctx.own_tiles[8], (TileRect{5, 40, 5, 40}));
  EXPECT_TRUE(ctx.self_wake);
  EXPECT_EQ(w.dirty[1].tiles[0].load(), (TileRect{0, 10, 1, 11}));
  EXPECT_EQ(w.dirty[1].redraw.load(), 1);

  // Simulates a neighbour having already grown the shared rectangle. merge_own must union with it
  // rather than overwrite: x 60..63 and y 10..20.
  w.dirty[0].tiles[3].grow(60, 20, 60, 20);  // a neighbour's earlier atomic mark
  v.merge_own(ctx);
  EXPECT_EQ(w.dirty[0].tiles[3].load(), (TileRect{60, 10, 63, 20}));
  EXPECT_EQ(w.dirty[0].tiles[8].load(), (TileRect{5, 40, 5, 40}));
  // The redraw flag is set only now, by the merge, because the mark above asked for a wake.
  EXPECT_EQ(w.dirty[0].redraw.load(), 1);
  for (std::size_t t : {0u, 1u, 2u, 4u, 15u}) EXPECT_TRUE(w.dirty[0].tiles[t].load().empty());
}

TEST(ViewMark, MergeWithoutSelfWakeLeavesRedrawAlone) {
  Fixture fx;
  World w = make_world(fx, 1, 1);
  clear_redraw(w);
  Ctx ctx = Ctx::serial(Rng{});
  ctx.own_chunk = 0;
  // mark_cell on its own leaves self_wake unset, so the merge below records tile 1 + 4 * 1 = 5
  // without flagging a redraw.
  w.view().mark_cell(ctx, 30, 30);
  w.view().merge_own(ctx);
  EXPECT_EQ(w.dirty[0].tiles[5].load(), (TileRect{30, 30, 30, 30}));
  EXPECT_EQ(w.dirty[0].redraw.load(), 0);
}

TEST(ViewMark, Mark3MatchesTheGeneralBoxEverywhere) {
  // mark3 has fast paths for boxes inside one tile and for boxes crossing
  // tile edges inside one chunk; they must give exactly what the general
  // routine gives, at every cell around tile, chunk and world edges.
  Fixture fx;
  World fast = make_world(fx, 2, 2), slow = make_world(fx, 2, 2);
  // The cases are an own corner chunk, the diagonal chunk and no own chunk. In each case, marks in
  // the other chunks reach the shared rectangles of both worlds.
  for (std::size_t own : {std::size_t{0}, std::size_t{3}, NO_CHUNK}) {
    for (std::int32_t y = -1; y <= 128; ++y) {
      for (std::int32_t x = -1; x <= 128; ++x) {
        // The contexts are fresh for every cell, while both worlds keep accumulating. So private
        // rectangles are compared per cell, and shared ones once at the end.
        Ctx a = Ctx::serial(Rng{}), b = Ctx::serial(Rng{});
        a.own_chunk = b.own_chunk = own;
        fast.view().mark3(a, x, y);
        slow.view().mark(b, x - 1, y - 1, x + 1, y + 1, true);
        ASSERT_EQ(a.own_tiles, b.own_tiles) << x << "," << y;
        ASSERT_EQ(a.self_wake, b.self_wake) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(shared_rects(fast), shared_rects(slow));
}

TEST(AtomicTileRect, ConcurrentGrowthIsTheUnionAndTakeEmptiesIt) {
  AtomicTileRect r;
  // v ranges over 0..60, so the union is x0 = 0 + 1, y0 = 60 - 60, x1 = 60 + 2 and y1 = 62 - 0,
  // whichever thread grows it last.
  tasks::for_each_index(4000, [&r](std::size_t i) {
    const auto v = static_cast<std::int32_t>(i % 61);
    r.grow(v + 1, 60 - v, v + 2, 62 - v);
  });
  EXPECT_EQ(r.load(), (TileRect{1, 0, 62, 62}));
  EXPECT_EQ(r.take(), (TileRect{1, 0, 62, 62}));
  // After take, the rectangle is back to its default value, and the next take reports it as empty.
  EXPECT_EQ(r.load(), TileRect{});
  EXPECT_TRUE(r.take().empty());
}

// ------------------------------------------------------ whole-world work

TEST(WakeAll, EveryTileWhollyDirtyWhateverItHeld) {
  Fixture fx;
  World w = make_world(fx, 2, 3);
  clear_redraw(w);
  Ctx ctx = Ctx::serial(Rng{});
  // This earlier, smaller mark must be overwritten, not merely kept, by the full-tile marks that
  // follow.
  w.view().mark(ctx, 3, 3, 3, 3, false);
  w.wake_all();
  for (const ChunkDirty& d : w.dirty) {
    for (std::size_t t = 0; t < TILES; ++t) {
      // Tile t covers x from (t & 3) * 16 and y from (t >> 2) * 16. For example, tile 6 expects
      // {32, 16, 47, 31}.
      const std::int32_t x0 = static_cast<std::int32_t>(t & 3) * 16, y0 = static_cast<std::int32_t>(t >> 2) * 16;
      EXPECT_EQ(d.tiles[t].load(), (TileRect{x0, y0, x0 + 15, y0 + 15}));
    }
    EXPECT_EQ(d.redraw.load(), 1);
  }
}

// A fill that depends only on the chunk index and cell, as the generator's.
std::function<void(std::size_t, std::span<Cell, CHUNK_CELLS>)> pattern(const Fixture& fx) {
  // Chunk 1, cell 0 picks (7 + 0 + 1) % 5 = 3, which is Stone at temperature 10. The result
  // depends only on the arguments, so fill order and threading cannot change it.
  const std::vector<MaterialId> mats = {fx.table->vacuum, fx.sand, fx.water, fx.stone, fx.table->air};
  return [mats](std::size_t chunk, std::span<Cell, CHUNK_CELLS> cells) {
    for (std::size_t k = 0; k < CHUNK_CELLS; ++k) {
      const std::size_t pick = (chunk * 7 + (k >> 5) * 3 + (k % 11 == 0 ? 1 : 0)) % mats.size();
      cells[k] = cell::make(mats[pick], static_cast<std::int16_t>(chunk * 10 + k % 7));
    }
  };
}

void pattern_fill(World& w, const Fixture& fx) { w.fill_parallel(pattern(fx)); }

TEST(FillParallel, SameCellsAndCountsOnOneThreadAndOnAll) {
  Fixture fx;
  std::vector<Cell> one_cells, all_cells;
  std::vector<std::uint64_t> one_counts, all_counts;
  {
    tasks::ThreadLimit one(1);
    World w = make_world(fx, 7, 5);
    pattern_fill(w, fx);
    for (const auto& c : w.chunks) one_cells.insert(one_cells.end(), c.begin(), c.end());
    one_counts = w.material_counts();
  }
  World w = make_world(fx, 7, 5);
  // Redraw is cleared only in this world, because the no-marking checks below read this one.
  clear_redraw(w);
  pattern_fill(w, fx);
  for (const auto& c : w.chunks) all_cells.insert(all_cells.end(), c.begin(), c.end());
  all_counts = w.material_counts();

  EXPECT_EQ(one_cells, all_cells);
  EXPECT_EQ(one_counts, all_counts);

  // This recount comes straight from the cells, so it is independent of material_counts' own
  // parallel tally.
  std::vector<std::uint64_t> want(fx.table->size(), 0);
  for (Cell c : all_cells) ++want[cell::material(c)];
  EXPECT_EQ(all_counts, want);
  // Guards against a pattern that never produces some materials, which would leave their counts
  // trivially equal.
  EXPECT_GT(want[fx.stone], 0u);
  EXPECT_GT(want[fx.table->air], 0u);

  // The fill marks nothing.
  for (const TileRect& r : shared_rects(w)) EXPECT_TRUE(r.empty());
  for (const ChunkDirty& d : w.dirty) EXPECT_EQ(d.redraw.load(), 0);
}

TEST(FillParallel, HandsEachChunkItsOwnCells) {
  Fixture fx;
  World w = make_world(fx, 4, 3);
  // Each chunk writes its own index as the temperature, so a cell reports which chunk's span it
  // was handed.
  w.fill_parallel([](std::size_t chunk, std::span<Cell, CHUNK_CELLS> cells) {
    for (Cell& c : cells) c = cell::make(0, static_cast<std::int16_t>(chunk));
  });
  for (std::int32_t y = 0; y < w.height; y += 13)
    for (std::int32_t x = 0; x < w.width; x += 17)
      ASSERT_EQ(cell::temp(w.at(x, y)), static_cast<std::int16_t>((y / 64) * 4 + x / 64));
}

// The generator's creation, which never writes the Vacuum, must leave what
// create followed by the same fill leaves.
TEST(WorldCreateFilled, SameWorldAsCreateThenFill) {
  Fixture fx;
  const Vec2 centre{300.0f, 100.5f};
  World want = World::create(fx.table, 5, 3, centre, 9);
  pattern_fill(want, fx);
  // Same table, chunk counts, centre, seed and pattern as `want`, so any difference comes from the
  // creation path itself.
  const World got = World::create_filled(fx.table, 5, 3, centre, 9, pattern(fx));

  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.seed, want.seed);
  EXPECT_EQ(got.gravity_centre, want.gravity_centre);
  ASSERT_EQ(got.chunk_count(), want.chunk_count());
  for (std::size_t i = 0; i < got.chunk_count(); ++i) {
    EXPECT_EQ(got.chunk_ptrs[i], got.chunks[i].data());
    EXPECT_EQ(got.chunks[i], want.chunks[i]) << "chunk " << i;
    EXPECT_EQ(got.grav[i], want.grav[i]) << "chunk " << i;
    for (const AtomicTileRect& t : got.dirty[i].tiles) EXPECT_TRUE(t.load().empty());
    // The filled creation must still flag every chunk for redraw, like a plain create.
    EXPECT_EQ(got.dirty[i].redraw.load(), 1);
  }
}

}  // namespace
}  // namespace qv_sim
