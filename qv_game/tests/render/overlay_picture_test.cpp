// The F1 chunk overlay on screen, headless at 1280 x 720, at the spawn zoom
// and zoomed far out (coarse images): with time paused, F1 changes exactly
// the pixels along each cached chunk's frame and each pending tile
// rectangle, placed by the chunk origin (256 cx, 192 cy) and the hexagon
// extents of the rectangle's cells, and the rectangles show red. The frames
// are kept under the build directory's test-artefacts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "headless.hpp"
#include "picture.hpp"
#include "qv_game/app.hpp"
#include "qv_game/camera.hpp"
#include "qv_game/hud.hpp"
#include "qv_game/render.hpp"
#include "qv_hex/hex.hpp"

namespace {

using engine::Vec2;
using game_test::FRAME;

// A rectangle in world units and whether it is a tile rectangle.
struct Rect {
  float left, bottom, right, top;
  bool tile;
};

// The overlay's rectangles as the overlay is meant to draw them.
std::vector<Rect> expected_rects(const qv_sim::World& cells, const render::ChunkCache& cache) {
  std::vector<Rect> out;
  for (const auto& [k, sprite] : cache.chunks) {
    const float ox = 256.0f * static_cast<float>(k % static_cast<std::uint32_t>(cells.chunks_w));
    const float oy = 192.0f * static_cast<float>(k / static_cast<std::uint32_t>(cells.chunks_w));
    out.push_back({ox, oy, ox + 256.0f, oy + 192.0f, false});
    for (const auto& tile : cells.dirty[k].tiles) {
      const qv_sim::TileRect r = tile.load();
      if (r.max_x < r.min_x || r.max_y < r.min_y) continue;
      out.push_back({ox + 4.0f * static_cast<float>(r.min_x), oy + 3.0f * static_cast<float>(r.min_y),
                     ox + 4.0f * static_cast<float>(r.max_x) + 6.0f, oy + 3.0f * static_cast<float>(r.max_y) + 4.0f,
                     true});
    }
  }
  return out;
}

class OverlayPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Config config;
    config.assets = QV_SOURCE_ASSETS;
    config.size = qv_gen::PlanetSize::Small;
    auto made = sim::Sim::create(config, config.seed);
    ASSERT_TRUE(made.has_value()) << made.error();
    app_.emplace(app::build_app(config, std::move(*made), app::AppOptions{true}));
    for (int i = 0; i < 30; ++i) app_->update(FRAME);  // landed, and the world has pending work
    ecs().resource<engine::VirtualTime>().paused = true;
    // Nothing but the game view and the overlay.
    ecs().resource<input::DebugView>().hide_hud = true;
    for (auto [e, vis, m] : ecs().query<engine::Visibility, const hud::MessageText>())
      vis = engine::Visibility::Hidden;
  }
  engine::World& ecs() { return app_->world(); }

  // Screen pixel of a world point through the main camera (may lie off screen).
  Vec2 project(Vec2 p) {
    auto cam = ecs()
                   .query<const camera::MainCamera, const engine::Transform, const engine::OrthographicProjection>()
                   .single();
    const auto& [e, main, tf, proj] = *cam;
    const auto& win = ecs().resource<engine::Window>();
    return *engine::world_to_viewport(tf, proj, win.logical_size(), p) * win.scale_factor;
  }

  // Points along the rectangle's four edges, on screen, about `step` pixels apart.
  std::vector<Vec2> edge_points(const Rect& r, float step) {
    const Vec2 corners[5] = {
        {r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}, {r.left, r.bottom}};
    std::vector<Vec2> out;
    for (int i = 0; i < 4; ++i) {
      const Vec2 a = project(corners[i]), b = project(corners[i + 1]);
      const int n = std::max(1, static_cast<int>(std::ceil(geom::distance(a, b) / step)));
      for (int s = 0; s <= n; ++s) out.push_back(a + (b - a) * (static_cast<float>(s) / static_cast<float>(n)));
    }
    return out;
  }

  // Pending work in the chunk under the camera, whatever the world had: one
  // cell, and the whole of tile 5 (cells 16..31 in both directions).
  void mark_pending_work() {
    auto cam = ecs().query<const camera::MainCamera, const engine::Transform>().single();
    const Vec2 at = std::get<2>(*cam).translation.xy();
    qv_sim::World& cells = ecs().resource<sim::Sim>().planet.world;
    const qv_hex::CellPos c = qv_hex::world_to_cell(at.x, at.y);
    ASSERT_TRUE(cells.in_world(c.col, c.row));
    const std::size_t k = cells.chunk_index(c.col, c.row);
    cells.dirty[k].tiles[0].grow(5, 7, 5, 7);
    cells.dirty[k].tiles[5].grow(16, 16, 31, 31);
  }

  void check_zoom(float scale, const std::string& name) {
    std::get<2>(*ecs().query<const camera::MainCamera, engine::OrthographicProjection>().single()).scale = scale;
    for (int i = 0; i < 6; ++i) app_->update(FRAME);  // every chunk in view gets its image
    mark_pending_work();
    auto& view = ecs().resource<input::DebugView>();
    view.show_chunks = false;
    const engine::Frame off = engine::render_frame(*app_, FRAME);
    view.show_chunks = true;
    const engine::Frame on = engine::render_frame(*app_, FRAME);
    game_test::PngWriter::write(game_test::artefact("overlay_" + name + ".png"), on);
    const std::int32_t w = static_cast<std::int32_t>(on.width), h = static_cast<std::int32_t>(on.height);

    const sim::Sim& game = ecs().resource<sim::Sim>();
    const std::vector<Rect> rects = expected_rects(game.planet.world, ecs().resource<render::ChunkCache>());
    std::size_t tiles = 0;
    for (const Rect& r : rects) tiles += r.tile;
    ASSERT_GT(rects.size() - tiles, 20u) << name;
    ASSERT_GT(tiles, 0u) << name;

    const auto differs = [&](std::int32_t x, std::int32_t y) {
      return !std::equal(on.at(x, y), on.at(x, y) + 4, off.at(x, y));
    };
    const auto red = [&](std::int32_t x, std::int32_t y) { return on.at(x, y)[0] > on.at(x, y)[1] + 40; };
    // Pixels within 2 of a drawn line may change; every sample on one has a
    // changed pixel (or, on a tile rectangle, a red one) within 1.
    std::vector<bool> near(on.width * on.height, false);
    std::size_t samples[2] = {0, 0}, hits[2] = {0, 0};
    for (const Rect& r : rects) {
      for (const Vec2 p : edge_points(r, 0.5f)) {
        const std::int32_t px = static_cast<std::int32_t>(std::floor(p.x)),
                           py = static_cast<std::int32_t>(std::floor(p.y));
        for (std::int32_t y = py - 2; y <= py + 2; ++y)
          for (std::int32_t x = px - 2; x <= px + 2; ++x)
            if (x >= 0 && y >= 0 && x < w && y < h) near[std::size_t(y) * on.width + std::size_t(x)] = true;
      }
      for (const Vec2 p : edge_points(r, 4.0f)) {
        const std::int32_t px = static_cast<std::int32_t>(std::floor(p.x)),
                           py = static_cast<std::int32_t>(std::floor(p.y));
        if (px < 2 || py < 2 || px >= w - 2 || py >= h - 2) continue;
        bool hit = false;
        for (std::int32_t y = py - 1; y <= py + 1 && !hit; ++y)
          for (std::int32_t x = px - 1; x <= px + 1 && !hit; ++x) hit = differs(x, y) && (!r.tile || red(x, y));
        ++samples[r.tile];
        hits[r.tile] += hit;
      }
    }
    std::size_t stray = 0, changed = 0;
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) {
        if (!differs(x, y)) continue;
        ++changed;
        stray += !near[std::size_t(y) * on.width + std::size_t(x)];
      }
    EXPECT_GT(changed, 1000u) << name;
    EXPECT_EQ(stray, 0u) << name;
    ASSERT_GT(samples[0], 200u) << name;
    ASSERT_GT(samples[1], 0u) << name;
    // The faint chunk frames change nearly every pixel they cross (not those
    // the 8 % white cannot brighten); the tile rectangles every one.
    EXPECT_GE(static_cast<double>(hits[0]), 0.95 * static_cast<double>(samples[0])) << name;
    EXPECT_GE(static_cast<double>(hits[1]), 0.98 * static_cast<double>(samples[1])) << name;
  }

  std::optional<engine::App> app_;
};

TEST_F(OverlayPicture, FramesAndPendingTilesAtTwoZooms) {
  check_zoom(camera::SPAWN_SCALE, "near");
  check_zoom(2.5f, "far");
}

}  // namespace
