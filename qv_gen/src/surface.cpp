// Noise seeding, the angle rules on the profile, and the profile itself.

#include <algorithm>
#include <cmath>

#include "geom/fmath.hpp"

#include "qv_gen/generator.hpp"

namespace qv_gen {

namespace {

// floor(v) as uint64: negative and NaN give 0, too large saturates.
std::uint64_t floor_u64(float v) {
  // The negated test also catches zero and NaN.
  if (!(v > 0.0f)) return 0;
  // This constant is 2^64; anything at or above it saturates.
  if (v >= 18446744073709551616.0f) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

// The fractal noises all start at frequency 1 and grow by 2 pi / 3 per
// octave, so successive lattices never line up.
noise::Fbm fbm(std::uint64_t seed, std::uint64_t s, int octaves) {
  return noise::Fbm(noise_seed(seed, s), octaves, 1.0, noise::kTwoPiOverThree, 0.5);
}

noise::Perlin perlin(std::uint64_t seed, std::uint64_t s) { return noise::Perlin(noise_seed(seed, s)); }

// Coordinates are widened to double for the noise and the result is narrowed back.
float sample(const auto& n, float x, float y) {
  return static_cast<float>(n.get(static_cast<double>(x), static_cast<double>(y)));
}

}  // namespace

// Each noise gets its own salt under the same seed, so a seed always rebuilds the same set while
// the fields differ from one another.
Noises::Noises(std::uint64_t seed)
    : strata(fbm(seed, salt::STRATA, 3)),
      mantle(fbm(seed, salt::MANTLE, 3)),
      tunnels(perlin(seed, salt::TUNNELS)),
      caverns(fbm(seed, salt::CAVERNS, 3)),
      fluids(perlin(seed, salt::FLUIDS)),
      iron(perlin(seed, salt::IRON)),
      copper(perlin(seed, salt::COPPER)),
      crystal(perlin(seed, salt::CRYSTAL)),
      patches(perlin(seed, salt::PATCHES)),
      topsoil(perlin(seed, salt::TOPSOIL)) {}

// Linear interpolation between neighbouring samples. For example, with n=4096 and angle=π, t=2048,
// i=2048, phi=0, so the result is surface[2048]. Near 2π, the last sample blends with surface[0].
float surface_at(std::span<const float> surface, float angle) {
  const std::uint64_t n = surface.size();
  const float w = mod_2pi(angle);
  const float t = static_cast<float>(n) * (w / TWO_PI);
  const float ft = std::floor(t);
  std::uint64_t i = floor_u64(ft);
  if (i >= n) i %= n;  // only a full turn (t == N) gets here; skip the division otherwise
  const std::uint64_t j = i + 1 == n ? 0 : i + 1;
  const float phi = t - ft;
  return (1.0f - phi) * surface[i] + phi * surface[j];
}

// The sample at or below the angle, with no interpolation. The min clamps k==n to the last biome.
Biome biome_at(std::span<const Biome> biomes, float angle) {
  const std::uint64_t n = biomes.size();
  const std::uint64_t k = floor_u64((mod_2pi(angle) / TWO_PI) * static_cast<float>(n));
  return biomes[std::min(k, n - 1)];
}

Ground ground_at(std::span<const float> surface, std::span<const Biome> biomes, float angle) {
  // biome_at's product is surface_at's t (float products commute), and for
  // t >= 0 (NaN: 0 both ways) flooring t or floor(t) gives the same index.
  const std::uint64_t n = surface.size();
  const float w = mod_2pi(angle);
  const float t = static_cast<float>(n) * (w / TWO_PI);
  const float ft = std::floor(t);
  const std::uint64_t k = floor_u64(ft);
  // The height index wraps while the biome index clamps as in biome_at, so t==n reads surface[0]
  // but biomes[n-1].
  const std::uint64_t i = k >= n ? k % n : k;
  const std::uint64_t j = i + 1 == n ? 0 : i + 1;
  const float phi = t - ft;
  return {(1.0f - phi) * surface[i] + phi * surface[j], biomes[std::min(k, n - 1)]};
}

// Polar is tested first from latitude: at θ=π/2, |sin|=1 is polar unless p < -1.2, while at θ=0 it
// needs p > 8.8. Otherwise p falls into bands, for example p=0 gives Temperate and p=0.25 gives
// Crystalline.
Biome classify_biome(float p, float theta) {
  if (0.1f * p + std::fabs(geom::sin(theta)) > 0.88f) return Biome::Polar;
  if (p < -0.3f) return Biome::Arid;
  if (p < -0.1f) return Biome::Marsh;
  if (p < 0.2f) return Biome::Temperate;
  if (p < 0.32f) return Biome::Crystalline;
  return Biome::Volcanic;
}

// Each sample reads the noises along a circle in noise space, so the profile closes on itself at
// 2π. With F=0 and no ridge term, Small ground lies at 1.012·2048=2072.576, about 24.6 above sea
// level.
SurfaceProfile build_surface(std::uint64_t seed, const PlanetDims& dims) {
  const noise::Fbm relief(noise_seed(seed, salt::RELIEF), 5, 1.0, noise::kTwoPiOverThree, 0.5);
  const noise::RidgedMulti ridges(noise_seed(seed, salt::RIDGES), 4, 1.0, noise::kTwoPiOverThree, 1.0, 2.0);
  const noise::Perlin mask = perlin(seed, salt::RIDGE_MASK);
  const noise::Perlin biome = perlin(seed, salt::BIOME);

  const float r = static_cast<float>(dims.r_cells);
  const float rw = dims.radius;
  // Bigger planets sample a wider circle, so more features fit in a turn. f is at least 1.2:
  // Small's 1.024 becomes 1.2, and Huge gets 8.192.
  const float f = std::max(r / 500.0f, 1.2f);
  const float relief_scale = r / 180.0f;
  const float ridge_scale = r / 90.0f;
  const float mask_scale = 1.7f * f;

  SurfaceProfile out;
  const std::uint64_t n = dims.samples;
  out.surface.resize(n);
  out.biomes.resize(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const float theta = (static_cast<float>(i) / static_cast<float>(n)) * TWO_PI;
    const Vec2 d = dir(theta);
    const float F = sample(relief, relief_scale * d.x, relief_scale * d.y);
    const float G = sample(ridges, ridge_scale * d.x, ridge_scale * d.y);
    const float M = sample(mask, mask_scale * d.x, mask_scale * d.y);
    const float p = sample(biome, f * d.x, f * d.y);
    // The ridge term adds only where G>0 and M>0, and it reaches full strength once M≥0.5.
    out.surface[i] = rw * (1.012f + 0.03f * F) + 0.035f * rw * std::max(0.0f, G) * std::clamp(2.0f * M, 0.0f, 1.0f);
    out.biomes[i] = classify_biome(p, theta);
  }
  return out;
}

}  // namespace qv_gen
