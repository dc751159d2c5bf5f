// Neighbouring chunk sprites meet without a seam at every zoom and roll, and
// without drawing a border twice: read back headless (SDL's software
// renderer), no pixel inside a generated planet's ground shows the clear
// colour, and a field of uniform translucent gas shows exactly one layer of
// gas everywhere, least of all different along the chunk borders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// ------------------------------------------------------------ the gas field
// A world filled with one uniform translucent gas over a known clear colour:
// wherever the field covers the frame, every pixel must show the gas blended
// once over the clear colour. A seam shows the clear colour, a border drawn
// by two chunks shows the gas twice, and a dropped triangle leaves a hole.

namespace {

using qv_matter::Material;
using qv_matter::MaterialTable;
using qv_matter::Phase;

constexpr std::int32_t FIELD_W = 10, FIELD_H = 8;  // chunks
constexpr std::uint8_t GAS[4] = {200, 120, 40, 120};

qv_sim::World gas_world() {
  auto t = std::make_shared<MaterialTable>();
  Material vacuum;
  vacuum.name = "Vacuum";
  vacuum.phase = Phase::Void;
  Material gas;
  gas.name = "Haze";
  gas.phase = Phase::Gas;
  gas.color = {GAS[0], GAS[1], GAS[2], GAS[3]};
  t->materials = {vacuum, gas};
  t->pairs.reset(static_cast<std::uint16_t*>(std::calloc(4, sizeof(std::uint16_t))));
  qv_sim::World w = qv_sim::World::create(t, FIELD_W, FIELD_H, qv_sim::Vec2{-1e6f, -1e6f}, 1);
  for (std::int32_t r = 0; r < w.height; ++r)
    for (std::int32_t c = 0; c < w.width; ++c) w.set(c, r, qv_sim::cell::make(1, 290));
  return w;
}

struct GasCells {
  qv_sim::World* cells = nullptr;
};
void run_update_chunks(engine::World& w) { render::update_chunks_in(w, *w.resource<GasCells>().cells, 0); }

class GasField : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::DefaultPlugins defaults = game_test::headless_defaults("gas field");
    defaults.window.width = 640;
    defaults.window.height = 360;
    app_.add_plugins(defaults);
    app_.insert_resource(engine::ClearColor{engine::Color::srgb(0.1f, 0.3f, 0.9f, 1.0f)});
    app_.insert_resource(input::DebugView{}).init_resource<render::ChunkCache>();
    app_.insert_resource(GasCells{&cells_});
    app_.add_systems<run_update_chunks>(engine::Stage::Update);
    cam_ = camera::spawn_camera_at(ecs().commands(), qv_sim::Vec2{});
    ecs().apply_commands();
  }
  engine::World& ecs() { return app_.world(); }

  engine::Frame frame_at(qv_sim::Vec2 at, float roll, float scale) {
    auto& tf = *ecs().get<engine::Transform>(cam_);
    tf.translation.x = at.x;
    tf.translation.y = at.y;
    tf.roll = roll;
    ecs().get<engine::OrthographicProjection>(cam_)->scale = scale;
    app_.update(FRAME);  // every image of the field at once: 80 < 160
    return engine::render_frame(app_, FRAME);
  }

  qv_sim::World cells_ = gas_world();
  engine::App app_;
  engine::Entity cam_;
};

// SDL's software renderer rounds a blend one level apart between its ways
// of drawing a quad (a 1:1 blit, a scaled one, triangles); a seam or a
// border blended twice is tens of levels off.
bool same_shade(const std::uint8_t* want, const std::uint8_t* got) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(int{want[k]} - int{got[k]}) > 1) return false;
  return true;
}

TEST_F(GasField, EveryPixelShowsTheGasOnceAtAnyZoomOrRoll) {
  // The gas over the clear colour, read at a chunk's centre.
  const qv_sim::Vec2 centre = render::chunk_centre(3 * FIELD_W + 4, FIELD_W);
  const engine::Frame ref = frame_at(centre, 0.0f, 1.0f);
  ASSERT_GT(ref.width, 0u);
  const std::uint8_t* once = ref.at(ref.width / 2, ref.height / 2);
  ASSERT_FALSE(game_test::shows_clear(ecs(), ref, ref.width / 2, ref.height / 2));
  // ... which is the gas blended once.
  const engine::Color clear = ecs().resource<engine::ClearColor>().color;
  const int bg[3] = {engine::to_u8(clear.r), engine::to_u8(clear.g), engine::to_u8(clear.b)};
  std::uint8_t blended[3];
  for (int k = 0; k < 3; ++k)
    blended[k] = static_cast<std::uint8_t>((GAS[k] * GAS[3] + bg[k] * (255 - GAS[3])) / 255);
  ASSERT_TRUE(same_shade(blended, once)) << int{once[0]} << " " << int{once[1]} << " " << int{once[2]};

  // Near the corner four chunks share, so even the closest zoom crosses
  // borders both ways.
  const qv_sim::Vec2 corner{256.0f * 5 + 7.3f, 192.0f * 4 + 5.1f};
  const float right = 256.0f * FIELD_W, top = 192.0f * FIELD_H;
  for (float roll : {0.0f, 0.3f, 1.1f, 2.5f, -2.0f}) {
    for (float scale : {0.12f, 0.15f, 0.35f, 1.0f, 1.8f, 1.81f, 6.0f, 40.0f}) {
      SCOPED_TRACE("roll " + std::to_string(roll) + " scale " + std::to_string(scale));
      const engine::Frame f = frame_at(corner, roll, scale);
      ASSERT_EQ(f.width, ref.width);
      // Pixels inside the field by more than its ragged hexagon edge and a pixel.
      const float margin = 8.0f + 2.0f * scale;
      const float band = 1.5f * scale;  // a pixel and a half, in world units
      std::size_t field = 0, border = 0, wrong = 0;
      std::string first;
      for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
          const engine::Vec2 p = game_test::under(ecs(), x, y);
          if (p.x < margin || p.y < margin || p.x > right - margin || p.y > top - margin) continue;
          ++field;
          const float bx = std::fabs(std::remainder(p.x, 256.0f)), by = std::fabs(std::remainder(p.y, 192.0f));
          border += bx < band || by < band;
          if (same_shade(once, f.at(x, y))) continue;
          if (wrong++ == 0) {
            const std::uint8_t* q = f.at(x, y);
            first = std::to_string(x) + "," + std::to_string(y) + " (" + std::to_string(q[0]) + " " +
                    std::to_string(q[1]) + " " + std::to_string(q[2]) + ")";
          }
        }
      }
      EXPECT_GT(border, 20u);  // the frame does cross chunk borders inside the field
      EXPECT_EQ(wrong, 0u) << "of " << field << " field pixels, first at " << first;
      if (wrong != 0)
        game_test::PngWriter::write(game_test::artefact("gas-field-" + std::to_string(roll) + "-" +
                                                        std::to_string(scale) + ".png"),
                                    f);
    }
  }
}

}  // namespace
