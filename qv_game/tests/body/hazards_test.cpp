// What the ground around a body does to it.
#include <gtest/gtest.h>

#include <functional>

#include "body/cell_world.hpp"
#include "qv_game/body.hpp"
#include "qv_hex/hex.hpp"

namespace {

using body::Body;
using body::HazardSample;
using body::Health;
using body::Vec2;
using body_test::CellWorld;

// Every sample here is taken at this point. With radius 12 and the margin of 3, the reach is 15
// units. That covers columns 61 to 66 of row 50 used below, since columns are 4 units apart.
constexpr Vec2 AT{254.0f, 152.0f};  // the centre of cell (63, 50)

// ---------------------------------------------------------------------------
// The sample

TEST(BodyHazards, SampleOfTheCellsAround) {
  // Each case builds its cells into a fresh world, samples at AT and compares the whole
  // HazardSample at once. The fields run hottest, coldest, acid share, toxic share, charged.
  struct Case {
    const char* what;
    std::function<void(CellWorld&)> build;
    float radius;
    HazardSample want;
  };
  // With no non-vacuum cell in reach, hottest stays 0 and coldest 290. The 0 K case shows that a
  // real cell at 0 K still lowers both, so 0 is not read as empty.
  const Case cases[] = {
      {"vacuum only: nothing sampled", [](CellWorld&) {}, 12.0f, {0.0f, 290.0f, 0.0f, 0.0f, false}},
      {"air at 290", [](CellWorld& w) { w.fill(w.id("Air")); }, 12.0f, {290.0f, 290.0f, 0.0f, 0.0f, false}},
      {"hot and cold cells; vacuum does not count",
       [](CellWorld& w) {
         // The rest of the reach is vacuum, so coldest is the ice's 40 and not the 290 of an empty
         // sample.
         w.put(63, 50, w.id("Stone"), 900);
         w.put(64, 50, w.id("Ice"), 40);
       },
       12.0f,
       {900.0f, 40.0f, 0.0f, 0.0f, false}},
      {"half acid",
       [](CellWorld& w) {
         // Shares are taken over the non-vacuum cells only: 3 acid of 6 gives 0.5. Cells put
         // without a temperature sample as 290.
         for (std::int32_t c = 61; c <= 63; ++c) w.put(c, 50, w.id("Acid"));
         for (std::int32_t c = 64; c <= 66; ++c) w.put(c, 50, w.id("Water"));
       },
       12.0f,
       {290.0f, 290.0f, 0.5f, 0.0f, false}},
      {"a quarter toxic",
       [](CellWorld& w) {
         // One toxic cell among four non-vacuum cells gives 0.25.
         w.put(62, 50, w.id("ToxicGas"));
         for (std::int32_t c = 63; c <= 65; ++c) w.put(c, 50, w.id("Air"));
       },
       12.0f,
       {290.0f, 290.0f, 0.0f, 0.25f, false}},
      {"a charged cell",
       [](CellWorld& w) { w.put(63, 50, w.id("Steel"), 290, qv_sim::FLAG_CHARGED); },
       12.0f,
       {290.0f, 290.0f, 0.0f, 0.0f, true}},
      {"a cell at 0 K",
       [](CellWorld& w) { w.put(63, 50, w.id("Stone"), 0); },
       12.0f,
       {0.0f, 0.0f, 0.0f, 0.0f, false}},
  };
  for (const Case& c : cases) {
    CellWorld w;
    c.build(w);
    EXPECT_EQ(body::sample_hazards(w.world, w.table(), AT, c.radius), c.want) << c.what;
  }
}

TEST(BodyHazards, SampleReachesRadiusPlusThreeAndStaysInTheWorld) {
  CellWorld w;
  // The body's centre is then placed exactly on, or just past, the reach of 1 + 3 from this
  // charged cell.
  w.put(63, 50, w.id("Stone"), 290, qv_sim::FLAG_CHARGED);
  // Radius 1 samples out to 4: exactly 4 away counts, a hair beyond does not.
  EXPECT_TRUE(body::sample_hazards(w.world, w.table(), AT + Vec2{0.0f, -4.0f}, 1.0f).charged);
  // The comparison is inclusive: 4.0 counts, 4.001 does not.
  EXPECT_FALSE(body::sample_hazards(w.world, w.table(), AT + Vec2{0.0f, -4.001f}, 1.0f).charged);
  EXPECT_TRUE(body::sample_hazards(w.world, w.table(), AT + Vec2{4.0f, 0.0f}, 1.0f).charged);

  // A world of hot rock, sampled from beyond its edges: only its own cells.
  CellWorld hot;
  hot.fill(hot.id("Stone"), 1000);
  // Column 0's nearest centre is at x = 2, 7 units off, so nothing in the world is in reach, and
  // nothing beyond the edge is read as a cell.
  EXPECT_EQ(body::sample_hazards(hot.world, hot.table(), {-5.0f, 152.0f}, 1.0f), HazardSample{});
  // Huge coordinates must not wrap or clamp onto an in-world cell.
  EXPECT_EQ(body::sample_hazards(hot.world, hot.table(), {-1e30f, 1e30f}, 1.0f), HazardSample{});
  // From x = -1 the column 0 cell is 3 units off, inside the reach of 4, so it is sampled.
  EXPECT_EQ(body::sample_hazards(hot.world, hot.table(), {-1.0f, 152.0f}, 1.0f).hottest, 1000.0f);
}

TEST(BodyHazards, SampleCountsEveryCellWithinReach) {
  // In a world of rock every cell within reach is sampled. One acid cell on
  // the rim then makes the acid share exactly one over that count.
  const Vec2 places[] = {{254.3f, 190.7f}, {251.0f, 198.5f}, {2.0f, 2.0f}};
  for (const float radius : {1.0f, 8.0f, 20.0f, 80.0f}) {
    for (const Vec2 p : places) {
      CellWorld w;
      w.fill(w.id("Stone"));
      // The reach is rebuilt by hand, so the brute-force count below does not lean on the code
      // under test.
      const float reach = radius + body::SAMPLE_MARGIN;
      std::uint32_t count = 0;
      float farthest = -1.0f;
      qv_hex::CellPos rim{};
      for (std::int32_t row = 0; row < w.world.height; ++row)
        for (std::int32_t col = 0; col < w.world.width; ++col) {
          const float d = geom::length(p - qv_hex::cell_center(col, row));
          // Inclusive, like the sample; a NaN distance counts as out of reach.
          if (!(d <= reach)) continue;
          ++count;
          // The farthest counted cell sits on the rim, where a reach computed even slightly
          // differently would drop or add it and change the count.
          if (d > farthest) farthest = d, rim = {col, row};
        }
      ASSERT_GT(count, 0u);
      w.put(rim.col, rim.row, w.id("Acid"));
      const HazardSample s = body::sample_hazards(w.world, w.table(), p, radius);
      // Exact equality means the sample must count the very same cells; with 50 cells in reach,
      // for example, the acid share is exactly 1/50.
      EXPECT_EQ(s.acid, 1.0f / static_cast<float>(count)) << "radius " << radius << " at " << p.x << "," << p.y;
    }
  }
}

// ---------------------------------------------------------------------------
// Damage

Health health(bool organic = false, bool mechanical = false, float heat_tolerance = 400.0f) {
  // Full health of 100 and a heat tolerance of 400 unless given; armour keeps Health's default.
  Health h;
  h.hp = 100.0f;
  h.max_hp = 100.0f;
  h.heat_tolerance = heat_tolerance;
  h.organic = organic;
  h.mechanical = mechanical;
  return h;
}

// The expected values trace to per-term rates. Heat costs 0.0009 per kelvin of hottest above
// tolerance (600 gives 0.54). Cold costs 0.002 per kelvin of coldest below 200 (100 gives 0.2).
// Acid costs 1.5 per share, and toxins 0.4 per share for organic bodies only. Charge costs 2.0 for
// mechanical bodies and 0.6 for organic-only ones.
TEST(BodyHazards, DamageTermsBeforeArmour) {
  struct Case {
    const char* what;
    HazardSample s;
    float radius;
    Health h;
    float want;
  };
  // In "everything at once" the body is organic and mechanical: 0.54 + 0.2 + 0.75 + 0.2 + 2.0 =
  // 3.69, so charge counts the mechanical 2.0 alone. Radius 8 doubles the total and radius 10 does
  // not, which matches small bodies being sampled every second tick.
  const Case cases[] = {
      {"open air at 290", {290.0f, 290.0f, 0.0f, 0.0f, false}, 12.0f, health(), 0.0f},
      {"nothing sampled", {}, 12.0f, health(), 0.0f},
      {"cold at 100 K", {100.0f, 100.0f, 0.0f, 0.0f, false}, 12.0f, health(), 0.2f},
      {"cold starts below 200 K", {200.0f, 200.0f, 0.0f, 0.0f, false}, 12.0f, health(), 0.0f},
      {"heat 600 above tolerance", {1000.0f, 1000.0f, 0.0f, 0.0f, false}, 12.0f, health(), 0.54f},
      {"heat at the tolerance", {400.0f, 290.0f, 0.0f, 0.0f, false}, 12.0f, health(), 0.0f},
      {"half acid", {290.0f, 290.0f, 0.5f, 0.0f, false}, 12.0f, health(), 0.75f},
      {"toxins, organic", {290.0f, 290.0f, 0.0f, 0.5f, false}, 12.0f, health(true), 0.2f},
      {"toxins, not organic", {290.0f, 290.0f, 0.0f, 0.5f, false}, 12.0f, health(false), 0.0f},
      {"charge, mechanical", {290.0f, 290.0f, 0.0f, 0.0f, true}, 12.0f, health(false, true), 2.0f},
      {"charge, the Catalyst", {290.0f, 290.0f, 0.0f, 0.0f, true}, 12.0f, health(true, false), 0.6f},
      {"everything at once", {1000.0f, 100.0f, 0.5f, 0.5f, true}, 12.0f, health(true, true), 3.69f},
      {"small body: doubled", {1000.0f, 1000.0f, 0.0f, 0.0f, false}, 8.0f, health(), 1.08f},
      {"radius 10 is not small", {1000.0f, 1000.0f, 0.0f, 0.0f, false}, 10.0f, health(), 0.54f},
  };
  // FLOAT_EQ allows the few ulps a sum such as 3.69 may be off by.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(body::hazard_damage(c.s, c.radius, c.h), c.want) << c.what;
}

TEST(BodyHazards, OneSampledTick) {
  struct Case {
    const char* what;
    std::int16_t temp;
    float radius, armor;
    float want_hp_loss, want_speed;
  };
  // Armour scales the loss by 1 - armour: 0.54 × 0.75 = 0.405, and armour 1 leaves none. Cold
  // slows the body by a tenth at 100 K (speed 10 to 9) but not at 160 K, which still costs 40 ×
  // 0.002 = 0.08.
  const Case cases[] = {
      {"open air at 290: unhurt", 290, 12.0f, 0.0f, 0.0f, 10.0f},
      {"1000 K, tolerance 400, armour 0.25", 1000, 12.0f, 0.25f, 0.405f, 10.0f},
      {"100 K: cold and slowed", 100, 12.0f, 0.0f, 0.2f, 9.0f},
      {"160 K: cold, not slowed", 160, 12.0f, 0.0f, 0.08f, 10.0f},
      {"full armour", 1000, 12.0f, 1.0f, 0.0f, 10.0f},
  };
  for (const Case& c : cases) {
    CellWorld w;
    // All stone at one temperature, so hottest and coldest are both c.temp.
    w.fill(w.id("Stone"), c.temp);
    Body b;
    b.radius = c.radius;
    b.velocity = {6.0f, -8.0f};
    Health h = health();
    // Starting from 0 makes -hp exactly the loss.
    h.hp = 0.0f;  // hp may go below 0
    h.armor = c.armor;
    body::apply_hazards(w.world, w.table(), AT, b, h);
    EXPECT_FLOAT_EQ(-h.hp, c.want_hp_loss) << c.what;
    // The velocity (6, -8) has length 10, so only the speed is checked, not the direction.
    EXPECT_FLOAT_EQ(geom::length(b.velocity), c.want_speed) << c.what;
  }

  // Vacuum only: coldest counts as 290, so no slow-down either.
  CellWorld w;
  Body b;
  b.radius = 12.0f;
  b.velocity = {6.0f, -8.0f};
  Health h = health();
  body::apply_hazards(w.world, w.table(), AT, b, h);
  EXPECT_EQ(h.hp, 100.0f);
  EXPECT_EQ(b.velocity, (Vec2{6.0f, -8.0f}));
}

TEST(BodyHazards, SmallBodiesSitOutEverySecondTick) {
  struct Case {
    float radius;
    std::uint64_t k, tick;
    bool skipped;
  };
  // Every case matches skipping a body under radius 10 when k and tick differ in parity. The last
  // case expects no skip when both are odd and their sum would wrap to 0.
  const Case cases[] = {
      {8.0f, 0, 0, false},  {8.0f, 0, 1, true},           {8.0f, 1, 0, true},  {8.0f, 1, 1, false},
      {8.0f, 2, 20, false}, {8.0f, 3, 20, true},          {9.99f, 1, 0, true}, {10.0f, 1, 0, false},
      {12.0f, 1, 0, false}, {8.0f, UINT64_MAX, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(body::hazard_skipped(c.radius, c.k, c.tick), c.skipped) << c.radius << " k " << c.k << " t " << c.tick;
}

}  // namespace
