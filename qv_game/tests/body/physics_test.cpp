// One body's fixed step against a small hand-made cell world.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "body/cell_world.hpp"
#include "geom/fmath.hpp"
#include "qv_game/body.hpp"
#include "qv_hex/hex.hpp"

namespace {

using body::Body;
using body::DT;
using body::Vec2;
using body_test::CellWorld;
using body_test::CENTRE;
using qv_sim::Field;

// The free-fall cases below read a planet pull of 200 per second squared at this point.
constexpr Vec2 OPEN{254.0f, 200.0f};  // 4096 above the gravity centre, in open vacuum

// A still body of radius 5 with liquid drag 3; mass keeps Body's default.
Body resting(float gravity_scale = 1.0f, float air_drag = 0.0f) {
  Body b;
  b.radius = 5.0f;
  b.gravity_scale = gravity_scale;
  b.air_drag = air_drag;
  b.liquid_drag = 3.0f;
  return b;
}

// Compares each component to within four ulps and labels any failure with the case name.
void expect_vec(Vec2 got, Vec2 want, const char* what) {
  EXPECT_FLOAT_EQ(got.x, want.x) << what;
  EXPECT_FLOAT_EQ(got.y, want.y) << what;
}

// ---------------------------------------------------------------------------
// Free motion: gravity, thrust, drag

TEST(BodyPhysics, FreeMotionInOpenSpace) {
  struct Case {
    const char* what;
    Vec2 p, v, thrust;
    float gravity_scale, air_drag;
    Vec2 want_v;
  };
  // Drag is applied implicitly as v / (1 + drag × DT). DT is 1/60, since a thrust of 60 adds
  // exactly 1, so 100 / (1 + 0.5/60) = 99.17355. Twice the gravity gives 400/60 with no drag. The
  // pull vanishes at CENTRE, and a thrust of 200 up cancels the 200 down.
  const Case cases[] = {
      // 200 dt / (1 + 0.5 dt)
      {"falls from rest", OPEN, {}, {}, 1.0f, 0.5f, {0.0f, -3.3057854f}},
      {"twice the gravity", OPEN, {}, {}, 2.0f, 0.0f, {0.0f, -6.666667f}},
      {"no gravity at the centre", CENTRE, {}, {}, 1.0f, 0.0f, {0.0f, 0.0f}},
      {"thrust at the centre", CENTRE, {}, {60.0f, 0.0f}, 1.0f, 0.0f, {1.0f, 0.0f}},
      {"a flier keeps its height", OPEN, {}, {}, 0.0f, 0.5f, {0.0f, 0.0f}},
      {"drag alone", OPEN, {100.0f, 0.0f}, {}, 0.0f, 0.5f, {99.17355f, 0.0f}},
      {"thrust against gravity", OPEN, {}, {0.0f, 200.0f}, 1.0f, 0.0f, {0.0f, 0.0f}},
  };
  // The world is never written, so one vacuum world serves every case.
  CellWorld w;
  for (const Case& c : cases) {
    Body b = resting(c.gravity_scale, c.air_drag);
    b.velocity = c.v;
    b.thrust = c.thrust;
    // step updates b in place and returns the new position.
    const Vec2 p = w.step(b, c.p);
    expect_vec(b.velocity, c.want_v, c.what);
    // One sub-step at these speeds.
    expect_vec(p, c.p + c.want_v * DT, c.what);
    EXPECT_EQ(b.thrust, c.thrust) << c.what << ": thrust is the caller's to clear";
    EXPECT_FALSE(b.grounded) << c.what;
    EXPECT_FALSE(b.in_liquid) << c.what;
    EXPECT_EQ(b.impact_speed, 0.0f) << c.what;
  }
}

// EXPECT_EQ, not FLOAT_EQ: reordering the gravity and drag arithmetic would change the last bit
// and fail here.
TEST(BodyPhysics, OneTickOfFreeFallToTheLastBit) {
  CellWorld w;
  Body b = resting(1.0f, 0.5f);
  w.step(b, OPEN);
  EXPECT_EQ(b.velocity.y, -3.3057854f);  // 200 dt / (1 + 0.5 dt), in floats in that order
  EXPECT_EQ(b.velocity.x, 0.0f);
}

TEST(BodyPhysics, WellsAndRepulsorsPullByDistanceAndMass) {
  struct Case {
    const char* what;
    std::vector<Field> fields;
    float mass;
    float want_vx;
  };
  // A well 50 units to the right with radius 100 and strength 1; the repulsor is the same with
  // strength -1.
  const Field well{OPEN.x + 50.0f, OPEN.y, 100.0f, 1.0f, 10};
  const Field repulsor{OPEN.x + 50.0f, OPEN.y, 100.0f, -1.0f, 10};
  // Mass 2 halves the pull and 0.5 doubles it, while 0.1 is raised to the least mass of 0.5. A
  // centre within one unit, or a radius that does not exceed the distance, gives no pull rather
  // than a reversed one.
  const Case cases[] = {
      // (1 - 50/100) * 1 * 500 / 1 = 250 per second squared
      {"well halfway out", {well}, 1.0f, 4.166667f},
      {"heavier body", {well}, 2.0f, 2.0833335f},
      {"least mass", {well}, 0.5f, 8.333334f},
      {"lighter counts as least mass", {well}, 0.1f, 8.333334f},
      {"repulsor pushes away", {repulsor}, 1.0f, -4.166667f},
      {"well and repulsor cancel", {well, repulsor}, 1.0f, 0.0f},
      {"centre within a unit", {{OPEN.x + 0.9f, OPEN.y, 100.0f, 1.0f, 10}}, 1.0f, 0.0f},
      {"radius equal to the distance", {{OPEN.x + 50.0f, OPEN.y, 50.0f, 1.0f, 10}}, 1.0f, 0.0f},
      {"radius short of the body", {{OPEN.x + 50.0f, OPEN.y, 40.0f, 1.0f, 10}}, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    CellWorld w;
    w.world.fields = c.fields;
    // With zero gravity the field is the only force, so vy must stay exactly 0.
    Body b = resting(0.0f);
    b.mass = c.mass;
    w.step(b, OPEN);
    EXPECT_FLOAT_EQ(b.velocity.x, c.want_vx) << c.what;
    EXPECT_EQ(b.velocity.y, 0.0f) << c.what;
  }
}

TEST(BodyPhysics, LiquidCancelsMostOfThePlanetPullButNoneOfTheFields) {
  CellWorld w;
  w.fill(w.id("Water"));
  Body b = resting(1.0f, 0.5f);
  b.liquid_drag = 2.0f;
  // In liquid the planet pull drops from 200 to 40 while a field's pull stays whole, and both are
  // divided by 1 + 2/60 for the liquid drag.
  w.step(b, OPEN);
  EXPECT_TRUE(b.in_liquid);
  // 40 down, slowed by the liquid's drag: 40 dt / (1 + 2 dt)
  expect_vec(b.velocity, {0.0f, -0.6451613f}, "planet pull in water");

  w.world.fields = {{OPEN.x + 50.0f, OPEN.y, 100.0f, 1.0f, 10}};
  b = resting(1.0f, 0.5f);
  b.liquid_drag = 2.0f;
  w.step(b, OPEN);
  // The well's 250 is not reduced: 250 dt / (1 + 2 dt)
  expect_vec(b.velocity, {4.032258f, -0.6451613f}, "field pull in water");

  // The same water with the body's centre just outside the world: no
  // material there, so air drag and no buoyancy.
  b = resting(0.0f, 0.5f);
  b.velocity = {0.0f, 100.0f};
  w.world.fields.clear();
  // At x = -3 the centre lies outside the world, so the drag is the air's: 100 / (1 + 0.5/60) =
  // 99.17355.
  w.step(b, {-3.0f, 200.0f});
  EXPECT_FALSE(b.in_liquid);
  EXPECT_FLOAT_EQ(b.velocity.y, 99.17355f);
}

TEST(BodyPhysics, GasAndPowderAreNotLiquid) {
  for (const char* name : {"Air", "Sand", "Stone"}) {
    CellWorld w;
    w.fill(w.id(name));
    Body b = resting(0.0f);
    // pass_through keeps the solid and powder cells from blocking. in_liquid starts true, so the
    // step must clear it and not only set it.
    b.pass_through = true;
    b.in_liquid = true;
    w.step(b, OPEN);
    EXPECT_FALSE(b.in_liquid) << name;
  }
}

// ---------------------------------------------------------------------------
// Speed cap and sub-steps

TEST(BodyPhysics, SubStepsMoveAtMostTwoUnits) {
  struct Case {
    float speed;
    int want;
  };
  // The count is ceil(speed × DT / 2), at least 1. 120 moves 2 units in a tick and needs 1
  // sub-step, 121 needs 2, and 1500 moves 25 and needs 13. The count stops at 16, where 1930 would
  // need 17; infinity gives 16 and NaN falls back to 1.
  const Case cases[] = {
      {0.0f, 1},
      {119.0f, 1},
      {120.0f, 1},
      {121.0f, 2},
      {300.0f, 3},
      {1500.0f, 13},
      {1900.0f, 16},
      {1930.0f, 16},
      {1e30f, 16},
      {std::numeric_limits<float>::infinity(), 16},
      {std::numeric_limits<float>::quiet_NaN(), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(body::substep_count(c.speed), c.want) << c.speed;
}

TEST(BodyPhysics, SpeedIsCappedBeforeTheBodyMoves) {
  CellWorld w;
  Body b = resting(0.0f);
  // 2000 is cut to the cap of 1500 before moving, so the tick covers 1500/60 = 25 units.
  b.velocity = {2000.0f, 0.0f};
  const Vec2 p = w.step(b, OPEN);
  expect_vec(b.velocity, {1500.0f, 0.0f}, "capped");
  EXPECT_NEAR(p.x - OPEN.x, 25.0f, 1e-3f);  // 1500 dt

  b.velocity = {-3000.0f, 4000.0f};  // direction kept
  w.step(b, OPEN);
  // A length of 5000 is scaled by 1500/5000 = 0.3.
  expect_vec(b.velocity, {-900.0f, 1200.0f}, "capped diagonally");
}

TEST(BodyPhysics, AtTheCapAThinObstacleStopsTheBody) {
  // A single cell 20 units ahead: one 25-unit step would jump it, 13
  // sub-steps of under 2 units cannot.
  CellWorld w;
  w.put(63, 50, w.id("Stone"));
  const Vec2 q = qv_hex::cell_center(63, 50);
  Body b = resting(0.0f);
  // Radius 0.5 touches at 0.5 + COLLISION_MARGIN = 2.7 from a cell centre, which is where the body
  // ends.
  b.radius = 0.5f;
  b.velocity = {1500.0f, 0.0f};
  const Vec2 p = w.step(b, {q.x - 20.0f, q.y});
  // impact_speed is the approach speed before the bounce sends back a tenth.
  EXPECT_FLOAT_EQ(b.impact_speed, 1500.0f);
  expect_vec(b.velocity, {-150.0f, 0.0f}, "bounced at a tenth");
  expect_vec(b.contact_normal, {-1.0f, 0.0f}, "normal");
  EXPECT_FALSE(b.grounded);
  // The sub-steps after the bounce keep their forward step, so the body
  // ends pressed against the cell rather than on its way back.
  EXPECT_NEAR(p.x, q.x - 2.7f, 1e-3f);
}

// ---------------------------------------------------------------------------
// Contacts, each with the one Stone cell (63, 50) at (254, 152), right above
// the gravity centre.

TEST(BodyPhysics, ContactsWithOneCell) {
  // A contact with no approach speed leaves contact_normal as it was, so those cases expect this
  // value back.
  const Vec2 kept{0.6f, 0.8f};  // a normal from an earlier tick
  const float s60 = std::sqrt(3.0f) / 2.0f;
  const float s70 = geom::sin(70.0f * 3.14159265f / 180.0f), c70 = geom::cos(70.0f * 3.14159265f / 180.0f);
  struct Case {
    const char* what;
    float radius;
    Vec2 offset;  // body centre from the cell centre
    Vec2 v;
    float want_impact;
    Vec2 want_v, want_normal;
    bool want_grounded;
  };
  // Radius 1 touches at 3.2, so the resting offsets of 2.7 are 0.5 deep. A slope 60 degrees from
  // up still grounds the body; 70 degrees, walls and ceilings do not. The sunk body moving away
  // keeps its velocity, because only approach is bounced.
  const Case cases[] = {
      {"falls onto it at 300", 1.0f, {0.0f, 4.5f}, {0.0f, -300.0f}, 300.0f, {0.0f, 30.0f}, {0.0f, 1.0f}, true},
      {"runs into it from the side",
       1.0f,
       {-4.0f, 0.0f},
       {100.0f, 0.0f},
       100.0f,
       {-10.0f, 0.0f},
       {-1.0f, 0.0f},
       false},
      {"rests on a 60 degree slope", 1.0f, Vec2{-s60, 0.5f} * 2.7f, {}, 0.0f, {}, kept, true},
      {"rests on a 70 degree slope", 1.0f, Vec2{-s70, c70} * 2.7f, {}, 0.0f, {}, kept, false},
      {"rests against a wall", 1.0f, {-2.7f, 0.0f}, {}, 0.0f, {}, kept, false},
      {"hangs under a ceiling", 1.0f, {0.0f, -2.7f}, {}, 0.0f, {}, kept, false},
      {"sunk in, moving away", 10.0f, {0.0f, 5.0f}, {0.0f, 10.0f}, 0.0f, {0.0f, 10.0f}, kept, true},
  };
  for (const Case& c : cases) {
    CellWorld w;
    w.put(63, 50, w.id("Stone"));
    const Vec2 q = qv_hex::cell_center(63, 50);
    Body b = resting(0.0f);
    b.radius = c.radius;
    b.velocity = c.v;
    b.contact_normal = kept;
    w.step(b, q + c.offset);
    EXPECT_FLOAT_EQ(b.impact_speed, c.want_impact) << c.what;
    expect_vec(b.velocity, c.want_v, c.what);
    expect_vec(b.contact_normal, c.want_normal, c.what);
    EXPECT_EQ(b.grounded, c.want_grounded) << c.what;
  }
}

TEST(BodyPhysics, GlancingContactKeepsMostOfTheSlide) {
  CellWorld w;
  w.put(63, 50, w.id("Stone"));
  const Vec2 q = qv_hex::cell_center(63, 50);
  Body b = resting(0.0f);
  b.radius = 1.0f;
  b.velocity = {100.0f, -100.0f};
  // Two sub-steps; the second ends right above the cell, 0.3 deep.
  const float step = 100.0f * DT / 2.0f;
  w.step(b, q + Vec2{-2.0f * step, 2.9f + 2.0f * step});
  // The normal speed comes back at a tenth, 8% of the slide is rubbed off.
  EXPECT_NEAR(b.impact_speed, 100.0f, 1e-3f);
  EXPECT_NEAR(b.velocity.x, 92.0f, 1e-3f);
  EXPECT_NEAR(b.velocity.y, 10.0f, 1e-3f);
  EXPECT_TRUE(b.grounded);
}

TEST(BodyPhysics, PushOutIsAtMostFourUnitsPerSubStep) {
  struct Case {
    const char* what;
    float radius;
    Vec2 offset;
    float want_rise;  // beyond the sub-step's own move
  };
  // Radius 1 at 2.7 is 0.5 inside 3.2 and leaves at once, while radius 10 at 5 is 7.2 deep and
  // rises only 4. On the centre, or nearer to it than NEAR_CONTACT, there is no direction from the
  // cell, and the push goes straight up.
  const Case cases[] = {
      {"shallow: out at once", 1.0f, {0.0f, 2.7f}, 0.5f},
      {"deep: four units", 10.0f, {0.0f, 5.0f}, 4.0f},
      {"on the centre: straight up", 5.0f, {0.0f, 0.0f}, 4.0f},
      {"beside the centre, within the near-contact distance", 5.0f, {0.0005f, 0.0f}, 4.0f},
  };
  for (const Case& c : cases) {
    CellWorld w;
    w.put(63, 50, w.id("Stone"));
    const Vec2 start = qv_hex::cell_center(63, 50) + c.offset;
    Body b = resting(0.0f);
    b.radius = c.radius;
    const Vec2 p = w.step(b, start);
    EXPECT_FLOAT_EQ(p.x, start.x) << c.what;
    EXPECT_FLOAT_EQ(p.y, start.y + c.want_rise) << c.what;
    // Push-out moves the body without adding any velocity.
    EXPECT_EQ(b.velocity, Vec2{}) << c.what;
    EXPECT_TRUE(b.grounded) << c.what;
  }
}

TEST(BodyPhysics, EveryCellUnderTheRimPushes) {
  // One cell at a time just inside the rim, all the way round: each must
  // push the body straight away from it by its penetration.
  for (const float radius : {1.0f, 5.0f, 20.0f, 80.0f}) {
    const Vec2 start{254.3f, 190.7f};
    // The contact reach; a cell whose centre lies inside it pushes the body by r - d.
    const float r = radius + body::COLLISION_MARGIN;
    int cases = 0;
    for (int k = 0; k < 72; ++k) {
      const float a = static_cast<float>(k) * (2.0f * 3.14159265f / 72.0f);
      // Aim 0.4 inside the rim at each of 72 angles, then take the cell holding that point.
      const Vec2 aim = start + Vec2{geom::cos(a), geom::sin(a)} * (r - 0.4f);
      const qv_hex::CellPos c = qv_hex::world_to_cell(aim.x, aim.y);
      const Vec2 q = qv_hex::cell_center(c.col, c.row);
      const float d = geom::length(start - q);
      // Skip cells whose centre falls outside the reach, or so near the body's centre that the
      // straight-up rule applies instead.
      if (!(d < r) || d <= body::NEAR_CONTACT) continue;
      CellWorld w;
      w.put(c.col, c.row, w.id("Stone"));
      Body b = resting(0.0f);
      b.radius = radius;
      const Vec2 p = w.step(b, start);
      // The depth r - d, capped at 4 per sub-step.
      EXPECT_NEAR(geom::length(p - start), std::min(r - d, 4.0f), 1e-3f) << "radius " << radius << " angle " << a;
      // The move points away from the cell.
      EXPECT_LT(geom::dot(p - start, q - start), 0.0f) << "radius " << radius << " angle " << a;
      ++cases;
    }
    // At least half of the 72 angles must give a usable cell.
    EXPECT_GE(cases, 36) << radius;
  }
}

TEST(BodyPhysics, PowderBlocksLiquidAndGasDoNot) {
  struct Case {
    const char* material;
    bool blocks;
  };
  // Sand blocks like Stone, while Water, Air and Vacuum let the body fall on with no impact.
  const Case cases[] = {{"Stone", true}, {"Sand", true}, {"Water", false}, {"Air", false}, {"Vacuum", false}};
  for (const Case& c : cases) {
    CellWorld w;
    w.put(63, 50, w.id(c.material));
    Body b = resting(0.0f);
    b.radius = 1.0f;
    b.velocity = {0.0f, -300.0f};
    w.step(b, qv_hex::cell_center(63, 50) + Vec2{0.0f, 4.5f});
    EXPECT_EQ(b.grounded, c.blocks) << c.material;
    EXPECT_EQ(b.impact_speed > 0.0f, c.blocks) << c.material;
  }
}

TEST(BodyPhysics, PassThroughMovesFreelyInsideRock) {
  CellWorld w;
  w.fill(w.id("Stone"));
  Body b = resting(1.0f);
  b.pass_through = true;
  b.velocity = {0.0f, -50.0f};
  // Both are preset so the test sees each step clear them inside the rock.
  b.grounded = true;
  b.impact_speed = 7.0f;
  Vec2 p = OPEN;
  for (int tick = 0; tick < 30; ++tick) {
    const Vec2 before = p;
    p = w.step(b, p);
    EXPECT_FALSE(b.grounded);
    EXPECT_EQ(b.impact_speed, 0.0f);
    // Position follows velocity exactly, with no push from the rock.
    EXPECT_NEAR(p.y, before.y + b.velocity.y * DT, 1e-3f);
  }
  // Half a second of gravity and nothing else.
  EXPECT_NEAR(b.velocity.y, -150.0f, 1e-2f);
}

TEST(BodyPhysics, CellsOutsideTheWorldAreNotThere) {
  // A world of rock: only its own cells push.
  CellWorld w;
  w.fill(w.id("Stone"));
  // Rows are 3 units apart and columns 4, as cell (63, 50) at (254, 152) shows, so these are the
  // world's far edges.
  const float top = 3.0f * static_cast<float>(w.world.height);
  const float right = 4.0f * static_cast<float>(w.world.width);
  // Each start is at least 4.5 from any in-world cell centre, beyond the 3.2 reach of radius 1.
  // The huge values check that cell lookup does not wrap onto the world.
  const Vec2 outside[] = {
      {-2.5f, 152.0f},  // beyond column 0, where column -1's cell would be
      {152.0f, -2.5f},  // below row 0
      {right + 3.0f, 152.0f}, {152.0f, top + 3.0f}, {-1e30f, -1e30f}, {1e30f, 1e30f}, {-3e9f, 152.0f},
  };
  for (const Vec2 start : outside) {
    Body b = resting(0.0f, 0.5f);
    b.radius = 1.0f;
    const Vec2 p = w.step(b, start);
    // With no gravity and no velocity the body stays put, is not grounded and takes nothing from
    // the rock's material.
    EXPECT_EQ(p, start) << start.x << "," << start.y;
    EXPECT_FALSE(b.grounded) << start.x << "," << start.y;
    EXPECT_FALSE(b.in_liquid) << start.x << "," << start.y;
  }
  // Overlapping the edge, the cells inside still push: (0, 50) sits at x = 2.
  Body b = resting(0.0f);
  b.radius = 1.0f;
  const Vec2 p = w.step(b, {-1.0f, 152.0f});
  // Column 0's centre is 3 units from x = -1, inside 3.2, so it pushes the body further out.
  EXPECT_LT(p.x, -1.0f);
}

TEST(BodyPhysics, NaNPositionMovesNowhereAndDoesNotHang) {
  CellWorld w;
  w.fill(w.id("Stone"));
  Body b = resting(1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN position must not make the step loop; the result stays NaN.
  const Vec2 p = w.step(b, {nan, nan});
  EXPECT_TRUE(std::isnan(p.x));
  EXPECT_FALSE(b.grounded);
}

}  // namespace
