// classify_row: GravInfo::classify for eight cells per AVX2 register.
//
// Each lane runs classify's own arithmetic (the same IEEE operations in the
// same order, no fused multiply-add), so its scores, counts and thresholds
// are classify's. Lanes whose scores are mirrored pairs of three different
// magnitudes - nearly every cell - are ranked by those magnitudes here, as
// classify ranks them; any other lane is handed to classify itself.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "geom/cpu.hpp"
#include "geom/fmath.hpp"
#include "qv_hex/grav_row.hpp"

namespace qv_hex {

namespace {

void classify_each(const float* gx, float gy, GravInfo* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = GravInfo::classify(gx[i], gy);
}

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__)

#define QV_AVX2 __attribute__((target("avx2")))

namespace {

using F32x8 = float __attribute__((vector_size(32)));
using I32x8 = std::int32_t __attribute__((vector_size(32)));

QV_AVX2 inline F32x8 all8(float v) { return F32x8{v, v, v, v, v, v, v, v}; }
QV_AVX2 inline I32x8 all8i(std::int32_t v) { return I32x8{v, v, v, v, v, v, v, v}; }

// Score of direction k: -(offset.x * nx + offset.y * ny), as classify rounds it.
QV_AVX2 inline F32x8 score(int k, F32x8 nx, F32x8 ny) {
  return -(all8(HEX_OFFSETS[k].x) * nx + all8(HEX_OFFSETS[k].y) * ny);
}

// Pair p's order bits: its negative member at position r, its positive one
// at 5 - r, where r (0..2) is its rank by falling magnitude. `greater` holds
// -1 for each other pair of larger magnitude, so r = -greater; `negative` is
// -1 where s_p < 0.
QV_AVX2 inline I32x8 place_pair(int p, I32x8 greater, I32x8 negative) {
  const I32x8 at = -(greater + greater + greater);  // 3 r
  const I32x8 neg = all8i(p + 3) + (negative & all8i(-3));
  const I32x8 pos = all8i(p) + (negative & all8i(3));
  return neg << at | pos << (all8i(15) - at);
}

QV_AVX2 inline I32x8 max8(I32x8 a, I32x8 b) { return a > b ? a : b; }
QV_AVX2 inline I32x8 min8(I32x8 a, I32x8 b) { return a < b ? a : b; }

// Eight rankings; returns a bit per lane that still needs classify.
QV_AVX2 unsigned classify8(const float* gx_in, float gy_in, std::uint32_t* out) {
  F32x8 gx;
  std::memcpy(&gx, gx_in, sizeof gx);
  const F32x8 gy = all8(gy_in);
  const F32x8 len = __builtin_bit_cast(F32x8, _mm256_sqrt_ps(__builtin_bit_cast(__m256, gx * gx + gy * gy)));
  const F32x8 inv = all8(1.0f) / len;
  const I32x8 some = len > all8(1e-6f);
  const F32x8 nx = some ? gx * inv : all8(0.0f);
  const F32x8 ny = some ? gy * inv : all8(0.0f);
  const F32x8 s0 = score(0, nx, ny), s1 = score(1, nx, ny), s2 = score(2, nx, ny);
  const F32x8 s3 = score(3, nx, ny), s4 = score(4, nx, ny), s5 = score(5, nx, ny);

  const F32x8 lo = all8(-1.6f), hi = all8(1.6f);
  const I32x8 below = (s0 < lo) + (s1 < lo) + (s2 < lo) + (s3 < lo) + (s4 < lo) + (s5 < lo);
  const I32x8 above = (s0 > hi) + (s1 > hi) + (s2 > hi) + (s3 > hi) + (s4 > hi) + (s5 > hi);
  const I32x8 down = min8(-below, all8i(3)), up = min8(-above, all8i(3));

  // classify's shortcut applies where s_{p+3} is exactly -s_p and the three
  // magnitudes differ; ranks then follow the magnitudes (as ints: their
  // order is classify's key order).
  const I32x8 sign = all8i(INT32_MIN);
  const I32x8 b0 = __builtin_bit_cast(I32x8, s0), b1 = __builtin_bit_cast(I32x8, s1);
  const I32x8 b2 = __builtin_bit_cast(I32x8, s2);
  const I32x8 m0 = b0 & ~sign, m1 = b1 & ~sign, m2 = b2 & ~sign;
  const I32x8 strict = ((b0 ^ sign) == __builtin_bit_cast(I32x8, s3)) &
                       ((b1 ^ sign) == __builtin_bit_cast(I32x8, s4)) &
                       ((b2 ^ sign) == __builtin_bit_cast(I32x8, s5)) & (m0 != m1) & (m1 != m2) & (m2 != m0);
  const I32x8 zero = all8i(0);
  const I32x8 order = place_pair(0, (m1 > m0) + (m2 > m0), b0 < zero) |
                      place_pair(1, (m0 > m1) + (m2 > m1), b1 < zero) |
                      place_pair(2, (m0 > m2) + (m1 > m2), b2 < zero);

  // The two most downhill scores, -|s| of the largest and the middle magnitude.
  const I32x8 top = max8(max8(m0, m1), m2);
  const I32x8 mid = max8(min8(m0, m1), min8(max8(m0, m1), m2));
  const F32x8 lowest = __builtin_bit_cast(F32x8, top | sign), second = __builtin_bit_cast(F32x8, mid | sign);
  const I32x8 tie = ((second - lowest) < all8(0.8f)) & (down >= all8i(2));

  const I32x8 bits = order | down << 18 | up << 20 | (tie & all8i(1)) << 22;
  std::memcpy(out, &bits, sizeof bits);
  return static_cast<unsigned>(~_mm256_movemask_ps(__builtin_bit_cast(__m256, strict))) & 0xFFu;
}

QV_AVX2 void classify_row_avx2(const float* gx, float gy, GravInfo* out, std::size_t n) {
  static_assert(sizeof(GravInfo) == sizeof(std::uint32_t));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint32_t bits[8];
    unsigned rest = classify8(gx + i, gy, bits);
    std::memcpy(static_cast<void*>(out + i), bits, sizeof bits);
    for (; rest != 0; rest &= rest - 1) {
      const auto j = static_cast<std::size_t>(__builtin_ctz(rest));
      out[i + j] = GravInfo::classify(gx[i + j], gy);
    }
  }
  classify_each(gx + i, gy, out + i, n - i);
}

#undef QV_AVX2

}  // namespace

#endif

void classify_row(std::span<const float> gx, float gy, std::span<GravInfo> out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (geom::has_avx2()) {
    classify_row_avx2(gx.data(), gy, out.data(), gx.size());
    return;
  }
#endif
  classify_each(gx.data(), gy, out.data(), gx.size());
}

namespace {

constexpr double TAU_D = 6.283185307179586;

// Angles in [0, 2 pi) of the unit gravity directions n at which classify's
// result can change: d.n = c for d a hex offset or the difference of two and
// c among the limits its counts and tie test compare scores, or their gaps,
// with (and 0, where two scores or a score and its mirror meet).
std::vector<double> ranking_edges() {
  std::vector<double> edges;
  const auto add = [&edges](double dx, double dy, double c) {
    const double len = geom::hypot(dx, dy);
    if (!(std::fabs(c) < len)) return;
    const double at = geom::atan2(dy, dx), spread = geom::acos(c / len);
    for (const double a : {at + spread, at - spread}) edges.push_back(a - TAU_D * std::floor(a / TAU_D));
  };
  for (int a = 0; a < DIR_COUNT; ++a) {
    const double ax = HEX_OFFSETS[a].x, ay = HEX_OFFSETS[a].y;
    for (const double c : {1.6, -1.6}) add(ax, ay, c);
    for (int b = a + 1; b < DIR_COUNT; ++b) {
      const double dx = ax - HEX_OFFSETS[b].x, dy = ay - HEX_OFFSETS[b].y;
      for (const double c : {0.0, 0.8, -0.8}) add(dx, dy, c);
    }
  }
  std::sort(edges.begin(), edges.end());
  return edges;
}

}  // namespace

bool one_ranking(double x0, double x1, double y0, double y1, double cx, double cy) {
  static const std::vector<double> edges = ranking_edges();
  // Away from the box by more than its size, so its directions span well
  // under a half turn and the corners bound them.
  const double gap_x = std::max({x0 - cx, 0.0, cx - x1}), gap_y = std::max({y0 - cy, 0.0, cy - y1});
  if (!(geom::hypot(gap_x, gap_y) > 2.0 * geom::hypot(x1 - x0, y1 - y0) + 1.0)) return false;
  // The corners' directions, as turns from the first one's.
  const double base = geom::atan2(cy - y0, cx - x0);
  double lo = 0.0, hi = 0.0;
  for (const double x : {x0, x1}) {
    for (const double y : {y0, y1}) {
      double d = geom::atan2(cy - y, cx - x) - base;
      d -= TAU_D * std::floor((d + TAU_D / 2.0) / TAU_D);
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
  }
  // Each quantity classify compares differs from its limit by over 3 per
  // radian away from its edges (no offset or difference is shorter than
  // sqrt 13, no limit above 1.6), so 1e-3 rad from every edge it is 3e-3 off,
  // while a cell's scores are within about 1e-6 of their exact values.
  constexpr double MARGIN = 1e-3;
  for (const double e : edges) {
    double d = e - base;
    d -= TAU_D * std::floor((d + TAU_D / 2.0) / TAU_D);
    if (d > lo - MARGIN && d < hi + MARGIN) return false;
  }
  return true;
}

}  // namespace qv_hex
