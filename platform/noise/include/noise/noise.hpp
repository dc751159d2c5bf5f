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
    //   of magnitude 2^30 or more are first reduced modulo kPeriod (exactly, so the periodic value
    //   is kept); a NaN or infinite coordinate gives NaN.
    [[nodiscard]] double get(double x, double y) const noexcept;

    [[nodiscard]] std::uint32_t seed() const noexcept { return seed_; }

private:
    [[nodiscard]] double get_far(double x, double y) const noexcept;

    std::uint32_t seed_;
    // Corner hash h(i, j) = grad_[lattice_[i] + j]: lattice_ is the seed's permutation of
    // [0, kPeriod) with one wrap-around entry; grad_ holds, for each of 2·kPeriod sums, the byte
    // offset of a gradient in detail::kGrad (a byte offset saves a shift per corner).
    std::vector<std::uint16_t> lattice_;
    std::vector<std::uint8_t> grad_;
};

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

    [[nodiscard]] int octaves() const noexcept { return static_cast<int>(octaves_.size()); }

private:
    struct Octave {
        Perlin source;
        double frequency;  // f_o
        double amplitude;  // a_o / sum |a|
    };
    std::vector<Octave> octaves_;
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
    RidgedMulti(std::uint32_t seed, int octaves, double frequency, double lacunarity,
                double persistence, double attenuation);

    // Noise at (x, y), value in [-1, 1]. Costs one Perlin evaluation per octave.
    [[nodiscard]] double get(double x, double y) const noexcept;

    [[nodiscard]] int octaves() const noexcept { return static_cast<int>(octaves_.size()); }

private:
    struct Octave {
        Perlin source;
        double frequency;  // f_o
        double amplitude;  // persistence^o
    };
    std::vector<Octave> octaves_;
    double inv_attenuation_;
    double scale_;  // 2 / B
};

// ---------------------------------------------------------------------------------------------
// 5. Inline bodies: the fill calls these per cell, so they live here to be inlined.

namespace detail {

// The 16 gradients: unit vectors at 11.25° + k·22.5° (none on an axis or diagonal), scaled by
// sqrt(2) so that the largest possible blend, sqrt(1/2) for unit gradients, maps to 1. Written
// from four constants so the set is exactly symmetric.
struct alignas(16) Grad {
    double x, y;
};
inline constexpr double kC1 = 0.9807852804032304 * std::numbers::sqrt2;   // cos 11.25°
inline constexpr double kS1 = 0.19509032201612825 * std::numbers::sqrt2;  // sin 11.25°
inline constexpr double kC3 = 0.8314696123025452 * std::numbers::sqrt2;   // cos 33.75°
inline constexpr double kS3 = 0.5555702330196022 * std::numbers::sqrt2;   // sin 33.75°
alignas(64) inline constexpr Grad kGrad[16] = {
    {kC1, kS1},   {kC3, kS3},   {kS3, kC3},   {kS1, kC1},   {-kS1, kC1},  {-kS3, kC3},
    {-kC3, kS3},  {-kC1, kS1},  {-kC1, -kS1}, {-kC3, -kS3}, {-kS3, -kC3}, {-kS1, -kC1},
    {kS1, -kC1},  {kS3, -kC3},  {kC3, -kS3},  {kC1, -kS1},
};

// Beyond this magnitude a coordinate is reduced modulo the period first, so the lattice index
// below stays exact.
static_assert(sizeof(Grad) * 15 <= 255, "gradient byte offsets must fit the uint8 table");

inline constexpr double kFastLimit = 1073741824.0;  // 2^30

// 1.5·2^52: adding it rounds a double to an integer held in the low mantissa bits (two's
// complement), and subtracting it again gives that integer as a double. On the baseline x86-64
// target this is much faster than floor (a library call there) and its int conversions.
inline constexpr double kRoundMagic = 6755399441055744.0;

inline double fade(double t) noexcept { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

inline const Grad& grad_at(std::uint8_t byte_offset) noexcept {
    return *reinterpret_cast<const Grad*>(reinterpret_cast<const char*>(kGrad) + byte_offset);
}

}  // namespace detail

inline double Perlin::get(double x, double y) const noexcept {
    using namespace detail;
    if (!(std::fabs(x) < kFastLimit && std::fabs(y) < kFastLimit)) [[unlikely]] {
        return get_far(x, y);
    }
    // Lattice cell by rounding (x - 0.5) to nearest. Only when x is within an ulp of an integer
    // can this pick the cell on the left with u = 1 instead of u = 0; both cells give the same
    // value on their shared edge, so the result does not change.
    const double rx = (x - 0.5) + kRoundMagic;
    const double ry = (y - 0.5) + kRoundMagic;
    const double u = x - (rx - kRoundMagic);  // exact
    const double v = y - (ry - kRoundMagic);
    constexpr unsigned mask = kPeriod - 1;
    const unsigned cx = static_cast<unsigned>(std::bit_cast<std::uint64_t>(rx)) & mask;
    const unsigned cy = static_cast<unsigned>(std::bit_cast<std::uint64_t>(ry)) & mask;

    const unsigned a = lattice_[cx] + cy;
    const unsigned b = lattice_[cx + 1] + cy;
    const Grad& g00 = grad_at(grad_[a]);
    const Grad& g01 = grad_at(grad_[a + 1]);
    const Grad& g10 = grad_at(grad_[b]);
    const Grad& g11 = grad_at(grad_[b + 1]);

    const double u1 = u - 1.0;
    const double v1 = v - 1.0;
    const double n00 = g00.x * u + g00.y * v;
    const double n10 = g10.x * u1 + g10.y * v;
    const double n01 = g01.x * u + g01.y * v1;
    const double n11 = g11.x * u1 + g11.y * v1;

    // Blends as weighted sums rather than a + t·(b - a): shorter dependency chains.
    const double su = fade(u);
    const double sv = fade(v);
    const double nx0 = n00 * (1.0 - su) + n10 * su;
    const double nx1 = n01 * (1.0 - su) + n11 * su;
    return nx0 * (1.0 - sv) + nx1 * sv;
}

inline double Fbm::get(double x, double y) const noexcept {
    double sum = 0.0;
    for (const Octave& o : octaves_) {
        sum += o.amplitude * o.source.get(x * o.frequency, y * o.frequency);
    }
    return sum;
}

inline double RidgedMulti::get(double x, double y) const noexcept {
    double value = 0.0;
    double weight = 1.0;
    for (const Octave& o : octaves_) {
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
