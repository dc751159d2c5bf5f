// classify_row: GravInfo::classify for eight cells per AVX2 register.
//
// Each lane runs classify's own arithmetic (the same IEEE operations in the
// same order, no fused multiply-add), so its scores, counts and thresholds
// are classify's. Lanes whose scores are mirrored pairs of three different
// magnitudes - nearly every cell - are ranked by those magnitudes here, as
// classify ranks them; any other lane is handed to classify itself.

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// The order bits of pair p at rank r (0..2 by falling magnitude) whose
// member p scores negative (neg_first) or not: its negative member at
// position r, its positive one at 5 - r.
constexpr std::int32_t pair_bits(int p, int r, bool neg_first) {
  const int neg = neg_first ? p : p + 3, pos = neg_first ? p + 3 : p;
  return neg << (3 * r) | pos << (3 * (5 - r));
}

// Pair p's order bits, its rank given as masks (first: rank 0, last: rank 2).
QV_AVX2 inline I32x8 place_pair(int p, I32x8 first, I32x8 last, I32x8 negative) {
  const I32x8 if_neg = first  ? all8i(pair_bits(p, 0, true))
                       : last ? all8i(pair_bits(p, 2, true))
                              : all8i(pair_bits(p, 1, true));
  const I32x8 if_pos = first  ? all8i(pair_bits(p, 0, false))
                       : last ? all8i(pair_bits(p, 2, false))
                              : all8i(pair_bits(p, 1, false));
  return negative ? if_neg : if_pos;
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
  const F32x8 s[DIR_COUNT] = {score(0, nx, ny), score(1, nx, ny), score(2, nx, ny),
                              score(3, nx, ny), score(4, nx, ny), score(5, nx, ny)};

  I32x8 down = all8i(0), up = all8i(0);
  for (int k = 0; k < DIR_COUNT; ++k) {
    down -= s[k] < all8(-1.6f);
    up -= s[k] > all8(1.6f);
  }
  down = min8(down, all8i(3));
  up = min8(up, all8i(3));

  // classify's shortcut applies where s_{p+3} is exactly -s_p and the three
  // magnitudes differ; ranks then follow the magnitudes (as ints: their
  // order is classify's key order).
  const I32x8 sign = all8i(INT32_MIN);
  I32x8 b[DIR_COUNT], m[3];
  for (int k = 0; k < DIR_COUNT; ++k) b[k] = __builtin_bit_cast(I32x8, s[k]);
  for (int p = 0; p < 3; ++p) m[p] = b[p] & ~sign;
  const I32x8 strict = ((b[0] ^ sign) == b[3]) & ((b[1] ^ sign) == b[4]) & ((b[2] ^ sign) == b[5]) & (m[0] != m[1]) &
                       (m[1] != m[2]) & (m[2] != m[0]);
  const I32x8 g01 = m[0] > m[1], g02 = m[0] > m[2], g12 = m[1] > m[2];
  const I32x8 order = place_pair(0, g01 & g02, ~g01 & ~g02, b[0] < all8i(0)) |
                      place_pair(1, ~g01 & g12, g01 & ~g12, b[1] < all8i(0)) |
                      place_pair(2, ~g02 & ~g12, g02 & g12, b[2] < all8i(0));

  // The two most downhill scores, -|s| of the largest and the middle magnitude.
  const I32x8 top = max8(max8(m[0], m[1]), m[2]);
  const I32x8 mid = max8(min8(m[0], m[1]), min8(max8(m[0], m[1]), m[2]));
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

bool have_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kHaveAvx2 = have_avx2();

}  // namespace

#endif

void classify_row(std::span<const float> gx, float gy, std::span<GravInfo> out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHaveAvx2) {
    classify_row_avx2(gx.data(), gy, out.data(), gx.size());
    return;
  }
#endif
  classify_each(gx.data(), gy, out.data(), gx.size());
}

}  // namespace qv_hex
