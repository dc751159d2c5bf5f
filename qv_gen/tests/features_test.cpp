// Vegetation, native nests, the cavern and the landing point, on generated
// planets (before settling) and on hand-made ones for the fallbacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_gen/generator.hpp"
#include "staged_planet.hpp"
#include "tasks/tasks.hpp"
#include "test_tables.hpp"

namespace qv_gen {
namespace {

namespace cell = qv_sim::cell;
using qv_sim::Cell;

float dist(Vec2 a, Vec2 b) { return geom::hypot(a.x - b.x, a.y - b.y); }
float angle_of(const Planet& p, Vec2 v) { return geom::atan2(v.y - p.centre().y, v.x - p.centre().x); }
Vec2 centre_of(std::int32_t col, std::int32_t row) {
  const qv_hex::Vec2 c = qv_hex::cell_center(col, row);
  return {c.x, c.y};
}

using test::GenCase;
using test::GENERATED;

// ---------------------------------------------------------------- trees

TEST(Vegetation, TreesGrowOnlyIntoAirOnTemperateDryLandAwayFromTowns) {
  for (const GenCase& gc : GENERATED) {
    SCOPED_TRACE(::testing::Message() << "seed " << gc.seed << " " << gc.size);
    const test::Stages& st = test::stages(gc.seed, gc.size);
    const Planet& p = st.staged.planet;
    const GenIds& ids = st.staged.ids;
    std::size_t wood = 0;
    for (const test::CellChange& c : st.vegetation) {
      ASSERT_EQ(cell::material(c.before), ids.air);
      const auto m = cell::material(c.after);
      ASSERT_TRUE(m == ids.wood || m == ids.moss);
      if (m != ids.wood) continue;
      ++wood;
      // A trunk is within 4 units of arc of its tree's angle, so the tree's
      // own angle lies within a few thousandths of a radian of the cell's.
      const float a = angle_of(p, centre_of(c.col, c.row));
      const float slack = 4.5f / (p.sea_level - 2.0f);
      bool temperate_dry = false;
      for (float da = -slack; da <= slack; da += slack / 8.0f) {
        temperate_dry = temperate_dry ||
                        (p.biome_at(a + da) == Biome::Temperate && p.surface_at(a + da) >= p.sea_level);
      }
      EXPECT_TRUE(temperate_dry) << "wood at angle " << a;
      for (const Town& t : p.towns) EXPECT_GE(std::fabs(wrap(a - t.angle)) * p.radius, 180.0f - 4.6f);
      // A trunk starts 2 below the ground and stands at most 68 tall.
      const float up = dist(centre_of(c.col, c.row), p.centre()) - p.surface_at(a);
      EXPECT_GT(up, -2.0f - 3.0f);
      EXPECT_LT(up, 66.0f + 3.0f);
    }
    EXPECT_GT(wood, 0u);
  }
}

// ---------------------------------------------------------------- nests

TEST(Nests, KindsInOrderWithinTheirTargetsAndWhereTheyBelong) {
  for (const GenCase& gc : GENERATED) {
    SCOPED_TRACE(::testing::Message() << "seed " << gc.seed << " " << gc.size);
    const test::Stages& st = test::stages(gc.seed, gc.size);
    const Planet& p = st.staged.planet;
    const GenIds& ids = st.staged.ids;
    const std::uint32_t k = st.staged.dims.nest_factor;
    const std::uint32_t target[4] = {4 * k, 4 * k, 3 * k, 1};
    std::uint32_t count[4] = {0, 0, 0, 0};
    ASSERT_FALSE(p.natives.empty());
    for (std::size_t i = 0; i < p.natives.size(); ++i) {
      const NativeSpawn& n = p.natives[i];
      ASSERT_LE(n.kind, 3);
      if (i > 0) {
        EXPECT_LE(p.natives[i - 1].kind, n.kind);
      }
      ++count[n.kind];
      const float a = angle_of(p, n.pos);
      const float r = dist(n.pos, p.centre());
      switch (n.kind) {
        case 0:
          EXPECT_EQ(test::material_under(p.world, n.pos), ids.air);
          EXPECT_GE(r, p.mantle_radius + 100.0f - 0.5f);
          EXPECT_LE(r, p.surface_at(a) - 100.0f + 0.5f);
          break;
        case 1:
        case 2:
          EXPECT_EQ(p.biome_at(a), n.kind == 1 ? Biome::Volcanic : Biome::Marsh);
          EXPECT_GE(p.surface_at(a), p.sea_level);
          EXPECT_NEAR(r, p.surface_at(a) + 25.0f, 0.05f);
          break;
        default:
          EXPECT_EQ(i, p.natives.size() - 1);
          EXPECT_NEAR(r, p.core_radius + 0.35f * (p.mantle_radius - p.core_radius), 0.05f);
      }
    }
    for (int kind = 0; kind < 4; ++kind) EXPECT_LE(count[kind], target[kind]) << "kind " << kind;
    EXPECT_EQ(count[3], 1u);
    // Every planet here has caves enough for its air pockets.
    EXPECT_EQ(count[0], target[0]);
  }
}

// The chamber's own metric: s along the arc at the chamber's radius, dr
// across it.
float chamber_distance(const Planet& p, Vec2 at, Vec2 q) {
  const float rho = dist(q, p.centre());
  const float s = wrap(angle_of(p, at) - angle_of(p, q)) * rho;
  const float dr = dist(at, p.centre()) - rho;
  return std::sqrt(s * s + dr * dr);
}

TEST(Nests, TheCavernIsAnOpenChamberOfHotAir) {
  for (const GenCase& gc : GENERATED) {
    SCOPED_TRACE(::testing::Message() << "seed " << gc.seed << " " << gc.size);
    const test::Stages& st = test::stages(gc.seed, gc.size);
    const Planet& p = st.staged.planet;
    const GenIds& ids = st.staged.ids;
    const Vec2 q = p.natives.back().pos;
    ASSERT_EQ(p.natives.back().kind, 3);

    // The heat box (half-size 94) holds only 1300 K air, the chamber is open
    // all through, and no lava borders it.
    std::size_t air = 0;
    scan_box(const_cast<qv_sim::World&>(p.world), q, 94.0f, [&](std::int32_t, std::int32_t, Cell& c, Vec2 off) {
      const float d = chamber_distance(p, {p.centre().x + off.x, p.centre().y + off.y}, q);
      if (cell::material(c) == ids.air) {
        ++air;
        EXPECT_EQ(cell::temp(c), 1300);
      }
      if (d < 89.9f) {
        EXPECT_EQ(cell::material(c), ids.air);
      }
      if (d > 90.1f && d < 99.9f) {
        EXPECT_NE(cell::material(c), ids.lava);
      }
    });
    EXPECT_GT(air, 2000u);  // a disc of radius 90 is about 2100 cells

    // The nest step changed cells only by carving, crusting and heating, all
    // within the crust's reach.
    for (const test::CellChange& c : st.nests) {
      EXPECT_LT(chamber_distance(p, centre_of(c.col, c.row), q), 100.0f);
      const auto from = cell::material(c.before), to = cell::material(c.after);
      if (to == ids.basalt) {
        EXPECT_EQ(from, ids.lava);
      } else {
        EXPECT_EQ(to, ids.air);
        EXPECT_EQ(cell::temp(c.after), 1300);
      }
    }
  }
}

// A planet whose crust holds no air and whose land is neither volcanic nor
// marsh: every nest iteration fails, so the cavern's angle is the stream's
// draw after 5000 two-draw and 2 x 3000 one-draw iterations. The mantle is
// all lava, and a shell of warm air lies just outside the crust's reach.
TEST(Nests, CavernInAMantleOfLava) {
  const auto table = test::shipped_table();
  const GenIds ids = *lookup_ids(*table);
  const PlanetDims dims = planet_dims(PlanetSize::Small);
  constexpr std::uint64_t SEED = 5;
  PlacementStream ref(SEED);
  for (int i = 0; i < 5000 * 2 + 3000 + 3000; ++i) ref.unit();
  const float a = TWO_PI * ref.unit();
  const float rho = dims.core_radius + 0.35f * (dims.mantle_radius - dims.core_radius);
  const Vec2 q{dims.centre.x + rho * geom::cos(a), dims.centre.y + rho * geom::sin(a)};

  const auto chamber_d = [&](Vec2 off) {
    const float s = wrap(geom::atan2(off.y, off.x) - a) * rho;
    const float dr = std::sqrt(off.x * off.x + off.y * off.y) - rho;
    return std::sqrt(s * s + dr * dr);
  };
  test::StagedPlanet sp = test::hand_planet(
      table, SEED, PlanetSize::Small, [&](float) { return dims.radius + 50.0f; },
      [](float) { return Biome::Temperate; },
      [&](Vec2 off, float h) {
        const float z = std::sqrt(off.x * off.x + off.y * off.y);
        if (z > h) return cell::make(ids.air, 290);
        if (z >= dims.mantle_radius) return cell::make(ids.stone, 600);
        const float d = chamber_d(off);
        if (d > 103.0f && d < 125.0f) return cell::make(ids.air, 500);
        return cell::make(ids.lava, 1320, 0, 0, 33, 0);
      });
  const auto before = sp.snapshot();
  const std::uint64_t counter = sp.planet.world.cell_counter;
  sp.nests();

  EXPECT_EQ(sp.stream.draws(), ref.draws());
  ASSERT_EQ(sp.planet.natives.size(), 1u);
  EXPECT_EQ(sp.planet.natives[0].kind, 3);
  EXPECT_EQ(sp.planet.natives[0].pos.x, q.x);
  EXPECT_EQ(sp.planet.natives[0].pos.y, q.y);

  std::size_t written = 0, crust = 0, shell_heated = 0, shell_kept = 0;
  const qv_sim::World& w = sp.planet.world;
  const CellBox heat = stamp_box(q, 94.0f);
  for (const test::CellChange& c : test::changes_since(before, w)) {
    const auto to = cell::material(c.after);
    if (cell::material(c.before) != to) ++written;
  }
  for (std::int32_t row = 0; row < w.height; ++row) {
    for (std::int32_t col = 0; col < w.width; ++col) {
      const Vec2 at = centre_of(col, row);
      const Vec2 off{at.x - w.gravity_centre.x, at.y - w.gravity_centre.y};
      const float d = chamber_d(off);
      if (d > 135.0f) continue;
      const Cell now = w.at(col, row), was = before[w.chunk_index(col, row)][qv_sim::local_index(col, row)];
      const bool in_heat_box = col >= heat.col0 && col <= heat.col1 && row >= heat.row0 && row <= heat.row1;
      const auto where = ::testing::Message() << "d " << d;
      if (d < 89.9f) {
        EXPECT_EQ(cell::material(now), ids.air) << where;
        EXPECT_EQ(cell::temp(now), 1300) << where;
      } else if (d > 90.1f && d < 99.9f) {
        EXPECT_EQ(cell::material(now), ids.basalt) << where;  // all round, not only between the axes
        EXPECT_EQ(cell::temp(now), 1320) << where;            // hot cells keep their heat
        ++crust;
      } else if (d > 100.1f && cell::material(was) == ids.lava) {
        EXPECT_EQ(now, was) << where;
      } else if (d > 100.1f && cell::material(was) == ids.air) {
        // Air in the heat box is heated whether carved or not, by its
        // temperature field alone; outside the box it keeps its 500 K.
        EXPECT_EQ(now, in_heat_box ? cell::with_temp(was, 1300) : was) << where;
        (in_heat_box ? shell_heated : shell_kept) += 1;
      }
    }
  }
  EXPECT_GT(crust, 200u);
  EXPECT_GT(shell_heated, 0u);
  EXPECT_GT(shell_kept, 0u);
  // Carved and crusted cells were drawn from the cell stream; heating draws
  // nothing.
  EXPECT_EQ(w.cell_counter - counter, written);
}

// Where every try succeeds, each kind stops at its target: air pockets cost
// two draws each, surface nests one per try, misses included.
TEST(Nests, KindsStopAtTheirTargets) {
  const auto table = test::shipped_table();
  const GenIds ids = *lookup_ids(*table);
  const PlanetDims dims = planet_dims(PlanetSize::Medium);
  constexpr std::uint64_t SEED = 8;
  const auto biome = [](float a) { return a < PI ? Biome::Volcanic : Biome::Marsh; };
  test::StagedPlanet sp = test::hand_planet(
      table, SEED, PlanetSize::Medium, [&](float) { return dims.radius + 30.0f; }, biome,
      [&](Vec2 off, float h) {
        const float z = std::sqrt(off.x * off.x + off.y * off.y);
        return cell::make(z > dims.mantle_radius && z < h - 50.0f ? ids.air : ids.stone, 290);
      });
  sp.nests();

  const std::uint32_t k = dims.nest_factor;
  PlacementStream ref(SEED);
  std::vector<NativeSpawn> want;
  const Vec2 c = dims.centre;
  const auto at = [&](float r, float a) { return Vec2{c.x + r * geom::cos(a), c.y + r * geom::sin(a)}; };
  for (std::uint32_t i = 0; i < 4 * k; ++i) {
    const float a = TWO_PI * ref.unit();
    const float u = ref.unit();
    const float hs = sp.planet.surface_at(a);
    want.push_back({at((dims.mantle_radius + 100.0f) + u * (hs - dims.mantle_radius - 200.0f), a), 0});
  }
  for (const auto& [kind, target] : {std::pair{std::uint8_t{1}, 4 * k}, std::pair{std::uint8_t{2}, 3 * k}}) {
    for (std::uint32_t n = 0; n < target;) {
      const float a = TWO_PI * ref.unit();
      if (sp.planet.biome_at(a) != (kind == 1 ? Biome::Volcanic : Biome::Marsh)) continue;
      want.push_back({at(sp.planet.surface_at(a) + 25.0f, a), kind});
      ++n;
    }
  }
  ref.unit();  // the cavern
  EXPECT_EQ(sp.stream.draws(), ref.draws());
  ASSERT_EQ(sp.planet.natives.size(), want.size() + 1);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(sp.planet.natives[i].kind, want[i].kind) << i;
    EXPECT_EQ(sp.planet.natives[i].pos.x, want[i].pos.x) << i;
    EXPECT_EQ(sp.planet.natives[i].pos.y, want[i].pos.y) << i;
  }
  EXPECT_EQ(sp.planet.natives.back().kind, 3);
}

// ---------------------------------------------------------------- landing

TEST(Landing, GeneratedPlanetsLand160AboveDryNonPolarGround) {
  for (const GenCase& gc : GENERATED) {
    SCOPED_TRACE(::testing::Message() << "seed " << gc.seed << " " << gc.size);
    const Planet& p = test::stages(gc.seed, gc.size).staged.planet;
    const float a = angle_of(p, p.spawn);
    EXPECT_NEAR(dist(p.spawn, p.centre()), p.surface_at(a) + 160.0f, 0.05f);
    EXPECT_GE(p.surface_at(a), p.sea_level);
    EXPECT_NE(p.biome_at(a), Biome::Polar);
  }
}

test::StagedPlanet landing_planet(const std::function<float(float)>& ground,
                                  const std::function<Biome(float)>& biome) {
  const auto table = test::shipped_table();
  const GenIds ids = *lookup_ids(*table);
  return test::hand_planet(table, 99, PlanetSize::Small, ground, biome,
                           [&](Vec2, float) { return cell::make(ids.air, 290); });
}

Vec2 over(const Planet& p, float a) {
  const float r = p.surface_at(a) + 160.0f;
  return {p.centre().x + r * geom::cos(a), p.centre().y + r * geom::sin(a)};
}

TEST(Landing, FallsBackToTheLastDryNonPolarTryOrToAngleZero) {
  const float rw = planet_dims(PlanetSize::Small).radius;
  const auto dry_east = [&](float a) { return a < PI ? rw + 50.0f : rw - 50.0f; };
  const auto polar_north = [](float a) { return a < 1.0f ? Biome::Temperate : Biome::Polar; };
  struct Case {
    const char* what;
    std::function<float(float)> ground;
    std::function<Biome(float)> biome;
    bool some_dry;
  };
  const std::vector<Case> cases = {
      {"half dry, no towns", dry_east, [](float) { return Biome::Temperate; }, true},
      {"dry and temperate only below 1 rad", dry_east, polar_north, true},
      {"all under the sea", [&](float) { return rw - 50.0f; }, [](float) { return Biome::Temperate; }, false},
      {"all polar", [&](float) { return rw + 50.0f; }, [](float) { return Biome::Polar; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::StagedPlanet sp = landing_planet(c.ground, c.biome);
    sp.landing();
    EXPECT_EQ(sp.stream.draws(), 200u);  // with no towns no try can stop the search

    PlacementStream ref(sp.planet.seed);
    float last = -1.0f;
    for (int i = 0; i < 200; ++i) {
      const float a = TWO_PI * ref.unit();
      if (sp.planet.surface_at(a) >= sp.planet.sea_level && sp.planet.biome_at(a) != Biome::Polar) last = a;
    }
    ASSERT_EQ(last >= 0.0f, c.some_dry);
    const Vec2 want = c.some_dry ? over(sp.planet, last) : over(sp.planet, 0.0f);
    EXPECT_EQ(sp.planet.spawn.x, want.x);
    EXPECT_EQ(sp.planet.spawn.y, want.y);
    if (!c.some_dry) {
      EXPECT_EQ(sp.planet.spawn.x, sp.planet.centre().x + (sp.planet.surface_at(0.0f) + 160.0f));
      EXPECT_EQ(sp.planet.spawn.y, sp.planet.centre().y);
    }
  }
}

TEST(Landing, StopsAtTheFirstTryNearButNotTooNearATown) {
  const float rw = planet_dims(PlanetSize::Small).radius;
  test::StagedPlanet sp = landing_planet([&](float) { return rw + 50.0f; }, [](float) { return Biome::Arid; });
  // Put a town 0.3 rad from one of the stream's first tries, such that no
  // earlier try lies between 0.15 and 0.6 rad from it.
  PlacementStream ref(sp.planet.seed);
  std::vector<float> tries;
  for (int i = 0; i < 200; ++i) tries.push_back(TWO_PI * ref.unit());
  const auto in_window = [](float a, float town) {
    const float m = std::fabs(wrap(a - town));
    return m > 0.15f && m < 0.6f;
  };
  float town = 0.0f;
  std::size_t stop = 0;
  for (std::size_t k = 1; k < 20 && stop == 0; ++k) {
    for (float offset : {0.3f, -0.3f}) {
      const float t = tries[k] + offset;
      if (std::none_of(tries.begin(), tries.begin() + k, [&](float a) { return in_window(a, t); })) {
        town = t;
        stop = k;
        break;
      }
    }
  }
  ASSERT_GT(stop, 0u);
  sp.planet.towns.push_back(Town{.turrets = {}, .centre = {}, .mine = {}, .angle = town, .half_width = 150.0f});
  sp.landing();
  EXPECT_EQ(sp.stream.draws(), stop + 1);
  const Vec2 want = over(sp.planet, tries[stop]);
  EXPECT_EQ(sp.planet.spawn.x, want.x);
  EXPECT_EQ(sp.planet.spawn.y, want.y);
}

// ---------------------------------------------------------------- whole

// The records of the staged steps are those generate returns: generate runs
// the same steps in the same order, and settling moves none of them.
TEST(Features, SettlingLeavesTheRecordsAsPlaced) {
  const test::Stages& st = test::stages(11, PlanetSize::Small);
  const Planet& staged = st.staged.planet;
  const Planet settled = *generate(test::shipped_table(), 11, PlanetSize::Small);
  ASSERT_EQ(settled.towns.size(), staged.towns.size());
  for (std::size_t i = 0; i < staged.towns.size(); ++i) {
    EXPECT_EQ(settled.towns[i].angle, staged.towns[i].angle);
    EXPECT_EQ(settled.towns[i].mine.x, staged.towns[i].mine.x);
    EXPECT_EQ(settled.towns[i].turrets.size(), staged.towns[i].turrets.size());
  }
  ASSERT_EQ(settled.natives.size(), staged.natives.size());
  for (std::size_t i = 0; i < staged.natives.size(); ++i) {
    EXPECT_EQ(settled.natives[i].kind, staged.natives[i].kind);
    EXPECT_EQ(settled.natives[i].pos.x, staged.natives[i].pos.x);
    EXPECT_EQ(settled.natives[i].pos.y, staged.natives[i].pos.y);
  }
  EXPECT_EQ(settled.spawn.x, staged.spawn.x);
  EXPECT_EQ(settled.spawn.y, staged.spawn.y);
}

}  // namespace
}  // namespace qv_gen
