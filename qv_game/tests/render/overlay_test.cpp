// The F1 chunk overlay's outlines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "qv_game/render.hpp"
#include "qv_sim/world.hpp"

namespace {

// The overlay reads only the chunk grid and its dirty rectangles.
std::shared_ptr<const qv_matter::MaterialTable> vacuum_only() {
  auto t = std::make_shared<qv_matter::MaterialTable>();
  qv_matter::Material vacuum;
  vacuum.name = "Vacuum";
  t->materials.push_back(vacuum);
  t->by_name.emplace("Vacuum", 0);
  t->pairs.reset(static_cast<std::uint16_t*>(std::calloc(1, sizeof(std::uint16_t))));
  return t;
}

struct OverlayTest : ::testing::Test {
  // A 3 x 2 chunk grid, so chunks 0..5, with chunk k at column k % 3 and row k / 3, origin (256
  // col, 192 row).
  qv_sim::World world = qv_sim::World::create(vacuum_only(), 3, 2, {0.0f, 0.0f}, 1);

  // Collects chunk k's outlines: the frame comes first at index 0, then one rectangle per pending
  // tile in tile order.
  std::vector<render::Outline> outlines(std::uint32_t k) {
    std::vector<render::Outline> out;
    render::chunk_outlines(world, k, out);
    return out;
  }
};

// Rebuilds each edge from centre plus or minus half the size, and checks only the colour's alpha
// and green channels.
void expect_outline(const render::Outline& o, float left, float bottom, float right, float top, engine::Color color) {
  EXPECT_FLOAT_EQ(o.centre.x - o.size.x / 2, left);
  EXPECT_FLOAT_EQ(o.centre.y - o.size.y / 2, bottom);
  EXPECT_FLOAT_EQ(o.centre.x + o.size.x / 2, right);
  EXPECT_FLOAT_EQ(o.centre.y + o.size.y / 2, top);
  EXPECT_EQ(o.color.a, color.a);
  EXPECT_EQ(o.color.g, color.g);
}

TEST_F(OverlayTest, IdleChunkShowsOnlyItsFrame) {
  const auto out = outlines(4);  // column 1, row 1
  ASSERT_EQ(out.size(), 1u);
  expect_outline(out[0], 256, 192, 512, 384, render::CHUNK_OUTLINE);
}

TEST_F(OverlayTest, TileRectanglesEncloseTheirHexagons) {
  // A single cell (5, 7) in tile 0, and the whole of tile 15, of chunk 4.
  world.dirty[4].tiles[0].grow(5, 7, 5, 7);
  world.dirty[4].tiles[15].grow(48, 48, 63, 63);
  const auto out = outlines(4);
  ASSERT_EQ(out.size(), 3u);
  // Cell (5, 7) spans 4 * 5 = 20 to 20 + 6 = 26 across and 3 * 7 = 21 to 21 + 4 = 25 up.
  expect_outline(out[1], 256 + 20, 192 + 21, 256 + 26, 192 + 25, render::TILE_OUTLINE);
  // Cells 48..63 span 4 * 48 = 192 to 4 * 63 + 6 = 258 (width 66) and 3 * 48 = 144 to 3 * 63 + 4 =
  // 193 (height 49).
  expect_outline(out[2], 256 + 192, 192 + 144, 256 + 192 + 66, 192 + 144 + 49, render::TILE_OUTLINE);
}

TEST_F(OverlayTest, FullTileZeroSpans66By49FromTheOrigin) {
  world.dirty[0].tiles[0].grow(0, 0, 15, 15);
  const auto out = outlines(0);
  ASSERT_EQ(out.size(), 2u);
  // Cells 0..15 give 4 * 15 + 6 = 66 by 3 * 15 + 4 = 49.
  expect_outline(out[1], 0, 0, 66, 49, render::TILE_OUTLINE);
}

TEST_F(OverlayTest, DrawsOnlyCachedChunksAndOnlyWithF1) {
  world.dirty[1].tiles[3].grow(50, 2, 52, 4);  // pending work, but chunk 1 has no image
  world.dirty[2].tiles[0].grow(0, 0, 0, 0);
  render::ChunkCache cache;
  cache.chunks.emplace(2, render::ChunkSprite{});
  engine::Shapes shapes;
  render::draw_overlay(false, cache, world, shapes);
  EXPECT_EQ(shapes.count(), 0u);
  // Chunk 1's rectangle is skipped because only chunk 2 is in the cache.
  render::draw_overlay(true, cache, world, shapes);
  EXPECT_EQ(shapes.count(), 2u);  // chunk 2's frame and its one rectangle
}

TEST_F(OverlayTest, SkipsChunksOfALargerOldPlanet) {
  render::ChunkCache cache;
  cache.chunks.emplace(6, render::ChunkSprite{});  // this world has chunks 0..5
  engine::Shapes shapes;
  // Key 6 lies past this world's last chunk, so nothing is drawn.
  render::draw_overlay(true, cache, world, shapes);
  EXPECT_EQ(shapes.count(), 0u);
}

}  // namespace
