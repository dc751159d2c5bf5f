// Constructors: the per-seed permutation and the fractal octave tables.
#include "noise/noise.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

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
