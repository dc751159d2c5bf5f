// The cell fill: its rules at chosen sites, and the filled Small and Medium
// worlds as a whole.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "geom/fmath.hpp"
#include "qv_gen/fill.hpp"
#include "qv_sim/rng.hpp"
#include "tasks/tasks.hpp"
#include "test_tables.hpp"

namespace qv_gen {
namespace {

using qv_sim::Cell;
using qv_sim::World;
namespace cell = qv_sim::cell;

// Inputs over a level profile: the ground at radius h everywhere, one biome.
struct LevelPlanet {
  PlanetDims dims;
  GenIds ids;
  Noises noises;
  SurfaceProfile profile;
  FillInputs in;

  LevelPlanet(PlanetSize size, float h, Biome b, std::uint64_t seed = 3)
      : dims(planet_dims(size)), ids(*lookup_ids(*test::gen_table())), noises(seed) {
    profile.surface.assign(dims.samples, h);
    profile.biomes.assign(dims.samples, b);
    in = make_fill_inputs(*test::gen_table(), ids, noises, profile, dims, seed);
  }
  // A site at distance z on the ray of angle a (the noise point follows it).
  CellSite site(float z, float a) const {
    const Vec2 d = dir(a);
    return {dims.centre.x + z * d.x, dims.centre.y + z * d.y, z, profile.surface[0], profile.biomes[0]};
  }
  Decision at(float z, float a) const { return decide(in, site(z, a)); }
};

constexpr Biome ALL_BIOMES[] = {Biome::Temperate, Biome::Arid,  Biome::Polar,
                                Biome::Volcanic,  Biome::Marsh, Biome::Crystalline};

TEST(FillRules, CellExactlyOnTheGroundIsGround) {
  const float rw = planet_dims(PlanetSize::Small).radius;
  const LevelPlanet land(PlanetSize::Small, rw + 100.0f, Biome::Temperate);
  for (float a = 0.0f; a < TWO_PI; a += 0.05f) {
    const Decision d = land.at(land.profile.surface[0], a);
    EXPECT_EQ(d.material, land.ids.moss) << a;
    EXPECT_EQ(d.temp, 290.0f);
  }
  // A seabed is Sand at d = 0 whatever the biome, Polar included.
  for (const Biome b : ALL_BIOMES) {
    const LevelPlanet sea(PlanetSize::Small, rw - 100.0f, b);
    for (float a = 0.0f; a < TWO_PI; a += 0.05f) {
      const Decision d = sea.at(sea.profile.surface[0], a);
      EXPECT_EQ(d.material, sea.ids.sand) << name(b) << " " << a;
      EXPECT_EQ(d.temp, b == Biome::Polar ? 245.0f : 290.0f);
    }
  }
}

TEST(FillRules, SeaAtmosphereAndSpaceAboveTheGround) {
  const PlanetDims dims = planet_dims(PlanetSize::Small);
  const float rw = dims.radius;
  struct Case {
    float h;
    Biome b;
    float z;
    const char* what;
    MaterialId GenIds::*material;
    float temp;
  };
  const Case cases[] = {
      {rw - 100.0f, Biome::Temperate, rw - 99.5f, "just above a seabed", &GenIds::water, 290.0f},
      {rw - 100.0f, Biome::Temperate, rw, "at sea level", &GenIds::water, 290.0f},
      {rw - 100.0f, Biome::Temperate, rw + 0.01f, "just above sea level", &GenIds::air, 290.0f},
      {rw - 100.0f, Biome::Polar, rw, "polar sea surface", &GenIds::ice, 255.0f},
      {rw - 100.0f, Biome::Polar, rw - 29.9f, "polar ice bottom", &GenIds::ice, 255.0f},
      {rw - 100.0f, Biome::Polar, rw - 30.0f, "under the polar ice", &GenIds::water, 290.0f},
      {rw - 100.0f, Biome::Polar, rw + 1.0f, "above the polar sea", &GenIds::air, 290.0f},
      {rw, Biome::Temperate, rw + 0.5f, "ground at sea level is land", &GenIds::air, 290.0f},
      {rw + 50.0f, Biome::Polar, rw + 60.0f, "above polar land", &GenIds::air, 290.0f},
      {rw + 50.0f, Biome::Temperate, dims.atmosphere_radius - 0.5f, "top of the atmosphere", &GenIds::air, 290.0f},
      {rw + 50.0f, Biome::Temperate, dims.atmosphere_radius, "space", &GenIds::vacuum, 290.0f},
      {rw - 100.0f, Biome::Temperate, 3000.0f, "space over the sea", &GenIds::vacuum, 290.0f},
  };
  for (const Case& c : cases) {
    const LevelPlanet p(PlanetSize::Small, c.h, c.b);
    const Decision d = p.at(c.z, 1.0f);
    EXPECT_EQ(d.material, p.ids.*c.material) << c.what;
    EXPECT_EQ(d.temp, c.temp) << c.what;
  }
}

TEST(FillRules, GroundTemperatureRunsFromSurfaceToMantleAndCore) {
  const PlanetDims dims = planet_dims(PlanetSize::Small);
  for (const Biome b : {Biome::Temperate, Biome::Polar, Biome::Arid}) {
    const LevelPlanet p(PlanetSize::Small, dims.radius + 80.0f, b);
    const float t0 = b == Biome::Polar ? 245.0f : 290.0f;
    for (float a = 0.0f; a < TWO_PI; a += 0.1f) {
      EXPECT_EQ(p.at(p.profile.surface[0], a).temp, t0);
      // At the mantle's outer edge the crust is exactly 1300 K.
      EXPECT_EQ(p.at(dims.mantle_radius, a).temp, 1300.0f);
      // Just inside it is mantle, Lava or Basalt, hardly warmer.
      const Decision m = p.at(dims.mantle_radius - 0.5f, a);
      EXPECT_TRUE(m.material == p.ids.lava || m.material == p.ids.basalt);
      EXPECT_NEAR(m.temp, 1300.0f, 0.1f);
      EXPECT_NEAR(p.at(dims.core_radius, a).temp, 1334.375f, 1e-3f);
      EXPECT_EQ(p.at(dims.core_radius - 0.5f, a).material, p.ids.core_matter);
      EXPECT_EQ(p.at(dims.core_radius - 0.5f, a).temp, 1350.0f);
      EXPECT_EQ(p.at(0.0f, a).material, p.ids.core_matter);
    }
    // In between it rises steadily with depth.
    float last = 0.0f;
    for (float z = p.profile.surface[0]; z >= dims.mantle_radius; z -= 7.0f) {
      const Decision d = p.at(z, 0.3f);
      if (d.material == p.ids.mud || d.material == p.ids.acid) continue;
      EXPECT_GE(d.temp, last) << z;
      last = d.temp;
    }
    EXPECT_GT(last, 1290.0f);
  }
}

// Random sites below a level ground of each biome, on land and under the sea.
template <class F>
void sweep_crust(PlanetSize size, F&& check) {
  const PlanetDims dims = planet_dims(size);
  qv_sim::Rng rng{0x5EED};
  for (const Biome b : ALL_BIOMES) {
    for (const float h : {dims.radius + 120.0f, dims.radius - 60.0f}) {
      const LevelPlanet p(size, h, b, 11);
      for (int i = 0; i < 40000; ++i) {
        const float a = TWO_PI * static_cast<float>(rng.draw32() >> 8) * 5.9604645e-8f;
        const float u = static_cast<float>(rng.draw32() >> 8) * 5.9604645e-8f;
        // Half the sites in the top 100 units, where the limits bite.
        const float depth = i % 2 == 0 ? 100.0f * u : (h - dims.mantle_radius) * u;
        const float z = h - depth;
        check(p, p.site(z, a), decide(p.in, p.site(z, a)));
      }
    }
  }
}

TEST(FillRules, NoCaveNearTheSurfaceOrTheMantleAndNoOreNearTheSurface) {
  int caves = 0, ores = 0;
  sweep_crust(PlanetSize::Small, [&](const LevelPlanet& p, const CellSite& s, const Decision& d) {
    const GenIds& id = p.ids;
    const float depth = s.h - s.z;
    const MaterialId m = d.material;
    // Inside the crust only a cave holds a gas or one of these liquids.
    if (m == id.air || m == id.water || m == id.oil || m == id.methane || m == id.lava) {
      ++caves;
      EXPECT_GT(depth, 30.0f) << name(s.b);
      EXPECT_GT(s.z, p.dims.mantle_radius + 60.0f) << name(s.b);
    }
    if (m == id.ore_iron || m == id.ore_copper) {
      ++ores;
      EXPECT_GT(depth, 60.0f) << name(s.b);
    }
    // Crystal near the top is the crystalline topsoil's, deeper only a deposit.
    if (m == id.crystal && s.b != Biome::Crystalline) {
      EXPECT_GT(depth, 60.0f) << name(s.b);
    }
    if (m == id.crystal && s.b == Biome::Crystalline) {
      EXPECT_TRUE(depth < 30.0f || depth > 60.0f) << depth;
    }
    // Seabeds are sand only; snow and the other land topsoils stay on land.
    if (s.h < p.in.radius) {
      EXPECT_NE(m, id.snow);
      EXPECT_NE(m, id.moss);
      EXPECT_NE(m, id.packed_ice);
    }
  });
  EXPECT_GT(caves, 1000);
  EXPECT_GT(ores, 1000);
}

TEST(FillRules, NoLavaCavesOnSmallAndMediumPlanets) {
  for (const PlanetSize size : {PlanetSize::Small, PlanetSize::Medium}) {
    sweep_crust(size, [&](const LevelPlanet& p, const CellSite& s, const Decision& d) {
      if (s.z >= p.dims.mantle_radius) {
        EXPECT_NE(d.material, p.ids.lava) << name(size);
      }
    });
    // Even the deepest cave site is below the 1280 K that lava caves need.
    const PlanetDims dims = planet_dims(size);
    const LevelPlanet p(size, dims.radius * 1.08f, Biome::Temperate);
    EXPECT_LT(p.at(dims.mantle_radius + 60.0f, 0.0f).temp, 1280.0f) << name(size);
  }
  // On a Large planet the deepest caves are hot enough.
  const PlanetDims large = planet_dims(PlanetSize::Large);
  const LevelPlanet p(PlanetSize::Large, large.radius, Biome::Temperate);
  EXPECT_GT(p.at(large.mantle_radius + 61.0f, 0.0f).temp, 1280.0f);
}

TEST(FillRules, TopsoilDepthsPerBiome) {
  const float rw = planet_dims(PlanetSize::Small).radius;
  struct Case {
    Biome b;
    float depth;
    MaterialId GenIds::*material;
  };
  // Depths where the layer noise cannot change the answer (|v| <= 1).
  const Case cases[] = {
      {Biome::Temperate, 2.9f, &GenIds::moss}, {Biome::Temperate, 25.0f, &GenIds::soil},
      {Biome::Polar, 11.9f, &GenIds::snow},    {Biome::Polar, 29.0f, &GenIds::packed_ice},
      {Biome::Volcanic, 5.9f, &GenIds::ash},   {Biome::Crystalline, 29.0f, &GenIds::stone},
  };
  for (const Case& c : cases) {
    const LevelPlanet p(PlanetSize::Small, rw + 200.0f, c.b);
    for (float a = 0.0f; a < TWO_PI; a += 0.1f) {
      const MaterialId m = p.at(p.profile.surface[0] - c.depth, a).material;
      if (c.b == Biome::Crystalline) {
        EXPECT_TRUE(m == p.ids.stone || m == p.ids.crystal);
      } else {
        EXPECT_EQ(m, p.ids.*c.material) << name(c.b) << " depth " << c.depth;
      }
    }
  }
  // Mud and acid pools are written at 290 K, everything else at the ground's.
  const LevelPlanet marsh(PlanetSize::Small, rw + 200.0f, Biome::Marsh);
  int pools = 0;
  for (float a = 0.0f; a < TWO_PI; a += 0.0005f) {
    const Decision d = marsh.at(marsh.profile.surface[0] - 20.0f, a);
    if (d.material == marsh.ids.mud || d.material == marsh.ids.acid) {
      ++pools;
      EXPECT_EQ(d.temp, 290.0f);
    } else {
      EXPECT_GT(d.temp, 290.0f);
    }
  }
  EXPECT_GT(pools, 0);
}

TEST(FillRules, TemperatureConversionClampsAndTruncates) {
  EXPECT_EQ(to_temp16(1334.9f), 1334);
  EXPECT_EQ(to_temp16(-0.7f), 0);
  EXPECT_EQ(to_temp16(-12.9f), -12);
  EXPECT_EQ(to_temp16(1e9f), 32767);
  EXPECT_EQ(to_temp16(-1e9f), -32768);
}

// The fill of a real Small planet, made once for the tests below.
struct FilledWorld {
  PlanetDims dims;
  GenIds ids;
  SurfaceProfile profile;
  Noises noises;
  FillInputs in;
  World world;

  FilledWorld(PlanetSize size, std::uint64_t seed)
      : dims(planet_dims(size)),
        ids(*lookup_ids(*test::gen_table())),
        profile(build_surface(seed, dims)),
        noises(seed),
        in(make_fill_inputs(*test::gen_table(), ids, noises, profile, dims, seed)),
        world(World::create(test::gen_table(), dims.chunks_w, dims.chunks_h, dims.centre, seed)) {
    fill_world(world, in);
  }

  template <class F>
  void each(F&& f) const {
    for (std::int32_t row = 0; row < world.height; ++row) {
      for (std::int32_t col = 0; col < world.width; ++col) f(col, row, world.at(col, row));
    }
  }
};

const FilledWorld& small_fill() {
  static const FilledWorld w(PlanetSize::Small, 2024);
  return w;
}

TEST(FilledWorld, EveryCellFollowsTheRulesAtItsCentre) {
  // The fill's shortcuts for sky and deep cells must agree with the full rule.
  const FilledWorld& f = small_fill();
  const std::vector<CellRecipe> recipes = cell_recipes(*f.world.materials);
  std::uint64_t wrong = 0, wrong_temp = 0;
  f.each([&](std::int32_t col, std::int32_t row, Cell c) {
    const qv_hex::Vec2 p = qv_hex::cell_center(col, row);
    const Decision d = decide_at(f.in, p.x, p.y);
    const CellRecipe& r = recipes[d.material];
    wrong += cell::material(c) != d.material;
    wrong_temp += cell::temp(c) != (r.ice_base ? r.base_temp : to_temp16(d.temp));
  });
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(wrong_temp, 0u);
}

TEST(FilledWorld, CellWordsComposeLifeTemperatureAndShade) {
  const FilledWorld& f = small_fill();
  const auto& t = *f.world.materials;
  std::uint64_t water = 0, oil = 0, mantle_basalt = 0;
  std::uint64_t shade_hist[256] = {};
  f.each([&](std::int32_t col, std::int32_t row, Cell c) {
    EXPECT_EQ(cell::stamp(c), 0);
    EXPECT_EQ(cell::flags(c), 0);
    ++shade_hist[cell::shade(c)];
    const MaterialId m = cell::material(c);
    if (m == f.ids.water) {
      ++water;
      EXPECT_EQ(cell::life(c), 0);
    } else if (m == f.ids.oil) {
      ++oil;  // a liquid with a lifetime still starts at 0
      EXPECT_EQ(cell::life(c), 0);
    } else if (m == f.ids.ice) {
      EXPECT_EQ(cell::temp(c), 250);
    } else if (m == f.ids.basalt) {
      const qv_hex::Vec2 p = qv_hex::cell_center(col, row);
      const float dx = p.x - f.dims.centre.x, dy = p.y - f.dims.centre.y;
      if (std::sqrt(dx * dx + dy * dy) < f.dims.mantle_radius) {
        ++mantle_basalt;  // Basalt has a base temperature, yet keeps the mantle's
        EXPECT_GE(cell::temp(c), 1300);
      }
    } else if (t.materials[m].lifetime.ticks == 0) {
      EXPECT_EQ(cell::life(c), 0);
    }
  });
  EXPECT_GT(water, 0u);
  EXPECT_GT(oil, 0u);
  EXPECT_GT(mantle_basalt, 0u);
  // Shades come from the stream: every value turns up, none dominates.
  const double mean = static_cast<double>(f.world.width) * f.world.height / 256.0;
  for (std::uint64_t n : shade_hist) {
    EXPECT_GT(static_cast<double>(n), 0.9 * mean);
    EXPECT_LT(static_cast<double>(n), 1.1 * mean);
  }
  // Water placed later through the world gets the usual flow budget.
  World w = World::create(test::gen_table(), 1, 1, {128.0f, 96.0f}, 1);
  EXPECT_EQ(cell::life(w.new_cell(f.ids.water, 290)), 10);
}

TEST(FilledWorld, PolarSeaFreezesOnTopAndIceTakesItsBaseTemperature) {
  // A whole world over a level polar seabed 100 units deep.
  const float rw = planet_dims(PlanetSize::Small).radius;
  const LevelPlanet sea(PlanetSize::Small, rw - 100.0f, Biome::Polar);
  World w = World::create(test::gen_table(), sea.dims.chunks_w, sea.dims.chunks_h, sea.dims.centre, 9);
  fill_world(w, sea.in);
  std::uint64_t ice = 0, water = 0;
  for (std::int32_t row = 0; row < w.height; ++row) {
    for (std::int32_t col = 0; col < w.width; ++col) {
      const Cell c = w.at(col, row);
      const qv_hex::Vec2 p = qv_hex::cell_center(col, row);
      const float z = geom::hypot(p.x - sea.dims.centre.x, p.y - sea.dims.centre.y);
      const MaterialId m = cell::material(c);
      if (m == sea.ids.ice) {
        ++ice;
        EXPECT_GT(z, rw - 30.0f);
        EXPECT_LE(z, rw);
        EXPECT_EQ(cell::temp(c), 250);  // the table's Ice has base_temp 250
      } else if (m == sea.ids.water) {
        EXPECT_EQ(cell::life(c), 0);
        if (z <= rw - 100.0f) continue;  // cave water in the crust below
        ++water;
        EXPECT_LE(z, rw - 30.0f);
        EXPECT_EQ(cell::temp(c), 290);
      } else if (z > rw - 100.0f && z <= rw) {
        ADD_FAILURE() << "sea cell holds " << w.materials->materials[m].name;
      }
    }
  }
  // Ring areas over 12 square units a cell: 30 units of ice over 70 of water.
  const double pi = 3.14159265358979;
  EXPECT_NEAR(static_cast<double>(ice), pi * (rw * rw - (rw - 30.0) * (rw - 30.0)) / 12.0, 200.0);
  EXPECT_NEAR(static_cast<double>(water), pi * ((rw - 30.0) * (rw - 30.0) - (rw - 100.0) * (rw - 100.0)) / 12.0,
              400.0);
}

TEST(FilledWorld, NoLavaOutsideTheMantleOnSmallAndMedium) {
  const FilledWorld medium(PlanetSize::Medium, 77);
  for (const FilledWorld* f : {&small_fill(), &medium}) {
    std::uint64_t crust_lava = 0, mantle_lava = 0;
    f->each([&](std::int32_t col, std::int32_t row, Cell c) {
      if (cell::material(c) != f->ids.lava) return;
      const qv_hex::Vec2 p = qv_hex::cell_center(col, row);
      const float dx = p.x - f->dims.centre.x, dy = p.y - f->dims.centre.y;
      (std::sqrt(dx * dx + dy * dy) < f->dims.mantle_radius ? mantle_lava : crust_lava)++;
    });
    EXPECT_EQ(crust_lava, 0u);
    EXPECT_GT(mantle_lava, 0u);
  }
}

TEST(FilledWorld, SameCellsOnOneThreadAndOnAll) {
  const FilledWorld& all = small_fill();
  ASSERT_GT(tasks::max_threads(), 1u);
  tasks::ThreadLimit one(1);
  ASSERT_EQ(tasks::max_threads(), 1u);
  const FilledWorld single(PlanetSize::Small, 2024);
  for (std::size_t k = 0; k < all.world.chunk_count(); ++k) {
    ASSERT_EQ(all.world.chunks[k], single.world.chunks[k]) << "chunk " << k;
  }
}

}  // namespace
}  // namespace qv_gen
