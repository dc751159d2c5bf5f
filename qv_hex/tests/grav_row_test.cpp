// classify_row must give classify's ranking for every cell, whichever way
// a lane is ranked: the shortcut on mirrored scores or classify itself.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_hex/grav_row.hpp"

namespace qv_hex {
namespace {

// Rows of gravity vectors at one gy each: a world's rows around a centre,
// exact ties (integer vectors, the axes, the hex directions), vectors at
// the no-gravity limit, and non-finite ones. Lengths that are no multiple
// of eight leave a tail.
struct Row {
  float gy;
  std::vector<float> gx;
};

std::vector<Row> rows() {
  std::vector<Row> out;
  for (const float gy : {-301.0f, -2.0f, 1.0f, 19.0f, 48001.0f}) {
    Row r{gy, {}};
    for (int col = 0; col < 203; ++col) r.gx.push_back(400.0f - (4.0f * static_cast<float>(col) + 2.0f));
    out.push_back(r);
  }
  for (int j = -12; j <= 12; ++j) {
    Row r{static_cast<float>(j), {}};
    for (int i = -12; i <= 12; ++i) r.gx.push_back(static_cast<float>(i));
    out.push_back(r);
  }
  out.push_back({0.0f, {4.0f, -4.0f, 2.0f, -2.0f, 0.0f, -0.0f, 1e-7f, -1e-30f, 5e-7f}});
  out.push_back({3.0f, {2.0f, -2.0f, 200.0f, -200.0f, 1e-6f, 7e-7f, -0.0f, 0.0f, 4.0f}});
  out.push_back({-0.0f, {1.0f, -1.0f, 0.0f, -0.0f, 3.0e38f, -3.0e38f, 1e-45f}});
  out.push_back({7e-7f, {7e-7f, -7e-7f, 0.0f, 1e-6f, 2e-6f, -3e-7f, 1e-38f, 6e-7f, 8e-7f}});
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  out.push_back({1.0f, {inf, -inf, nan, 2.0f, 3.0f, -inf, nan, 1.0f, 0.5f, 3.0e38f}});
  out.push_back({inf, {0.0f, 1.0f, inf, -inf, nan, 1.0f, 2.0f, 3.0f}});
  out.push_back({nan, {0.0f, 1.0f, inf, -inf, nan, 1.0f, 2.0f, 3.0f}});
  // Around the circle at lengths from 2^-20 to 2^20.
  for (int ring = 0; ring < 41; ++ring) {
    const float len = std::ldexp(1.0f, ring - 20);
    for (int step = 0; step < 400; ++step) {
      const double a = step * (3.14159265358979 / 200.0);
      Row r{geom::sin(static_cast<float>(a)) * len, {}};
      for (int k = 0; k < 17; ++k) r.gx.push_back(geom::cos(static_cast<float>(a)) * len * (1.0f + 0.001f * k));
      out.push_back(r);
    }
  }
  return out;
}

TEST(ClassifyRow, EveryCellGetsClassifysRanking) {
  for (const Row& r : rows()) {
    std::vector<GravInfo> got(r.gx.size());
    classify_row(r.gx, r.gy, got);
    for (std::size_t i = 0; i < r.gx.size(); ++i) {
      ASSERT_EQ(to_string(got[i]), to_string(GravInfo::classify(r.gx[i], r.gy)))
          << "(" << r.gx[i] << ", " << r.gy << ") at " << i;
    }
  }
}

TEST(ClassifyRow, EmptyRowWritesNothing) {
  std::vector<GravInfo> out(3, GravInfo{7});
  classify_row(std::span<const float>(), 1.0f, out);
  EXPECT_EQ(out, std::vector<GravInfo>(3, GravInfo{7}));
}

}  // namespace
}  // namespace qv_hex

namespace qv_hex {
namespace {

// Wherever one_ranking holds for a chunk's box of cell centres, every cell
// of it must rank as its first: chunks of a world around its centre, near
// and far, and the centre in or beside the box.
TEST(OneRanking, HoldsOnlyWhereEveryCellRanksAlike) {
  const float cx = 24 * 64 * 4.0f + 1.0f, cy = 24 * 64 * 3.0f + 0.5f;
  int uniform = 0, mixed = 0;
  for (std::int32_t chunk_y = 0; chunk_y < 48; ++chunk_y) {
    for (std::int32_t chunk_x = 0; chunk_x < 48; ++chunk_x) {
      const std::int32_t col0 = chunk_x * 64, row0 = chunk_y * 64;
      const Vec2 first = cell_center(col0, row0), last = cell_center(col0 + 63, row0 + 63);
      if (!one_ranking(first.x, last.x, first.y, last.y, cx, cy)) {
        ++mixed;
        continue;
      }
      ++uniform;
      const GravInfo want = GravInfo::classify(cx - first.x, cy - first.y);
      for (std::int32_t row = row0; row < row0 + 64; ++row) {
        for (std::int32_t col = col0; col < col0 + 64; ++col) {
          const Vec2 c = cell_center(col, row);
          ASSERT_EQ(GravInfo::classify(cx - c.x, cy - c.y).bits, want.bits) << col << ", " << row;
        }
      }
    }
  }
  EXPECT_GT(uniform, 500);
  EXPECT_GT(mixed, 50);
  // A box around the point, or right beside it, never counts as one.
  EXPECT_FALSE(one_ranking(0.0, 256.0, 0.0, 192.0, 100.0, 100.0));
  EXPECT_FALSE(one_ranking(0.0, 256.0, 0.0, 192.0, 300.0, 100.0));
}

}  // namespace
}  // namespace qv_hex
