// Full chunk images: a cell whose colour has alpha 0 leaves its hexagon
// untouched, even when the colour's red, green and blue are not zero.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qv_game/render.hpp"

namespace {

using qv_matter::Material;
using qv_matter::MaterialTable;
using qv_matter::Phase;
using qv_sim::World;
namespace cell = qv_sim::cell;

// 0 Void, 1 a Solid whose colour is fully transparent but not black.
std::shared_ptr<const MaterialTable> clear_table() {
  auto t = std::make_shared<MaterialTable>();
  Material v;
  v.name = "V";
  v.phase = Phase::Void;
  Material s;
  s.name = "S";
  s.phase = Phase::Solid;
  s.color = {50, 60, 70, 0};
  t->materials = {v, s};
  t->pairs.reset(static_cast<std::uint16_t*>(std::calloc(4, sizeof(std::uint16_t))));
  return t;
}

std::uint32_t pixel(const std::vector<std::uint8_t>& px, std::int32_t w, std::int32_t x, std::int32_t y) {
  std::uint32_t v;
  std::memcpy(&v, &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4], 4);
  return v;
}

TEST(ChunkStamp, AlphaZeroColourLeavesItsHexagonTransparent) {
  World w = World::create(clear_table(), 1, 1, qv_sim::Vec2{128, -1e6f}, 1);
  for (std::int32_t r = 0; r < 64; ++r)
    for (std::int32_t c = 0; c < 64; ++c) w.set(c, r, cell::make(1, 290));
  // One cell hot enough to glow shows through its material's transparency.
  w.set(5, 6, cell::make(1, 2250));
  const render::Rgba clear = render::cell_color(cell::make(1, 290), w.materials->materials, false);
  ASSERT_EQ(render::alpha(clear), 0);
  ASSERT_NE(clear, 0u);  // the case that matters: colour bytes without coverage
  const render::Rgba hot = render::cell_color(w.at(5, 6), w.materials->materials, false);
  ASSERT_NE(render::alpha(hot), 0);

  const auto full = render::chunk_pixels(w, 0, false, false);
  std::size_t written = 0;
  for (std::int32_t y = 0; y < render::FULL_H; ++y)
    for (std::int32_t x = 0; x < render::FULL_W; ++x)
      if (const std::uint32_t p = pixel(full, render::FULL_W, x, y); p != 0) {
        ++written;
        EXPECT_EQ(p, hot) << x << "," << y;
      }
  EXPECT_EQ(written, 12u);
  // The same through a recycled buffer full of old pixels.
  std::vector<std::uint8_t> reused(render::FULL_BYTES, 0xAB);
  render::fill_chunk(w, 0, false, false, reused);
  EXPECT_EQ(reused, full);

  // The coarse image writes every pixel: the colour exactly as computed.
  const auto coarse = render::chunk_pixels(w, 0, true, false);
  EXPECT_EQ(pixel(coarse, render::COARSE_W, 0, 63), clear);
  EXPECT_EQ(pixel(coarse, render::COARSE_W, 5, 63 - 6), hot);
}

}  // namespace
