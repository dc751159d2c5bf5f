// Neighbouring chunk sprites meet without a seam at every zoom and roll: on
// a generated planet, read back headless, no pixel inside the ground shows
// the clear colour, least of all along the chunk borders.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "headless.hpp"
#include "picture.hpp"
#include "qv_game/camera.hpp"
#include "qv_game/input.hpp"
#include "qv_game/render.hpp"
#include "qv_game/sim.hpp"
#include "qv_hex/hex.hpp"

namespace {

using game_test::FRAME;

// A 640 x 360 window over a Small planet with only the chunk images and a
// camera that stays where the test puts it.
class ChunkSeams : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Config config;
    config.assets = QV_SOURCE_ASSETS;
    config.size = qv_gen::PlanetSize::Small;
    auto made = sim::Sim::create(config, config.seed);
    ASSERT_TRUE(made.has_value()) << made.error();
    engine::DefaultPlugins defaults = game_test::headless_defaults("seams");
    defaults.window.width = 640;
    defaults.window.height = 360;
    app_.add_plugins(defaults);
    app_.insert_resource(engine::ClearColor{engine::Color::srgb(0.01f, 0.01f, 0.03f, 1.0f)});
    app_.insert_resource(std::move(*made)).insert_resource(input::DebugView{});
    app_.add_plugins(render::RenderPlugin{});
    cam_ = camera::spawn_camera_at(ecs().commands(), qv_sim::Vec2{});
    ecs().apply_commands();
  }
  engine::World& ecs() { return app_.world(); }
  const sim::Sim& game() { return ecs().resource<sim::Sim>(); }

  bool inside_ground(engine::Vec2 p) { return game_test::inside_ground(game(), p); }

  engine::App app_;
  engine::Entity cam_;
};

// Below a scale of about 0.155 a chunk's quad spans more than ~1600 pixels,
// and SDL's software triangle rasteriser (the headless renderer) overflows
// its texture coordinates on rolled quads; the zooms here stay above that.
TEST_F(ChunkSeams, NoClearPixelInsideTheGroundAtAnyZoomOrRoll) {
  const qv_sim::Vec2 c = game().planet.centre(), s = game().planet.spawn;
  const float len = render::distance(s, c);
  const qv_sim::Vec2 below = c + (s - c) * ((len - 300.0f) / len);  // in the ground under the landing point
  for (float roll : {0.0f, 0.3f, 1.1f, 2.5f, -2.0f}) {
    for (float scale : {0.2f, 0.6f, 1.0f, 1.8f, 1.81f, 3.0f, 10.0f, 40.0f}) {
      SCOPED_TRACE("roll " + std::to_string(roll) + " scale " + std::to_string(scale));
      auto& tf = *ecs().get<engine::Transform>(cam_);
      tf.translation.x = below.x;
      tf.translation.y = below.y;
      tf.roll = roll;
      ecs().get<engine::OrthographicProjection>(cam_)->scale = scale;
      for (int i = 0; i < 4; ++i) app_.update(FRAME);  // at most 160 images a frame
      const engine::Frame f = engine::render_frame(app_, FRAME);
      ASSERT_GT(f.width, 0u);

      const float band = 1.5f * scale;  // a pixel and a half, in world units
      std::size_t ground = 0, border = 0, clear = 0;
      std::string first;
      for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
          const engine::Vec2 p = game_test::under(ecs(), x, y);
          if (!inside_ground(p)) continue;
          ++ground;
          const float bx = std::fabs(std::remainder(p.x, 256.0f)), by = std::fabs(std::remainder(p.y, 192.0f));
          border += bx < band || by < band;
          if (!game_test::shows_clear(ecs(), f, x, y)) continue;
          if (clear++ == 0) first = std::to_string(x) + "," + std::to_string(y);
        }
      }
      EXPECT_GT(border, 20u);  // the frame does cross chunk borders inside the ground
      EXPECT_EQ(clear, 0u) << "of " << ground << " ground pixels, first at " << first;
      if (clear != 0) game_test::PngWriter::write(game_test::artefact("seams.png"), f);
    }
  }
}

}  // namespace
