// Bounds on a deep crust cell's rules' inputs: the arctangent and the power,
// then the ground and the temperature on both ends of their margins.

#include "crust_bounds.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "geom/cpu.hpp"
#include "geom/fmath.hpp"

namespace qv_gen::detail {

namespace {

constexpr double HALF_PI = 1.5707963267948966;
constexpr double PI_D = 3.141592653589793;

// atan(j / 64) and the powers of 1.3f the power's table lookup needs,
// worked out once in double precision.
struct Tables {
  std::array<double, 65> atan_j{};
  std::array<double, 127> exponent{};  // 2^(e 1.3f), e = -126 .. 0
  std::array<double, 128> mantissa{};  // (1 + j / 128)^1.3f
  std::array<double, 128> inv_mantissa{};
};

const Tables& tables() {
  static const Tables t = [] {
    Tables out;
    const double c = static_cast<double>(HEAT_POWER);
    for (int j = 0; j <= 64; ++j) out.atan_j[static_cast<std::size_t>(j)] = geom::atan(j / 64.0);
    for (int e = -126; e <= 0; ++e) out.exponent[static_cast<std::size_t>(e + 126)] = geom::pow(2.0, e * c);
    for (int j = 0; j < 128; ++j) {
      const double m = 1.0 + j / 128.0;
      out.mantissa[static_cast<std::size_t>(j)] = geom::pow(m, c);
      out.inv_mantissa[static_cast<std::size_t>(j)] = 1.0 / m;
    }
    return out;
  }();
  return t;
}

// Relative errors allowed to geom::atan2 and geom::pow on floats: 2 ulps
// each, four times their own (they round a double result once, so they stay
// within half an ulp and a hair).
constexpr double ATAN2F_ERROR = 2.0 / 8388608.0;
constexpr double POWF_ERROR = 2.0 / 8388608.0;
// A double bound moved outward by this share of itself before its rounding
// to float stays a bound: rounding moves it by at most 2^-24 of itself.
constexpr double ROUNDING = 0x1p-22;

double arctan2(const Tables& tb, double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const bool steep = ay > ax;
  const double num = steep ? ax : ay, den = steep ? ay : ax;
  if (!(den > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  // atan z = atan z_j + atan((z - z_j) / (1 + z z_j)), the second argument
  // within 1/128, where the series' fourth term is below 3e-16.
  const double z = num / den;
  const int j = static_cast<int>(z * 64.0 + 0.5);
  const double zj = j / 64.0;
  const double u = (z - zj) / (1.0 + z * zj);
  const double u2 = u * u;
  double a = tb.atan_j[static_cast<std::size_t>(j)] + u * (1.0 - u2 * (1.0 / 3.0 - u2 * 0.2));
  if (steep) a = HALF_PI - a;
  if (x < 0.0) a = PI_D - a;
  return y < 0.0 ? -a : a;
}

double power_13(const Tables& tb, float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const auto e = static_cast<std::size_t>(bits >> 23);  // 127 + exponent, 117 .. 127 here
  const std::size_t j = (bits >> 16) & 127u;
  const double m = 1.0 + static_cast<double>(bits & 0x7FFFFFu) * 0x1p-23;
  // (1 + r)^c by its series to the cube, r below 1/128: the rest is below
  // 1e-10 of it.
  const double c = static_cast<double>(HEAT_POWER);
  const double r = m * tb.inv_mantissa[j] - 1.0;
  const double series = 1.0 + r * (c + r * (c * (c - 1.0) / 2.0 + r * (c * (c - 1.0) * (c - 2.0) / 6.0)));
  return tb.exponent[e - 1] * tb.mantissa[j] * series;
}

// What the passes hand on, cell by cell.
struct Pass {
  const FillInputs& in;
  const Tables& tb;
  float py;
  std::uint32_t samples;
  float nf;
  std::int32_t ok[BOUNDS_ROW];               // -1 while the bounds may settle the cell, else 0
  float t_lo[BOUNDS_ROW], t_hi[BOUNDS_ROW];  // sample positions; then the fraction's spread in t_hi
};

// The angle's float bounds, on the side of zero that py's sign gives, and
// ground_at's sample position on both ends.
void angle_pass(Pass& s, const float* px, int from, int n) {
  const bool up = s.py > 0.0f, down = s.py < 0.0f;
  for (int k = from; k < n; ++k) {
    const double a = arctan2(s.tb, s.py, px[k]);
    const double margin = (std::fabs(a) + 1e-12) * (ATAN2F_ERROR + ROUNDING) + 1e-12;
    float lo = static_cast<float>(a - margin), hi = static_cast<float>(a + margin);
    bool ok = up ? lo > 0.0f : down & (hi < 0.0f);
    lo = lo < 0.0f ? lo + TWO_PI : lo;
    hi = hi < 0.0f ? hi + TWO_PI : hi;
    const float tl = s.nf * (lo / TWO_PI), th = s.nf * (hi / TWO_PI);
    ok &= (tl >= 0.0f) & (th < s.nf);
    s.t_lo[k] = ok ? tl : 0.0f;
    s.t_hi[k] = ok ? th : -1.0f;
    s.ok[k] = ok ? -1 : 0;
  }
}

// The ground on both ends, from one sample pair for both (else the exact
// way), then the depth and its fraction of the crust. The interpolation is
// linear in phi, and its float value strays from the line by at most a few
// roundings (2^-22 of the larger sample), so its values on the ends bound
// those in between.
void ground_pass(Pass& s, const float* z, int from, int n, CrustBounds& out) {
  const FillInputs& in = s.in;
  for (int k = from; k < n; ++k) {
    const auto sample = static_cast<std::int32_t>(s.t_lo[k]);  // floor, t >= 0
    bool ok = (s.ok[k] != 0) & (static_cast<std::int32_t>(s.t_hi[k]) == sample);
    const std::uint32_t i = ok ? static_cast<std::uint32_t>(sample) : 0;
    const std::uint32_t j = i + 1 == s.samples ? 0 : i + 1;
    const float si = in.surface[i], sj = in.surface[j];
    ok &= (si > 0.0f) & (sj > 0.0f);
    const float ft = static_cast<float>(sample);
    const float phi_lo = s.t_lo[k] - ft, phi_hi = s.t_hi[k] - ft;
    const float g_lo = (1.0f - phi_lo) * si + phi_lo * sj;
    const float g_hi = (1.0f - phi_hi) * si + phi_hi * sj;
    const double stray = static_cast<double>(std::max(si, sj)) * 0x1p-20;
    const double g_min = std::min(g_lo, g_hi), g_max = std::max(g_lo, g_hi);
    const auto h_lo = static_cast<float>((g_min - stray) * (1.0 - ROUNDING));
    const auto h_hi = static_cast<float>((g_max + stray) * (1.0 + ROUNDING));
    out.b[k] = in.biomes[std::min(i, s.samples - 1)];
    const float d_lo = h_lo - z[k], d_hi = h_hi - z[k];
    const float den_lo = h_lo - in.mantle_radius, den_hi = h_hi - in.mantle_radius;
    ok &= (d_lo > 0.0f) & (den_lo > 0.0f);
    const float f_lo = std::min(d_lo / den_hi, 1.0f), f_hi = std::min(d_hi / den_lo, 1.0f);
    ok &= ((f_lo > CRYSTAL_FRACTION) == (f_hi > CRYSTAL_FRACTION)) &
          ((f_lo > BASALT_FRACTION) == (f_hi > BASALT_FRACTION)) & (f_lo >= 0x1p-10f);
    s.ok[k] = ok ? -1 : 0;
    out.d[k] = d_lo;
    out.f[k] = ok ? f_lo : 1.0f;
    s.t_hi[k] = f_hi - f_lo;
  }
}

// geom::pow(f, HEAT_POWER) within its error of the true power, which rises by at
// most HEAT_POWER per unit of f below 1, and the temperature on both ends.
void heat_pass(Pass& s, int from, int n, CrustBounds& out) {
  for (int k = from; k < n; ++k) {
    const double p = power_13(s.tb, out.f[k]);
    const double p_lo = p * (1.0 - 1e-9) * (1.0 - POWF_ERROR) * (1.0 - ROUNDING);
    const double p_hi = (p * (1.0 + 1e-9) + static_cast<double>(HEAT_POWER) * static_cast<double>(s.t_hi[k])) *
                        (1.0 + POWF_ERROR) * (1.0 + ROUNDING);
    const float t0 = surface_heat(out.b[k]);
    const float temp_lo = t0 + (MANTLE_HEAT - t0) * static_cast<float>(p_lo);
    const float temp_hi = t0 + (MANTLE_HEAT - t0) * static_cast<float>(p_hi);
    bool ok = (s.ok[k] != 0) & (temp_lo >= 0.0f) & (temp_hi < 2048.0f);
    const float safe_lo = ok ? temp_lo : 0.0f, safe_hi = ok ? temp_hi : 0.0f;
    ok &= static_cast<std::int32_t>(safe_lo) == static_cast<std::int32_t>(safe_hi);
    ok &= !((temp_lo <= LAVA_HEAT) & (temp_hi > LAVA_HEAT));
    s.ok[k] = ok ? -1 : 0;
    out.t[k] = temp_lo;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same passes four cells at a time on processors with AVX2: each lane
// runs the scalar pass's operations in their order (std::min(a, b) is
// b < a ? b : a, std::max(a, b) is a < b ? b : a).

#define QV_AVX2 __attribute__((target("avx2")))

using F64x4 = double __attribute__((vector_size(32)));
using I64x4 = std::int64_t __attribute__((vector_size(32)));
using F32x4 = float __attribute__((vector_size(16)));
using I32x4 = std::int32_t __attribute__((vector_size(16)));

QV_AVX2 inline F64x4 all4(double v) { return F64x4{v, v, v, v}; }
QV_AVX2 inline F32x4 all4f(float v) { return F32x4{v, v, v, v}; }
QV_AVX2 inline F32x4 load4(const float* p) { return F32x4{p[0], p[1], p[2], p[3]}; }
QV_AVX2 inline I32x4 load4(const std::int32_t* p) { return I32x4{p[0], p[1], p[2], p[3]}; }
template <class V, class T>
QV_AVX2 inline void store4(T* p, V v) {
  for (int l = 0; l < 4; ++l) p[l] = v[l];
}
QV_AVX2 inline F64x4 wide(F32x4 v) { return __builtin_convertvector(v, F64x4); }
QV_AVX2 inline F32x4 narrow(F64x4 v) { return __builtin_convertvector(v, F32x4); }
QV_AVX2 inline I32x4 mask(I64x4 m) { return __builtin_convertvector(m, I32x4); }
QV_AVX2 inline F64x4 gather4(const double* table, I32x4 at) {
  return F64x4{table[at[0]], table[at[1]], table[at[2]], table[at[3]]};
}
QV_AVX2 inline F32x4 gather4(const float* table, I32x4 at) {
  return F32x4{table[at[0]], table[at[1]], table[at[2]], table[at[3]]};
}

QV_AVX2 int angle_pass4(Pass& s, const float* px, int n) {
  const Tables& tb = s.tb;
  const F64x4 y = all4(s.py), ay = all4(std::fabs(static_cast<double>(s.py)));
  const I64x4 no_sign = I64x4{} + INT64_MAX;
  const bool up = s.py > 0.0f, down = s.py < 0.0f;
  const F32x4 nf = all4f(s.nf), two_pi = all4f(TWO_PI), zero = all4f(0.0f);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    // arctan2
    const F64x4 x = wide(load4(px + k));
    const F64x4 ax = reinterpret_cast<F64x4>(reinterpret_cast<I64x4>(x) & no_sign);
    const I64x4 steep = ay > ax;
    const F64x4 num = steep ? ax : ay;
    F64x4 den = steep ? ay : ax;
    const I64x4 valid = den > all4(0.0);
    den = valid ? den : all4(1.0);
    const F64x4 zr = num / den;
    const I32x4 j = __builtin_convertvector(zr * all4(64.0) + all4(0.5), I32x4);
    const F64x4 zj = __builtin_convertvector(j, F64x4) / all4(64.0);
    const F64x4 u = (zr - zj) / (all4(1.0) + zr * zj);
    const F64x4 u2 = u * u;
    F64x4 a = gather4(tb.atan_j.data(), j) + u * (all4(1.0) - u2 * (all4(1.0 / 3.0) - u2 * all4(0.2)));
    a = steep ? all4(HALF_PI) - a : a;
    a = x < all4(0.0) ? all4(PI_D) - a : a;
    a = y < all4(0.0) ? -a : a;
    // the bounds
    const F64x4 abs_a = reinterpret_cast<F64x4>(reinterpret_cast<I64x4>(a) & no_sign);
    const F64x4 margin = (abs_a + all4(1e-12)) * all4(ATAN2F_ERROR + ROUNDING) + all4(1e-12);
    F32x4 lo = narrow(a - margin), hi = narrow(a + margin);
    I32x4 ok = mask(valid) & (up ? (lo > zero) : down ? (hi < zero) : I32x4{});
    lo = lo < zero ? lo + two_pi : lo;
    hi = hi < zero ? hi + two_pi : hi;
    const F32x4 tl = nf * (lo / two_pi), th = nf * (hi / two_pi);
    ok &= (tl >= zero) & (th < nf);
    store4(s.t_lo + k, ok ? tl : zero);
    store4(s.t_hi + k, ok ? th : all4f(-1.0f));
    store4(s.ok + k, ok);
  }
  return k;
}

QV_AVX2 int ground_pass4(Pass& s, const float* z, int n, CrustBounds& out) {
  const FillInputs& in = s.in;
  const F32x4 zero = all4f(0.0f), one = all4f(1.0f), mantle = all4f(in.mantle_radius);
  const I32x4 samples = I32x4{} + static_cast<std::int32_t>(s.samples);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const F32x4 t_lo = load4(s.t_lo + k), t_hi = load4(s.t_hi + k);
    const I32x4 sample = __builtin_convertvector(t_lo, I32x4);
    I32x4 ok = load4(s.ok + k) & (__builtin_convertvector(t_hi, I32x4) == sample);
    const I32x4 i = ok ? sample : I32x4{};
    const I32x4 j = i + 1 == samples ? I32x4{} : i + 1;
    const F32x4 si = gather4(in.surface.data(), i), sj = gather4(in.surface.data(), j);
    ok &= (si > zero) & (sj > zero);
    const F32x4 ft = __builtin_convertvector(sample, F32x4);
    const F32x4 phi_lo = t_lo - ft, phi_hi = t_hi - ft;
    const F32x4 g_lo = (one - phi_lo) * si + phi_lo * sj;
    const F32x4 g_hi = (one - phi_hi) * si + phi_hi * sj;
    const F64x4 stray = wide(si < sj ? sj : si) * all4(0x1p-20);
    const F64x4 g_min = wide(g_hi < g_lo ? g_hi : g_lo), g_max = wide(g_lo < g_hi ? g_hi : g_lo);
    const F32x4 h_lo = narrow((g_min - stray) * all4(1.0 - ROUNDING));
    const F32x4 h_hi = narrow((g_max + stray) * all4(1.0 + ROUNDING));
    for (int l = 0; l < 4; ++l) out.b[k + l] = in.biomes[std::min(static_cast<std::uint32_t>(i[l]), s.samples - 1)];
    const F32x4 zk = load4(z + k);
    const F32x4 d_lo = h_lo - zk, d_hi = h_hi - zk;
    const F32x4 den_lo = h_lo - mantle, den_hi = h_hi - mantle;
    ok &= (d_lo > zero) & (den_lo > zero);
    const F32x4 q_lo = d_lo / den_hi, q_hi = d_hi / den_lo;
    const F32x4 f_lo = one < q_lo ? one : q_lo, f_hi = one < q_hi ? one : q_hi;
    ok &= ((f_lo > all4f(CRYSTAL_FRACTION)) == (f_hi > all4f(CRYSTAL_FRACTION))) &
          ((f_lo > all4f(BASALT_FRACTION)) == (f_hi > all4f(BASALT_FRACTION))) & (f_lo >= all4f(0x1p-10f));
    store4(s.ok + k, ok);
    store4(out.d + k, d_lo);
    store4(out.f + k, ok ? f_lo : one);
    store4(s.t_hi + k, f_hi - f_lo);
  }
  return k;
}

QV_AVX2 int heat_pass4(Pass& s, int n, CrustBounds& out) {
  const Tables& tb = s.tb;
  const double c = static_cast<double>(HEAT_POWER);
  const F32x4 zero = all4f(0.0f);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    I32x4 bits;
    std::memcpy(&bits, out.f + k, sizeof bits);
    const I32x4 e = (bits >> 23) - 1;
    const I32x4 j = (bits >> 16) & 127;
    const F64x4 m = all4(1.0) + __builtin_convertvector(bits & 0x7FFFFF, F64x4) * all4(0x1p-23);
    const F64x4 r = m * gather4(tb.inv_mantissa.data(), j) - all4(1.0);
    const F64x4 series = all4(1.0) +
                         r * (all4(c) + r * (all4(c * (c - 1.0) / 2.0) + r * all4(c * (c - 1.0) * (c - 2.0) / 6.0)));
    const F64x4 p = gather4(tb.exponent.data(), e) * gather4(tb.mantissa.data(), j) * series;
    const F64x4 p_lo = p * all4(1.0 - 1e-9) * all4(1.0 - POWF_ERROR) * all4(1.0 - ROUNDING);
    const F64x4 p_hi = (p * all4(1.0 + 1e-9) + all4(c) * wide(load4(s.t_hi + k))) * all4(1.0 + POWF_ERROR) *
                       all4(1.0 + ROUNDING);
    const I32x4 polar = I32x4{out.b[k] == Biome::Polar, out.b[k + 1] == Biome::Polar, out.b[k + 2] == Biome::Polar,
                              out.b[k + 3] == Biome::Polar} != 0;
    const F32x4 t0 = polar ? all4f(surface_heat(Biome::Polar)) : all4f(surface_heat(Biome::Temperate));
    const F32x4 temp_lo = t0 + (all4f(MANTLE_HEAT) - t0) * narrow(p_lo);
    const F32x4 temp_hi = t0 + (all4f(MANTLE_HEAT) - t0) * narrow(p_hi);
    I32x4 ok = load4(s.ok + k) & (temp_lo >= zero) & (temp_hi < all4f(2048.0f));
    const F32x4 safe_lo = ok ? temp_lo : zero, safe_hi = ok ? temp_hi : zero;
    ok &= __builtin_convertvector(safe_lo, I32x4) == __builtin_convertvector(safe_hi, I32x4);
    ok &= ~((temp_lo <= all4f(LAVA_HEAT)) & (temp_hi > all4f(LAVA_HEAT)));
    store4(s.ok + k, ok);
    store4(out.t + k, temp_lo);
  }
  return k;
}

#undef QV_AVX2
#endif

}  // namespace

double arctan2(double y, double x) { return arctan2(tables(), y, x); }

double power_13(float x) { return power_13(tables(), x); }

void crust_bounds(const FillInputs& in, const float* px, float py, const float* z, int n, CrustBounds& out) {
  if (in.surface.empty()) {
    for (int k = 0; k < n; ++k) out.ok[k] = false;
    return;
  }
  Pass s{in, tables(), py, static_cast<std::uint32_t>(in.surface.size()), static_cast<float>(in.surface.size()),
         {}, {},       {}};
  // Pass by pass over the row, each a short loop, so that many cells'
  // chains of latency are in flight at once.
  int angle = 0, ground = 0, heat = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  const bool wide = geom::has_avx2() && wide_bounds;
  if (wide) angle = angle_pass4(s, px, n);
#endif
  angle_pass(s, px, angle, n);
#if defined(__x86_64__) && defined(__GNUC__)
  if (wide) ground = ground_pass4(s, z, n, out);
#endif
  ground_pass(s, z, ground, n, out);
#if defined(__x86_64__) && defined(__GNUC__)
  if (wide) heat = heat_pass4(s, n, out);
#endif
  heat_pass(s, heat, n, out);
  for (int k = 0; k < n; ++k) out.ok[k] = s.ok[k] != 0;
}

}  // namespace qv_gen::detail
