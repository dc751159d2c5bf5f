// Seeded 2D coherent noise for the planet generator: Perlin gradient noise, fractal Brownian
// motion and ridged multifractal noise, each built over Perlin sources.
//
// Contents
//   1. Constants
//   2. Perlin       one gradient-noise source, value in [-1, 1]
//   3. Fbm          sum of Perlin octaves, value in [-1, 1]
//   4. RidgedMulti  weighted ridges of Perlin octaves, value in [-1, 1]
//   5. Inline bodies of the per-sample calls
//
// Rows: `get_row` samples many points that share one y at once. Each value is the same double
// `get` returns for that point (every point goes through the same operations in the same
// order); a row only computes the y terms once and runs two points side by side.
//
// Threading and cost: every object builds its tables in its constructor and is immutable after
// that; `get` is const, reads only the object's own tables, keeps no cache and allocates nothing,
// so one object may be sampled from any number of threads at once. Results depend only on the
// constructor arguments and the sample point (no global state), and are reproducible bit for bit
// on a build with the project's floating-point flags (no contraction, no fast-math).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace noise {

// ---------------------------------------------------------------------------------------------
// 1. Constants

// The lacunarity the generator's fractal noises use: 2π/3. Not an integer, so the lattices of
// successive octaves never line up and their seams do not reinforce each other.
inline constexpr double kTwoPiOverThree = 2.0 * std::numbers::pi / 3.0;

// Perlin noise repeats every kPeriod units along each axis: the lattice is hashed through a
// permutation of kPeriod entries. That is far wider than any sample range the generator uses.
inline constexpr int kPeriod = 2048;

// Largest octave count of the fractal noises; larger requests are clamped to it.
inline constexpr int kMaxOctaves = 30;

// ---------------------------------------------------------------------------------------------
// 2. Perlin

// Gradient noise on the unit integer lattice, seeded by a 32-bit seed.
//
// Each lattice point gets one of 16 unit gradients (evenly spaced, none on an axis or diagonal)
// through a seed-shuffled permutation; a sample blends the four corner ramps of its cell with the
// quintic fade 6t^5 - 15t^4 + 10t^3, so the noise is C2-continuous.
//
// Value range: |get(x, y)| <= 1. Why: a corner's ramp g·d is at most |d| for a unit gradient, so
// |noise| <= sum of the fade weights times the corner distances; that sum peaks at the cell centre
// at sqrt(1/2), and the output is scaled by sqrt(2). The gradient set keeps the true peak a little
// under 1 (about 0.98); typical values have a standard deviation near 0.3.
class Perlin {
 public:
  // Builds the permutation for `seed`. Different seeds, including neighbouring ones, give
  // unrelated noise. Costs one shuffle of kPeriod entries and 8 KiB of tables.
  explicit Perlin(std::uint32_t seed);

  // Noise at (x, y).
  // - Exactly 0 at every integer lattice point.
  // - Periodic: get(x + kPeriod·i, y + kPeriod·j) == get(x, y) for integers i, j. Coordinates
  //   whose cell lies outside [-2^30, 2^30) are first reduced modulo kPeriod (exactly, so the
  //   periodic value is kept); a NaN or infinite coordinate gives NaN.
  [[nodiscard]] double get(double x, double y) const noexcept;

  // out[k] = get(xs[k], y) for every k < xs.size(); out is at least as long as xs.
  void get_row(std::span<const double> xs, double y, std::span<double> out) const noexcept;

  // sum[k] += amplitude · get(xs[k]·frequency, y·frequency), the step of a fractal sum.
  void add_row(std::span<const double> xs, double y, double frequency, double amplitude,
               std::span<double> sum) const noexcept;

  [[nodiscard]] std::uint32_t seed() const noexcept { return seed_; }

 private:
  [[nodiscard]] double get_far(double x, double y) const noexcept;
  template <bool Add>
  void row(const double* xs, std::size_t n, double y, double frequency, double amplitude, double* out) const noexcept;

  std::uint32_t seed_;
  // Corner hash h(i, j) = g(lattice_[i] + j), g(k) = perm[k mod kPeriod] mod 16: lattice_ is
  // the seed's permutation of [0, kPeriod) with one wrap-around entry; pair_[k] holds
  // 16·g(k) + g(k + 1), the index in detail::kGradPairs of corners (i, j) and (i, j + 1).
  std::vector<std::uint16_t> lattice_;
  std::vector<std::uint8_t> pair_;
};

namespace detail {

// One octave of a fractal noise: its source P_o = Perlin(seed + o), its frequency f_o and its
// amplitude.
struct Octave {
  Perlin source;
  double frequency;
  double amplitude;
};

// The octaves of a fractal noise with amplitudes persistence^o, the octave count clamped to
// [1, kMaxOctaves] (asserted in debug builds).
std::vector<Octave> octave_ladder(std::uint32_t seed, int octaves, double frequency, double lacunarity,
                                  double persistence);

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// 3. Fbm

// Fractal Brownian motion: a normalised sum of Perlin octaves.
//
//   get(x, y) = sum_o a_o · P_o(f_o·x, f_o·y) / sum_o |a_o|,   o = 0 .. octaves-1
//
// with P_o = Perlin(seed + o) (wrapping 32-bit addition), f_o = frequency · lacunarity^o and
// a_o = persistence^o. Dividing by the amplitude sum keeps |get| <= 1 for any persistence, and
// makes a one-octave Fbm exactly Perlin(seed).get(frequency·x, frequency·y).
class Fbm {
 public:
  // octaves in [1, kMaxOctaves] (asserted; clamped into that range in release builds);
  // frequency, lacunarity and persistence finite. The generator uses frequency 1,
  // lacunarity kTwoPiOverThree and persistence 0.5.
  Fbm(std::uint32_t seed, int octaves, double frequency, double lacunarity, double persistence);

  // Noise at (x, y), |value| <= 1. Costs one Perlin evaluation per octave.
  [[nodiscard]] double get(double x, double y) const noexcept;

  // out[k] = get(xs[k], y) for every k < xs.size(); out is at least as long as xs.
  void get_row(std::span<const double> xs, double y, std::span<double> out) const noexcept;

  // get_row, unless no point of the row can come out above `limit`: then returns false (out
  // holds partial sums) as soon as the octaves summed so far show it. Octaves still to come add
  // at most their amplitudes, so the row stops once every partial sum is that far below. True,
  // with every value, otherwise.
  bool get_row_above(std::span<const double> xs, double y, double limit, std::span<double> out) const noexcept;

  [[nodiscard]] int octaves() const noexcept { return static_cast<int>(octaves_.size()); }

 private:
  std::vector<detail::Octave> octaves_;  // amplitude a_o / sum |a|
};

// ---------------------------------------------------------------------------------------------
// 4. RidgedMulti

// Ridged multifractal noise: sharp ridges along the zero lines of the first octave, with finer
// ridges where the coarser ones are high.
//
// For o = 0 .. octaves-1, with P_o = Perlin(seed + o) and f_o = frequency · lacunarity^o:
//   s_o = (1 - |P_o(f_o·x, f_o·y)|)^2 · w_o,    w_0 = 1,   w_{o+1} = clamp(s_o / attenuation, 0, 1)
//   v   = sum_o persistence^o · s_o
//   get(x, y) = 2·v / B - 1
// where B = sum_o persistence^o · m_o, m_0 = 1, m_{o+1} = min(1, m_o / attenuation), is the
// largest value v can take (s_o <= m_o by induction). So get lies in [-1, 1]: 1 only where every
// octave's source is 0 under full weight, -1 where the first source is ±1. A one-octave
// RidgedMulti is 2·(1 - |P_0|)^2 - 1.
class RidgedMulti {
 public:
  // octaves in [1, kMaxOctaves] (asserted; clamped in release builds); frequency and lacunarity
  // finite; persistence >= 0 and attenuation > 0 (asserted). A larger attenuation damps the
  // finer octaves more. The generator uses frequency 1, lacunarity kTwoPiOverThree,
  // persistence 1 and attenuation 2.
  RidgedMulti(std::uint32_t seed, int octaves, double frequency, double lacunarity, double persistence,
              double attenuation);

  // Noise at (x, y), value in [-1, 1]. Costs one Perlin evaluation per octave.
  [[nodiscard]] double get(double x, double y) const noexcept;

  [[nodiscard]] int octaves() const noexcept { return static_cast<int>(octaves_.size()); }

 private:
  std::vector<detail::Octave> octaves_;  // amplitude persistence^o
  double inv_attenuation_;
  double scale_;  // 2 / B
};

// ---------------------------------------------------------------------------------------------
// 5. Inline bodies: the fill calls these per cell, so they live here to be inlined.

namespace detail {

// Two doubles in one SSE2 register (GCC/Clang vector extension: element-wise IEEE operations,
// the same on every target). The lattice cell, both fades and the corner blends of the two axes
// run side by side, which halves the floating-point work of a sample.
using F64x2 = double __attribute__((vector_size(16)));
using U64x2 = std::uint64_t __attribute__((vector_size(16)));

// The 16 gradients: unit vectors at 11.25° + k·22.5° (none on an axis or diagonal), scaled by
// sqrt(2) so that the largest possible blend, sqrt(1/2) for unit gradients, maps to 1. Written
// from four constants so the set is exactly symmetric.
struct Grad {
  double x, y;
};
inline constexpr double kC1 = 0.9807852804032304 * std::numbers::sqrt2;   // cos 11.25°
inline constexpr double kS1 = 0.19509032201612825 * std::numbers::sqrt2;  // sin 11.25°
inline constexpr double kC3 = 0.8314696123025452 * std::numbers::sqrt2;   // cos 33.75°
inline constexpr double kS3 = 0.5555702330196022 * std::numbers::sqrt2;   // sin 33.75°
inline constexpr Grad kGrad[16] = {
    {kC1, kS1},   {kC3, kS3},   {kS3, kC3},   {kS1, kC1},   {-kS1, kC1}, {-kS3, kC3}, {-kC3, kS3}, {-kC1, kS1},
    {-kC1, -kS1}, {-kC3, -kS3}, {-kS3, -kC3}, {-kS1, -kC1}, {kS1, -kC1}, {kS3, -kC3}, {kC3, -kS3}, {kC1, -kS1},
};

// The gradients of two lattice corners one step apart along y, (i, j) and (i, j + 1), already
// transposed into x components and y components: the pair 16·a + b holds kGrad[a] and kGrad[b].
// One lookup then feeds both corners of a cell column straight into packed multiplies.
struct alignas(32) GradPair {
  F64x2 x;  // (g_a.x, g_b.x)
  F64x2 y;  // (g_a.y, g_b.y)
};
struct GradPairTable {
  GradPair pair[256];
};
inline constexpr GradPairTable make_grad_pairs() {
  GradPairTable t{};
  for (int i = 0; i < 256; ++i) {
    const Grad a = kGrad[i >> 4], b = kGrad[i & 15];
    t.pair[i] = GradPair{F64x2{a.x, b.x}, F64x2{a.y, b.y}};
  }
  return t;
}
alignas(64) inline constexpr GradPairTable kGradPairs = make_grad_pairs();

// Rows use four-point registers where the processor has them (AVX2), else two-point ones;
// both give the same values. Tests switch the wide kernel off to check the narrow one; nothing
// else writes this.
inline bool wide_rows = true;

// 1.5·2^52: adding it rounds a double to an integer held in the low mantissa bits (two's
// complement), and subtracting it again gives that integer as a double. On the baseline x86-64
// target this is much faster than floor (a library call there) and its int conversions.
inline constexpr double kRoundMagic = 6755399441055744.0;
inline constexpr std::uint64_t kRoundMagicBits = std::bit_cast<std::uint64_t>(kRoundMagic);

// Cells whose index lies outside [-2^30, 2^30) (coordinates of magnitude about 2^30 or more) are
// reduced modulo the period first. Below that bound the rounding above is exact, and this bound
// is tested on the rounded bits, so NaN and infinities, whose sums are not integers, go the
// same slow way.
inline constexpr std::uint64_t kFastCells = std::uint64_t{1} << 30;

// Packed constants of the sample. Defined out of line on purpose: with their values in sight,
// GCC's baseline-x86-64 code rebuilds each one from a scalar with an extra shuffle per use;
// unseen, it reads them whole from memory, straight into the arithmetic.
struct PackedConstants {
  F64x2 half, one, magic, six, fifteen, ten;
};
extern const PackedConstants kPacked;

// The second lane of v. Through a 32-bit lane shuffle GCC writes a whole register (pshufd);
// asked for the 64-bit lane directly it uses movhlps, which merges into a stale register and so
// ties each sample to the previous one's last use of that register.
inline std::uint64_t second_lane(U64x2 v) noexcept {
  using U32x4 = std::uint32_t __attribute__((vector_size(16)));
  const U32x4 w = std::bit_cast<U32x4>(v);
  return std::bit_cast<U64x2>(__builtin_shufflevector(w, w, 2, 3, 2, 3))[0];
}

// The quintic fade 6t^5 - 15t^4 + 10t^3 of both axes at once.
inline F64x2 fade(F64x2 t) noexcept { return t * t * t * (t * (t * kPacked.six - kPacked.fifteen) + kPacked.ten); }

}  // namespace detail

inline double Perlin::get(double x, double y) const noexcept {
  using namespace detail;
  // Lattice cell by rounding (x - 0.5) to nearest. Only when x is within an ulp of an integer
  // can this pick the cell on the left with u = 1 instead of u = 0; both cells give the same
  // value on their shared edge, so the result does not change.
  const F64x2 p = {x, y};
  const F64x2 r = (p - kPacked.half) + kPacked.magic;
  const U64x2 cell = std::bit_cast<U64x2>(r);
  const std::uint64_t bx = cell[0], by = second_lane(cell);
  // Both cell indices in [-2^30, 2^30): their rounded bits lie within 2^30 of the magic's.
  const std::uint64_t far = (bx - kRoundMagicBits + kFastCells) | (by - kRoundMagicBits + kFastCells);
  if (far >= 2 * kFastCells) [[unlikely]]
    return get_far(x, y);

  const F64x2 uv = p - (r - kPacked.magic);  // (u, v), exact
  constexpr unsigned mask = kPeriod - 1;
  const unsigned cx = static_cast<unsigned>(bx) & mask;
  const unsigned cy = static_cast<unsigned>(by) & mask;

  // g0: corners (cx, cy) and (cx, cy + 1); g1: corners (cx + 1, cy) and (cx + 1, cy + 1).
  const GradPair& g0 = kGradPairs.pair[pair_[lattice_[cx] + cy]];
  const GradPair& g1 = kGradPairs.pair[pair_[lattice_[cx + 1] + cy]];

  const F64x2 uv1 = uv - kPacked.one;  // (u - 1, v - 1)
  const F64x2 v_v1 = {uv[1], uv1[1]};
  // Corner ramps g·d: n0 = (n00, n01), n1 = (n10, n11).
  const F64x2 n0 = g0.x * F64x2{uv[0], uv[0]} + g0.y * v_v1;
  const F64x2 n1 = g1.x * F64x2{uv1[0], uv1[0]} + g1.y * v_v1;

  // Blends as weighted sums rather than a + t·(b - a): shorter dependency chains. Along x
  // first, giving (nx0, nx1), then along y.
  const F64x2 s = fade(uv);  // (su, sv)
  const F64x2 s1 = kPacked.one - s;
  const F64x2 nx = n0 * F64x2{s1[0], s1[0]} + n1 * F64x2{s[0], s[0]};
  const F64x2 w = nx * F64x2{s1[1], s[1]};
  return w[0] + w[1];
}

inline double Fbm::get(double x, double y) const noexcept {
  double sum = 0.0;
  for (const detail::Octave& o : octaves_) {
    sum += o.amplitude * o.source.get(x * o.frequency, y * o.frequency);
  }
  return sum;
}

inline double RidgedMulti::get(double x, double y) const noexcept {
  double value = 0.0;
  double weight = 1.0;
  for (const detail::Octave& o : octaves_) {
    double signal = 1.0 - std::fabs(o.source.get(x * o.frequency, y * o.frequency));
    signal *= signal;
    signal *= weight;
    const double w = signal * inv_attenuation_;
    weight = w < 0.0 ? 0.0 : (w > 1.0 ? 1.0 : w);
    value += signal * o.amplitude;
  }
  return value * scale_ - 1.0;
}

}  // namespace noise
