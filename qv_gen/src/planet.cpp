// Size classes, their derived values and the planet's profile lookups.

#include <algorithm>
#include <cmath>

#include "qv_gen/generator.hpp"
#include "qv_gen/planet.hpp"

namespace qv_gen {

namespace {

// Per size class: radius in cells, the town target and the nest multiplier.
struct SizeRow {
  std::uint32_t r_cells, towns, nest_factor;
};

// Indexed by PlanetSize, so Small through Huge map to rows 0 to 3.
constexpr SizeRow SIZE_ROWS[4] = {{512, 5, 1}, {1024, 7, 2}, {2048, 11, 4}, {4096, 19, 8}};

// ceil, then a saturating conversion to int32.
std::int32_t ceil_i32(float v) {
  const float c = std::ceil(v);
  // NaN gives 0.
  if (!(c == c)) return 0;
  if (c >= 2147483648.0f) return INT32_MAX;
  if (c < -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(c);
}

}  // namespace

std::string_view name(PlanetSize size) {
  switch (size) {
    case PlanetSize::Small: return "Small";
    case PlanetSize::Medium: return "Medium";
    case PlanetSize::Large: return "Large";
    case PlanetSize::Huge: return "Huge";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

std::string_view name(Biome biome) {
  switch (biome) {
    case Biome::Temperate: return "Temperate";
    case Biome::Arid: return "Arid";
    case Biome::Polar: return "Polar";
    case Biome::Volcanic: return "Volcanic";
    case Biome::Marsh: return "Marsh";
    case Biome::Crystalline: return "Crystalline";
  }
  return "?";
}

// Small traced: r=512 gives radius 2048 and atmosphere about 2416.64. Extent is 4897.28, so
// columns=1225 and rows=1633. That makes 20 by 26 chunks, centre (2560, 2496) and samples
// max(3216, 4096)=4096.
PlanetDims planet_dims(PlanetSize size) {
  // The mask keeps the index in 0..3 for any enum value.
  const SizeRow row = SIZE_ROWS[static_cast<std::size_t>(size) & 3];
  PlanetDims d;
  d.r_cells = row.r_cells;
  d.towns = row.towns;
  d.nest_factor = row.nest_factor;
  const float r = static_cast<float>(row.r_cells);
  d.radius = 4.0f * r;
  d.atmosphere_radius = 1.18f * d.radius;
  d.core_radius = 0.1f * d.radius;
  d.mantle_radius = 0.32f * d.radius;
  // The atmosphere's diameter plus a 64-unit margin. Cells are 4 wide and 3 tall, hence the
  // divisors below.
  d.extent = (1.18f * d.radius) * 2.0f + 64.0f;
  d.columns = ceil_i32(d.extent / 4.0f);
  d.rows = ceil_i32(d.extent / 3.0f);
  d.chunks_w = (d.columns + 63) / 64;
  d.chunks_h = (d.rows + 63) / 64;
  // The centre is the middle of the chunk-rounded grid, which is slightly larger than extent.
  d.centre = {static_cast<float>(d.chunks_w * 64 * 4) * 0.5f, static_cast<float>(d.chunks_h * 64 * 3) * 0.5f};
  const auto n = static_cast<std::uint64_t>(TWO_PI * r);
  d.samples = std::max<std::uint64_t>(n, 4096);
  return d;
}

float Planet::surface_at(float angle) const { return qv_gen::surface_at(surface, angle); }

Biome Planet::biome_at(float angle) const { return qv_gen::biome_at(biomes, angle); }

}  // namespace qv_gen
