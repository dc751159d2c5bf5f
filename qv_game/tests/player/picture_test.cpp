// The game as a player sees it, headless: the camera settles on the
// Catalyst, which shows as its circle at the screen centre with the ground
// below it, planet-up at the top of the screen; along the chunk borders in
// the ground no pixel shows the clear colour. The frames are kept under the
// build directory's test-artefacts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geom/fmath.hpp"
#include "headless.hpp"
#include "picture.hpp"
#include "qv_game/app.hpp"
#include "qv_game/camera.hpp"
#include "qv_game/player.hpp"
#include "qv_game/render.hpp"
#include "qv_hex/hex.hpp"

namespace {

using game_test::FRAME;
using player::Vec2;

class CatalystPicture : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  void SetUp() override {
    sim::Config config;
    config.assets = QV_SOURCE_ASSETS;
    config.size = qv_gen::PlanetSize::Small;
    config.seed = GetParam();
    auto made = sim::Sim::create(config, config.seed);
    ASSERT_TRUE(made.has_value()) << made.error();
    app_.emplace(app::build_app(config, std::move(*made), app::AppOptions{true}));
  }
  engine::World& ecs() { return app_->world(); }
  const sim::Sim& game() { return ecs().resource<sim::Sim>(); }
  Vec2 centre() { return game().planet.centre(); }
  Vec2 catalyst() { return *player::catalyst_position(ecs()); }
  float radius() {
    auto one = ecs().query<const player::Player, const body::Body>().single();
    return std::get<2>(*one).radius;
  }
  engine::Transform& camera() {
    return std::get<2>(*ecs().query<const camera::MainCamera, engine::Transform>().single());
  }

  // Frames until the camera has caught up with the Catalyst and turned to
  // planet-up; then the frame as drawn.
  engine::Frame settle() {
    for (int i = 0; i < 900; ++i) {
      app_->update(FRAME);
      const engine::Transform& cam = camera();
      const float goal = camera::roll_target(cam.translation.xy(), centre(), false);
      if (render::distance(cam.translation.xy(), catalyst()) < 0.5f &&
          std::fabs(camera::shortest_turn(goal, cam.roll)) < 0.002f)
        break;
    }
    for (int i = 0; i < 3; ++i) app_->update(FRAME);  // the last chunk images
    return engine::render_frame(*app_, FRAME);
  }

  bool ground(Vec2 p) {
    const qv_sim::World& w = game().planet.world;
    const qv_hex::CellPos c = qv_hex::world_to_cell(p.x, p.y);
    if (!w.in_world(c.col, c.row)) return false;
    return game().materials->materials[qv_sim::cell::material(w.at(c.col, c.row))].phase >= qv_matter::Phase::Liquid;
  }
  bool inside_ground(Vec2 p) { return game_test::inside_ground(game(), p); }

  void expect_player_view(const engine::Frame& f) {
    ASSERT_GT(f.width, 0u);
    const Vec2 at = catalyst();
    const float r = radius();

    // The Catalyst at the centre of the screen, its body circle drawn around it.
    const auto mid = game_test::on_screen(ecs(), f, at);
    ASSERT_TRUE(mid);
    EXPECT_NEAR(static_cast<float>(mid->first), static_cast<float>(f.width) / 2.0f, 2.0f);
    EXPECT_NEAR(static_cast<float>(mid->second), static_cast<float>(f.height) / 2.0f, 2.0f);
    const std::uint8_t body[3] = {engine::to_u8(player::BODY_COLOR.r), engine::to_u8(player::BODY_COLOR.g),
                                  engine::to_u8(player::BODY_COLOR.b)};
    int on_circle = 0;
    for (int k = 0; k < 24; ++k) {
      const float a = geom::TAU * static_cast<float>(k) / 24.0f;
      const auto px = game_test::on_screen(ecs(), f, at + Vec2{geom::cos(a), geom::sin(a)} * r);
      ASSERT_TRUE(px);
      bool hit = false;
      for (int dy = -1; dy <= 1 && !hit; ++dy)
        for (int dx = -1; dx <= 1 && !hit; ++dx) {
          const std::uint8_t* p = f.at(px->first + dx, px->second + dy);
          hit = std::abs(p[0] - body[0]) <= 2 && std::abs(p[1] - body[1]) <= 2 && std::abs(p[2] - body[2]) <= 2;
        }
      on_circle += hit;
    }
    EXPECT_EQ(on_circle, 24);

    // Planet-up is screen-up: a point farther out shows straight above it.
    const Vec2 up = geom::normalize_or_zero(at - centre());
    const auto above = game_test::on_screen(ecs(), f, at + up * 100.0f);
    ASSERT_TRUE(above);
    EXPECT_NEAR(static_cast<float>(above->first), static_cast<float>(mid->first), 2.0f);
    EXPECT_NEAR(static_cast<float>(mid->second) - static_cast<float>(above->second), 100.0f / 0.6f, 2.0f);

    // Straight down the screen from the Catalyst lies the ground, drawn.
    std::uint32_t y = mid->second;
    while (y + 1 < f.height && !inside_ground(game_test::under(ecs(), mid->first, y))) ++y;
    ASSERT_LT(y + 1, f.height) << "no ground below the Catalyst";
    EXPECT_FALSE(game_test::shows_clear(ecs(), f, mid->first, y));
    EXPECT_LT(render::distance(game_test::under(ecs(), mid->first, y), centre()), render::distance(at, centre()));
    EXPECT_FALSE(ground(at));

    // Along the chunk borders in the ground, no clear pixel.
    std::size_t border = 0, clear = 0;
    for (std::uint32_t py = 0; py < f.height; ++py) {
      for (std::uint32_t px = 0; px < f.width; ++px) {
        const Vec2 p = game_test::under(ecs(), px, py);
        const float bx = std::fabs(std::remainder(p.x, 256.0f)), by = std::fabs(std::remainder(p.y, 192.0f));
        if (!(bx < 1.0f || by < 1.0f) || !inside_ground(p)) continue;
        ++border;
        clear += game_test::shows_clear(ecs(), f, px, py);
      }
    }
    EXPECT_GT(border, 100u);
    EXPECT_EQ(clear, 0u);
  }

  std::optional<engine::App> app_;
};

TEST_P(CatalystPicture, AtTheLandingPoint) {
  const engine::Frame f = settle();
  game_test::PngWriter::write(game_test::artefact("catalyst_" + std::to_string(GetParam()) + ".png"), f);
  expect_player_view(f);
}

TEST_P(CatalystPicture, FarAroundThePlanetTheViewRollsAlong) {
  app_->update(FRAME);  // the Catalyst lands
  // Carry it two radians on, over dry land, 160 above the ground.
  const qv_gen::Planet& planet = game().planet;
  const Vec2 s = planet.spawn - centre();
  const float landing_roll = camera::roll_target(planet.spawn, centre(), false);
  float a = geom::atan2(s.y, s.x) + 2.0f;
  while (planet.surface_at(a) < planet.sea_level + 20.0f) a += 0.05f;
  const float h = planet.surface_at(a) + 160.0f;
  auto one = ecs().query<const player::Player, engine::Transform>().single();
  std::get<2>(*one).translation.x = centre().x + h * geom::cos(a);
  std::get<2>(*one).translation.y = centre().y + h * geom::sin(a);

  const engine::Frame f = settle();
  game_test::PngWriter::write(game_test::artefact("catalyst_" + std::to_string(GetParam()) + "_rolled.png"), f);
  // The roll has turned with it, at least two radians on from the landing view.
  EXPECT_GE(camera::shortest_turn(camera().roll, landing_roll), 1.99f);
  expect_player_view(f);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CatalystPicture, ::testing::Values(24301u, 7u));

}  // namespace
