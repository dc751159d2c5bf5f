#include "noise/noise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Sampler = std::function<double(double, double)>;

struct Kind {
  std::string name;
  std::function<Sampler(std::uint32_t seed)> make;
};

// The three kinds with the generator's own settings.
std::vector<Kind> generator_kinds() {
  return {
      {"perlin",
       [](std::uint32_t s) -> Sampler { return [p = noise::Perlin(s)](double x, double y) { return p.get(x, y); }; }},
      {"fbm3",
       [](std::uint32_t s) -> Sampler {
         return [f = noise::Fbm(s, 3, 1.0, noise::kTwoPiOverThree, 0.5)](double x, double y) { return f.get(x, y); };
       }},
      {"fbm5",
       [](std::uint32_t s) -> Sampler {
         return [f = noise::Fbm(s, 5, 1.0, noise::kTwoPiOverThree, 0.5)](double x, double y) { return f.get(x, y); };
       }},
      {"ridged4",
       [](std::uint32_t s) -> Sampler {
         return [r = noise::RidgedMulti(s, 4, 1.0, noise::kTwoPiOverThree, 1.0, 2.0)](double x, double y) {
           return r.get(x, y);
         };
       }},
  };
}

// Points on an irregular grid spanning negative and positive coordinates over many lattice cells.
std::vector<std::pair<double, double>> sample_points(int n, double half_width) {
  std::vector<std::pair<double, double>> pts;
  pts.reserve(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x = -half_width + (2.0 * half_width) * (i + 0.318) / n;
      const double y = -half_width + (2.0 * half_width) * (j + 0.577) / n;
      pts.emplace_back(x, y);
    }
  }
  return pts;
}

double correlation(const Sampler& a, const Sampler& b) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  const auto pts = sample_points(200, 150.0);
  for (auto [x, y] : pts) {
    const double va = a(x, y), vb = b(x, y);
    sa += va;
    sb += vb;
    saa += va * va;
    sbb += vb * vb;
    sab += va * vb;
  }
  const double n = static_cast<double>(pts.size());
  const double cov = sab / n - (sa / n) * (sb / n);
  return cov / std::sqrt((saa / n - (sa / n) * (sa / n)) * (sbb / n - (sb / n) * (sb / n)));
}

// Mean absolute change over a small step along x, relative to the spread of the values: a
// measure of fine detail that does not depend on the overall amplitude.
double roughness(const Sampler& s, double h) {
  double change = 0, sum = 0, sq = 0;
  const auto pts = sample_points(150, 40.0);
  for (auto [x, y] : pts) {
    const double v = s(x, y);
    change += std::fabs(s(x + h, y) - v);
    sum += v;
    sq += v * v;
  }
  const double n = static_cast<double>(pts.size());
  return (change / n) / std::sqrt(sq / n - (sum / n) * (sum / n));
}

TEST(Noise, SameSeedGivesSameValuesAndOtherSeedsAreUnrelated) {
  for (const Kind& kind : generator_kinds()) {
    SCOPED_TRACE(kind.name);
    for (std::uint32_t seed : {0u, 1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
      const Sampler a = kind.make(seed);
      const Sampler b = kind.make(seed);
      const Sampler next = kind.make(seed + 1);
      int same = 0, differ = 0;
      for (auto [x, y] : sample_points(60, 70.0)) {
        same += a(x, y) == b(x, y);
        differ += a(x, y) != next(x, y);
      }
      EXPECT_EQ(same, 3600);
      EXPECT_GT(differ, 3550);
      // Neighbouring seeds must not give shifted or scaled copies of each other. Ridged
      // noise of any two seeds still shares its crests at the integer lattice (every
      // Perlin source is 0 there), which alone correlates them by about 0.14.
      const double limit = kind.name.starts_with("ridged") ? 0.2 : 0.05;
      EXPECT_LT(std::fabs(correlation(a, next)), limit);
    }
  }
}

TEST(Noise, ValuesStayWithinPlusMinusOneAndUseTheRange) {
  struct Case {
    std::string name;
    Sampler s;
    double min_span;  // max - min seen must exceed this: catches a squashed output
  };
  const std::uint32_t seed = 0x51E13FDFu;
  const noise::Perlin perlin(seed);
  const std::vector<Case> cases = {
      {"perlin", [&](double x, double y) { return perlin.get(x, y); }, 1.6},
      {"fbm3",
       [f = noise::Fbm(seed, 3, 1.0, noise::kTwoPiOverThree, 0.5)](double x, double y) { return f.get(x, y); }, 1.2},
      {"fbm5",
       [f = noise::Fbm(seed, 5, 1.0, noise::kTwoPiOverThree, 0.5)](double x, double y) { return f.get(x, y); }, 1.2},
      {"fbm4 persistence 1", [f = noise::Fbm(seed, 4, 1.0, 2.0, 1.0)](double x, double y) { return f.get(x, y); },
       0.8},
      {"fbm3 negative persistence",
       [f = noise::Fbm(seed, 3, 1.0, 2.0, -0.7)](double x, double y) { return f.get(x, y); }, 0.8},
      {"ridged4",
       [r = noise::RidgedMulti(seed, 4, 1.0, noise::kTwoPiOverThree, 1.0, 2.0)](double x, double y) {
         return r.get(x, y);
       },
       1.2},
      {"ridged6 weak attenuation",
       [r = noise::RidgedMulti(seed, 6, 1.0, 2.0, 0.5, 0.5)](double x, double y) { return r.get(x, y); }, 1.0},
      {"ridged3 strong attenuation",
       [r = noise::RidgedMulti(seed, 3, 1.0, 2.0, 1.0, 8.0)](double x, double y) { return r.get(x, y); }, 1.2},
  };
  // 1,000,000 points over 1000 x 1000 lattice cells, offset off the lattice.
  const auto pts = sample_points(1000, 500.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double lo = 1e9, hi = -1e9;
    for (auto [x, y] : pts) {
      const double v = c.s(x, y);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -1.0 - 1e-12);
    EXPECT_LE(hi, 1.0 + 1e-12);
    EXPECT_GT(hi - lo, c.min_span);
  }
  // The generator's thresholds assume Perlin's usual spread: centred, standard deviation ~0.3.
  double sum = 0, sq = 0;
  for (auto [x, y] : pts) {
    const double v = perlin.get(x, y);
    sum += v;
    sq += v * v;
  }
  const double mean = sum / static_cast<double>(pts.size());
  const double sd = std::sqrt(sq / static_cast<double>(pts.size()) - mean * mean);
  EXPECT_LT(std::fabs(mean), 0.02);
  EXPECT_GT(sd, 0.2);
  EXPECT_LT(sd, 0.45);
}

TEST(Perlin, IsZeroAtLatticePointsAnywhere) {
  const noise::Perlin p(77);
  for (int i = -40; i <= 40; ++i) {
    for (int j = -40; j <= 40; ++j) {
      ASSERT_EQ(p.get(i, j), 0.0) << i << "," << j;
    }
  }
  for (double c : {2047.0, 2048.0, -2049.0, 1e6, -3e7, 1073741824.0, 3.0e12}) {
    EXPECT_EQ(p.get(c, 5.0), 0.0) << c;
    EXPECT_EQ(p.get(-5.0, c), 0.0) << c;
  }
}

TEST(Perlin, RepeatsWithItsPeriodAndReducesFarCoordinates) {
  const noise::Perlin p(0xC421BAC3u);
  constexpr double P = noise::kPeriod;
  const std::pair<double, double> pts[] = {{0.375, 0.625}, {-3.75, 12.5}, {100.125, -77.875}};
  for (auto [x, y] : pts) {
    const double v = p.get(x, y);
    EXPECT_NE(v, 0.0);
    EXPECT_EQ(p.get(x + P, y), v);
    EXPECT_EQ(p.get(x, y - 3 * P), v);
    EXPECT_EQ(p.get(x + 1e5 * P, y + 7 * P), v);  // past the fast path's 2^30 limit
    EXPECT_EQ(p.get(x - 1099511627776.0, y), v);  // -2^40, a multiple of the period
    // A period either side of the fast path's bound at cells -2^30 and 2^30.
    for (double k : {-524289.0, -524288.0, 524287.0, 524288.0}) {
      EXPECT_EQ(p.get(x + k * P, y), v) << k;
      EXPECT_EQ(p.get(x, y + k * P), v) << k;
    }
  }
  // The last cells inside the bound (-2^30, 2^30 - 1), the first outside (-2^30 - 1, 2^30), and
  // coordinates too large for the rounding trick (2^52 + 3, 2^53, -2^60), each against the same
  // point reduced by hand.
  const std::pair<double, double> edge[] = {{-1073741823.5, 0.5}, {1073741823.5, 2047.5}, {-1073741824.5, -0.5},
                                            {1073741824.5, 0.5},  {0x1p52 + 3.0, 3.0},    {0x1p53, 0.0},
                                            {-0x1p60, 0.0}};
  for (auto [far, near] : edge) {
    EXPECT_EQ(p.get(far, 0.625), p.get(near, 0.625)) << far;
    EXPECT_EQ(p.get(0.625, far), p.get(0.625, near)) << far;
  }
  EXPECT_TRUE(std::isnan(p.get(std::numeric_limits<double>::quiet_NaN(), 1.0)));
  EXPECT_TRUE(std::isnan(p.get(1.0, std::numeric_limits<double>::infinity())));
}

TEST(Perlin, IsContinuousAcrossCellEdgesAndThePeriodSeam) {
  // A wrong corner hash or floor shows up as a jump where a sample crosses a lattice line.
  const noise::Perlin p(0xEADCA7B8u);
  const double edges[] = {-2049.0, -3.0, -1.0,   0.0,    1.0,
                          2.0,     17.0, 2047.0, 2048.0, 1073741824.0 /* 2^30, where far coordinates start */};
  for (double k : edges) {
    // A step of at least a few ulps, so k - e and k + e are distinct doubles.
    const double e = std::max(1e-9, 4.0 * (std::nextafter(k, 1e300) - k));
    for (double t : {0.13, 0.5, 0.91, -3.4}) {
      EXPECT_NEAR(p.get(k - e, t), p.get(k + e, t), 10 * e) << "x edge " << k;
      EXPECT_NEAR(p.get(t, k - e), p.get(t, k + e), 10 * e) << "y edge " << k;
    }
  }
}

TEST(Noise, SmallStepsGiveSmallChanges) {
  // The steepest slope of each kind is a few units per lattice unit per octave; 1e-6 steps
  // must change values by well under 1e-4, everywhere.
  for (const Kind& kind : generator_kinds()) {
    SCOPED_TRACE(kind.name);
    const Sampler s = kind.make(0xF6F16558u);
    double worst = 0;
    for (auto [x, y] : sample_points(300, 60.0)) {
      worst = std::max(worst, std::fabs(s(x + 1e-6, y) - s(x, y)));
      worst = std::max(worst, std::fabs(s(x, y + 1e-6) - s(x, y)));
    }
    EXPECT_LT(worst, 1e-4);
  }
}

TEST(Fbm, OneOctaveIsPerlinAtTheFrequency) {
  for (double frequency : {1.0, 1.0 / 3.0, 7.25}) {
    const noise::Fbm f(1234, 1, frequency, noise::kTwoPiOverThree, 0.5);
    const noise::Perlin p(1234);
    for (auto [x, y] : sample_points(30, 20.0)) {
      ASSERT_EQ(f.get(x, y), p.get(x * frequency, y * frequency)) << frequency;
    }
  }
  // With zero persistence the finer octaves carry no weight.
  const noise::Fbm flat(99, 5, 1.0, 2.0, 0.0);
  const noise::Perlin p(99);
  for (auto [x, y] : sample_points(30, 20.0)) ASSERT_EQ(flat.get(x, y), p.get(x, y));
}

TEST(Fbm, FrequencyScalesEveryOctave) {
  const noise::Fbm base(7, 4, 0.75, noise::kTwoPiOverThree, 0.5);
  const noise::Fbm doubled(7, 4, 1.5, noise::kTwoPiOverThree, 0.5);
  for (auto [x, y] : sample_points(40, 30.0)) ASSERT_EQ(doubled.get(x, y), base.get(2 * x, 2 * y));
}

TEST(Fbm, MoreOctavesAndHigherPersistenceAddFineDetail) {
  // Detail measured over a step of a tenth of the finest octave's lattice: each added octave or
  // heavier persistence must make the noise rougher.
  auto fbm = [](int octaves, double persistence) -> Sampler {
    return [f = noise::Fbm(5, octaves, 1.0, noise::kTwoPiOverThree, persistence)](double x, double y) {
      return f.get(x, y);
    };
  };
  const double h = 0.01;
  double prev = 0;
  for (int octaves = 1; octaves <= 5; ++octaves) {
    const double r = roughness(fbm(octaves, 0.5), h);
    EXPECT_GT(r, prev * 1.05) << octaves << " octaves";
    prev = r;
  }
  EXPECT_LT(roughness(fbm(5, 0.3), h), roughness(fbm(5, 0.5), h));
  EXPECT_LT(roughness(fbm(5, 0.5), h), roughness(fbm(5, 0.8), h));
}

TEST(RidgedMulti, OneOctaveFoldsPerlinIntoRidges) {
  const noise::RidgedMulti r(42, 1, 0.5, noise::kTwoPiOverThree, 1.0, 2.0);
  const noise::Perlin p(42);
  for (auto [x, y] : sample_points(30, 20.0)) {
    const double s = 1.0 - std::fabs(p.get(0.5 * x, 0.5 * y));
    ASSERT_NEAR(r.get(x, y), 2.0 * s * s - 1.0, 1e-15);
  }
  // Perlin's zeros (its lattice points) are the ridge crests.
  EXPECT_EQ(r.get(2.0, -6.0), 1.0);
}

TEST(RidgedMulti, PersistenceAndAttenuationWeighTheFinerOctaves) {
  const noise::RidgedMulti one(3, 1, 1.0, 2.0, 1.0, 2.0);
  const auto pts = sample_points(100, 30.0);
  auto mean_gap = [&](const noise::RidgedMulti& r) {
    double total = 0;
    for (auto [x, y] : pts) total += std::fabs(r.get(x, y) - one.get(x, y));
    return total / static_cast<double>(pts.size());
  };
  // Zero persistence: only the first octave counts, exactly.
  EXPECT_EQ(mean_gap(noise::RidgedMulti(3, 4, 1.0, 2.0, 0.0, 2.0)), 0.0);
  // Stronger attenuation damps the finer octaves more, down to nothing.
  double prev = 1e9;
  for (double attenuation : {0.5, 2.0, 8.0, 64.0}) {
    const double gap = mean_gap(noise::RidgedMulti(3, 4, 1.0, 2.0, 1.0, attenuation));
    EXPECT_LT(gap, prev) << attenuation;
    prev = gap;
  }
  EXPECT_LT(mean_gap(noise::RidgedMulti(3, 4, 1.0, 2.0, 1.0, 1e12)), 1e-9);
}

}  // namespace

// A row must give exactly the doubles of single samples, whatever the row's length (an odd
// point out), the order of its xs, and where it lies: rows far out, and points whose cell is
// outside the fast range or not finite, take the slow way inside a row. Both kernels: the
// four-point one (where the processor has it) and the two-point one.
class Rows : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { noise::detail::wide_rows = GetParam(); }
  void TearDown() override { noise::detail::wide_rows = true; }
};
INSTANTIATE_TEST_SUITE_P(Kernels, Rows, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Wide" : "Narrow"; });

void expect_same(double got, double want, double x, double y) {
  ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << x << ", " << y;
  ASSERT_EQ(std::signbit(got), std::signbit(want)) << x << ", " << y;
}

TEST_P(Rows, GiveTheSameDoublesAsSingleSamples) {
  const noise::Perlin p(0x9DED090Cu);
  const noise::Fbm f(0xE95D3074u, 3, 1.0, noise::kTwoPiOverThree, 0.5);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> xs;
  for (int i = 0; i < 61; ++i) xs.push_back(-37.3 + 1.337 * i * (i % 3 == 0 ? -1 : 1));
  xs.push_back(0.0);
  xs.push_back(5.0);                       // a lattice point
  xs.push_back(std::nextafter(3.0, 0.0));  // within an ulp of a cell edge
  xs.push_back(3.0e9);                     // outside the fast range
  xs.push_back(-1.0e12);
  xs.push_back(inf);
  xs.push_back(nan);
  const double ys[] = {-1234.56, -0.5, 0.0, 0.25, 17.0, 2047.999, 4.0e9, -inf, nan};
  std::vector<double> out(xs.size());
  for (const double y : ys) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, xs.size()}) {
      const std::span<const double> row(xs.data(), n);
      p.get_row(row, y, out);
      for (std::size_t k = 0; k < n; ++k) expect_same(out[k], p.get(xs[k], y), xs[k], y);
      f.get_row(row, y, out);
      for (std::size_t k = 0; k < n; ++k) expect_same(out[k], f.get(xs[k], y), xs[k], y);
    }
  }
}

// Rows as the generator samples them: increasing xs a few per lattice cell, often several
// cells apart (a sparse list of cells), at many heights.
TEST_P(Rows, SortedSparseRowsMatchSingleSamples) {
  const noise::Fbm f(0xF6F16558u, 3, 1.0, noise::kTwoPiOverThree, 0.5);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&state] {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  };
  std::vector<double> xs, out(64);
  for (int row = 0; row < 400; ++row) {
    const double y = (static_cast<double>(row) * 3.0 + 2.0) / 220.0 - 30.0;
    xs.clear();
    double x = -20.0 + static_cast<double>(next() % 1000) / 50.0;
    for (int k = 0; k < 64; ++k) {
      if (next() % 4 != 0) xs.push_back(x);
      x += (1.0 + static_cast<double>(next() % 8)) * 4.0 / 220.0 * (row % 3 == 0 ? 20.0 : 1.0);
    }
    f.get_row(xs, y, out);
    for (std::size_t k = 0; k < xs.size(); ++k) expect_same(out[k], f.get(xs[k], y), xs[k], y);
  }
}

// A row stopped early must hold no point above the limit; a row summed in
// full must hold every value. Limits across the range, rows of 64 points.
TEST(Fbm, RowAboveALimitStopsOnlyWhenNoPointCanReachIt) {
  const noise::Fbm f(0x2C1B3C6Du, 3, 1.0, noise::kTwoPiOverThree, 0.5);
  std::vector<double> xs(64), out(64);
  int stopped = 0, summed = 0;
  for (const double limit : {-0.6, -0.2, 0.0, 0.25, 0.42, 0.7}) {
    for (int row = 0; row < 300; ++row) {
      const double y = row * 0.037 - 5.0;
      for (int k = 0; k < 64; ++k) xs[static_cast<std::size_t>(k)] = (row % 7) * 1.3 + k * 0.0114;
      if (f.get_row_above(xs, y, limit, out)) {
        ++summed;
        for (std::size_t k = 0; k < xs.size(); ++k) expect_same(out[k], f.get(xs[k], y), xs[k], y);
      } else {
        ++stopped;
        for (std::size_t k = 0; k < xs.size(); ++k) ASSERT_LE(f.get(xs[k], y), limit) << xs[k] << ", " << y;
      }
    }
  }
  EXPECT_GT(stopped, 100);
  EXPECT_GT(summed, 100);
}
