// Cell colours, chunk pixel buffers and the per-frame choice of chunk images.

#include "qv_game/render.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <utility>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "geom/fmath.hpp"
#include "headless.hpp"
#include "picture.hpp"
#include "qv_game/app.hpp"
#include "qv_game/camera.hpp"
#include "qv_game/input.hpp"
#include "qv_game/sim.hpp"
#include "tasks/tasks.hpp"

namespace {

using qv_matter::Color;
using qv_matter::Material;
using qv_matter::MaterialId;
using qv_matter::MaterialTable;
using qv_matter::Phase;
using qv_sim::Cell;
using qv_sim::World;
namespace cell = qv_sim::cell;

Material mat(Phase phase, Color color, float variation = 0.0f) {
  Material m;
  m.name = "M";
  m.phase = phase;
  m.color = color;
  m.color_variation = variation;
  return m;
}

// Materials for the colour table: 0 Void, 1 Solid (100,150,200,255) var 0.1,
// 2 Solid grey (100,100,100,100), 3 Gas, 4 Solid (100,100,100,128), 5 fully
// transparent Solid, 6 bright Solid (250,250,250) var 0.1.
std::vector<Material> colour_materials() {
  return {
      mat(Phase::Void, {10, 20, 30, 255}, 0.5f),     mat(Phase::Solid, {100, 150, 200, 255}, 0.1f),
      mat(Phase::Solid, {100, 100, 100, 100}),       mat(Phase::Gas, {200, 200, 255, 40}),
      mat(Phase::Solid, {100, 100, 100, 128}),       mat(Phase::Solid, {50, 60, 70, 0}),
      mat(Phase::Solid, {250, 250, 250, 255}, 0.1f),
  };
}

struct Rgba4 {
  unsigned r, g, b, a;
  friend bool operator==(const Rgba4&, const Rgba4&) = default;
};
std::ostream& operator<<(std::ostream& os, const Rgba4& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
Rgba4 unpack(render::Rgba c) { return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24}; }

struct ColourCase {
  const char* what;
  MaterialId m;
  std::int16_t temp;
  std::uint8_t shade;
  std::uint8_t flags;
  bool temperature_view;
  Rgba4 expect;
};

TEST(CellColor, EdgeCaseTable) {
  const std::vector<Material> mats = colour_materials();
  const ColourCase cases[] = {
      {"void, normal", 0, 290, 200, 1, false, {0, 0, 0, 0}},
      {"void, hot and charged", 0, 3000, 255, 1, false, {0, 0, 0, 0}},
      {"void, temperature view", 0, 900, 0, 0, true, {0, 0, 0, 0}},
      {"temp: 150 K", 2, 150, 0, 0, true, {20, 30, 120, 255}},
      {"temp: below 150 K", 2, 3, 0, 0, true, {20, 30, 120, 255}},
      {"temp: negative", 2, -500, 0, 0, true, {20, 30, 120, 255}},
      {"temp: 375 K", 2, 375, 0, 0, true, {30, 95, 160, 255}},
      {"temp: 600 K is stop 1", 2, 600, 0, 0, true, {40, 160, 200, 255}},
      {"temp: 1050 K is stop 2", 2, 1050, 0, 0, true, {240, 220, 60, 255}},
      {"temp: 1500 K is stop 3", 2, 1500, 0, 0, true, {255, 80, 20, 255}},
      {"temp: 1950 K", 2, 1950, 0, 0, true, {255, 255, 255, 255}},
      {"temp: far above", 2, 32767, 0, 0, true, {255, 255, 255, 255}},
      {"temp: gas alpha", 3, 600, 0, 0, true, {40, 160, 200, 120}},
      {"temp: cold gas alpha", 3, 10, 0, 0, true, {20, 30, 120, 120}},
      {"temp: no charge flash", 2, 600, 0, 1, true, {40, 160, 200, 255}},
      {"temp: shade ignored", 1, 600, 0, 0, true, {40, 160, 200, 255}},
      {"normal: own colour, alpha kept", 2, 290, 0, 0, false, {100, 100, 100, 100}},
      {"normal: shade ignored with variation 0", 2, 750, 255, 0, false, {100, 100, 100, 100}},
      {"normal: shade 0 darkens", 1, 290, 0, 0, false, {90, 135, 180, 255}},
      {"normal: shade 255 brightens", 1, 290, 255, 0, false, {110, 165, 220, 255}},
      {"normal: brightening clamps", 6, 290, 255, 0, false, {255, 255, 255, 255}},
      {"normal: 750 K does not glow", 2, 750, 0, 0, false, {100, 100, 100, 100}},
      {"normal: 751 K starts to glow", 2, 751, 0, 0, false, {100, 99, 99, 140}},
      {"normal: glow at 1500 K", 2, 1500, 0, 0, false, {224, 144, 76, 197}},
      {"normal: glow saturates", 2, 2250, 0, 0, false, {231, 219, 202, 255}},
      {"normal: glow past saturation", 2, 30000, 0, 0, false, {231, 219, 202, 255}},
      {"normal: transparent glows opaque", 5, 2250, 0, 0, false, {224, 213, 197, 255}},
      {"normal: transparent stays clear", 5, 290, 0, 0, false, {50, 60, 70, 0}},
      {"normal: charge flash", 4, 290, 0, 1, false, {210, 250, 255, 255}},
      {"normal: other flag bits no flash", 4, 290, 0, 2, false, {100, 100, 100, 128}},
  };
  for (const ColourCase& c : cases) {
    const Cell word = cell::make(c.m, c.temp, 0, c.flags, c.shade, 0);
    EXPECT_EQ(unpack(render::cell_color(word, mats, c.temperature_view)), c.expect) << c.what;
  }
}

TEST(CellColor, GlowStartsJustAbove750) {
  // h = 1/1500 at 751 K: colour moves by about 1.6/1500 of the way, not by
  // nothing. A material near black shows the red channel creeping up.
  const std::vector<Material> mats = {mat(Phase::Solid, {0, 0, 0, 255})};
  EXPECT_EQ(unpack(render::cell_color(cell::make(0, 750), mats, false)), (Rgba4{0, 0, 0, 255}));
  const Rgba4 warm = unpack(render::cell_color(cell::make(0, 760), mats, false));
  EXPECT_GT(warm.r, 0u);
  EXPECT_LT(warm.r, 10u);
}

TEST(CellColor, PackedAsRgbaBytes) {
  const std::vector<Material> mats = {mat(Phase::Solid, {1, 2, 3, 4})};
  const render::Rgba c = render::cell_color(cell::make(0, 290), mats, false);
  unsigned char bytes[4];
  std::memcpy(bytes, &c, 4);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3], 4);
}

// ------------------------------------------------------------ pixel fill

// A table whose material i (i >= 1) is an opaque Solid of a colour unique to
// i; material 0 is Void. The cell world also needs its five named ids.
std::shared_ptr<const MaterialTable> unique_table(std::size_t n) {
  auto t = std::make_shared<MaterialTable>();
  t->materials.push_back(mat(Phase::Void, {0, 0, 0, 0}));
  for (std::size_t i = 1; i < n; ++i) {
    t->materials.push_back(
        mat(Phase::Solid, {static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>((i >> 8) & 0xFF),
                           static_cast<std::uint8_t>(i >> 16), 255}));
  }
  t->pairs.reset(static_cast<std::uint16_t*>(std::calloc(n * n, sizeof(std::uint16_t))));
  return t;
}

std::uint32_t pixel_at(const std::vector<std::uint8_t>& px, std::int32_t w, std::int32_t x, std::int32_t y) {
  const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
  return std::uint32_t{px[i]} | std::uint32_t{px[i + 1]} << 8 | std::uint32_t{px[i + 2]} << 16 |
         std::uint32_t{px[i + 3]} << 24;
}

// Every cell of the 1x1-chunk world its own material: cell (c, r) gets 1 + r*64 + c.
World unique_world() {
  World w = World::create(unique_table(4097), 1, 1, qv_sim::Vec2{128, -1e6f}, 1);
  for (std::int32_t r = 0; r < 64; ++r)
    for (std::int32_t c = 0; c < 64; ++c) w.set(c, r, cell::make(static_cast<MaterialId>(1 + r * 64 + c), 290));
  return w;
}

TEST(ChunkPixels, CoarsePutsCellAtColumnAndFlippedRow) {
  const World w = unique_world();
  const auto px = render::chunk_pixels(w, 0, true, false);
  ASSERT_EQ(px.size(), render::COARSE_BYTES);
  for (std::int32_t r = 0; r < 64; ++r)
    for (std::int32_t c = 0; c < 64; ++c)
      ASSERT_EQ(pixel_at(px, 64, c, 63 - r), render::cell_color(w.at(c, r), w.materials->materials, false))
          << c << "," << r;
}

// Each cell's 12 pixels: exactly 12 of them, and their centroid in world
// units is the cell's hex centre. Every other pixel stays transparent.
TEST(ChunkPixels, FullStampsTwelvePixelsCentredOnEachCell) {
  const World w = unique_world();
  const auto px = render::chunk_pixels(w, 0, false, false);
  ASSERT_EQ(px.size(), render::FULL_BYTES);
  std::vector<int> count(4097, 0);
  std::vector<double> sx(4097, 0.0), sy(4097, 0.0);
  std::size_t written = 0;
  for (std::int32_t y = 0; y < render::FULL_H; ++y) {
    for (std::int32_t x = 0; x < render::FULL_W; ++x) {
      const std::uint32_t c = pixel_at(px, render::FULL_W, x, y);
      if (c == 0) continue;
      ++written;
      const std::uint32_t id = c & 0xFFFFFF;
      ASSERT_LT(id, 4097u);
      ++count[id];
      sx[id] += x + 0.5;    // pixel centre, world x from the chunk origin
      sy[id] += 192.5 - y;  // the image's top row is world y 192..193
    }
  }
  // 4096 disjoint stamps of 12: any overlap would lose a pixel.
  EXPECT_EQ(written, 4096u * 12u);
  for (std::int32_t r = 0; r < 64; ++r) {
    for (std::int32_t c = 0; c < 64; ++c) {
      const std::size_t id = 1 + std::size_t(r) * 64 + std::size_t(c);
      ASSERT_EQ(count[id], 12) << c << "," << r;
      const qv_hex::Vec2 centre = qv_hex::cell_center(c, r);
      EXPECT_DOUBLE_EQ(sx[id] / 12.0, centre.x) << c << "," << r;
      EXPECT_DOUBLE_EQ(sy[id] / 12.0, centre.y) << c << "," << r;
    }
  }
}

// Four neighbouring chunks placed at their origins tile the plane: no world
// pixel is drawn by two cells (of the same chunk or of two chunks), and away
// from the outer edges of the block no pixel is left uncovered.
TEST(ChunkPixels, FullImagesOfNeighbouringChunksTileWithoutGapsOrOverlap) {
  auto table = unique_table(2);
  World w = World::create(table, 2, 2, qv_sim::Vec2{256, -1e6f}, 1);
  for (std::int32_t r = 0; r < 128; ++r)
    for (std::int32_t c = 0; c < 128; ++c) w.set(c, r, cell::make(1, 290));
  constexpr std::int32_t GW = 2 * 256 + 2, GH = 2 * 192 + 1;
  std::vector<int> hits(std::size_t(GW) * GH, 0);
  for (std::uint32_t k = 0; k < 4; ++k) {
    const auto px = render::chunk_pixels(w, k, false, false);
    const qv_sim::Vec2 o = render::chunk_origin(k, 2);
    for (std::int32_t y = 0; y < render::FULL_H; ++y) {
      for (std::int32_t x = 0; x < render::FULL_W; ++x) {
        if (pixel_at(px, render::FULL_W, x, y) == 0) continue;
        const std::int32_t wx = static_cast<std::int32_t>(o.x) + x;
        const std::int32_t wy = static_cast<std::int32_t>(o.y) + (192 - y);  // pixel spans wy..wy+1
        ++hits[std::size_t(wy) * GW + std::size_t(wx)];
      }
    }
  }
  for (std::int32_t wy = 0; wy < GH; ++wy) {
    for (std::int32_t wx = 0; wx < GW; ++wx) {
      const int h = hits[std::size_t(wy) * GW + std::size_t(wx)];
      ASSERT_LE(h, 1) << wx << "," << wy;
      // Inside the block, away from the ragged hexagon edges, all covered.
      if (wx >= 4 && wx < 2 * 256 - 2 && wy >= 1 && wy < 2 * 192 - 1) {
        ASSERT_EQ(h, 1) << wx << "," << wy;
      }
    }
  }
}

TEST(ChunkPixels, VoidChunkIsTransparentAtBothResolutions) {
  auto table = unique_table(2);
  // Void cells that are hot and charged still draw nothing.
  World w = World::create(table, 1, 1, qv_sim::Vec2{128, -1e6f}, 1);
  for (std::int32_t r = 0; r < 64; ++r)
    for (std::int32_t c = 0; c < 64; ++c) w.set(c, r, cell::make(0, 3000, 0, 1, 255, 0));
  for (bool temperature_view : {false, true}) {
    for (bool coarse : {false, true}) {
      const auto px = render::chunk_pixels(w, 0, coarse, temperature_view);
      EXPECT_EQ(px.size(), coarse ? render::COARSE_BYTES : render::FULL_BYTES);
      EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](std::uint8_t b) { return b == 0; }));
    }
  }
}

// A world of mixed cells: visible, Void, and a fully transparent material,
// some hot enough to glow through their transparency.
World mixed_world(std::int32_t chunks_w, std::int32_t chunks_h) {
  auto t = std::const_pointer_cast<MaterialTable>(unique_table(40));
  t->materials[7].color.a = 0;
  t->materials[8].phase = Phase::Gas;
  World w = World::create(t, chunks_w, chunks_h, qv_sim::Vec2{512, 288}, 1);
  for (std::int32_t r = 0; r < w.height; ++r)
    for (std::int32_t c = 0; c < w.width; ++c)
      w.set(c, r,
            cell::make(static_cast<MaterialId>((c * 7 + r * 3) % 40), static_cast<std::int16_t>(r * 13), 0,
                       static_cast<std::uint8_t>((c + r) % 5 == 0), static_cast<std::uint8_t>(c * r)));
  return w;
}

// A recycled buffer full of old pixels comes out exactly like a fresh zeroed
// one: every byte is written, transparent where nothing is stamped.
TEST(ChunkPixels, RecycledBufferNeedsNoClearing) {
  const World w = mixed_world(1, 1);
  for (bool coarse : {false, true}) {
    for (bool temperature_view : {false, true}) {
      std::vector<std::uint8_t> zeroed(render::buffer_bytes(coarse), 0);
      std::vector<std::uint8_t> dirty(render::buffer_bytes(coarse), 0xAB);
      render::fill_chunk(w, 0, coarse, temperature_view, zeroed);
      render::fill_chunk(w, 0, coarse, temperature_view, dirty);
      EXPECT_EQ(dirty, zeroed) << coarse << temperature_view;
    }
  }
}

TEST(ChunkPixels, ParallelFillMatchesOneThreadInCandidateOrder) {
  const World w = mixed_world(4, 3);
  const std::vector<render::Candidate> cands = {{7, 1.0f}, {0, 2.0f}, {11, 3.0f}, {3, 4.0f}, {5, 5.0f}};
  for (bool coarse : {false, true}) {
    std::vector<std::vector<std::uint8_t>> one(cands.size(), std::vector<std::uint8_t>(render::buffer_bytes(coarse)));
    auto many = one;
    {
      tasks::ThreadLimit limit(1);
      render::fill_chunks(w, cands, coarse, true, one);
    }
    render::fill_chunks(w, cands, coarse, true, many);
    for (std::size_t i = 0; i < cands.size(); ++i) {
      EXPECT_EQ(many[i], one[i]);
      EXPECT_EQ(many[i], render::chunk_pixels(w, cands[i].chunk, coarse, true));
    }
  }
}

TEST(ChunkPixels, PoolRecyclesBuffersBySize) {
  render::BufferPool pool;
  auto full = pool.take(false);
  auto coarse = pool.take(true);
  EXPECT_EQ(full.size(), render::FULL_BYTES);
  EXPECT_EQ(coarse.size(), render::COARSE_BYTES);
  const std::uint8_t* full_data = full.data();
  pool.give(std::move(full));
  pool.give(std::move(coarse));
  pool.give(std::vector<std::uint8_t>(12));  // not a chunk buffer: dropped
  EXPECT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool.take(false).data(), full_data);
  EXPECT_EQ(pool.take(true).size(), render::COARSE_BYTES);
  EXPECT_EQ(pool.size(), 0u);
}

// ------------------------------------------------------------- selection

TEST(RenderSelection, CoarseOnlyAboveScale1_8) {
  EXPECT_FALSE(render::use_coarse(true, 1.8f));
  EXPECT_TRUE(render::use_coarse(true, std::nextafter(1.8f, 2.0f)));
  EXPECT_TRUE(render::use_coarse(true, 40.0f));
  EXPECT_FALSE(render::use_coarse(true, 0.6f));
  EXPECT_FALSE(render::use_coarse(false, 5.0f));
}

TEST(RenderSelection, RadiiFromWindowAndZoom) {
  // hypot(1280, 720) / 2 = 734.30...; at zoom 1 plus the 200 margin.
  EXPECT_FLOAT_EQ(render::view_radius(1280, 720, 1.0f), std::hypot(1280.0f, 720.0f) * 0.5f + 200.0f);
  EXPECT_FLOAT_EQ(render::view_radius(300, 400, 2.0f), 700.0f);
  EXPECT_FLOAT_EQ(render::evict_radius(700.0f), 1310.0f);
  // The eviction circle always holds the selection circle.
  for (float r : {200.0f, 201.0f, 1000.0f, 1e5f}) EXPECT_GT(render::evict_radius(r), r + render::SELECT_MARGIN);
}

TEST(RenderSelection, RangeClampedToGrid) {
  struct Case {
    qv_sim::Vec2 cam;
    float r;
    render::ChunkRange expect;
  };
  const Case cases[] = {
      {{0, 0}, 300, {0, 2, 0, 2}},         // ceil(300/256) = 2, ceil(300/192) = 2
      {{2560, 1920}, 200, {9, 9, 8, 9}},   // the far corner of a 10x10 grid
      {{1280, 960}, 1e9f, {0, 9, 0, 9}},   // everything
      {{-5000, 500}, 300, {0, -1, 1, 5}},  // left of the grid: no columns
      {{500, 1e30f}, 300, {1, 4, 10, 9}},  // far above: no rows, no overflow
  };
  for (const Case& c : cases) {
    const render::ChunkRange r = render::chunk_range(c.cam, c.r, 10, 10);
    if (c.expect.empty()) {
      EXPECT_TRUE(r.empty()) << c.cam.x << "," << c.cam.y;
    } else {
      EXPECT_EQ(r.col0, c.expect.col0) << c.cam.x << "," << c.cam.y;
      EXPECT_EQ(r.col1, c.expect.col1) << c.cam.x << "," << c.cam.y;
      EXPECT_EQ(r.row0, c.expect.row0) << c.cam.x << "," << c.cam.y;
      EXPECT_EQ(r.row1, c.expect.row1) << c.cam.x << "," << c.cam.y;
    }
  }
}

struct SelectionWorld : ::testing::Test {
  World w = World::create(unique_table(2), 20, 20, qv_sim::Vec2{2560, 1920}, 1);

  void clear_redraw() {
    for (auto& d : w.dirty) d.redraw.store(0);
  }
  std::size_t redraw_count() const {
    std::size_t n = 0;
    for (const auto& d : w.dirty) n += d.redraw.load() != 0;
    return n;
  }
};

TEST_F(SelectionWorld, TakesRedrawInsideCircleAndLeavesItOutside) {
  // Camera at the centre of chunk (5, 5); R 200 gives a selection radius of
  // 360: its eight neighbours are at 192, 256 and 320, the next ring at 384+.
  const qv_sim::Vec2 cam = render::chunk_centre(5 * 20 + 5, 20);
  const auto none = [](std::uint32_t) { return false; };
  // Every redraw byte is set at creation.
  const auto cands = render::select_candidates(w, cam, 200.0f, none);
  std::vector<std::uint32_t> taken;
  for (std::uint32_t k = 0; k < w.dirty.size(); ++k) {
    const bool inside = render::distance(render::chunk_centre(k, 20), cam) <= 360.0f;
    EXPECT_EQ(w.dirty[k].redraw.load(), inside ? 0 : 1) << k;
    if (inside) taken.push_back(k);
  }
  ASSERT_EQ(cands.size(), taken.size());
  for (std::size_t i = 0; i < cands.size(); ++i) EXPECT_EQ(cands[i].chunk, taken[i]);  // row-major
  EXPECT_EQ(taken.size(), 9u);

  // A second frame with nothing changed and every image present: no work.
  EXPECT_TRUE(render::select_candidates(w, cam, 200.0f, none).empty());
  // A missing image alone makes a candidate, once its byte is already clear.
  const auto missing = render::select_candidates(w, cam, 200.0f, [](std::uint32_t k) { return k == 105; });
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].chunk, 105u);
  EXPECT_FLOAT_EQ(missing[0].dist, 0.0f);
}

TEST_F(SelectionWorld, EqualDistancesKeepRowThenColumnOrder) {
  clear_redraw();
  // The shared corner of chunks (3,4), (4,4), (3,5), (4,5): all four centres
  // are exactly hypot(128, 96) = 160 away.
  const qv_sim::Vec2 cam{4 * 256.0f, 5 * 192.0f};
  for (std::uint32_t k : {5u * 20 + 4, 5u * 20 + 3, 4u * 20 + 4, 4u * 20 + 3}) w.dirty[k].redraw.store(1);
  auto cands = render::select_candidates(w, cam, 200.0f, [](std::uint32_t) { return false; });
  render::cap_candidates(cands, w);
  ASSERT_EQ(cands.size(), 4u);
  const std::uint32_t expect[] = {4 * 20 + 3, 4 * 20 + 4, 5 * 20 + 3, 5 * 20 + 4};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(cands[i].chunk, expect[i]);
    EXPECT_EQ(cands[i].dist, 160.0f);
  }
}

TEST_F(SelectionWorld, NearestFirstAndCappedAt160WithTheRestPutBack) {
  clear_redraw();
  // Everything within reach; 161 chunks lack an image, none was redrawn.
  const qv_sim::Vec2 cam{5000.0f, 2000.0f};
  const auto missing = [](std::uint32_t k) { return k < 161; };
  auto cands = render::select_candidates(w, cam, 1e5f, missing);
  ASSERT_EQ(cands.size(), 161u);
  EXPECT_EQ(redraw_count(), 0u);
  render::cap_candidates(cands, w);
  ASSERT_EQ(cands.size(), render::MAX_REBUILDS);
  for (std::size_t i = 1; i < cands.size(); ++i) EXPECT_LE(cands[i - 1].dist, cands[i].dist);
  // The one left over is the farthest of the 161 (chunk 0, the lower-left
  // corner), and its byte is set again though it only lacked an image.
  EXPECT_EQ(redraw_count(), 1u);
  EXPECT_EQ(w.dirty[0].redraw.load(), 1);
  for (const auto& c : cands) EXPECT_NE(c.chunk, 0u);
  // Next frame it is picked up.
  auto next = render::select_candidates(w, cam, 1e5f, [](std::uint32_t k) { return k == 0; });
  render::cap_candidates(next, w);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].chunk, 0u);
  EXPECT_EQ(redraw_count(), 0u);
}

TEST_F(SelectionWorld, AtMost160EvenWhenEveryChunkChanged) {
  const qv_sim::Vec2 cam{2560.0f, 1920.0f};
  auto cands = render::select_candidates(w, cam, 1e5f, [](std::uint32_t) { return false; });
  ASSERT_EQ(cands.size(), 400u);
  render::cap_candidates(cands, w);
  EXPECT_EQ(cands.size(), 160u);
  EXPECT_EQ(redraw_count(), 240u);
  for (const auto& c : cands) EXPECT_EQ(w.dirty[c.chunk].redraw.load(), 0);
}

}  // namespace

// ------------------------------------------------------- update_chunks

namespace {

using game_test::FRAME;

// Lets a plain system reach the test's cell world.
struct TestCells {
  World* cells = nullptr;
  std::uint32_t planet = 0;
};
void run_update_chunks(engine::World& w) {
  auto& t = w.resource<TestCells>();
  render::update_chunks_in(w, *t.cells, t.planet);
}

// A headless 200 x 100 window over a 12 x 10 chunk world of mixed cells, with
// the chunk system in the update stage and the camera over chunk (5, 4).
struct ChunkApp : ::testing::Test {
  World cells = mixed_world(12, 10);
  engine::App app = [] {
    engine::App a;
    a.add_plugins(game_test::headless_defaults("chunk test"));
    a.insert_resource(input::DebugView{}).init_resource<render::ChunkCache>();
    a.add_systems<run_update_chunks>(engine::Stage::Update);
    return a;
  }();
  engine::Entity cam;

  void SetUp() override {
    app.insert_resource(TestCells{&cells, 0});
    cam = camera::spawn_camera_at(app.world().commands(), render::chunk_centre(4 * 12 + 5, 12));
    app.world().apply_commands();
  }
  engine::World& ecs() { return app.world(); }
  render::ChunkCache& cache() { return ecs().resource<render::ChunkCache>(); }
  engine::Transform& cam_transform() { return *ecs().get<engine::Transform>(cam); }
  float& scale() { return ecs().get<engine::OrthographicProjection>(cam)->scale; }
  float view_r() { return render::view_radius(200.0f, 100.0f, scale()); }
  qv_sim::Vec2 cam_pos() { return {cam_transform().translation.x, cam_transform().translation.y}; }
  void frame() { app.update(FRAME); }

  // The chunks of the camera's column and row range (from R) whose centres
  // lie within the selection circle (R + 160).
  std::vector<std::uint32_t> in_reach() {
    std::vector<std::uint32_t> out;
    const render::ChunkRange range = render::chunk_range(cam_pos(), view_r(), 12, 10);
    for (std::uint32_t k = 0; k < cells.chunk_count(); ++k) {
      const auto col = static_cast<std::int32_t>(k % 12), row = static_cast<std::int32_t>(k / 12);
      if (col < range.col0 || col > range.col1 || row < range.row0 || row > range.row1) continue;
      if (render::distance(render::chunk_centre(k, 12), cam_pos()) <= view_r() + render::SELECT_MARGIN)
        out.push_back(k);
    }
    return out;
  }
  const std::vector<std::uint8_t>& pixels_of(std::uint32_t k) {
    return ecs().resource<engine::Images>().get(cache().chunks.at(k).image)->data;
  }
};

TEST_F(ChunkApp, FirstFrameBuildsEveryChunkInReachWithSpritesAtChunkOrigins) {
  frame();
  const auto reach = in_reach();
  ASSERT_FALSE(reach.empty());
  ASSERT_EQ(cache().chunks.size(), reach.size());
  for (std::uint32_t k : reach) {
    const render::ChunkSprite& s = cache().chunks.at(k);
    EXPECT_FALSE(s.coarse);  // scale 0.6
    const auto* sprite = ecs().get<engine::Sprite>(s.entity);
    const auto* tf = ecs().get<engine::Transform>(s.entity);
    ASSERT_TRUE(sprite && tf) << k;
    EXPECT_EQ(sprite->image, s.image);
    EXPECT_EQ(sprite->color, engine::WHITE);
    ASSERT_TRUE(sprite->custom_size.has_value());
    // The image's 258 x 193 units, exactly.
    EXPECT_EQ(*sprite->custom_size, (engine::Vec2{258.0f, 193.0f}));
    // Its area's lower-left corner at the chunk origin, at depth 0, unrolled.
    const qv_sim::Vec2 o = render::chunk_origin(k, 12);
    EXPECT_EQ(tf->translation.x - 129.0f, o.x);
    EXPECT_EQ(tf->translation.y - 96.5f, o.y);
    EXPECT_EQ(tf->translation.z, 0.0f);
    EXPECT_EQ(tf->roll, 0.0f);
    EXPECT_EQ(pixels_of(k), render::chunk_pixels(cells, k, false, false)) << k;
    EXPECT_EQ(cells.dirty[k].redraw.load(), 0);
  }
  // Chunks out of reach keep their pending redraw.
  EXPECT_EQ(cells.dirty[0].redraw.load(), 1);
  EXPECT_EQ(ecs().resource<engine::RenderStats>().textures_created, reach.size());
}

TEST_F(ChunkApp, ChangedChunkIsUpdatedInPlace) {
  frame();
  frame();
  const std::uint32_t k = 4 * 12 + 5;
  const render::ChunkSprite before = cache().chunks.at(k);
  const auto stats0 = ecs().resource<engine::RenderStats>();
  frame();  // nothing changed: nothing uploaded
  EXPECT_EQ(ecs().resource<engine::RenderStats>().textures_updated, stats0.textures_updated);

  cells.set(5 * 64 + 10, 4 * 64 + 10, cell::make(1, 2000));  // wakes the chunk
  ASSERT_EQ(cells.dirty[k].redraw.load(), 1);
  frame();
  const render::ChunkSprite& after = cache().chunks.at(k);
  EXPECT_EQ(after.entity, before.entity);
  EXPECT_EQ(after.image, before.image);
  EXPECT_EQ(pixels_of(k), render::chunk_pixels(cells, k, false, false));
  const auto& stats = ecs().resource<engine::RenderStats>();
  EXPECT_EQ(stats.textures_created, stats0.textures_created);
  EXPECT_EQ(stats.textures_updated, stats0.textures_updated + 1);
  EXPECT_EQ(cells.dirty[k].redraw.load(), 0);
}

TEST_F(ChunkApp, CrossingScale1_8ReplacesEveryImageInReach) {
  scale() = 1.8f;  // exactly 1.8: still full images
  frame();
  for (const auto& [k, s] : cache().chunks) EXPECT_FALSE(s.coarse);
  std::unordered_map<std::uint32_t, engine::Entity> old;
  for (const auto& [k, s] : cache().chunks) old[k] = s.entity;

  scale() = 1.81f;
  frame();
  const auto reach = in_reach();
  for (std::uint32_t k : reach) {
    const render::ChunkSprite& s = cache().chunks.at(k);
    EXPECT_TRUE(s.coarse) << k;
    EXPECT_EQ(*ecs().get<engine::Sprite>(s.entity)->custom_size, (engine::Vec2{256.0f, 192.0f}));
    const qv_sim::Vec2 o = render::chunk_origin(k, 12);
    const auto* tf = ecs().get<engine::Transform>(s.entity);
    EXPECT_EQ(tf->translation.x - 128.0f, o.x);
    EXPECT_EQ(tf->translation.y - 96.0f, o.y);
    EXPECT_EQ(pixels_of(k), render::chunk_pixels(cells, k, true, false));
    if (old.count(k)) {
      EXPECT_FALSE(ecs().is_alive(old[k])) << k;  // replaced, never updated in place
    }
  }
}

TEST_F(ChunkApp, ZoomingKeepsEverySpriteOnItsImagesArea) {
  frame();
  const auto before = cache().chunks;
  scale() = 0.13f;  // still full images: kept as they are, whatever the renderer
  frame();
  for (const auto& [k, s] : before) {
    ASSERT_EQ(cache().chunks.at(k).entity, s.entity) << k;
    EXPECT_EQ(*ecs().get<engine::Sprite>(s.entity)->custom_size, (engine::Vec2{258.0f, 193.0f})) << k;
    const qv_sim::Vec2 o = render::chunk_origin(k, 12);
    EXPECT_EQ(ecs().get<engine::Transform>(s.entity)->translation.x - 129.0f, o.x) << k;
    EXPECT_EQ(ecs().get<engine::Transform>(s.entity)->translation.y - 96.5f, o.y) << k;
  }
}

TEST_F(ChunkApp, TemperatureToggleAndNewPlanetDropEveryImage) {
  frame();
  const auto first = cache().chunks;
  ecs().resource<input::DebugView>().show_temperature = true;
  frame();
  EXPECT_TRUE(cache().temperature_view);
  for (const auto& [k, s] : first) {
    EXPECT_FALSE(ecs().is_alive(s.entity)) << k;
    EXPECT_EQ(pixels_of(k), render::chunk_pixels(cells, k, false, true)) << k;  // rebuilt at once
  }
  const auto second = cache().chunks;
  ecs().resource<TestCells>().planet = 1;
  frame();
  EXPECT_EQ(cache().generation, 1u);
  for (const auto& [k, s] : second) {
    EXPECT_FALSE(ecs().is_alive(s.entity)) << k;
    EXPECT_NE(cache().chunks.at(k).entity, s.entity);
  }
}

TEST_F(ChunkApp, FarChunksAreEvictedAndNearOnesKeptWhenTheCameraMoves) {
  frame();
  const auto before = cache().chunks;
  // Move one chunk column right: every image is still inside 1.3 R + 400.
  cam_transform().translation.x += 256.0f;
  frame();
  for (const auto& [k, s] : before) EXPECT_EQ(cache().chunks.at(k).entity, s.entity) << k;
  // Far across the world: the old ones go.
  cam_transform().translation.x = 11 * 256.0f + 128.0f;
  cam_transform().translation.y = 9 * 192.0f + 96.0f;
  frame();
  const float limit = render::evict_radius(view_r());
  for (const auto& [k, s] : before) {
    const bool far = render::distance(render::chunk_centre(k, 12), cam_pos()) > limit;
    EXPECT_EQ(cache().chunks.count(k) == 0, far) << k;
    if (far) {
      EXPECT_FALSE(ecs().is_alive(s.entity)) << k;
    }
  }
  for (const auto& [k, s] : cache().chunks)
    EXPECT_LE(render::distance(render::chunk_centre(k, 12), cam_pos()), limit) << k;
}

TEST_F(ChunkApp, WithoutOneMainCameraOnlyInvalidationRuns) {
  frame();
  const std::size_t cached = cache().chunks.size();
  ASSERT_GT(cached, 0u);
  // A second MainCamera: nothing is selected, redraw bytes stay set.
  camera::spawn_camera_at(ecs().commands(), qv_sim::Vec2{0.0f, 0.0f});
  ecs().apply_commands();
  cells.set(5 * 64 + 3, 4 * 64 + 3, cell::make(1, 290));
  frame();
  EXPECT_EQ(cells.dirty[4 * 12 + 5].redraw.load(), 1);
  EXPECT_EQ(cache().chunks.size(), cached);
  // The view toggle still empties the cache.
  ecs().resource<input::DebugView>().show_temperature = true;
  frame();
  EXPECT_TRUE(cache().chunks.empty());
  EXPECT_EQ(cells.dirty[4 * 12 + 5].redraw.load(), 1);
}

TEST_F(ChunkApp, ImageRemovedByOthersStaysMissing) {
  frame();
  const std::uint32_t k = 4 * 12 + 5;
  const render::ChunkSprite s = cache().chunks.at(k);
  ecs().resource<engine::Images>().remove(s.image);
  cells.set(5 * 64 + 1, 4 * 64 + 1, cell::make(2, 290));
  frame();
  EXPECT_EQ(cache().chunks.at(k).entity, s.entity);
  EXPECT_EQ(ecs().resource<engine::Images>().get(s.image), nullptr);
}

}  // namespace

// ------------------------------------------------------------ the picture
//
// The real game, headless: the default planet's first frames at the landing
// point, read back and compared with what the generated world holds there.
// The frames are kept as PNG files under the build directory
// (test-artefacts/landing.png and landing_temperature.png).

namespace {

using game_test::artefact;
using game_test::PngWriter;

struct Px {
  int r, g, b;
};

class LandingPicture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim::Config config;
    config.assets = QV_SOURCE_ASSETS;
    auto s = sim::Sim::create(config, config.seed);
    ASSERT_TRUE(s.has_value()) << s.error();
    app_ = new engine::App(app::build_app(config, std::move(*s), app::AppOptions{true}));
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  engine::World& ecs() { return app_->world(); }
  const sim::Sim& game() { return ecs().resource<sim::Sim>(); }
  // The HUD's text would cover cells the checks read: F3, and the message
  // node (which F3 leaves shown) hidden by hand once it exists.
  engine::Frame frame() {
    ecs().resource<input::DebugView>().hide_hud = true;
    for (auto [e, vis] : ecs().query<engine::Visibility>().with<engine::Text>()) vis = engine::Visibility::Hidden;
    return engine::render_frame(*app_, FRAME);
  }

  // Where a world point shows in the frame; none off screen.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> on_screen(const engine::Frame& f, qv_sim::Vec2 p) {
    auto cam = ecs().query<const camera::MainCamera, const engine::Transform>().single();
    if (!cam) return std::nullopt;
    const auto& [e, main, tf] = *cam;
    const auto* proj = ecs().get<const engine::OrthographicProjection>(e);
    const auto& win = ecs().resource<engine::Window>();
    auto v = engine::world_to_viewport(tf, *proj, win.logical_size(), engine::Vec2{p.x, p.y});
    if (!v) return std::nullopt;
    const float x = v->x * win.scale_factor, y = v->y * win.scale_factor;
    if (!(x >= 0 && y >= 0 && x < static_cast<float>(f.width) && y < static_cast<float>(f.height)))
      return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
  }
  // The world point under a frame pixel's centre.
  qv_sim::Vec2 under(std::uint32_t x, std::uint32_t y) {
    auto cam = ecs().query<const camera::MainCamera, const engine::Transform>().single();
    const auto& [e, main, tf] = *cam;
    const auto* proj = ecs().get<const engine::OrthographicProjection>(e);
    const auto& win = ecs().resource<engine::Window>();
    const engine::Vec2 logical{(static_cast<float>(x) + 0.5f) / win.scale_factor,
                               (static_cast<float>(y) + 0.5f) / win.scale_factor};
    const auto w = engine::viewport_to_world(tf, *proj, win.logical_size(), logical);
    return {w->x, w->y};
  }

  qv_sim::Cell cell_at(qv_sim::Vec2 p) {
    const qv_hex::CellPos c = qv_hex::world_to_cell(p.x, p.y);
    return game().planet.world.at(c.col, c.row);
  }
  // The colour a cell should show: its chunk colour over the clear colour.
  Px expected(qv_sim::Cell c, bool temperature_view) {
    const render::Rgba col = render::cell_color(c, game().materials->materials, temperature_view);
    const auto clear = ecs().resource<engine::ClearColor>().color;
    const float a = static_cast<float>(render::alpha(col)) / 255.0f;
    auto mix = [a](unsigned v, float bg) {
      return static_cast<int>(std::lround(static_cast<float>(v) * a + engine::to_u8(bg) * (1.0f - a)));
    };
    return {mix(col & 0xFF, clear.r), mix((col >> 8) & 0xFF, clear.g), mix((col >> 16) & 0xFF, clear.b)};
  }
  static Px shown(const engine::Frame& f, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = f.at(x, y);
    return {p[0], p[1], p[2]};
  }
  static bool close(Px a, Px b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
  }
  qv_matter::Phase phase(qv_sim::Cell c) { return game().materials->materials[qv_sim::cell::material(c)].phase; }

  // Share of the cells under a 24-pixel grid over the frame whose stamp
  // centres show the cell's colour. (At a stamp's centre, away from its
  // edges, one cell alone decides the pixel.)
  double agreement(const engine::Frame& f, bool temperature_view) {
    std::size_t n = 0, same = 0;
    for (std::uint32_t y = 12; y < f.height; y += 24) {
      for (std::uint32_t x = 12; x < f.width; x += 24) {
        const qv_sim::Vec2 w = under(x, y);
        const qv_hex::CellPos c = qv_hex::world_to_cell(w.x, w.y);
        if (!game().planet.world.in_world(c.col, c.row)) continue;
        const qv_hex::Vec2 m = qv_hex::cell_center(c.col, c.row);
        const auto px = on_screen(f, {m.x, m.y});
        if (!px) continue;
        ++n;
        same += close(shown(f, px->first, px->second),
                      expected(game().planet.world.at(c.col, c.row), temperature_view), 3);
      }
    }
    return n == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(n);
  }

  // Radial lines through the ground, at the landing point and at tangential
  // offsets to either side as far as the screen shows them. Along each, the
  // world's ground is the first Liquid, Powder or Solid cell inward from 60
  // units above the generated surface profile.
  struct Line {
    float offset = 0.0f;
    float profile = 0.0f;  // Planet::surface_at
    float r_world = -1.0f;
    qv_sim::Vec2 sky, ground;  // stamp centres 12 units above and below it
  };
  std::vector<Line> lines(const engine::Frame& f) {
    const qv_sim::Vec2 c = game().planet.centre(), s = game().planet.spawn;
    const float len = render::distance(s, c);
    const qv_sim::Vec2 side{-(s.y - c.y) / len, (s.x - c.x) / len};
    auto snap = [](qv_sim::Vec2 p) {
      const qv_hex::CellPos cell = qv_hex::world_to_cell(p.x, p.y);
      const qv_hex::Vec2 m = qv_hex::cell_center(cell.col, cell.row);
      return qv_sim::Vec2{m.x, m.y};
    };
    std::vector<Line> out;
    for (int i = -12; i <= 12; ++i) {
      Line l;
      l.offset = 30.0f * static_cast<float>(i);
      const float a = geom::atan2(s.y + side.y * l.offset - c.y, s.x + side.x * l.offset - c.x);
      l.profile = game().planet.surface_at(a);
      auto at = [&](float r) { return qv_sim::Vec2{c.x + r * geom::cos(a), c.y + r * geom::sin(a)}; };
      if (!on_screen(f, at(l.profile + 60.0f)) || !on_screen(f, at(l.profile - 60.0f))) continue;
      for (float r = l.profile + 60.0f; r >= l.profile - 60.0f && l.r_world < 0.0f; r -= 0.5f)
        if (phase(cell_at(at(r))) >= qv_matter::Phase::Liquid) l.r_world = r;
      l.sky = snap(at(l.r_world + 12.0f));
      l.ground = snap(at(l.r_world - 12.0f));
      out.push_back(l);
    }
    return out;
  }

  // Above the world's ground the picture shows its gas, below it its ground,
  // all along the visible curve; and that ground follows the generated
  // profile, curvature included.
  void expect_ground_edge(const engine::Frame& f, bool temperature_view) {
    const std::vector<Line> ls = lines(f);
    ASSERT_GE(ls.size(), 7u);
    EXPECT_LT(ls.front().offset, 0.0f);
    EXPECT_GT(ls.back().offset, 0.0f);
    std::vector<float> off_profile;
    std::size_t checked = 0;
    for (const Line& l : ls) {
      if (l.r_world < 0.0f) continue;  // a gap in the ground
      off_profile.push_back(std::fabs(l.r_world - l.profile));
      const qv_sim::Cell sc = cell_at(l.sky), gc = cell_at(l.ground);
      if (phase(sc) > qv_matter::Phase::Gas || phase(gc) < qv_matter::Phase::Liquid) continue;  // thin layers
      ++checked;
      const auto sp = on_screen(f, l.sky), gp = on_screen(f, l.ground);
      ASSERT_TRUE(sp && gp);
      const Px ss = shown(f, sp->first, sp->second), gs = shown(f, gp->first, gp->second);
      const Px se = expected(sc, temperature_view), ge = expected(gc, temperature_view);
      EXPECT_TRUE(close(ss, se, 3)) << "offset " << l.offset << ": sky shows " << ss.r << "," << ss.g << "," << ss.b
                                    << " want " << se.r << "," << se.g << "," << se.b;
      EXPECT_TRUE(close(gs, ge, 3)) << "offset " << l.offset << ": ground shows " << gs.r << "," << gs.g << ","
                                    << gs.b << " want " << ge.r << "," << ge.g << "," << ge.b;
      EXPECT_FALSE(close(ss, gs, 20)) << "offset " << l.offset << ": sky and ground look alike";
    }
    EXPECT_GE(checked, 5u);
    ASSERT_FALSE(off_profile.empty());
    std::sort(off_profile.begin(), off_profile.end());
    EXPECT_LE(off_profile[off_profile.size() / 2], 8.0f);  // trees and buildings may stand out
  }

  static engine::App* app_;
};

engine::App* LandingPicture::app_ = nullptr;

TEST_F(LandingPicture, FirstFramesShowSkyAndGroundWhereTheWorldHasThem) {
  engine::Frame f;
  for (int i = 0; i < 3; ++i) f = frame();
  ASSERT_GT(f.width, 0u);
  EXPECT_TRUE(PngWriter::write(artefact("landing.png"), f));

  // The camera stays over the landing point, where the Catalyst came down.
  auto cam = ecs().query<const camera::MainCamera, const engine::Transform>().single();
  ASSERT_TRUE(cam);
  EXPECT_LT(render::distance(std::get<2>(*cam).translation.xy(), game().planet.spawn), 10.0f);
  EXPECT_FALSE(ecs().resource<render::ChunkCache>().chunks.empty());

  expect_ground_edge(f, false);
  EXPECT_GE(agreement(f, false), 0.98);

  // F2: the next frame is drawn in temperature colours.
  ecs().resource<engine::Keyboard>().press(SDL_SCANCODE_F2);
  const engine::Frame t = frame();
  ecs().resource<engine::Keyboard>().release(SDL_SCANCODE_F2);
  EXPECT_TRUE(PngWriter::write(artefact("landing_temperature.png"), t));
  ASSERT_TRUE(ecs().resource<input::DebugView>().show_temperature);
  expect_ground_edge(t, true);
  EXPECT_GE(agreement(t, true), 0.98);
  std::size_t changed = 0, n = 0;
  for (std::size_t i = 0; i < f.rgba.size(); i += 4 * 97, ++n)
    changed += std::abs(int(f.rgba[i]) - int(t.rgba[i])) + std::abs(int(f.rgba[i + 1]) - int(t.rgba[i + 1])) +
                   std::abs(int(f.rgba[i + 2]) - int(t.rgba[i + 2])) >
               30;
  EXPECT_GT(static_cast<double>(changed) / static_cast<double>(n), 0.2);
}

}  // namespace
