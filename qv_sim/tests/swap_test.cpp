// The swap of dirty rectangles into work: it reads only chunks whose
// possibly-dirty bit is set, so every way of marking must set that bit.

#include <gtest/gtest.h>

#include <memory>

#include "step_fixture.hpp"
#include "table_fixture.hpp"

namespace qv_sim {
namespace {

using qv_matter::Material;
using qv_matter::Phase;

bool no_work(const World& w) {
  for (const TileRects& rects : w.work)
    for (const TileRect& r : rects)
      if (!r.empty()) return false;
  return true;
}

TEST(Swap, AnEditInAnyChunkIsSwappedInOnceThenSleeps) {
  // 72 chunks: the bits of the first word, the first and last of the
  // second, partly used one.
  const test::StoneSand m = test::stone_sand();
  for (const std::size_t chunk : {0u, 37u, 63u, 64u, 71u}) {
    World w = test::small_world(m.table, 9, 8);
    const auto x = static_cast<std::int32_t>(chunk % 9) * CHUNK + 32;
    const auto y = static_cast<std::int32_t>(chunk / 9) * CHUNK + 32;
    test::put(w, x, y, m.stone);
    w.step();
    EXPECT_EQ(w.active_chunks, 1u) << "chunk " << chunk;
    EXPECT_TRUE(test::worked_at(w, x, y)) << "chunk " << chunk;
    w.step();  // stone does nothing, so its chunk falls asleep
    EXPECT_EQ(w.active_chunks, 0u) << "chunk " << chunk;
    EXPECT_TRUE(no_work(w)) << "chunk " << chunk;
  }
}

TEST(Swap, WakeAllReachesEveryChunk) {
  const test::StoneSand m = test::stone_sand();
  World w = test::small_world(m.table, 9, 8);
  w.wake_all();
  w.step();
  EXPECT_EQ(w.active_chunks, 72u);
}

TEST(Swap, AFallingGrainKeepsItsWorkAcrossChunkBorders) {
  // Its moves mark the chunk below from the chunk above (the published
  // marks of a chunk update); a lost bit would leave it hanging at a border.
  const test::StoneSand m = test::stone_sand();
  World w = test::small_world(m.table, 1, 3);
  test::put(w, 32, 2 * CHUNK + 10, m.sand);
  for (int i = 0; i < 3 * CHUNK; ++i) w.step();
  std::int32_t lowest = -1;
  for (std::int32_t y = 0; y < w.height && lowest < 0; ++y)
    for (std::int32_t x = 0; x < w.width; ++x)
      if (cell::material(w.at(x, y)) == m.sand) lowest = y;
  EXPECT_EQ(lowest, 0);
}

}  // namespace
}  // namespace qv_sim
