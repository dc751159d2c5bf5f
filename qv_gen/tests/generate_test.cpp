// Whole generations: the record, settling, determinism across thread counts
// and seeds, and the make-up of a Small planet.

#include <gtest/gtest.h>

#include <cmath>

#include "geom/fmath.hpp"
#include "qv_gen/generator.hpp"
#include "qv_gen/planet.hpp"
#include "tasks/tasks.hpp"
#include "test_tables.hpp"

namespace qv_gen {
namespace {

using qv_sim::Cell;
namespace cell = qv_sim::cell;

// Generates the Small planet on first use and keeps it in a function-level static, so every test
// below shares one generation; the dereference expects generate to succeed for this table and
// seed.
const Planet& small_planet() {
  static const Planet p = *generate(test::shipped_table(), 20260101, PlanetSize::Small);
  return p;
}

// Straight-line distance between two points; with the planet's centre as b it gives a point's
// radius.
float dist(Vec2 a, Vec2 b) { return geom::hypot(a.x - b.x, a.y - b.y); }

TEST(Generate, RecordHoldsTheSizesAndAWorldSettledByTwentySteps) {
  const Planet& p = small_planet();
  const PlanetDims d = planet_dims(PlanetSize::Small);
  EXPECT_EQ(p.seed, 20260101u);
  EXPECT_EQ(p.radius, d.radius);
  EXPECT_EQ(p.sea_level, d.radius);
  EXPECT_EQ(p.atmosphere_radius, d.atmosphere_radius);
  EXPECT_EQ(p.core_radius, d.core_radius);
  EXPECT_EQ(p.mantle_radius, d.mantle_radius);
  EXPECT_EQ(p.surface.size(), d.samples);
  EXPECT_EQ(p.biomes.size(), d.samples);
  EXPECT_EQ(p.world.chunks_w, d.chunks_w);
  EXPECT_EQ(p.world.chunks_h, d.chunks_h);
  EXPECT_EQ(p.centre().x, d.centre.x);
  EXPECT_EQ(p.centre().y, d.centre.y);
  EXPECT_EQ(p.world.seed, p.seed);
  // The world's tick equals SETTLE_STEPS after generation, so the generator steps the simulation
  // exactly that many times before handing the world back.
  EXPECT_EQ(p.world.tick, static_cast<std::uint64_t>(SETTLE_STEPS));
  // The record's own lookups must return the same as the free functions applied to its stored
  // samples, here at angles 0.5 and 2.0.
  EXPECT_EQ(p.surface_at(0.5f), surface_at(p.surface, 0.5f));
  EXPECT_EQ(p.biome_at(2.0f), biome_at(p.biomes, 2.0f));
}

TEST(Generate, LandsOverDryNonPolarGround) {
  const Planet& p = small_planet();
  const Vec2 c = p.centre();
  // The spawn's angle around the centre; the ground height and biome at that angle are what its
  // placement is judged against.
  const float a = geom::atan2(p.spawn.y - c.y, p.spawn.x - c.x);
  // The spawn lies 160 units above the ground at its own angle, within half a unit of rounding.
  EXPECT_NEAR(dist(p.spawn, c), p.surface_at(a) + 160.0f, 0.5f);
  EXPECT_GE(p.surface_at(a), p.sea_level);
  EXPECT_NE(p.biome_at(a), Biome::Polar);
}

// Compares two planets field by field: every chunk's cells, the counters, the profile, the spawn,
// each town with its turrets, and the natives. The ASSERTs on sizes stop the loops before they
// index past the shorter list.
void expect_same_planet(const Planet& a, const Planet& b) {
  ASSERT_EQ(a.world.chunk_count(), b.world.chunk_count());
  for (std::size_t k = 0; k < a.world.chunk_count(); ++k) {
    ASSERT_EQ(a.world.chunks[k], b.world.chunks[k]) << "chunk " << k;
  }
  EXPECT_EQ(a.world.cell_counter, b.world.cell_counter);
  EXPECT_EQ(a.world.tick, b.world.tick);
  EXPECT_EQ(a.surface, b.surface);
  EXPECT_EQ(a.biomes, b.biomes);
  EXPECT_EQ(a.spawn.x, b.spawn.x);
  EXPECT_EQ(a.spawn.y, b.spawn.y);
  ASSERT_EQ(a.towns.size(), b.towns.size());
  for (std::size_t i = 0; i < a.towns.size(); ++i) {
    EXPECT_EQ(a.towns[i].angle, b.towns[i].angle);
    EXPECT_EQ(a.towns[i].centre.x, b.towns[i].centre.x);
    EXPECT_EQ(a.towns[i].centre.y, b.towns[i].centre.y);
    EXPECT_EQ(a.towns[i].mine.x, b.towns[i].mine.x);
    EXPECT_EQ(a.towns[i].mine.y, b.towns[i].mine.y);
    ASSERT_EQ(a.towns[i].turrets.size(), b.towns[i].turrets.size());
    for (std::size_t t = 0; t < a.towns[i].turrets.size(); ++t) {
      EXPECT_EQ(a.towns[i].turrets[t].pos.x, b.towns[i].turrets[t].pos.x);
      EXPECT_EQ(a.towns[i].turrets[t].circuit, b.towns[i].turrets[t].circuit);
      EXPECT_EQ(a.towns[i].turrets[t].battery, b.towns[i].turrets[t].battery);
    }
  }
  ASSERT_EQ(a.natives.size(), b.natives.size());
  for (std::size_t i = 0; i < a.natives.size(); ++i) {
    EXPECT_EQ(a.natives[i].kind, b.natives[i].kind);
    EXPECT_EQ(a.natives[i].pos.x, b.natives[i].pos.x);
    EXPECT_EQ(a.natives[i].pos.y, b.natives[i].pos.y);
  }
}

TEST(Generate, SamePlanetOnOneThreadAndOnAll) {
  const Planet& many = small_planet();
  // Without more than one thread the comparison below would set a run against itself, so the test
  // stops here instead.
  ASSERT_GT(tasks::max_threads(), 1u);
  // ThreadLimit caps the task pool for its scope; a generation made under it must match the
  // many-thread one chunk for chunk.
  tasks::ThreadLimit one(1);
  const Planet single = *generate(test::shipped_table(), 20260101, PlanetSize::Small);
  expect_same_planet(many, single);
}

TEST(Generate, NeighbouringSeedsGiveUnrelatedPlanets) {
  const Planet& a = small_planet();
  // Seeds only one apart must still give worlds that share almost nothing.
  const Planet b = *generate(test::shipped_table(), a.seed + 1, PlanetSize::Small);
  std::uint64_t cells = 0, material_diff = 0, shade_diff = 0;
  for (std::size_t k = 0; k < a.world.chunk_count(); ++k) {
    for (std::size_t i = 0; i < qv_sim::CHUNK_CELLS; ++i) {
      const Cell x = a.world.chunks[k][i], y = b.world.chunks[k][i];
      ++cells;
      material_diff += cell::material(x) != cell::material(y);
      shade_diff += cell::shade(x) != cell::shade(y);
    }
  }
  // Shades are independent draws: equal about once in 256.
  EXPECT_GT(shade_diff, cells * 99 / 100);
  // Ground and sea lie differently, and the crust's layers and caves too.
  EXPECT_GT(material_diff, cells / 20);
  // Counts surface samples that differ by more than 10 units; over a quarter must, so the ground
  // itself moved and not only the layers below.
  std::size_t far = 0;
  for (std::size_t i = 0; i < a.surface.size(); ++i) far += std::fabs(a.surface[i] - b.surface[i]) > 10.0f;
  EXPECT_GT(far, a.surface.size() / 4);
}

// Shares of the Small planet's cells by what they are, against the areas its
// radii imply. Each world cell covers 12 square units.
TEST(Generate, SmallPlanetMaterialSharesFitItsGeometry) {
  const Planet& p = small_planet();
  const auto& t = *p.world.materials;
  const GenIds ids = *lookup_ids(t);
  // Each cell covers 12 square units, so the cell count times 12 is the world's area and disc(r)
  // is the share of the world a circle of radius r covers.
  const double total = static_cast<double>(p.world.width) * p.world.height;
  const double world_area = total * 12.0;
  const double pi = 3.14159265358979;
  const auto disc = [&](double r) { return pi * r * r / world_area; };

  double vacuum = 0, air = 0, water = 0, crust = 0, mantle = 0, core = 0, other = 0;
  for (std::int32_t row = 0; row < p.world.height; ++row) {
    for (std::int32_t col = 0; col < p.world.width; ++col) {
      const MaterialId m = cell::material(p.world.at(col, row));
      const qv_hex::Vec2 c = qv_hex::cell_center(col, row);
      const float z = geom::hypot(c.x - p.centre().x, c.y - p.centre().y);
      const qv_matter::Phase ph = t.materials[m].phase;
      // Solid and powder phases count as ground; lava, oil, methane and other liquids or gases in
      // the crust fall to other, while air and water keep their own tallies wherever they lie.
      const bool ground = ph == qv_matter::Phase::Solid || ph == qv_matter::Phase::Powder;
      if (m == ids.vacuum) ++vacuum;
      else if (m == ids.air) ++air;
      else if (m == ids.water || m == ids.ice) ++water;
      else if (m == ids.core_matter) ++core;
      else if (z < p.mantle_radius && (m == ids.lava || ground)) ++mantle;
      else if (ground) ++crust;
      else ++other;
    }
  }
  // The mean ground radius stands in for the planet's radius when estimating the area under the
  // ground.
  const double mean_ground = [&] {
    double s = 0;
    for (float h : p.surface) s += h;
    return s / static_cast<double>(p.surface.size());
  }();
  const double space = 1.0 - disc(p.atmosphere_radius);
  const double planet = disc(mean_ground);
  const double mantle_area = disc(p.mantle_radius) - disc(p.core_radius);
  // Ring from the mean ground down to the mantle's outer edge.
  const double crust_area = planet - disc(p.mantle_radius);
  // Records the shares in the test report in the order vacuum, air, water, crust, mantle, core,
  // other.
  RecordProperty("shares", ::testing::PrintToString(std::vector<double>{vacuum / total, air / total, water / total,
                                                                        crust / total, mantle / total, core / total,
                                                                        other / total}));

  EXPECT_NEAR(vacuum / total, space, 0.01);
  EXPECT_NEAR(core / total, disc(p.core_radius), 0.0005);
  EXPECT_NEAR(mantle / total, mantle_area, 0.003);
  // Air fills the atmosphere over land and sea, and the crust's open caves.
  EXPECT_GT(air / total, 0.8 * (disc(p.atmosphere_radius) - planet));
  // Air may exceed the atmosphere ring only by caves worth a tenth of the crust.
  EXPECT_LT(air / total, (disc(p.atmosphere_radius) - planet) + 0.1 * crust_area);
  // The crust is mostly rock and soil; caves take a part.
  EXPECT_GT(crust / total, 0.75 * crust_area);
  // The 2% margin allows for a ragged ground that the mean radius only approximates.
  EXPECT_LT(crust / total, 1.02 * crust_area);
  // Some sea, never a flooded planet.
  EXPECT_LT(water / total, 0.2 * crust_area);
  // Lava, oil, methane and the like in the crust stay below 5% of its area.
  EXPECT_LT(other / total, 0.05 * crust_area);
}

}  // namespace
}  // namespace qv_gen
