// Constructors: the per-seed permutation and the fractal octave tables.
#include "noise/noise.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

#include "geom/cpu.hpp"

namespace noise {

const detail::PackedConstants detail::kPacked = {
    {0.5, 0.5}, {1.0, 1.0}, {kRoundMagic, kRoundMagic}, {6.0, 6.0}, {15.0, 15.0}, {10.0, 10.0},
};

namespace {

// SplitMix64: one well-mixed 64-bit stream per seed, so neighbouring seeds shuffle unrelatedly.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() noexcept {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// Salt so that seed 0 does not start the stream at state 0.
constexpr std::uint64_t kPermutationSalt = 0x6A09E667F3BCC909ull;

}  // namespace

std::vector<detail::Octave> detail::octave_ladder(std::uint32_t seed, int octaves, double frequency,
                                                  double lacunarity, double persistence) {
  assert(octaves >= 1 && octaves <= kMaxOctaves && "octave count out of range");
  const int n = std::clamp(octaves, 1, kMaxOctaves);
  std::vector<Octave> out;
  out.reserve(n);
  double f = frequency;
  double a = 1.0;
  for (int o = 0; o < n; ++o) {
    // Each octave is its own Perlin source, seeded seed + o.
    out.push_back({Perlin(seed + static_cast<std::uint32_t>(o)), f, a});
    f *= lacunarity;
    a *= persistence;
  }
  return out;
}

Perlin::Perlin(std::uint32_t seed) : seed_(seed), lattice_(kPeriod + 1), pair_(2 * kPeriod) {
  std::vector<std::uint16_t> perm(kPeriod);
  for (int i = 0; i < kPeriod; ++i) perm[i] = static_cast<std::uint16_t>(i);
  // Fisher-Yates; the multiply-shift maps a 32-bit draw onto [0, i] (bias below 2^-20).
  SplitMix64 rng{std::uint64_t{seed} ^ kPermutationSalt};
  for (std::uint64_t i = kPeriod - 1; i > 0; --i) {
    const std::uint64_t j = ((rng.next() >> 32) * (i + 1)) >> 32;
    std::swap(perm[i], perm[j]);
  }
  for (int i = 0; i <= kPeriod; ++i) lattice_[i] = perm[i % kPeriod];
  // Index sums run up to 2·kPeriod - 2, and each pair also reads the next entry, so the second
  // level repeats the permutation.
  auto g = [&perm](int k) { return static_cast<unsigned>(perm[k % kPeriod] & 15u); };
  for (int i = 0; i < 2 * kPeriod; ++i) {
    pair_[i] = static_cast<std::uint8_t>(16u * g(i) + g(i + 1));
  }
}

double Perlin::get_far(double x, double y) const noexcept {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::numeric_limits<double>::quiet_NaN();
  // fmod is exact, and the noise repeats with the period, so this is the same value.
  return get(std::fmod(x, kPeriod), std::fmod(y, kPeriod));
}

Fbm::Fbm(std::uint32_t seed, int octaves, double frequency, double lacunarity, double persistence)
    : octaves_(detail::octave_ladder(seed, octaves, frequency, lacunarity, persistence)) {
  double total = 0.0;
  for (const detail::Octave& o : octaves_) total += std::fabs(o.amplitude);
  for (detail::Octave& o : octaves_) o.amplitude /= total;
}

RidgedMulti::RidgedMulti(std::uint32_t seed, int octaves, double frequency, double lacunarity, double persistence,
                         double attenuation)
    : octaves_(detail::octave_ladder(seed, octaves, frequency, lacunarity, persistence)),
      inv_attenuation_(1.0 / attenuation) {
  assert(persistence >= 0.0 && "ridged persistence must be non-negative");
  assert(attenuation > 0.0 && "ridged attenuation must be positive");
  double bound = 0.0;  // B: the largest value the weighted sum can reach
  double most = 1.0;   // m_o: the largest weighted signal of octave o
  for (const detail::Octave& o : octaves_) {
    bound += o.amplitude * most;
    most = std::min(1.0, most * inv_attenuation_);
  }
  scale_ = 2.0 / bound;
}

}  // namespace noise

// ---------------------------------------------------------------------------------------------
// Rows of points sharing one y. The y half of the sample (its cell row, v, v - 1 and both fade
// weights) is computed once, exactly as get computes it. Neighbouring points of a row mostly
// fall in the same lattice cell, so the cell's gradients and its y ramps g_y·v are kept,
// broadcast to both lanes, until a point leaves the cell; two points of that cell then run
// side by side, one per lane, through the operations of get's lanes in the same order, so
// every value is the same double.

namespace noise {

namespace {

using detail::F64x2;
using detail::GradPair;
using detail::kPacked;

// Whether a rounded cell index lies outside the fast range (see get).
inline bool far_cell(std::uint64_t bits) noexcept {
  return bits - detail::kRoundMagicBits + detail::kFastCells >= 2 * detail::kFastCells;
}

inline F64x2 both(double v) noexcept { return F64x2{v, v}; }

// One lattice cell of a row: gx_ij and gy_ij·(v or v - 1) for its corners (cx + i, cy + j),
// each in both lanes.
struct RowCell {
  std::uint64_t bits = 0;  // the rounded x whose cell this is; 0 never matches a fast cell
  F64x2 gx00{}, gx01{}, gx10{}, gx11{};
  F64x2 a00{}, a01{}, a10{}, a11{};
};

// The y half of a row's samples.
struct RowY {
  unsigned cy;
  double v, v1;
  F64x2 sv, s1v;
};

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__)
// The same rows four points at a time on processors with AVX2: the lanes' operations are the
// same IEEE multiplies, adds and subtractions (no fused multiply-add), so the values are too.
// Four consecutive points of a row may straddle two lattice cells; each lane then takes its
// own cell's gradients by a blend.

#define QV_AVX2 __attribute__((target("avx2")))

namespace {

using F64x4 = double __attribute__((vector_size(32)));
using I64x4 = std::int64_t __attribute__((vector_size(32)));

struct RowCell4 {
  std::int64_t bits = 0;
  F64x4 gx00{}, gx01{}, gx10{}, gx11{};
  F64x4 a00{}, a01{}, a10{}, a11{};
};

QV_AVX2 inline F64x4 all4(double v) { return F64x4{v, v, v, v}; }

QV_AVX2 inline void enter4(RowCell4& c, std::int64_t bits, const std::uint16_t* lat, const std::uint8_t* pr,
                           unsigned cy, double v, double v1) {
  constexpr unsigned mask = kPeriod - 1;
  const unsigned cx = static_cast<unsigned>(bits) & mask;
  const GradPair& g0 = detail::kGradPairs.pair[pr[lat[cx] + cy]];
  const GradPair& g1 = detail::kGradPairs.pair[pr[lat[cx + 1] + cy]];
  c.bits = bits;
  c.gx00 = all4(g0.x[0]);
  c.gx01 = all4(g0.x[1]);
  c.gx10 = all4(g1.x[0]);
  c.gx11 = all4(g1.x[1]);
  c.a00 = all4(g0.y[0] * v);
  c.a01 = all4(g0.y[1] * v1);
  c.a10 = all4(g1.y[0] * v);
  c.a11 = all4(g1.y[1] * v1);
}

// Lanes where `here` is set take cell a's terms, the others cell b's.
QV_AVX2 inline F64x4 blend4(F64x4 p, F64x4 r, I64x4 here, const RowCell4& a, const RowCell4& b, F64x4 sv, F64x4 s1v) {
  const F64x4 one = all4(1.0), magic = all4(detail::kRoundMagic);
  const F64x4 u = p - (r - magic);
  const F64x4 u1 = u - one;
  const F64x4 n00 = (here ? a.gx00 : b.gx00) * u + (here ? a.a00 : b.a00);
  const F64x4 n01 = (here ? a.gx01 : b.gx01) * u + (here ? a.a01 : b.a01);
  const F64x4 n10 = (here ? a.gx10 : b.gx10) * u1 + (here ? a.a10 : b.a10);
  const F64x4 n11 = (here ? a.gx11 : b.gx11) * u1 + (here ? a.a11 : b.a11);
  const F64x4 su = u * u * u * (u * (u * all4(6.0) - all4(15.0)) + all4(10.0));
  const F64x4 s1u = one - su;
  const F64x4 nx0 = n00 * s1u + n10 * su;
  const F64x4 nx1 = n01 * s1u + n11 * su;
  return nx0 * s1v + nx1 * sv;
}

QV_AVX2 inline bool far4(std::int64_t bits) {
  return static_cast<std::uint64_t>(bits) - detail::kRoundMagicBits + detail::kFastCells >= 2 * detail::kFastCells;
}

// Perlin::row for points 0 .. n - n % 4 of a row whose y is in the fast range; returns how
// many points it did.
template <bool Add>
QV_AVX2 std::size_t row4(const Perlin& self, const std::uint16_t* lat, const std::uint8_t* pr, const double* xs,
                         std::size_t n, double yf, double frequency, double amplitude, double* out) {
  constexpr unsigned mask = kPeriod - 1;
  const F64x4 half = all4(0.5), magic = all4(detail::kRoundMagic);
  const F64x4 py = all4(yf);
  const F64x4 ry = (py - half) + magic;
  const unsigned cy = static_cast<unsigned>(std::bit_cast<std::uint64_t>(ry[0])) & mask;
  const double v = (py - (ry - magic))[0];
  const double v1 = v - 1.0;
  const F64x4 pv = all4(v);
  const F64x4 sv = pv * pv * pv * (pv * (pv * all4(6.0) - all4(15.0)) + all4(10.0));
  const F64x4 s1v = all4(1.0) - sv;
  RowCell4 cells[2];
  RowCell4* c = &cells[0];
  RowCell4* c2 = &cells[1];
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    F64x4 p = {xs[k], xs[k + 1], xs[k + 2], xs[k + 3]};
    if constexpr (Add) p = p * all4(frequency);
    const F64x4 r = (p - half) + magic;
    const I64x4 bits = __builtin_bit_cast(I64x4, r);  // std::bit_cast would be a non-AVX function
    const I64x4 in_c = bits == c->bits;
    F64x4 val;
    if ((in_c[0] & in_c[1] & in_c[2] & in_c[3]) != 0) [[likely]] {
      val = blend4(p, r, in_c, *c, *c, sv, s1v);
    } else {
      const std::int64_t last = bits[3];
      const I64x4 in_last = bits == last;
      const I64x4 either = in_c | in_last;
      if ((either[0] & either[1] & either[2] & either[3]) != 0 && !far4(last)) {
        if (c2->bits != last) enter4(*c2, last, lat, pr, cy, v, v1);
        val = blend4(p, r, in_c, *c, *c2, sv, s1v);
        std::swap(c, c2);  // the later points lie in the later cell
      } else {
        // More than two cells, or a point far out: each point on its own.
        for (std::size_t j = 0; j < 4; ++j) {
          if (far4(bits[j])) [[unlikely]] {
            val[j] = Add ? self.get(xs[k + j] * frequency, yf) : self.get(xs[k + j], yf);
            continue;
          }
          if (bits[j] != c->bits) enter4(*c, bits[j], lat, pr, cy, v, v1);
          val[j] = blend4(all4(p[j]), all4(r[j]), I64x4{-1, -1, -1, -1}, *c, *c, sv, s1v)[0];
        }
      }
    }
    if constexpr (Add) {
      const F64x4 acc = F64x4{out[k], out[k + 1], out[k + 2], out[k + 3]} + all4(amplitude) * val;
      for (std::size_t j = 0; j < 4; ++j) out[k + j] = acc[j];
    } else {
      for (std::size_t j = 0; j < 4; ++j) out[k + j] = val[j];
    }
  }
  return k;
}

#undef QV_AVX2

}  // namespace

#endif

template <bool Add>
void Perlin::row(const double* xs, std::size_t n, double y, double frequency, double amplitude,
                 double* out) const noexcept {
  using namespace detail;
  constexpr unsigned mask = kPeriod - 1;
  const double yf = Add ? y * frequency : y;
  const auto single = [&](std::size_t j) {
    const double val = Add ? get(xs[j] * frequency, yf) : get(xs[j], yf);
    out[j] = Add ? out[j] + amplitude * val : val;
  };
  const F64x2 py = both(yf);
  const F64x2 ry = (py - kPacked.half) + kPacked.magic;
  const std::uint64_t by = std::bit_cast<std::uint64_t>(ry[0]);
  if (far_cell(by)) {
    for (std::size_t j = 0; j < n; ++j) single(j);
    return;
  }
  RowY ry_;
  ry_.cy = static_cast<unsigned>(by) & mask;
  ry_.v = (py - (ry - kPacked.magic))[0];
  ry_.v1 = ry_.v - 1.0;
  ry_.sv = both(fade(py - (ry - kPacked.magic))[0]);
  ry_.s1v = kPacked.one - ry_.sv;

  const std::uint16_t* lat = lattice_.data();
  const std::uint8_t* pr = pair_.data();
  std::size_t k = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (geom::has_avx2() && detail::wide_rows) k = row4<Add>(*this, lat, pr, xs, n, yf, frequency, amplitude, out);
#endif
  RowCell c;
  const auto enter = [&](std::uint64_t bits) {
    const unsigned cx = static_cast<unsigned>(bits) & mask;
    const GradPair& g0 = kGradPairs.pair[pr[lat[cx] + ry_.cy]];
    const GradPair& g1 = kGradPairs.pair[pr[lat[cx + 1] + ry_.cy]];
    c.bits = bits;
    c.gx00 = both(g0.x[0]);
    c.gx01 = both(g0.x[1]);
    c.gx10 = both(g1.x[0]);
    c.gx11 = both(g1.x[1]);
    c.a00 = both(g0.y[0] * ry_.v);
    c.a01 = both(g0.y[1] * ry_.v1);
    c.a10 = both(g1.y[0] * ry_.v);
    c.a11 = both(g1.y[1] * ry_.v1);
  };
  // The sample of the lane points p (rounded r) in cell c.
  const auto blend = [&](F64x2 p, F64x2 r) {
    const F64x2 u = p - (r - kPacked.magic);
    const F64x2 u1 = u - kPacked.one;
    const F64x2 n00 = c.gx00 * u + c.a00;
    const F64x2 n01 = c.gx01 * u + c.a01;
    const F64x2 n10 = c.gx10 * u1 + c.a10;
    const F64x2 n11 = c.gx11 * u1 + c.a11;
    const F64x2 su = fade(u);
    const F64x2 s1u = kPacked.one - su;
    const F64x2 nx0 = n00 * s1u + n10 * su;
    const F64x2 nx1 = n01 * s1u + n11 * su;
    return nx0 * ry_.s1v + nx1 * ry_.sv;
  };
  const auto store = [&](std::size_t j, double val) { out[j] = Add ? out[j] + amplitude * val : val; };

  for (; k + 2 <= n; k += 2) {
    F64x2 p = {xs[k], xs[k + 1]};
    if constexpr (Add) p = p * both(frequency);
    const F64x2 r = (p - kPacked.half) + kPacked.magic;
    const U64x2 bits = std::bit_cast<U64x2>(r);
    const std::uint64_t ba = bits[0], bb = second_lane(bits);
    if (ba == c.bits && bb == c.bits) [[likely]] {
      const F64x2 val = blend(p, r);
      if constexpr (Add) {
        const F64x2 acc = F64x2{out[k], out[k + 1]} + both(amplitude) * val;
        out[k] = acc[0];
        out[k + 1] = acc[1];
      } else {
        out[k] = val[0];
        out[k + 1] = val[1];
      }
      continue;
    }
    // A point entered another cell: each point on its own, through lane 0.
    for (std::size_t j = 0; j < 2; ++j) {
      const std::uint64_t b = j == 0 ? ba : bb;
      if (far_cell(b)) [[unlikely]] {
        single(k + j);
        continue;
      }
      if (b != c.bits) enter(b);
      store(k + j, blend(both(p[j]), both(r[j]))[0]);
    }
  }
  for (; k < n; ++k) single(k);
}
void Perlin::get_row(std::span<const double> xs, double y, std::span<double> out) const noexcept {
  row<false>(xs.data(), xs.size(), y, 1.0, 1.0, out.data());
}

void Perlin::add_row(std::span<const double> xs, double y, double frequency, double amplitude,
                     std::span<double> sum) const noexcept {
  row<true>(xs.data(), xs.size(), y, frequency, amplitude, sum.data());
}

void Fbm::get_row(std::span<const double> xs, double y, std::span<double> out) const noexcept {
  for (std::size_t k = 0; k < xs.size(); ++k) out[k] = 0.0;
  for (const detail::Octave& o : octaves_) o.source.add_row(xs, y, o.frequency, o.amplitude, out);
}

bool Fbm::get_row_above(std::span<const double> xs, double y, double limit, std::span<double> out) const noexcept {
  for (std::size_t k = 0; k < xs.size(); ++k) out[k] = 0.0;
  double rest = 0.0;
  for (const detail::Octave& o : octaves_) rest += std::fabs(o.amplitude);
  for (std::size_t i = 0; i < octaves_.size(); ++i) {
    const detail::Octave& o = octaves_[i];
    o.source.add_row(xs, y, o.frequency, o.amplitude, out);
    if (i + 1 == octaves_.size()) break;
    rest -= std::fabs(o.amplitude);
    // Four running maxima, so the comparisons do not wait on each other.
    double m0 = -std::numeric_limits<double>::infinity(), m1 = m0, m2 = m0, m3 = m0;
    std::size_t k = 0;
    for (; k + 4 <= xs.size(); k += 4) {
      m0 = std::max(m0, out[k]);
      m1 = std::max(m1, out[k + 1]);
      m2 = std::max(m2, out[k + 2]);
      m3 = std::max(m3, out[k + 3]);
    }
    for (; k < xs.size(); ++k) m0 = std::max(m0, out[k]);
    const double top = std::max(std::max(m0, m1), std::max(m2, m3));
    if (top + rest * (1.0 + 1e-9) + 1e-9 < limit) return false;
  }
  return true;
}

}  // namespace noise
