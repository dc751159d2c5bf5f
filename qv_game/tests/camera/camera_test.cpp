// The camera's follow, zoom and roll formulas.

#include "qv_game/camera.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "geom/fmath.hpp"
#include "qv_game/input.hpp"

namespace {

constexpr float PI = std::numbers::pi_v<float>;

TEST(CameraZoom, FactorPerWheelUnitAndClamps) {
  EXPECT_FLOAT_EQ(camera::zoomed_scale(0.6f, 1.0f), 0.528f);
  EXPECT_FLOAT_EQ(camera::zoomed_scale(0.6f, -1.0f), 0.6f / 0.88f);
  EXPECT_FLOAT_EQ(camera::zoomed_scale(0.6f, 2.5f), 0.6f * geom::pow(0.88f, 2.5f));
  EXPECT_EQ(camera::zoomed_scale(0.6f, 0.0f), 0.6f);
  // Repeated zooming stops at the bounds exactly.
  float in = 0.6f, out = 0.6f;
  for (int i = 0; i < 100; ++i) {
    in = camera::zoomed_scale(in, 1.0f);
    out = camera::zoomed_scale(out, -1.0f);
  }
  EXPECT_EQ(in, camera::MIN_SCALE);
  EXPECT_EQ(out, camera::MAX_SCALE);
  EXPECT_EQ(camera::zoomed_scale(40.0f, -3.0f), 40.0f);
  EXPECT_EQ(camera::zoomed_scale(0.12f, 3.0f), 0.12f);
  EXPECT_FLOAT_EQ(camera::zoomed_scale(40.0f, 1.0f), 35.2f);
}

TEST(CameraFollow, RateEightIndependentOfFrameRate) {
  const camera::Vec2 cam{100.0f, -50.0f}, player{300.0f, 150.0f};
  const camera::Vec2 still = camera::follow_point(cam, player, 0.0f);
  EXPECT_EQ(still.x, cam.x);
  EXPECT_EQ(still.y, cam.y);
  // One 0.1 s frame covers 1 - e^-0.8 of the gap.
  const float t = 1.0f - geom::exp(-0.8f);
  const camera::Vec2 step = camera::follow_point(cam, player, 0.1f);
  EXPECT_FLOAT_EQ(step.x, 300.0f * t + 100.0f * (1.0f - t));
  EXPECT_FLOAT_EQ(step.y, 150.0f * t - 50.0f * (1.0f - t));
  // Ten 0.01 s frames get (nearly) as far as one 0.1 s frame.
  camera::Vec2 c = cam;
  for (int i = 0; i < 10; ++i) c = camera::follow_point(c, player, 0.01f);
  EXPECT_NEAR(c.x, step.x, 1e-3f);
  EXPECT_NEAR(c.y, step.y, 1e-3f);
}

TEST(CameraRoll, TargetPointsScreenUpAwayFromCentre) {
  const camera::Vec2 centre{1000.0f, 1000.0f};
  struct Case {
    camera::Vec2 cam;
    bool north_up;
    float expect;
  } cases[] = {
      {{1000.0f, 2000.0f}, false, 0.0f},        // above the centre: no roll
      {{2000.0f, 1000.0f}, false, -PI / 2.0f},  // east: screen-up points east
      {{0.0f, 1000.0f}, false, PI / 2.0f},      // west
      {{1000.0f, 0.0f}, false, -PI},            // below
      {{1000.0f, 1000.0f}, false, -PI / 2.0f},  // exactly at the centre
      {{2000.0f, 1000.0f}, true, 0.0f},         // north-up overrides
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(camera::roll_target(c.cam, centre, c.north_up), c.expect) << c.cam.x << "," << c.cam.y;
}

TEST(CameraRoll, ShortestTurnStaysWithinHalfATurn) {
  struct Case {
    float target, angle, expect;
  } cases[] = {
      {0.5f, 0.0f, 0.5f},
      {-0.5f, 0.0f, -0.5f},
      {PI, 0.0f, -PI},  // exactly opposite: turn the negative way
      {0.0f, PI, -PI},
      {0.1f, 2.0f * PI, 0.1f},  // a lap ahead: no unwinding
      {-PI / 2.0f, 10.0f * PI, -PI / 2.0f},
      {3.0f, -3.0f, 6.0f - 2.0f * PI},  // across the seam, the short way
      {-3.0f, 3.0f, 2.0f * PI - 6.0f},
  };
  for (const Case& c : cases) {
    const float d = camera::shortest_turn(c.target, c.angle);
    EXPECT_NEAR(d, c.expect, 1e-5f) << c.target << " from " << c.angle;
    EXPECT_GE(d, -PI);
    EXPECT_LT(d, PI);
  }
}

TEST(CameraRoll, RateFourAndNoMovementAtDtZero) {
  EXPECT_EQ(camera::rolled_angle(1.25f, -2.0f, 0.0f), 1.25f);
  const float k = 1.0f - geom::exp(-0.4f);
  EXPECT_FLOAT_EQ(camera::rolled_angle(0.0f, 1.0f, 0.1f), k);
  // North-up after three laps: the nearest multiple of 2 pi is 6 pi, so the
  // angle settles there instead of unwinding to 0.
  float a = 6.0f * PI + 0.3f;
  for (int i = 0; i < 200; ++i) a = camera::rolled_angle(a, 0.0f, 0.05f);
  EXPECT_NEAR(a, 6.0f * PI, 1e-4f);
  // Many laps around the planet: each frame's correction is small, never the
  // long way, and the angle keeps accumulating.
  float b = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    const float target = std::remainder(0.05f * static_cast<float>(i), 2.0f * PI);  // wraps at +-pi
    const float before = b;
    b = camera::rolled_angle(b, target, 1.0f / 60.0f);
    EXPECT_LT(std::fabs(b - before), 0.1f);
  }
  EXPECT_GT(b, 2.0f * 2.0f * PI);
}

// ------------------------------------------------------------ systems

struct CameraWorld : ::testing::Test {
  engine::App app;
  engine::Entity cam;
  const camera::Vec2 centre{0.0f, 0.0f};

  void SetUp() override {
    app.insert_resource(input::PlayerInput{}).insert_resource(input::DebugView{});
    cam = camera::spawn_camera_at(world().commands(), camera::Vec2{0.0f, 1000.0f});
    world().apply_commands();
  }
  engine::World& world() { return app.world(); }
  input::PlayerInput& in() { return world().resource<input::PlayerInput>(); }
  engine::Transform& tf() { return *world().get<engine::Transform>(cam); }
  float scale() { return world().get<engine::OrthographicProjection>(cam)->scale; }
  float angle() { return world().get<camera::MainCamera>(cam)->angle; }
  void set_dt(float secs) {
    world().resource<engine::VirtualTime>().delta = std::chrono::nanoseconds{static_cast<std::int64_t>(secs * 1e9)};
  }
};

TEST_F(CameraWorld, SpawnsOverTheLandingPointWithTheStartProjection) {
  ASSERT_TRUE(world().get<engine::Camera2d>(cam));
  const auto* p = world().get<engine::OrthographicProjection>(cam);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->scale, 0.6f);
  EXPECT_EQ(p->near, -1000.0f);
  EXPECT_EQ(p->far, 1000.0f);
  EXPECT_EQ(p->viewport_origin, (engine::Vec2{0.5f, 0.5f}));
  EXPECT_EQ(tf().translation, (engine::Vec3{0.0f, 1000.0f, 100.0f}));
  EXPECT_EQ(tf().roll, 0.0f);
  EXPECT_EQ(angle(), 0.0f);
}

TEST_F(CameraWorld, ZoomAppliesWithoutATargetAndIsCleared) {
  in().zoom = 1.0f;
  set_dt(0.1f);
  camera::follow_toward(world(), std::nullopt, centre);
  EXPECT_FLOAT_EQ(scale(), 0.528f);
  EXPECT_EQ(in().zoom, 0.0f);
  EXPECT_EQ(tf().translation, (engine::Vec3{0.0f, 1000.0f, 100.0f}));  // no follow, no roll
  EXPECT_EQ(angle(), 0.0f);
}

TEST_F(CameraWorld, WithoutExactlyOneCameraTheZoomWaits) {
  camera::spawn_camera_at(world().commands(), camera::Vec2{5.0f, 5.0f});
  world().apply_commands();
  in().zoom = 2.0f;
  camera::follow_toward(world(), camera::Vec2{100.0f, 100.0f}, centre);
  EXPECT_EQ(in().zoom, 2.0f);
  EXPECT_EQ(scale(), 0.6f);
  EXPECT_EQ(tf().translation.x, 0.0f);
}

TEST_F(CameraWorld, FollowsAndRollsTowardPlanetUp) {
  // dt = 0: neither moves nor rolls.
  set_dt(0.0f);
  camera::follow_toward(world(), camera::Vec2{1000.0f, 0.0f}, centre);
  EXPECT_EQ(tf().translation, (engine::Vec3{0.0f, 1000.0f, 100.0f}));
  EXPECT_EQ(angle(), 0.0f);

  // Many frames toward a target east of the centre: the camera ends there,
  // depth unchanged, rolled by -pi/2 so that screen-up points east.
  set_dt(1.0f / 60.0f);
  for (int i = 0; i < 600; ++i) camera::follow_toward(world(), camera::Vec2{1000.0f, 0.0f}, centre);
  EXPECT_NEAR(tf().translation.x, 1000.0f, 1e-2f);
  EXPECT_NEAR(tf().translation.y, 0.0f, 1e-2f);
  EXPECT_EQ(tf().translation.z, 100.0f);
  EXPECT_NEAR(angle(), -PI / 2.0f, 1e-3f);
  EXPECT_EQ(tf().roll, angle());

  // North-up: back toward 0 the short way.
  world().resource<input::DebugView>().north_up = true;
  for (int i = 0; i < 600; ++i) camera::follow_toward(world(), camera::Vec2{1000.0f, 0.0f}, centre);
  EXPECT_NEAR(angle(), 0.0f, 1e-3f);
}

TEST_F(CameraWorld, OneFrameOfFollowMatchesTheFormulas) {
  set_dt(0.05f);
  camera::follow_toward(world(), camera::Vec2{400.0f, 600.0f}, centre);
  const camera::Vec2 p = camera::follow_point(camera::Vec2{0.0f, 1000.0f}, camera::Vec2{400.0f, 600.0f}, 0.05f);
  EXPECT_EQ(tf().translation.x, p.x);
  EXPECT_EQ(tf().translation.y, p.y);
  EXPECT_EQ(angle(), camera::rolled_angle(0.0f, camera::roll_target(p, centre, false), 0.05f));
}

}  // namespace
