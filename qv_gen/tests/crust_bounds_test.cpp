// The crust cells' bounds: whatever they settle must be what the exact rules
// read, on both the scalar and the AVX2 path, and they must settle nearly
// every deep cell (else the fill pays for them and for the exact way too).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../src/crust_bounds.hpp"
#include "geom/fmath.hpp"
#include "qv_gen/fill.hpp"
#include "qv_sim/rng.hpp"
#include "test_tables.hpp"

namespace qv_gen {
namespace {

using detail::BOUNDS_ROW;
using detail::CrustBounds;

// Biome, depth below ground, mantle fraction and temperature as the exact rules give them.
struct Exact {
  Biome b;
  float d, f, t;
};

// f runs from 0 at the ground to 1 at the mantle. For a non-polar cell at f=0.5, t = 290 +
// 1010·0.5^1.3 ≈ 700.2.
Exact exact(const FillInputs& in, float px, float py, float z) {
  const Ground g = ground_at(in.surface, in.biomes, geom::atan2(py, px));
  const float d = g.h - z;
  const float f = std::clamp(d / (g.h - in.mantle_radius), 0.0f, 1.0f);
  const float t0 = g.b == Biome::Polar ? 245.0f : 290.0f;
  return {g.b, d, f, t0 + (1300.0f - t0) * geom::pow(f, 1.3f)};
}

// Sets the global path flag for one scope and restores its earlier value on exit, so each call
// below runs one path regardless of prior state.
struct WidePath {
  bool was = detail::wide_bounds;
  explicit WidePath(bool on) { detail::wide_bounds = on; }
  ~WidePath() { detail::wide_bounds = was; }
};

TEST(CrustBounds, SettledCellsReadAsTheExactRulesWouldOnBothPaths) {
  for (const PlanetSize size : {PlanetSize::Small, PlanetSize::Medium}) {
    const std::uint64_t seed = 91;
    const PlanetDims dims = planet_dims(size);
    const GenIds ids = *lookup_ids(*test::gen_table());
    const SurfaceProfile profile = build_surface(seed, dims);
    const Noises noises(seed);
    const FillInputs in = make_fill_inputs(*test::gen_table(), ids, noises, profile, dims, seed);
    // A fixed seed keeps the sampled rows the same on every run.
    qv_sim::Rng rng{0xB0D5};
    int cells = 0, settled = 0;
    for (int row_n = 0; row_n < 3000; ++row_n) {
      // A row of the fill, from the centre out to the ground, at any angle.
      const auto row = static_cast<std::int32_t>(rng.uniform(static_cast<std::uint32_t>(dims.chunks_h * 64 - 1)));
      // col0 is a multiple of 64, so each sampled row starts on a chunk boundary.
      const auto col0 = static_cast<std::int32_t>(rng.uniform(static_cast<std::uint32_t>(dims.chunks_w - 1))) * 64;
      const float py = qv_hex::cell_center(col0, row).y - in.centre.y;
      float px[BOUNDS_ROW], z[BOUNDS_ROW];
      for (int k = 0; k < BOUNDS_ROW; ++k) {
        px[k] = qv_hex::cell_center(col0 + k, row).x - in.centre.x;
        z[k] = std::sqrt(px[k] * px[k] + py * py);
      }
      CrustBounds wide, narrow;
      {
        const WidePath on(true);
        detail::crust_bounds(in, px, py, z, BOUNDS_ROW, wide);
      }
      {
        const WidePath off(false);
        detail::crust_bounds(in, px, py, z, BOUNDS_ROW, narrow);
      }
      for (int k = 0; k < BOUNDS_ROW; ++k) {
        SCOPED_TRACE(testing::Message() << name(size) << " row " << row << " col " << col0 + k);
        // Both paths must agree on which cells they settle before any value is compared.
        ASSERT_EQ(wide.ok[k], narrow.ok[k]);
        const Exact e = exact(in, px[k], py, z[k]);
        // Deep cells are counted whether settled or not, so the ratio at the end measures
        // coverage.
        const bool deep = e.d > 60.0f && z[k] > in.mantle_radius + 60.0f;
        cells += deep;
        if (!wide.ok[k]) continue;
        settled += deep;
        EXPECT_EQ(wide.b[k], narrow.b[k]);
        // memcmp compares exact bits, so even a sign of zero must match across paths.
        EXPECT_EQ(std::memcmp(&wide.d[k], &narrow.d[k], sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&wide.f[k], &narrow.f[k], sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&wide.t[k], &narrow.t[k], sizeof(float)), 0);
        EXPECT_EQ(wide.b[k], e.b);
        // The bounds may understate depth and fraction, but the thresholds at 0.4, 0.55 and 1280
        // and the floor of t must fall exactly as the exact rules put them.
        EXPECT_LE(wide.d[k], e.d);
        EXPECT_EQ(wide.f[k] > 0.4f, e.f > 0.4f);
        EXPECT_EQ(wide.f[k] > 0.55f, e.f > 0.55f);
        EXPECT_LE(wide.f[k], e.f);
        EXPECT_EQ(std::floor(wide.t[k]), std::floor(e.t));
        EXPECT_EQ(wide.t[k] > 1280.0f, e.t > 1280.0f);
      }
    }
    EXPECT_GT(cells, 10000);
    // More than nine in ten deep cells must be settled by the bounds.
    EXPECT_GT(settled, cells * 9 / 10) << name(size);
  }
}

TEST(CrustBounds, ArctangentAndPowerStayWithinTheirStatedErrors) {
  const float xs[] = {1.0f, -1.0f, 3.0f, -2048.5f, 1e-3f, 16384.0f, -5.0f, 0.0f};
  for (const float y : xs) {
    for (const float x : xs) {
      if (x == 0.0f && y == 0.0f) {
        // Both inputs zero gives NaN rather than a direction.
        EXPECT_TRUE(std::isnan(detail::arctan2(y, x)));
        continue;
      }
      EXPECT_NEAR(detail::arctan2(y, x), geom::atan2(static_cast<double>(y), static_cast<double>(x)), 1e-13)
          << y << " " << x;
    }
  }
  // f grows geometrically by about 1.37% per step from 2^-10 up to 1, and the power is checked as
  // a ratio within 1e-9.
  for (float f = 0x1p-10f; f <= 1.0f; f = f * 1.0137f + 1e-7f) {
    const double want = geom::pow(static_cast<double>(f), static_cast<double>(1.3f));
    EXPECT_NEAR(detail::power_13(f) / want, 1.0, 1e-9) << f;
  }
  // The end point must be exact, not just close.
  EXPECT_EQ(detail::power_13(1.0f), 1.0);
}

}  // namespace
}  // namespace qv_gen
