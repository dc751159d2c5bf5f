/*
 * Tests the hex geometry on its own: world_to_cell against a table, cell centres and round trips,
 * and the saturating floor and round helpers against double reference versions; then that
 * cell_center and neighbour agree with HEX_OFFSETS; then GravInfo::classify against fixed strings,
 * its bit packing, gravity along each direction, a full-circle sweep, the magnitude shortcut and
 * infinite input. Each test builds its own data; they share only the NaN and Inf constants, so
 * they can run in any order.
 */
#include "qv_hex/hex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "geom/fmath.hpp"

namespace qv_hex {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// ------------------------------------------------------------ world_to_cell

struct PointCase {
  // Label printed when a case fails, so a broken row can be found in the table.
  const char* what;
  float x, y;
  CellPos want;
};

// Going by the table, a NaN coordinate, an infinite one, or one whose distances overflow, all give
// cell (0,0), as does a row beyond INT32_MAX. Finite points round to the nearest centre and split
// exact halves away from zero.
TEST(WorldToCell, Table) {
  const PointCase cases[] = {
      {"centre of (0,0)", 2.0f, 2.0f, {0, 0}},
      {"centre of odd-row (0,1)", 4.0f, 5.0f, {0, 1}},
      {"half between (0,0) and (1,0) goes away from zero", 4.0f, 2.0f, {1, 0}},
      {"half between (-1,0) and (0,0) goes away from zero", 0.0f, 2.0f, {-1, 0}},
      {"equidistant from rows 0 and 1: lower row", 3.0f, 3.5f, {0, 0}},
      {"equidistant from rows -1 and 0: lower row (floor, not truncation)", 3.0f, 0.5f, {0, -1}},
      {"centre of odd row -1", 4.0f, -1.0f, {0, -1}},
      {"negative point", -5.9f, -4.2f, {-2, -2}},
      {"far negative point", -1.0e6f, -1.0e6f, {-250001, -333334}},
      {"NaN x", NaN, 5.0f, {0, 0}},
      {"NaN y", 5.0f, NaN, {0, 0}},
      {"NaN both", NaN, NaN, {0, 0}},
      {"row saturates at INT32_MAX", 5.0f, 1.0e10f, {0, 0}},
      {"+inf y", 5.0f, Inf, {0, 0}},
      {"-inf y: distances overflow", 5.0f, -Inf, {0, 0}},
      {"column beyond int32: distances overflow", 1.0e20f, 5.0f, {0, 0}},
  };
  for (const PointCase& c : cases) {
    EXPECT_EQ(world_to_cell(c.x, c.y), c.want) << c.what << " (" << c.x << ", " << c.y << ")";
  }
}

// The coordinates straddle zero, the 63/64 boundary and ±100000, where float centres are still
// exact integers; each centre must map back to its own cell.
TEST(WorldToCell, CentresMapBackToTheirCells) {
  const std::int32_t coords[] = {-100000, -4097, -64, -3, -2, -1, 0, 1, 2, 63, 64, 9727, 100000};
  for (std::int32_t c : coords) {
    for (std::int32_t r : coords) {
      const Vec2 p = cell_center(c, r);
      EXPECT_EQ(world_to_cell(p.x, p.y), (CellPos{c, r})) << c << "," << r;
    }
  }
}

// Over a dense sweep of points, no neighbour's centre may be strictly nearer
// than the chosen cell's centre.
TEST(WorldToCell, NoNeighbourIsNearer) {
  // The steps 0.29 and 0.37 are not multiples of the cell spacing, so the points drift across
  // centres, edges and corners, not repeating one spot per cell.
  for (float y = -30.0f; y < 30.0f; y += 0.29f) {
    for (float x = -30.0f; x < 30.0f; x += 0.37f) {
      const CellPos got = world_to_cell(x, y);
      const Vec2 gc = cell_center(got.col, got.row);
      const double best = geom::hypot(double{gc.x} - x, double{gc.y} - y);
      for (int d = 0; d < DIR_COUNT; ++d) {
        const CellPos n = neighbour(got.col, got.row, d);
        const Vec2 nc = cell_center(n.col, n.row);
        // The 1e-5 slack lets a point that is equidistant, up to float rounding, go to either
        // cell.
        ASSERT_LE(best, geom::hypot(double{nc.x} - x, double{nc.y} - y) + 1e-5)
            << "point (" << x << ", " << y << ") got (" << got.col << ", " << got.row << "), dir " << d;
      }
    }
  }
}

// The saturating conversions must agree with floor/round-half-away over the
// values where hand-written versions usually go wrong.
TEST(WorldToCell, ConversionsMatchFloorAndRound) {
  // Reference for the helpers: NaN gives 0, and anything at or past either int32 limit clamps to
  // that limit.
  auto saturate = [](double v) -> std::int32_t {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
  };
  // Exact halves, the floats just below 0.5 and 1, 2^23 (where floats stop having fractions),
  // values next to ±2^31, a denormal, both infinities and NaN.
  const float values[] = {
      0.0f,           -0.0f,          0.5f,         -0.5f,       1.5f,          -1.5f,          2.5f,
      -2.5f,          0.49999997f,    -0.49999997f, 0.99999994f, -0.99999994f,  1e-45f,         -1e-45f,
      8388607.5f,     -8388607.5f,    8388608.0f,   16777217.0f, 2147483520.0f, -2147483520.0f, 2147483648.0f,
      -2147483648.0f, -2147483904.0f, 1e20f,        -1e20f,      Inf,           -Inf,           NaN};
  // Half away from zero, worked out in double, where adding one half to a
  // float is exact. (Not std::round: GCC turns round of a widened float into
  // roundf, which MinGW-w64's runtime gets wrong just below a half.)
  auto round_half_away = [](double v) { return std::trunc(v + std::copysign(0.5, v)); };
  for (float v : values) {
    // floor(-0.5) must give -1 and floor(1e-45) 0; the double floor is exact for every listed
    // float.
    EXPECT_EQ(detail::floor_to_i32(v), saturate(std::floor(double{v}))) << "floor " << v;
    EXPECT_EQ(detail::round_to_i32(v), saturate(round_half_away(double{v}))) << "round " << v;
  }
}

// ---------------------------------------------------------------- geometry

TEST(HexGeometry, CentresFollowTheOffsetLayout) {
  // These fix the layout: a centre is at x = 4 col + 2, plus 2 on odd rows, and y = 3 row + 2.
  // Example: (-3, -2) gives x = -12 + 2 = -10 and y = -6 + 2 = -4.
  EXPECT_EQ(cell_center(0, 0), (Vec2{2.0f, 2.0f}));
  EXPECT_EQ(cell_center(0, 1), (Vec2{4.0f, 5.0f}));
  EXPECT_EQ(cell_center(0, -1), (Vec2{4.0f, -1.0f}));  // row -1 is odd
  EXPECT_EQ(cell_center(-3, -2), (Vec2{-10.0f, -4.0f}));
}

TEST(HexGeometry, NeighboursAreMutualAndSitAtTheirOffsets) {
  const CellPos cells[] = {{0, 0}, {0, 1}, {5, 7}, {-1, -1}, {-4, -2}, {63, 64}, {12, -9}};
  for (CellPos c : cells) {
    const Vec2 cc = cell_center(c.col, c.row);
    for (int d = 0; d < DIR_COUNT; ++d) {
      const CellPos n = neighbour(c.col, c.row, d);
      // Stepping back through the opposite direction must return to the start on both row
      // parities, including negative odd rows.
      EXPECT_EQ(neighbour(n.col, n.row, opposite(d)), c) << c.col << "," << c.row << " dir " << d;
      const Vec2 nc = cell_center(n.col, n.row);
      // Exact equality holds because every centre here is a small integer held exactly in a float.
      EXPECT_EQ((Vec2{nc.x - cc.x, nc.y - cc.y}), HEX_OFFSETS[d]) << c.col << "," << c.row << " dir " << d;
    }
  }
}

// ---------------------------------------------------------------- classify

struct GravCase {
  float gx, gy;
  const char* want;
};

TEST(Classify, KnownVectors) {
  // Each string is to_string's form: the six directions from lowest score up, then the clamped
  // counts and the tie flag.
  const GravCase cases[] = {
      // All scores are zero: direction 4 scores +0, the others -0.
      {0.0f, 0.0f, "order 0 1 2 3 5 4 down 0 up 0 tie 0"},
      {0.0f, -1.0f, "order 4 5 0 3 1 2 down 2 up 2 tie 1"},
      {1.0f, 0.0f, "order 0 1 5 2 4 3 down 3 up 3 tie 0"},
      {0.3f, -1.0f, "order 5 4 0 3 1 2 down 2 up 2 tie 0"},
      // Length does not matter; a vector within 1e-6 counts as none.
      {0.0f, -200.0f, "order 4 5 0 3 1 2 down 2 up 2 tie 1"},
      {1e-7f, -5e-7f, "order 0 1 2 3 5 4 down 0 up 0 tie 0"},
      {-0.0f, -0.0f, "order 0 1 2 3 5 4 down 0 up 0 tie 0"},
      {NaN, 1.0f, "order 0 1 2 3 5 4 down 0 up 0 tie 0"},
  };
  for (const GravCase& c : cases) {
    EXPECT_EQ(to_string(GravInfo::classify(c.gx, c.gy)), c.want) << "(" << c.gx << ", " << c.gy << ")";
  }
}

TEST(Classify, PacksTheFieldsAtTheirBits) {
  // order 4 5 0 3 1 2 in 3-bit slots, down 2 at bit 18, up 2 at bit 20, tie at bit 22.
  const std::uint32_t want = 4u | 5u << 3 | 0u << 6 | 3u << 9 | 1u << 12 | 2u << 15 | 2u << 18 | 2u << 20 | 1u << 22;
  EXPECT_EQ(GravInfo::classify(0.0f, -1.0f).bits, want);
}

TEST(Classify, GravityAlongEachDirection) {
  for (int d = 0; d < DIR_COUNT; ++d) {
    const GravInfo g = GravInfo::classify(HEX_OFFSETS[d].x * 50.0f, HEX_OFFSETS[d].y * 50.0f);
    const bool axis = d == 0 || d == 3;
    EXPECT_EQ(g.order(0), d) << d;
    EXPECT_EQ(g.order(5), opposite(d)) << d;
    // Directions 0 and 3 are expected to push three scores past ±1.6; every other direction pushes
    // two.
    EXPECT_EQ(g.down(), axis ? 3 : 2) << d;
    EXPECT_EQ(g.up(), axis ? 3 : 2) << d;
    EXPECT_FALSE(g.tie()) << d;
    // Nothing may be set above the tie bit at bit 22.
    EXPECT_EQ(g.bits >> 23, 0u) << d;
  }
}

// Around the full circle: order is a permutation, its ends are the most and
// least aligned directions, and the counts match the thresholds.
TEST(Classify, SweepGivesConsistentRankings) {
  for (int step = 0; step < 3600; ++step) {
    // 3600 steps of a tenth of a degree over the whole circle.
    const double a = step * (3.14159265358979 / 1800.0);
    const auto gx = geom::cos(static_cast<float>(a)), gy = geom::sin(static_cast<float>(a));
    const GravInfo g = GravInfo::classify(gx, gy);
    ASSERT_EQ(g.bits >> 23, 0u) << step;
    std::array<int, DIR_COUNT> seen{};
    for (int k = 0; k < DIR_COUNT; ++k) ++seen[static_cast<std::size_t>(g.order(k))];
    ASSERT_EQ(seen, (std::array<int, DIR_COUNT>{1, 1, 1, 1, 1, 1})) << step;

    std::array<double, DIR_COUNT> score{};
    int below = 0, above = 0;
    bool near_threshold = false;
    for (int d = 0; d < DIR_COUNT; ++d) {
      // Reference scores in double, which differ slightly from classify's float scores.
      score[static_cast<std::size_t>(d)] = -(HEX_OFFSETS[d].x * double{gx} + HEX_OFFSETS[d].y * double{gy});
      const double s = score[static_cast<std::size_t>(d)];
      below += s < -1.6;
      above += s > 1.6;
      // Within 1e-4 of ±1.6 the float and double comparisons can disagree, so such steps skip the
      // count checks below.
      near_threshold |= std::abs(std::abs(s) - 1.6) < 1e-4;
    }
    for (int k = 1; k < DIR_COUNT; ++k) {
      // Order must run from lowest to highest score, allowing 1e-5 for float rounding.
      ASSERT_LE(score[static_cast<std::size_t>(g.order(k - 1))], score[static_cast<std::size_t>(g.order(k))] + 1e-5)
          << step << " rank " << k;
    }
    if (near_threshold) continue;
    EXPECT_EQ(g.down(), std::min(below, 3)) << step;
    EXPECT_EQ(g.up(), std::min(above, 3)) << step;
  }
}

// classify ranks mirrored score pairs by magnitude alone and leaves the rest to the full sort;
// both must give the same order. Integer vectors add exact ties and zero scores, which take the
// full sort; the rest take the shortcut.
TEST(Classify, MagnitudeShortcutAgreesWithTheFullSort) {
  std::vector<std::pair<float, float>> g;
  for (int i = -12; i <= 12; ++i)
    for (int j = -12; j <= 12; ++j) g.emplace_back(static_cast<float>(i), static_cast<float>(j));
  for (int step = 0; step < 20000; ++step) {
    const double a = step * (3.14159265358979 / 10000.0);
    // Lengths cycle through 2^-20 to 2^20 as the angle advances, covering both the normalisation
    // limit and large vectors.
    const float len = std::ldexp(1.0f, step % 41 - 20);
    g.emplace_back(geom::cos(static_cast<float>(a)) * len, geom::sin(static_cast<float>(a)) * len);
  }
  for (auto [gx, gy] : g) {
    // Recomputes classify's float steps in the same order, so the scores match bit for bit and
    // only the ranking method can differ.
    const float len = std::sqrt(gx * gx + gy * gy);
    const float inv = len > 1e-6f ? 1.0f / len : 0.0f;
    const float nx = len > 1e-6f ? gx * inv : 0.0f, ny = len > 1e-6f ? gy * inv : 0.0f;
    float s[DIR_COUNT];
    int down = 0, up = 0;
    for (int k = 0; k < DIR_COUNT; ++k) {
      s[k] = -(HEX_OFFSETS[k].x * nx + HEX_OFFSETS[k].y * ny);
      down += s[k] < -1.6f;
      up += s[k] > 1.6f;
    }
    const std::uint32_t order = detail::rank_sorted(s);
    // order & 7 is the lowest-scoring direction and (order >> 3) & 7 the next, so this is the gap
    // between the two lowest scores.
    const bool tie = s[(order >> 3) & 7u] - s[order & 7u] < 0.8f && down >= 2;
    const std::uint32_t want = order | static_cast<std::uint32_t>(std::min(down, 3)) << 18 |
                               static_cast<std::uint32_t>(std::min(up, 3)) << 20 | std::uint32_t{tie} << 22;
    ASSERT_EQ(GravInfo::classify(gx, gy).bits, want) << gx << ", " << gy;
  }
}

TEST(Classify, InfiniteGravityStillRanksEveryDirection) {
  for (const auto& [gx, gy] : {std::pair{Inf, 0.0f}, std::pair{-Inf, Inf}, std::pair{3.0e38f, 3.0e38f}}) {
    const GravInfo g = GravInfo::classify(gx, gy);
    int mask = 0;
    // Each direction sets its own bit, so 0x3f means all six appear once, even when the scores
    // overflow or turn NaN.
    for (int k = 0; k < DIR_COUNT; ++k) mask |= 1 << g.order(k);
    EXPECT_EQ(mask, 0x3f) << gx << ", " << gy;
  }
}

}  // namespace
}  // namespace qv_hex
