// The deciding paths' elementary functions, from IEEE basic operations, the
// exact square root and floor, and integer arithmetic alone: the same bits on
// every compiler, OS and processor built with -ffp-contract=off.
//
// The float functions work in double and round once at the end: double's 29
// spare bits leave each result correctly rounded but for arguments within a
// hair of a rounding boundary. The series are Taylor's (exact coefficients
// folded by the compiler), taken far enough that their rest is below double's
// rounding on the reduced interval.

#include "geom/fmath.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace geom {

namespace {

constexpr double PIO2_HI = 0x1.921fb54442d18p+0, PIO2_LO = 0x1.1a62633145c07p-54;
constexpr double PI_HI = 0x1.921fb54442d18p+1, PI_LO = 0x1.1a62633145c07p-53;
// ln 2 in two parts, the first with 32 bits, so k LN2_HI is exact for the
// |k| < 2^21 a reduction meets.
constexpr double LN2_HI = 0x1.62e42ffp-1, LN2_LO = -0x1.718432a1b0e26p-35;
constexpr double INV_LN2 = 0x1.71547652b82fep+0;
constexpr double SQRT2 = 0x1.6a09e667f3bcdp+0;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// 2^k for k within double's normal exponents.
double pow2(int k) { return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52); }

// The nearest integer to v (|v| < 2^51), halves away from zero.
double nearest(double v) { return v < 0.0 ? -std::floor(0.5 - v) : std::floor(v + 0.5); }

// c[0] x^(n-1) + ... + c[n-1] by Horner's rule, from the highest power down.
template <std::size_t N>
double horner(double x, const double (&c)[N]) {
  double p = c[0];
  for (std::size_t i = 1; i < N; ++i) p = p * x + c[i];
  return p;
}

// ---------------------------------------------------------------------------
// Sine and cosine

// The bits of 2/pi after the point, behind 63 zero bits: bit p (from the top
// of word 0) is the bit of weight 2^(63 - p).
// clang-format off
constexpr std::uint64_t TWO_OVER_PI[6] = {
    0, 0xA2F9836E4E441529ull, 0xFC2757D1F534DDC0ull, 0xDB6295993C439041ull, 0xFE5163ABDEBBC561ull, 0xB7246E3A424DD2E0ull,
};
// clang-format on

// sin r and cos r for |r| <= pi/4 (and a little beyond).
double sin_series(double r) {
  const double r2 = r * r;
  const double p = horner(r2, {-1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
                               -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0});
  return r + r * r2 * p;
}

double cos_series(double r) {
  const double r2 = r * r;
  const double p = horner(r2, {1.0 / 20922789888000.0, -1.0 / 87178291200.0, 1.0 / 479001600.0, -1.0 / 3628800.0,
                               1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0, -0.5});
  return 1.0 + r2 * p;
}

// x = quarter pi/2 + r (mod 2 pi), |r| <= pi/4.
struct Reduced {
  unsigned quarter;
  double r;
};

// For finite |x| > pi/4, exactly in integers: x = m 2^q with m below 2^24,
// and x 2/pi mod 4 needs only the bits of 2/pi from weight 2^(31 - q) on
// (higher ones give multiples of 4); 128 of them leave the fraction within
// 2^-73, while no float lies closer than about 2^-30 to a multiple of pi/2.
Reduced reduce(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const int q = static_cast<int>((bits >> 23) & 0xFFu) - 150;
  const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
  const int p = q + 32;  // the window's first bit, weight 2^(31 - q)
  const int w = p >> 6, s = p & 63;
  std::uint64_t hi = TWO_OVER_PI[w], lo = TWO_OVER_PI[w + 1];
  if (s != 0) {
    hi = hi << s | lo >> (64 - s);
    lo = lo << s | TWO_OVER_PI[w + 2] >> (64 - s);
  }
  // The window times m, mod 2^128: bit 96 has weight 1.
  const unsigned __int128 product = static_cast<unsigned __int128>(m) *
                                    (static_cast<unsigned __int128>(hi) << 64 | lo);
  unsigned quarter = static_cast<unsigned>(product >> 96) & 3u;
  auto f = static_cast<__int128>(product & ((static_cast<unsigned __int128>(1) << 96) - 1));
  if (f >> 95) {  // a fraction of a half or more: the next quarter, less
    quarter = (quarter + 1) & 3u;
    f -= static_cast<__int128>(1) << 96;
  }
  const double turns = static_cast<double>(static_cast<std::int64_t>(f >> 32)) * 0x1p-64 +
                       static_cast<double>(static_cast<std::uint32_t>(f)) * 0x1p-96;
  const double r = turns * PIO2_HI + turns * PIO2_LO;
  if (bits >> 31) return {(4u - quarter) & 3u, -r};
  return {quarter, r};
}

constexpr float QUARTER_PI = 0x1.921fb6p-1f;

// ---------------------------------------------------------------------------
// Exponential and logarithm

// e^z for z within [-746, 710]: 2^k e^r with |r| <= ln2 / 2.
double exp_reduced(double z) {
  const double k = nearest(z * INV_LN2);
  const double r = (z - k * LN2_HI) - k * LN2_LO;
  const double p =
      horner(r, {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0,
                 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0});
  // Two halves of the power, so that results near both ends of the range
  // stay within double's exponents.
  const int ki = static_cast<int>(k);
  const int k1 = ki / 2;
  return p * pow2(k1) * pow2(ki - k1);
}

// ln v for finite v > 0 (double normal): e ln 2 + ln m, m within
// [sqrt(1/2), sqrt 2), by ln m = 2 atanh s, s = (m - 1) / (m + 1).
double log_positive(double v) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  int e = 0;
  if ((bits >> 52) == 0) {  // subnormal: scaled into the normal range first
    bits = std::bit_cast<std::uint64_t>(v * 0x1p64);
    e = -64;
  }
  e += static_cast<int>(bits >> 52) - 1023;
  double m = std::bit_cast<double>((bits & 0xFFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  if (m > SQRT2) {
    m *= 0.5;
    e += 1;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  const double p = horner(s2, {1.0 / 25.0, 1.0 / 23.0, 1.0 / 21.0, 1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0,
                               1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0});
  const double ln_m = 2.0 * s + 2.0 * s * s2 * p;
  const double de = e;
  return de * LN2_HI + (de * LN2_LO + ln_m);
}

bool is_integer(double y) { return std::floor(y) == y; }
bool is_odd_integer(double y) { return is_integer(y) && std::fabs(y) < 0x1p53 && std::fmod(y, 2.0) != 0.0; }

// x^y with the C library's special cases; the finite, positive x by
// e^(y ln x), whose exponent is taken as out of range beyond [low, high].
double power(double x, double y, double low, double high) {
  if (y == 0.0 || x == 1.0) return 1.0;
  if (x != x || y != y) return x + y;
  const bool odd = is_odd_integer(y);
  if (x < 0.0) {
    if (!is_integer(y) && std::fabs(y) != INF) return NaN;
    const double magnitude = power(-x, y, low, high);
    return odd ? -magnitude : magnitude;
  }
  if (x == 0.0) {
    const double magnitude = y > 0.0 ? 0.0 : INF;
    return odd && std::signbit(x) ? -magnitude : magnitude;
  }
  if (x == INF) return y > 0.0 ? INF : 0.0;
  if (std::fabs(y) == INF) return (x < 1.0) == (y < 0.0) ? INF : 0.0;
  const double z = y * log_positive(x);
  if (z > high) return INF;
  if (z < low) return 0.0;
  return exp_reduced(z);
}

// ---------------------------------------------------------------------------
// Arctangent

// atan(j / 64), j = 0 .. 64, correctly rounded.
// clang-format off
constexpr double ATAN_J[65] = {
    0x0p+0,                0x1.fff555bbb729bp-7, 0x1.ffd55bba97625p-6, 0x1.7fb818430da2ap-5, 0x1.ff55bb72cfdeap-5,
    0x1.3f59f0e7c559dp-4,  0x1.7ee182602f10fp-4, 0x1.be39ebe6f07c3p-4, 0x1.fd5ba9aac2f6ep-4, 0x1.1e1fafb043727p-3,
    0x1.3d6eee8c6626cp-3,  0x1.5c9811e3ec26ap-3, 0x1.7b97b4bce5b02p-3, 0x1.9a6a8e96c8626p-3, 0x1.b90d7529260a2p-3,
    0x1.d77d5df205736p-3,  0x1.f5b75f92c80ddp-3, 0x1.09dc597d86362p-2, 0x1.18bf5a30bf178p-2, 0x1.278372057ef46p-2,
    0x1.362773707ebccp-2,  0x1.44aa436c2af0ap-2, 0x1.530ad9951cd4ap-2, 0x1.614840309cfe2p-2, 0x1.6f61941e4def1p-2,
    0x1.7d5604b63b3f7p-2,  0x1.8b24d394a1b25p-2, 0x1.98cd5454d6b18p-2, 0x1.a64eec3cc23fdp-2, 0x1.b3a911da65c6cp-2,
    0x1.c0db4c94ec9fp-2,   0x1.cde53432c1351p-2, 0x1.dac670561bb4fp-2, 0x1.e77eb7f175a34p-2, 0x1.f40dd0b541418p-2,
    0x1.0039c73c1a40cp-1,  0x1.0657e94db30dp-1,  0x1.0c6145b5b43dap-1, 0x1.1255d9bfbd2a9p-1, 0x1.1835a88be7c13p-1,
    0x1.1e00babdefeb4p-1,  0x1.23b71e2cc9e6ap-1, 0x1.2958e59308e31p-1, 0x1.2ee628406cbcap-1, 0x1.345f01cce37bbp-1,
    0x1.39c391cd4171ap-1,  0x1.3f13fb89e96f4p-1, 0x1.445065b795b56p-1, 0x1.4978fa3269ee1p-1, 0x1.4e8de5bb6ec04p-1,
    0x1.538f57b89061fp-1,  0x1.587d81f732fbbp-1, 0x1.5d58987169b18p-1, 0x1.6220d115d7b8ep-1, 0x1.66d663923e087p-1,
    0x1.6b798920b3d99p-1,  0x1.700a7c5784634p-1, 0x1.748978fba8e0fp-1, 0x1.78f6bbd5d315ep-1, 0x1.7d528289fa093p-1,
    0x1.819d0b7158a4dp-1,  0x1.85d69576cc2c5p-1, 0x1.89ff5ff57f1f8p-1, 0x1.8e17aa99cc05ep-1, 0x1.921fb54442d18p-1,
};
// clang-format on

// atan(num / den) for finite 0 <= num <= den, den > 0: atan(j / 64) plus
// atan((z - j/64) / (1 + z j/64)), whose argument is within 1/128, where the
// series' next term is below 2^-77.
double atan_ratio(double num, double den) {
  const double z = num / den;
  const int j = static_cast<int>(z * 64.0 + 0.5);
  const double zj = j * 0.015625;
  const double u = (z - zj) / (1.0 + z * zj);
  const double u2 = u * u;
  const double p = horner(u2, {1.0 / 9.0, -1.0 / 7.0, 1.0 / 5.0, -1.0 / 3.0});
  return ATAN_J[j] + (u + u * u2 * p);
}

}  // namespace

float sin(float x) {
  if (std::fabs(x) <= QUARTER_PI) return static_cast<float>(sin_series(x));
  if (!std::isfinite(x)) return x - x;
  const Reduced a = reduce(x);
  const double v = a.quarter & 1u ? cos_series(a.r) : sin_series(a.r);
  return static_cast<float>(a.quarter & 2u ? -v : v);
}

float cos(float x) {
  if (std::fabs(x) <= QUARTER_PI) return static_cast<float>(cos_series(x));
  if (!std::isfinite(x)) return x - x;
  const Reduced a = reduce(x);
  const double v = a.quarter & 1u ? sin_series(a.r) : cos_series(a.r);
  return static_cast<float>((a.quarter + 1u) & 2u ? -v : v);
}

float exp(float x) {
  if (x != x) return x + x;
  if (x > 89.0f) return std::numeric_limits<float>::infinity();
  if (x < -104.0f) return 0.0f;
  return static_cast<float>(exp_reduced(x));
}

float pow(float x, float y) { return static_cast<float>(power(x, y, -104.0, 89.0)); }

float atan2(float y, float x) { return static_cast<float>(atan2(static_cast<double>(y), static_cast<double>(x))); }

float hypot(float x, float y) {
  if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<float>::infinity();
  const double a = x, b = y;  // squares exact, the sum far from overflow
  return static_cast<float>(std::sqrt(a * a + b * b));
}

double atan(double x) {
  if (x != x) return x + x;
  const double ax = std::fabs(x);
  double a;
  if (ax <= 1.0) a = atan_ratio(ax, 1.0);
  else if (ax == INF) a = PIO2_HI;
  else a = (PIO2_HI - atan_ratio(1.0, ax)) + PIO2_LO;
  return std::signbit(x) ? -a : a;
}

double atan2(double y, double x) {
  if (x != x || y != y) return x + y;
  const double ax = std::fabs(x), ay = std::fabs(y);
  const bool steep = ay > ax;
  const double num = steep ? ax : ay, den = steep ? ay : ax;
  double a;
  if (den == 0.0) a = 0.0;
  else if (den == INF) a = num == INF ? PIO2_HI * 0.5 : 0.0;
  else a = atan_ratio(num, den);
  if (steep) a = (PIO2_HI - a) + PIO2_LO;
  if (std::signbit(x)) a = (PI_HI - a) + PI_LO;
  return std::signbit(y) ? -a : a;
}

double acos(double x) {
  if (!(std::fabs(x) <= 1.0)) return NaN;
  return atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

double hypot(double x, double y) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  if (ax == INF || ay == INF) return INF;
  if (ax != ax || ay != ay) return ax + ay;
  const double big = ax > ay ? ax : ay;
  // Scaled by a power of two where the squares would leave double's range.
  const double s = big > 0x1p500 ? 0x1p-600 : (big < 0x1p-500 ? 0x1p600 : 1.0);
  const double sx = ax * s, sy = ay * s;
  return std::sqrt(sx * sx + sy * sy) / s;
}

double pow(double x, double y) { return power(x, y, -746.0, 710.0); }

}  // namespace geom
