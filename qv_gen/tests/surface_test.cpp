// Angle rules, surface_at, the biome rule and the generated profile.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_gen/generator.hpp"

namespace qv_gen {
namespace {

// A profile whose sample i is 1000 + i, so interpolation is easy to read.
std::vector<float> ramp_profile(std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = 1000.0f + static_cast<float>(i);
  return s;
}

TEST(AngleRules, ModAndWrap) {
  EXPECT_FLOAT_EQ(mod_2pi(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(mod_2pi(-1.0f), TWO_PI - 1.0f);
  EXPECT_NEAR(mod_2pi(3.0f * TWO_PI + 0.5f), 0.5f, 1e-5f);
  EXPECT_NEAR(mod_2pi(-3.0f * TWO_PI + 0.5f), 0.5f, 1e-5f);
  EXPECT_GE(mod_2pi(-1e-7f), 0.0f);

  // wrap gives the signed shortest distance, in [-pi, pi).
  EXPECT_NEAR(wrap(0.1f - (TWO_PI - 0.1f)), 0.2f, 1e-5f);
  EXPECT_NEAR(wrap((TWO_PI - 0.1f) - 0.1f), -0.2f, 1e-5f);
  EXPECT_NEAR(wrap(PI), -PI, 1e-6f);
  for (float d = -20.0f; d < 20.0f; d += 0.37f) {
    const float w = wrap(d);
    EXPECT_GE(w, -PI);
    EXPECT_LT(w, PI);
  }
}

TEST(SurfaceAt, WrapsNegativeAndLargeAngles) {
  const std::vector<float> s = ramp_profile(4096);
  EXPECT_EQ(surface_at(s, -0.1f), surface_at(s, TWO_PI - 0.1f));
  EXPECT_EQ(surface_at(s, -1.0f), surface_at(s, TWO_PI - 1.0f));
  EXPECT_NEAR(surface_at(s, 0.25f + 2.0f * TWO_PI), surface_at(s, 0.25f), 0.05f);
  EXPECT_EQ(surface_at(s, 0.0f), 1000.0f);
  EXPECT_EQ(surface_at(s, TWO_PI), 1000.0f);  // a full turn is sample 0 again
}

TEST(SurfaceAt, InterpolatesBetweenNeighbouringSamples) {
  const std::size_t n = 4096;
  const std::vector<float> s = ramp_profile(n);
  const float step = TWO_PI / static_cast<float>(n);
  // Halfway between samples 10 and 11.
  EXPECT_NEAR(surface_at(s, 10.5f * step), 1010.5f, 1e-2f);
  EXPECT_NEAR(surface_at(s, 100.25f * step), 1100.25f, 1e-2f);
  // Just below 2 pi: between the last sample (1000 + 4095) and the first.
  const float a = TWO_PI - 0.25f * step;
  const float v = surface_at(s, a);
  const float t = static_cast<float>(n) * (a / TWO_PI);
  const float phi = t - std::floor(t);
  ASSERT_EQ(std::floor(t), 4095.0f);
  EXPECT_FLOAT_EQ(v, (1.0f - phi) * 5095.0f + phi * 1000.0f);
  EXPECT_LT(v, 5095.0f);
  EXPECT_GT(v, 1000.0f);
}

TEST(SurfaceAt, PlanetMethodUsesItsProfile) {
  // The Planet record cannot be built without a world here, so check the free
  // function on a two-sample profile instead: halfway round is sample 1.
  const std::vector<float> s = {10.0f, 20.0f};
  EXPECT_EQ(surface_at(s, PI), 20.0f);
  EXPECT_NEAR(surface_at(s, PI * 0.5f), 15.0f, 1e-4f);
  EXPECT_NEAR(surface_at(s, PI * 1.5f), 15.0f, 1e-4f);
}

TEST(BiomeAt, PicksTheSampleAtOrBelowAndWraps) {
  std::vector<Biome> b(4, Biome::Temperate);
  b[1] = Biome::Arid;
  b[3] = Biome::Marsh;
  EXPECT_EQ(biome_at(b, 0.0f), Biome::Temperate);
  EXPECT_EQ(biome_at(b, PI * 0.5f + 0.01f), Biome::Arid);
  EXPECT_EQ(biome_at(b, PI * 0.5f - 0.01f), Biome::Temperate);
  EXPECT_EQ(biome_at(b, -0.01f), Biome::Marsh);
  EXPECT_EQ(biome_at(b, std::nextafter(TWO_PI, 0.0f)), Biome::Marsh);
  EXPECT_EQ(biome_at(b, TWO_PI), Biome::Temperate);
}

// The fill's one-lookup form must give the very floats and biomes of the
// two lookups, at every kind of angle: negative, beyond a turn, a hair under
// a full turn (where the index can round up to N), and not finite.
TEST(GroundAt, SameAsSurfaceAtAndBiomeAt) {
  const float inf = std::numeric_limits<float>::infinity();
  for (const std::size_t n :
       {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}, std::size_t{25735}}) {
    std::vector<float> s(n);
    std::vector<Biome> b(n);
    for (std::size_t i = 0; i < n; ++i) {
      s[i] = 8000.0f + 37.0f * static_cast<float>((i * 7919) % 101);
      b[i] = static_cast<Biome>((i * 31) % 6);
    }
    std::vector<float> angles = {0.0f,
                                 -0.0f,
                                 TWO_PI,
                                 -TWO_PI,
                                 std::nextafter(TWO_PI, 0.0f),
                                 std::nextafter(-TWO_PI, 0.0f),
                                 -std::nextafter(0.0f, 1.0f),
                                 1e30f,
                                 -1e30f,
                                 inf,
                                 -inf,
                                 std::numeric_limits<float>::quiet_NaN()};
    for (int k = -4000; k <= 4000; ++k) angles.push_back(static_cast<float>(k) * 0.0031f);
    for (const float a : angles) {
      const Ground g = ground_at(s, b, a);
      const float h = surface_at(s, a);
      EXPECT_TRUE(g.h == h || (std::isnan(g.h) && std::isnan(h))) << n << " " << a;
      EXPECT_EQ(g.b, biome_at(b, a)) << n << " " << a;
    }
  }
}

TEST(BiomeRule, FirstMatchingEntryWins) {
  struct Case {
    float p, theta;
    Biome expected;
  };
  const float pole = PI * 0.5f;
  const Case cases[] = {
      // Within about 0.2 rad of a pole every sample is Polar, even at p = -1.
      {-1.0f, pole, Biome::Polar},           {-0.99f, 3.0f * pole, Biome::Polar},
      {-0.99f, pole + 0.19f, Biome::Polar},  {0.9f, pole + 0.5f, Biome::Polar},  // 0.09 + 0.878 > 0.88
      {0.0f, pole + 0.5f, Biome::Temperate}, {-0.31f, 0.0f, Biome::Arid},
      {-0.3f, 0.0f, Biome::Marsh},           {-0.11f, 0.0f, Biome::Marsh},
      {-0.1f, 0.0f, Biome::Temperate},       {0.19f, 0.0f, Biome::Temperate},
      {0.2f, 0.0f, Biome::Crystalline},      {0.31f, 0.0f, Biome::Crystalline},
      {0.32f, 0.0f, Biome::Volcanic},        {0.9f, PI, Biome::Volcanic},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_biome(c.p, c.theta), c.expected) << "p=" << c.p << " theta=" << c.theta;
  }
}

TEST(SurfaceProfile, RollsWithinItsBandAndHasPolarCaps) {
  const PlanetDims d = planet_dims(PlanetSize::Small);
  const SurfaceProfile p = build_surface(7, d);
  ASSERT_EQ(p.surface.size(), 4096u);
  ASSERT_EQ(p.biomes.size(), 4096u);
  float lo = p.surface[0], hi = p.surface[0];
  for (float h : p.surface) {
    lo = std::min(lo, h);
    hi = std::max(hi, h);
  }
  EXPECT_GT(lo, 0.975f * d.radius);
  EXPECT_LT(hi, 1.085f * d.radius);
  EXPECT_GT(hi - lo, 0.01f * d.radius);  // the relief actually rolls

  int polar_caps = 0, other = 0;
  for (std::size_t i = 0; i < p.biomes.size(); ++i) {
    const float theta = (static_cast<float>(i) / 4096.0f) * TWO_PI;
    if (std::fabs(geom::sin(theta)) > 0.98f) {
      EXPECT_EQ(p.biomes[i], Biome::Polar) << i;
      ++polar_caps;
    } else if (std::fabs(geom::sin(theta)) < 0.7f) {
      // Far from the poles Polar needs 0.1 p > 0.18, impossible for |p| <= 1.
      EXPECT_NE(p.biomes[i], Biome::Polar) << i;
      ++other;
    }
  }
  EXPECT_GT(polar_caps, 400);
  EXPECT_GT(other, 1000);
}

TEST(SurfaceProfile, NeighbouringSeedsGiveUnrelatedProfiles) {
  const PlanetDims d = planet_dims(PlanetSize::Medium);
  const SurfaceProfile a = build_surface(41, d);
  const SurfaceProfile b = build_surface(42, d);
  const SurfaceProfile a2 = build_surface(41, d);
  EXPECT_EQ(a.surface, a2.surface);
  EXPECT_EQ(a.biomes, a2.biomes);
  std::size_t far = 0, biome_diff = 0;
  for (std::size_t i = 0; i < a.surface.size(); ++i) {
    far += std::fabs(a.surface[i] - b.surface[i]) > 10.0f;
    biome_diff += a.biomes[i] != b.biomes[i];
  }
  EXPECT_GT(far, a.surface.size() / 2);
  EXPECT_GT(biome_diff, a.surface.size() / 10);
}

}  // namespace
}  // namespace qv_gen
