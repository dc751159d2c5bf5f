// Editing operations: set, place, place_with_temp, vacuum and explode.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_sim/world.hpp"
#include "table_fixture.hpp"

namespace qv_sim {
namespace {

using qv_matter::Material;
using qv_matter::Phase;
using test::TableBuilder;

struct Fixture {
  TableBuilder b;
  MaterialId sand = b.add("Sand", Phase::Powder, [](Material& m) { m.density = 150.0f; });
  MaterialId frost = b.add("Frost", Phase::Powder, [](Material& m) { m.base_temp = 250; });
  MaterialId water = b.add("Water", Phase::Liquid);
  MaterialId steam = b.add("Steam", Phase::Gas);
  MaterialId stone = b.add("Stone", Phase::Solid, [](Material& m) { m.hardness = 255; });
  std::shared_ptr<const MaterialTable> table = b.build();
};

// Creates every chunk filled with vacuum and puts the gravity centre a million units below the
// world, so gravity comes from one far-off direction; seed 9 unless a test passes its own.
World make_world(const Fixture& fx, std::int32_t cw, std::int32_t ch, std::uint64_t seed = 9) {
  return World::create(fx.table, cw, ch, Vec2{0.0f, -1.0e6f}, seed);
}

// Clears only the redraw flags. Tile rectangles of a new world are already empty, and
// fill_parallel marks none, so after this call nothing_dirty holds until something marks.
void clear_redraw(World& w) {
  for (ChunkDirty& d : w.dirty) d.redraw.store(0);
}

// True only when no chunk asks for a redraw and every tile rectangle is empty; dirty_bits are not
// looked at.
bool nothing_dirty(const World& w) {
  for (const ChunkDirty& d : w.dirty) {
    if (d.redraw.load() != 0) return false;
    for (const AtomicTileRect& t : d.tiles)
      if (!t.load().empty()) return false;
  }
  return true;
}

// Writes one word into every cell through fill_parallel, which also checks the id and sets every
// count bit, so the next material_counts reads every chunk again.
void fill(World& w, MaterialId m, std::int16_t temp = DEFAULT_TEMP) {
  const Cell c = cell::make(m, temp);
  w.fill_parallel([c](std::size_t, std::span<Cell, CHUNK_CELLS> cells) {
    for (Cell& x : cells) x = c;
  });
}

// ------------------------------------------------------------------ set

// The step reads per-material tables with every stored id unchecked, so an id
// outside the table must stop the process where it comes in, not later.
TEST(WorldEditDeathTest, AMaterialIdOutsideTheTableStopsTheProcessWhereverItEnters) {
  // The threadsafe style runs the whole test binary again in the child process instead of forking
  // a process that has pool threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the task pool's threads may be running
  Fixture fx;
  World w = make_world(fx, 2, 2);
  // The table's size is the first id past its end; bad - 1 is its last material, used below to
  // show that the limit is exact.
  const auto bad = static_cast<MaterialId>(fx.table->size());
  EXPECT_DEATH(w.set(70, 5, cell::make(bad, 300)), "");
  EXPECT_DEATH(w.set(70, 5, cell::make(0xFFFF, 300)), "");
  EXPECT_DEATH(w.place(1, 1, bad), "");
  EXPECT_DEATH(w.place_with_temp(1, 1, bad, 300), "");
  // One stray cell deep inside one chunk of a bulk fill is enough.
  EXPECT_DEATH(w.fill_parallel([bad](std::size_t chunk, std::span<Cell, CHUNK_CELLS> cells) {
    // fill_parallel finds the largest id of each chunk after the callback returns, so this single
    // cell in chunk 3 is enough to abort.
    if (chunk == 3) cells[2000] = cell::make(bad, 300);
  }),
               "");
  // The last id is still a material.
  w.set(70, 5, cell::make(bad - 1, 300));
  fill(w, bad - 1);
  EXPECT_EQ(cell::material(w.at(70, 5)), bad - 1);
}

TEST(WorldSet, AtAChunkCornerWakesAllFourChunks) {
  Fixture fx;
  World w = make_world(fx, 3, 3);
  clear_redraw(w);
  // The extra fields (stamp 3, shade 77) are chosen so the test checks that set stores the whole
  // word unchanged.
  const Cell word = cell::make(fx.sand, 400, 3, 0, 77, 0);
  w.set(63, 63, word);
  EXPECT_EQ(w.at(63, 63), word);
  // With 3 x 3 chunks, index = cy * 3 + cx. The box 62..64 around (63, 63) is clipped per chunk:
  // chunk 1 gets local x 0 in tile (0, 3), which is 3 * 4 + 0 = 12; chunk 3 gets local y 0 in tile
  // (3, 0), which is 3; chunk 4 gets only its corner.
  EXPECT_EQ(w.dirty[0].tiles[15].load(), (TileRect{62, 62, 63, 63}));
  EXPECT_EQ(w.dirty[1].tiles[12].load(), (TileRect{0, 62, 0, 63}));
  EXPECT_EQ(w.dirty[3].tiles[3].load(), (TileRect{62, 0, 63, 0}));
  EXPECT_EQ(w.dirty[4].tiles[0].load(), (TileRect{0, 0, 0, 0}));
  for (std::size_t i = 0; i < w.chunk_count(); ++i) {
    const bool touched = i == 0 || i == 1 || i == 3 || i == 4;
    EXPECT_EQ(w.dirty[i].redraw.load(), touched ? 1 : 0) << "chunk " << i;
  }
}

TEST(WorldSet, AtTheWorldCornerWakesOnlyWhatIsInside) {
  Fixture fx;
  World w = make_world(fx, 2, 2);
  clear_redraw(w);
  // The box 126..128 is clipped to 127 at the world edge, so the mark stays inside chunk 3.
  w.set(127, 127, cell::make(fx.sand, 290));
  EXPECT_EQ(w.dirty[3].tiles[15].load(), (TileRect{62, 62, 63, 63}));
  EXPECT_EQ(w.dirty[0].redraw.load() + w.dirty[1].redraw.load() + w.dirty[2].redraw.load(), 0);
  EXPECT_EQ(w.dirty[3].redraw.load(), 1);
}

TEST(WorldSet, OutsideTheWorldChangesNothing) {
  Fixture fx;
  World w = make_world(fx, 1, 1);
  clear_redraw(w);
  // The extreme pair checks that the bounds test does not overflow when it adds or subtracts
  // around the coordinates.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {64, 5}, {5, 64}, {INT32_MIN, INT32_MAX}}) {
    w.set(x, y, cell::make(fx.sand, 290));
  }
  EXPECT_TRUE(nothing_dirty(w));
  EXPECT_EQ(w.material_counts()[fx.sand], 0u);
}

// ---------------------------------------------------------------- place

TEST(WorldPlace, KeepsTheOldTemperatureUnlessTheMaterialHasItsOwn) {
  Fixture fx;
  World w = make_world(fx, 1, 1);
  w.set(10, 10, cell::make(fx.water, 500));
  w.set(11, 10, cell::make(fx.water, 500));
  // Sand has no base temperature, so fresh_cell keeps the temperature passed in (500). Frost's
  // base_temp of 250 wins over it. Each place draws from one counter value.
  w.place(10, 10, fx.sand);
  w.place(11, 10, fx.frost);
  EXPECT_EQ(cell::material(w.at(10, 10)), fx.sand);
  EXPECT_EQ(cell::temp(w.at(10, 10)), 500);
  EXPECT_EQ(cell::temp(w.at(11, 10)), 250);
  EXPECT_EQ(w.cell_counter, 2u);

  w.place_with_temp(12, 10, fx.sand, 1200);
  w.place_with_temp(13, 10, fx.frost, 1200);
  EXPECT_EQ(cell::temp(w.at(12, 10)), 1200);
  EXPECT_EQ(cell::temp(w.at(13, 10)), 250);
  EXPECT_EQ(w.cell_counter, 4u);
  // new_cell always passes stamp 0 and flags 0 to cell::make.
  EXPECT_EQ(cell::stamp(w.at(12, 10)), 0);
  EXPECT_EQ(cell::flags(w.at(12, 10)), 0);
}

TEST(WorldPlace, WritesTheCellStreamsCellAndWakesIt) {
  // The placed word is exactly what new_cell makes for the same counter.
  Fixture fx;
  World a = make_world(fx, 1, 1, 5), b = make_world(fx, 1, 1, 5);
  // Both worlds have the same seed and tick. a.place and b.new_cell each raise their own counter
  // to 1, so both draw from cell_stream(1, 17, 5).
  a.tick = b.tick = 17;
  clear_redraw(a);
  a.place(20, 30, fx.water);
  EXPECT_EQ(a.at(20, 30), b.new_cell(fx.water, DEFAULT_TEMP));
  // (20, 30) lies in tile (1, 1), which is index 5. Its 3 x 3 box, 19..21 by 29..31, fits inside
  // that one tile.
  EXPECT_EQ(a.dirty[0].tiles[5].load(), (TileRect{19, 29, 21, 31}));
  EXPECT_EQ(a.dirty[0].redraw.load(), 1);

  // A second place in the same tick draws from another state.
  a.place(21, 30, fx.water);
  EXPECT_EQ(a.at(21, 30), b.new_cell(fx.water, DEFAULT_TEMP));
}

TEST(WorldPlace, OutsideTheWorldUsesNoCounterValue) {
  Fixture fx;
  World w = make_world(fx, 2, 1);
  clear_redraw(w);
  w.place(-1, 0, fx.sand);
  w.place(0, w.height, fx.sand);
  w.place(w.width, 3, fx.sand);
  w.place_with_temp(0, -1, fx.sand, 300);
  w.place_with_temp(INT32_MAX, INT32_MAX, fx.sand, 300);
  // Coordinates outside the world are rejected before new_cell runs, so the counter does not move.
  EXPECT_EQ(w.cell_counter, 0u);
  EXPECT_TRUE(nothing_dirty(w));
}

// --------------------------------------------------------------- vacuum

TEST(WorldVacuum, EmptiesGasesWithinReachAndLeavesTheRest) {
  Fixture fx;
  World w = make_world(fx, 2, 2);
  // Bands by row: Air, Steam, Water, Sand, Stone; every cell's stamp, flags,
  // shade and life set so we can see that vacuum keeps them.
  const std::vector<MaterialId> bands = {fx.table->air, fx.steam, fx.water, fx.sand, fx.stone};
  w.fill_parallel([&](std::size_t chunk, std::span<Cell, CHUNK_CELLS> cells) {
    for (std::size_t k = 0; k < CHUNK_CELLS; ++k) {
      // The world is two chunks wide, so chunk / 2 is the chunk row. Each band is six rows high
      // and the bands cycle, so row 13 falls in band 2 (water).
      const std::int32_t row = static_cast<std::int32_t>(chunk / 2) * 64 + static_cast<std::int32_t>(k >> 6);
      cells[k] = cell::make(bands[static_cast<std::size_t>(row / 6) % bands.size()], 700, 9, 0x82, 33, 4);
    }
  });
  clear_redraw(w);
  const float px = 203.0f, py = 190.0f;
  w.vacuum(px, py);

  int emptied = 0, kept_gas = 0;
  for (std::int32_t r = 0; r < w.height; ++r) {
    for (std::int32_t c = 0; c < w.width; ++c) {
      const qv_hex::Vec2 p = qv_hex::cell_center(c, r);
      const double d = geom::hypot(double{p.x} - px, double{p.y} - py);
      // Cells within 1e-3 of the 50-unit radius are skipped, because float rounding decides which
      // side of the rim they land on.
      if (std::abs(d - 50.0) < 1e-3) continue;  // on the rim: float rounding decides
      const MaterialId was = bands[static_cast<std::size_t>(r / 6) % bands.size()];
      const bool gas = was == fx.table->air || was == fx.steam;
      const Cell now = w.at(c, r);
      if (gas && d < 50.0) {
        // The emptied cell keeps its stamp, flags, shade and life. Only its material changes, and
        // its temperature becomes 290.
        ASSERT_EQ(now, cell::make(fx.table->vacuum, 290, 9, 0x82, 33, 4)) << c << "," << r;
        ++emptied;
      } else {
        ASSERT_EQ(now, cell::make(was, 700, 9, 0x82, 33, 4)) << c << "," << r;
        kept_gas += gas ? 1 : 0;
      }
    }
  }
  EXPECT_GT(emptied, 150);
  EXPECT_GT(kept_gas, 0);
  // The emptied region stays awake: the disc's centre cell is dirty.
  const qv_hex::CellPos mid = qv_hex::world_to_cell(px, py);
  // These are the same chunk and tile formulas that mark3 uses to find the rectangle of the disc's
  // centre cell.
  const TileRect r = w.dirty[w.chunk_index(mid.col, mid.row)]
                         .tiles[static_cast<std::size_t>(((mid.row & 63) >> 4) * 4 + ((mid.col & 63) >> 4))]
                         .load();
  EXPECT_FALSE(r.empty());
}

TEST(WorldVacuum, AtTheWorldEdgeOrFarAwayOnlyTouchesCellsInside) {
  Fixture fx;
  World w = make_world(fx, 1, 1);
  fill(w, fx.table->air);
  clear_redraw(w);
  w.vacuum(1.0e9f, 1.0e9f);
  w.vacuum(-300.0f, 40.0f);
  // A NaN centre must touch no cell, just as a centre far outside the world touches none.
  w.vacuum(std::nanf(""), 10.0f);
  EXPECT_TRUE(nothing_dirty(w));
  w.vacuum(0.0f, 0.0f);
  const std::vector<std::uint64_t> counts = w.material_counts();
  EXPECT_GT(counts[fx.table->vacuum], 100u);
  // A single chunk holds 64 * 64 = 4096 cells, and the disc at the corner turns only part of the
  // air into vacuum.
  EXPECT_EQ(counts[fx.table->vacuum] + counts[fx.table->air], 4096u);
  EXPECT_EQ(cell::material(w.at(0, 0)), fx.table->vacuum);
  EXPECT_EQ(cell::material(w.at(30, 30)), fx.table->air);
}

// -------------------------------------------------------------- explode

TEST(WorldExplode, SameTickSameDrawsAndNoEvents) {
  Fixture fx;
  World a = make_world(fx, 2, 2), b = make_world(fx, 2, 2);
  fill(a, fx.table->air);
  fill(b, fx.table->air);
  a.tick = b.tick = 40;
  // The blast draws its randomness from the tick, so two worlds with equal ticks end with
  // identical chunks.
  a.explode(60, 60);
  b.explode(60, 60);
  for (std::size_t i = 0; i < a.chunk_count(); ++i) ASSERT_EQ(a.chunks[i], b.chunks[i]);
  const std::vector<std::uint64_t> counts = a.material_counts();
  EXPECT_GT(counts[fx.table->fire], 0u);
  EXPECT_EQ(cell::stamp(a.at(60, 60)), 0) << "blast cells carry stamp 0 so the next step runs them";

  // Another tick draws differently.
  World c = make_world(fx, 2, 2);
  fill(c, fx.table->air);
  // Moving the tick by one is enough to change the drawn cells.
  c.tick = 41;
  c.explode(60, 60);
  bool differs = false;
  for (std::size_t i = 0; i < a.chunk_count(); ++i) differs = differs || a.chunks[i] != c.chunks[i];
  EXPECT_TRUE(differs);
}

TEST(WorldExplode, NearTheEdgeAffectsOnlyThePartInside) {
  Fixture fx;
  World w = make_world(fx, 1, 1);
  fill(w, fx.water);
  w.explode(0, 0);
  // Radius 10 cells, power 3: the corner cell is the centre (+1050 K); a cell
  // 40 units away or more is outside the disc.
  EXPECT_EQ(cell::temp(w.at(0, 0)), 290 + 1050);
  EXPECT_GT(cell::temp(w.at(5, 0)), 290);
  // A cell ten columns from the corner lies outside the blast and keeps 290 K. The water count
  // stays 4096, so in this table the blast only heats the water.
  EXPECT_EQ(cell::temp(w.at(10, 0)), 290);
  EXPECT_EQ(cell::temp(w.at(0, 14)), 290);
  EXPECT_EQ(w.material_counts()[fx.water], 4096u);
}

}  // namespace
}  // namespace qv_sim
