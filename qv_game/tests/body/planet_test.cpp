// Bodies on a generated Small planet, stepped against the world as generated.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "game_fixtures.hpp"
#include "geom/fmath.hpp"
#include "qv_game/body.hpp"
#include "qv_game/sim.hpp"
#include "qv_sim/world.hpp"

namespace {

using body::Body;
using body::Vec2;
using qv_matter::Phase;

constexpr float TWO_PI = 2.0f * geom::PI;

// Builds one Small planet from the shipped assets and the default seed. On failure it records a
// non-fatal failure with the error and returns nothing, so callers assert on has_value.
std::optional<sim::Sim> small_planet() {
  sim::Config config;
  config.assets = game_test::SHIPPED_ASSETS;
  config.size = qv_gen::PlanetSize::Small;
  auto made = sim::Sim::create(config, sim::DEFAULT_SEED);
  if (!made) {
    ADD_FAILURE() << made.error();
    return std::nullopt;
  }
  return std::move(*made);
}

// A ground body of mass 1 with full gravity, air drag 0.5 and liquid drag 3.
Body walker(float radius) {
  Body b;
  b.radius = radius;
  b.mass = 1.0f;
  b.gravity_scale = 1.0f;
  b.air_drag = 0.5f;
  b.liquid_drag = 3.0f;
  return b;
}

// Reads one planet; every test here leaves its cells alone.
class BodyOnPlanet : public testing::Test {
 protected:
  // Built once for the whole suite and shared; a test that adds fields clears them again, as the
  // well test does.
  static void SetUpTestSuite() { sim_ = small_planet(); }
  static void TearDownTestSuite() { sim_.reset(); }
  // Each test stops here if the planet could not be made, instead of reading an empty optional.
  void SetUp() override { ASSERT_TRUE(sim_.has_value()); }

  static sim::Sim& s() { return *sim_; }
  static const qv_gen::Planet& planet() { return sim_->planet; }
  static Vec2 centre() { return planet().world.gravity_centre; }
  // Polar helpers around the gravity centre: at() and angle_of() invert each other, and up_at()
  // gives zero at the centre itself.
  static Vec2 at(float radius, float angle) { return centre() + Vec2{geom::cos(angle), geom::sin(angle)} * radius; }
  static float radius_of(Vec2 p) { return geom::length(p - centre()); }
  static float angle_of(Vec2 p) { return geom::atan2(p.y - centre().y, p.x - centre().x); }
  static Vec2 up_at(Vec2 p) { return geom::normalize_or_zero(p - centre()); }
  static Vec2 step(Body& b, Vec2 p) { return body::step_body(s().planet.world, *s().materials, b, p); }
  // Only powder and solid count as inside the ground; liquid, gas and a null material outside the
  // world do not.
  static bool in_matter(Vec2 p) {
    const qv_matter::Material* m = sim::material_at(s().planet.world, *s().materials, p);
    return m != nullptr && (m->phase == Phase::Powder || m->phase == Phase::Solid);
  }

  static std::optional<sim::Sim> sim_;
};

std::optional<sim::Sim> BodyOnPlanet::sim_;

TEST_F(BodyOnPlanet, DroppedOnTheLandingPointComesToRestOnTheGround) {
  struct Case {
    const char* what;
    float start_speed;  // toward the centre
  };
  for (const Case c : {Case{"from rest", 0.0f}, Case{"at the speed cap", body::SPEED_CAP}}) {
    Vec2 p = planet().spawn;
    Body b = walker(5.0f);
    b.velocity = -up_at(p) * c.start_speed;
    // Reset on any movement, so it ends as the first tick of the final unbroken rest.
    int resting_since = -1;
    float hardest = 0.0f;
    // 360 ticks, six seconds at 60 a second.
    for (int tick = 0; tick < 6 * 60; ++tick) {
      const Vec2 before = p;
      p = step(b, p);
      ASSERT_FALSE(in_matter(p)) << c.what << ", tick " << tick;
      hardest = std::max(hardest, b.impact_speed);
      // At rest: on the ground every tick, barely moving.
      const bool still = b.grounded && geom::length(p - before) < 0.05f;
      if (!still) resting_since = -1;
      else if (resting_since < 0) resting_since = tick;
    }
    EXPECT_GE(resting_since, 0) << c.what << ": still moving after six seconds";
    EXPECT_LE(resting_since, 4 * 60) << c.what;
    // The hardest impact must reach half the start speed, or 50 when the body is dropped from
    // rest.
    EXPECT_GE(hardest, 0.5f * std::max(c.start_speed, 100.0f)) << c.what;
    const float ground = planet().surface_at(angle_of(p));
    EXPECT_GT(radius_of(p), ground - 10.0f) << c.what;
    // The rest point must lie from 10 below to 80 above the surface radius at that angle.
    EXPECT_LT(radius_of(p), ground + 80.0f) << c.what << ": on a tree or roof at most";
  }
}

TEST_F(BodyOnPlanet, FallingBodiesNeverEndATickInsideTheGround) {
  // All around the planet, the sizes from the smallest unit to the largest
  // Catalyst, dropped from rest and at the speed cap.
  int drops = 0;
  for (int i = 0; i < 16; ++i) {
    const float a = TWO_PI * static_cast<float>(i) / 16.0f;
    const float ground = planet().surface_at(a);
    // Angles whose ground lies below sea level are skipped, so the body lands on ground and not in
    // water.
    if (ground < planet().sea_level) continue;
    for (const float radius : {5.0f, 20.0f, 80.0f}) {
      for (const float start_speed : {0.0f, body::SPEED_CAP}) {
        // 160 units above the ground plus the radius, so even the largest body starts in open air.
        Vec2 p = at(ground + 160.0f + radius, a);
        ASSERT_FALSE(in_matter(p));
        Body b = walker(radius);
        b.velocity = -up_at(p) * start_speed;
        int landed = -1;
        for (int tick = 0; tick < 4 * 60; ++tick) {
          p = step(b, p);
          ASSERT_FALSE(in_matter(p)) << "angle " << a << " radius " << radius << " speed " << start_speed << " tick "
                                     << tick;
          if (b.grounded && landed < 0) landed = tick;
        }
        EXPECT_GE(landed, 0) << "angle " << a << " radius " << radius << " speed " << start_speed;
        EXPECT_LE(landed, 2 * 60) << "angle " << a << " radius " << radius << " speed " << start_speed;
        ++drops;
      }
    }
  }
  // Three radii and two speeds make six drops per angle, so at least 10 of the 16 angles must lie
  // above sea level.
  EXPECT_GE(drops, 60);
}

TEST_F(BodyOnPlanet, WellsBendTheFallTowardThemRepulsorsAway) {
  const Vec2 start = planet().spawn;
  const Vec2 up = up_at(start);
  const Vec2 side{-up.y, up.x};
  const auto fall = [&](float strength) {
    // The planet is shared, so the fields are cleared before and after each fall.
    qv_sim::World& w = s().planet.world;
    w.fields.clear();
    if (strength != 0.0f) {
      const Vec2 f = start + side * 60.0f;
      // Strength ±0.5 and radius 200, placed 60 units to the side of the start and level with it.
      w.fields.push_back({f.x, f.y, 200.0f, strength, 60});
    }
    Vec2 p = start;
    Body b = walker(5.0f);
    // 30 ticks, half a second.
    for (int tick = 0; tick < 30; ++tick) p = step(b, p);
    w.fields.clear();
    return p;
  };
  const Vec2 straight = fall(0.0f);
  const Vec2 pulled = fall(0.5f);
  const Vec2 pushed = fall(-0.5f);
  EXPECT_LT(geom::dot(straight - start, up), -20.0f);  // it fell
  // The straight fall must not drift sideways.
  EXPECT_NEAR(geom::dot(straight - start, side), 0.0f, 0.5f);
  // About 175 per second squared at the start, for half a second.
  EXPECT_GT(geom::dot(pulled - straight, side), 10.0f);
  EXPECT_LT(geom::dot(pushed - straight, side), -10.0f);
  // Sideways only: a field on the level of the body barely changes the fall.
  EXPECT_NEAR(geom::dot(pulled - straight, up), 0.0f, 3.0f);
}

TEST(BodyInSea, SinksSlowlyAndStaysInTheLiquid) {
  // Small planets have no sea deeper than a puddle, so dig one: 120 units
  // of water below the ground, 160 wide, beside the landing point.
  auto made = small_planet();
  ASSERT_TRUE(made.has_value());
  sim::Sim& s = *made;
  qv_sim::World& w = s.planet.world;
  const Vec2 c = w.gravity_centre;
  // 0.3 radians round from the landing point, so the hole lies beside it.
  const float a = geom::atan2(s.planet.spawn.y - c.y, s.planet.spawn.x - c.x) + 0.3f;
  const Vec2 up{geom::cos(a), geom::sin(a)};
  const Vec2 side{-up.y, up.x};
  const float ground = s.planet.surface_at(a);
  const float bottom = ground - 120.0f;
  const qv_sim::Cell water = qv_sim::cell::make(s.materials->by_name.at("Water"), 290);
  for (std::int32_t row = 0; row < w.height; ++row)
    for (std::int32_t col = 0; col < w.width; ++col) {
      const Vec2 d = qv_hex::cell_center(col, row) - c;
      const float along = geom::dot(d, up);
      // A band 160 units wide, from 120 below the ground to 40 above it.
      if (std::fabs(geom::dot(d, side)) < 80.0f && along > bottom && along < ground + 40.0f) {
        // The chunk is touched before its cell array is written directly.
        w.touch(w.chunk_index(col, row));
        w.chunk_ptrs[w.chunk_index(col, row)][qv_sim::local_index(col, row)] = water;
      }
    }

  Vec2 p = c + up * (ground + 100.0f);  // 60 above the water
  Body b = walker(5.0f);
  int entered = -1;
  for (int tick = 0; tick < 12 * 60; ++tick) {
    const float before = geom::dot(p - c, up);
    p = body::step_body(w, *s.materials, b, p);
    const float height = geom::dot(p - c, up);
    // Records the first tick spent in the water.
    if (b.in_liquid && entered < 0) entered = tick;
    if (entered < 0) continue;
    // Once in the water the body must stay in it until it reaches the floor.
    ASSERT_TRUE(b.in_liquid) << "tick " << tick;
    if (b.grounded) break;
    // No bounce on entry: the height never grows from one tick to the next.
    EXPECT_LE(height, before + 1e-3f) << "tick " << tick << ": sinks, never rises";
    // Down at 40 against a drag of 3 a second: about 40 / 3 once the
    // splash has been damped.
    if (tick > entered + 180) {
      // After 180 ticks, three seconds, the speed must stay under 14.
      EXPECT_LT(geom::length(b.velocity), 14.0f) << "tick " << tick;
    }
  }
  ASSERT_GE(entered, 0);
  EXPECT_TRUE(b.grounded) << "reaches the sea floor";
  EXPECT_TRUE(b.in_liquid);
  // At rest on the floor, the centre sits about one radius, 5, above the bottom of the water.
  EXPECT_NEAR(geom::dot(p - c, up), bottom + 5.0f, 8.0f);
}

}  // namespace
