// The placement stream and the stamping rule.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "qv_gen/generator.hpp"
#include "staged_planet.hpp"
#include "test_tables.hpp"

namespace qv_gen {
namespace {

using qv_sim::Cell;
using qv_sim::World;
namespace cell = qv_sim::cell;

TEST(PlacementStream, DrawsAre24BitFractionsInUnitInterval) {
  PlacementStream s(12345);
  double sum = 0.0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const float u = s.unit();
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    const float scaled = u * 16777216.0f;
    ASSERT_EQ(scaled, std::floor(scaled));
    sum += u;
  }
  EXPECT_EQ(s.draws(), static_cast<std::uint64_t>(n));
  EXPECT_NEAR(sum / n, 0.5, 0.01);
}

TEST(PlacementStream, StartsFromTheSeedAndNeighbouringSeedsDiffer) {
  PlacementStream a(99), b(99), c(100);
  EXPECT_EQ(a.state() & 1, 1u);
  EXPECT_EQ(a.state(), (qv_sim::sm(qv_sim::sm(99 ^ salt::PLACEMENT)) | 1));
  int same = 0;
  for (int i = 0; i < 64; ++i) {
    const float ua = a.unit();
    EXPECT_EQ(ua, b.unit());
    same += ua == c.unit();
  }
  EXPECT_LT(same, 3);
}

TEST(StampBox, BoundsFollowTheCellGrid) {
  struct Case {
    Vec2 p;
    float r;
    CellBox expected;
  };
  const Case cases[] = {
      // columns floor(86/4)=21 .. ceil(110/4)=28; rows floor(88/3)=29 .. ceil(110/3)=37
      {{100.0f, 100.0f}, 10.0f, {21, 28, 29, 37}},
      {{0.0f, 0.0f}, 8.0f, {-3, 2, -4, 3}},
      {{6.0f, 5.0f}, 0.0f, {0, 2, 1, 2}},
      {{1e30f, -1e30f}, 1.0f, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}},
  };
  for (const Case& c : cases) {
    const CellBox b = stamp_box(c.p, c.r);
    EXPECT_EQ(b.col0, c.expected.col0) << c.p.x << "," << c.p.y;
    EXPECT_EQ(b.col1, c.expected.col1) << c.p.x << "," << c.p.y;
    EXPECT_EQ(b.row0, c.expected.row0) << c.p.x << "," << c.p.y;
    EXPECT_EQ(b.row1, c.expected.row1) << c.p.x << "," << c.p.y;
  }
}

// A 2 x 2-chunk world (128 x 128 cells) centred on its middle.
World small_world() { return World::create(test::gen_table(), 2, 2, {256.0f, 192.0f}, 5); }

TEST(ScanBox, VisitsRowsThenColumnsAscendingInsideTheWorldOnly) {
  World w = small_world();
  std::vector<std::pair<std::int32_t, std::int32_t>> seen;
  // Around the world's corner: the box reaches negative columns and rows.
  scan_box(w, {8.0f, 8.0f}, 12.0f, [&](std::int32_t col, std::int32_t row, Cell&, Vec2 q) {
    const qv_hex::Vec2 c = qv_hex::cell_center(col, row);
    EXPECT_EQ(q.x, c.x - 256.0f);
    EXPECT_EQ(q.y, c.y - 192.0f);
    seen.emplace_back(row, col);
  });
  const CellBox b = stamp_box({8.0f, 8.0f}, 12.0f);
  ASSERT_LT(b.col0, 0);
  ASSERT_LT(b.row0, 0);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>((b.col1 + 1) * (b.row1 + 1)));
  EXPECT_EQ(seen.front(), std::make_pair(0, 0));
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

  // Past the far edges nothing is visited at all.
  int far = 0;
  scan_box(w, {5000.0f, 5000.0f}, 20.0f, [&](std::int32_t, std::int32_t, Cell&, Vec2) { ++far; });
  EXPECT_EQ(far, 0);
  // A box straddling the far corner is clipped to the world.
  std::int32_t max_col = 0, max_row = 0;
  scan_box(w, {512.0f, 384.0f}, 30.0f, [&](std::int32_t c, std::int32_t r, Cell&, Vec2) {
    max_col = std::max(max_col, c);
    max_row = std::max(max_row, r);
  });
  EXPECT_EQ(max_col, 127);
  EXPECT_EQ(max_row, 127);
}

TEST(WriteMaterial, KeepsSameMaterialAndTakesHotTemperatures) {
  World w = small_world();
  const auto& t = *w.materials;
  const GenIds ids = *lookup_ids(t);
  Cell& c = w.chunk_ptrs[0][0];

  // Same material: the whole word stays, no counter is used.
  c = cell::make(ids.stone, 777, 0, 1, 42, 9);
  const Cell before = c;
  write_material(w, c, ids.stone);
  EXPECT_EQ(c, before);
  EXPECT_EQ(w.cell_counter, 0u);

  // At 401 K or more the cell keeps its heat.
  write_material(w, c, ids.sand);
  EXPECT_EQ(cell::material(c), ids.sand);
  EXPECT_EQ(cell::temp(c), 777);
  EXPECT_EQ(cell::flags(c), 0);
  EXPECT_EQ(w.cell_counter, 1u);

  c = cell::with_temp(c, 401);
  write_material(w, c, ids.granite);
  EXPECT_EQ(cell::temp(c), 401);

  // Below that it starts at 290 K.
  c = cell::with_temp(c, 400);
  write_material(w, c, ids.soil);
  EXPECT_EQ(cell::temp(c), 290);
  c = cell::with_temp(c, -50);
  write_material(w, c, ids.stone);
  EXPECT_EQ(cell::temp(c), 290);

  // A material with a base temperature takes it (through World::new_cell).
  c = cell::with_temp(c, 900);
  write_material(w, c, ids.ice);
  EXPECT_EQ(cell::temp(c), 250);
  EXPECT_EQ(w.cell_counter, 5u);
}

TEST(Stamp, WritesWhereTheRuleSaysInScanOrderAndMarksNothing) {
  const auto run = [] {
    World w = small_world();
    const GenIds ids = *lookup_ids(*w.materials);
    // Every cell whose centre lies within 20 units of the world centre
    // becomes Stone, unless it is Vacuum on the right half.
    stamp(w, {256.0f, 192.0f}, 20.0f, [&](Vec2 q, MaterialId m) -> std::optional<MaterialId> {
      if (q.x * q.x + q.y * q.y >= 400.0f) return std::nullopt;
      if (q.x > 0.0f && m == ids.vacuum) return std::nullopt;
      return ids.stone;
    });
    return w;
  };
  World w = run();
  const GenIds ids = *lookup_ids(*w.materials);
  std::uint64_t stones = 0;
  for (std::int32_t row = 0; row < w.height; ++row) {
    for (std::int32_t col = 0; col < w.width; ++col) {
      const qv_hex::Vec2 c = qv_hex::cell_center(col, row);
      const float qx = c.x - 256.0f, qy = c.y - 192.0f;
      const bool inside = qx * qx + qy * qy < 400.0f && qx <= 0.0f;
      EXPECT_EQ(cell::material(w.at(col, row)) == ids.stone, inside) << col << "," << row;
      stones += inside;
    }
  }
  EXPECT_GT(stones, 30u);
  EXPECT_EQ(w.cell_counter, stones);
  for (const auto& d : w.dirty) {
    for (const auto& r : d.tiles) EXPECT_TRUE(r.load().empty());
  }
  // The scan order fixes every stamped cell's shade.
  World again = run();
  for (std::size_t k = 0; k < w.chunk_count(); ++k) EXPECT_EQ(w.chunks[k], again.chunks[k]);
}


// The placement steps stamp through scan_box without marking: the world's
// cached material counts must still see every stamp.
TEST(PlacementSteps, MaterialCountsSeeEveryStamp) {
  test::StagedPlanet s = test::filled_planet(test::shipped_table(), 22, PlanetSize::Small);
  const std::vector<std::uint64_t> filled = s.planet.world.material_counts();
  s.all_steps();
  const std::vector<std::uint64_t> stamped = s.planet.world.recount_materials();
  EXPECT_NE(stamped, filled);  // the steps changed something to count
  EXPECT_EQ(s.planet.world.material_counts(), stamped);
}

}  // namespace
}  // namespace qv_gen
