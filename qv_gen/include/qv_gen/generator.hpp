#pragma once
// The generator's toolkit, shared by the fill and by the placement steps that
// stamp towns, trees and the cavern into the filled world.
//
// Contents
//   1. GenIds          - the generator's 31 materials, looked up once
//   2. Noise seeds     - seed XOR salt, hashed; the ten fill noises
//   3. Angle rules     - mod+ 2 pi, wrap, dir, surface_at / biome_at on a profile
//   4. Surface profile - the N ground radii and biomes
//   5. Placement stream
//   6. Stamping        - the box scan and the write rule
//   7. Placement steps - the filled planet, GenContext and the steps generate runs after the fill
//
// Everything here is single-threaded except what the fill reads: GenIds,
// Noises and the profile are read-only once built and may be shared by the
// fill's tasks.

#include <cmath>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geom/fmath.hpp"
#include "noise/noise.hpp"
#include "qv_gen/planet.hpp"
#include "qv_sim/rng.hpp"

namespace qv_gen {

using qv_matter::MaterialId;
using qv_matter::MaterialTable;

using geom::PI;
inline constexpr float TWO_PI = geom::TAU;

// ---------------------------------------------------------------------------
// 1. GenIds
// ---------------------------------------------------------------------------
struct GenIds {
  MaterialId vacuum, air, water, ice, packed_ice, snow, stone, granite, basalt, obsidian, lava, core_matter, soil,
      moss, sand, salt, ash, mud, acid, biomass, ore_iron, ore_copper, crystal, oil, methane, wood, concrete, steel,
      reinforced_glass, circuit, battery;
};

// Looks the names up in a fixed order and fails on the first one missing with
// "generator needs material '{}'".
std::expected<GenIds, std::string> lookup_ids(const MaterialTable& table);

// ---------------------------------------------------------------------------
// 2. Noise seeds and the fill noises
// ---------------------------------------------------------------------------

// The low 32 bits of sm(seed XOR salt).
constexpr std::uint32_t noise_seed(std::uint64_t seed, std::uint64_t salt) {
  return static_cast<std::uint32_t>(qv_sim::sm(seed ^ salt));
}

namespace salt {
inline constexpr std::uint64_t STRATA = 0xE95D30748FE58E24ull;
inline constexpr std::uint64_t MANTLE = 0x51E13FDFE473A483ull;
inline constexpr std::uint64_t TUNNELS = 0x9DED090C559CB0CCull;
inline constexpr std::uint64_t CAVERNS = 0xF6F1655826F628A7ull;
inline constexpr std::uint64_t FLUIDS = 0xF67866A5EC840EFBull;
inline constexpr std::uint64_t IRON = 0xD8D46975C82EC3FEull;
inline constexpr std::uint64_t COPPER = 0x59E05548D80A5E9Eull;
inline constexpr std::uint64_t CRYSTAL = 0xE348442A4CB091F3ull;
inline constexpr std::uint64_t PATCHES = 0xFF411B3CA92E2311ull;
inline constexpr std::uint64_t TOPSOIL = 0x58F462661004048Dull;
inline constexpr std::uint64_t RELIEF = 0xEADCA7B84958CE8Aull;
inline constexpr std::uint64_t RIDGES = 0xC421BAC3245D24C0ull;
inline constexpr std::uint64_t RIDGE_MASK = 0x07B860E3598C47E5ull;
inline constexpr std::uint64_t BIOME = 0x10B5FB8F87E79E83ull;
inline constexpr std::uint64_t PLACEMENT = 0xD6D3E8DAFC4D470Full;
inline constexpr std::uint64_t FILL_CHUNK = 0x0A4AD84B4FA35481ull;
}  // namespace salt

// The ten coherent noises of the fill, built once per generation. Sampled at
// absolute cell-centre world coordinates divided by each use's scale.
struct Noises {
  noise::Fbm strata;      // scale 400
  noise::Fbm mantle;      // scale 300
  noise::Perlin tunnels;  // scale 220
  noise::Fbm caverns;     // scale 350
  noise::Perlin fluids;   // scale 500
  noise::Perlin iron;     // scale 60
  noise::Perlin copper;   // scale 50
  noise::Perlin crystal;  // scale 30 (crystalline topsoil), 45 (deep crystal)
  noise::Perlin patches;  // scale 90 (salt), 80 (marsh pools)
  noise::Perlin topsoil;  // scale 40

  explicit Noises(std::uint64_t seed);
};

// ---------------------------------------------------------------------------
// 3. Angle rules
// ---------------------------------------------------------------------------

// The floating remainder of a by 2 pi, plus 2 pi when negative. The
// remainder of an angle already inside (-2 pi, 2 pi) is the angle itself, so
// the fill's atan2 results skip the slow fmod.
inline float mod_2pi(float a) {
  float r = std::fabs(a) < TWO_PI ? a : std::fmod(a, TWO_PI);
  if (r < 0.0f) r += TWO_PI;
  return r;
}
// Signed angular distance in [-pi, pi).
inline float wrap(float delta) { return mod_2pi(delta + PI) - PI; }
inline Vec2 dir(float theta) { return {geom::cos(theta), geom::sin(theta)}; }
// The point at a radius and angle around c.
inline Vec2 at_radius(Vec2 c, float radius, float angle) {
  const Vec2 d = dir(angle);
  return {c.x + radius * d.x, c.y + radius * d.y};
}
using geom::length;

// Ground radius at an angle, wrapped and interpolated on a profile of at
// least one sample.
float surface_at(std::span<const float> surface, float angle);
// Biome of the sample at or below the angle.
Biome biome_at(std::span<const Biome> biomes, float angle);

// Both at once, on a profile whose two spans have the same length: the same
// values surface_at and biome_at give, from one reduction of the angle.
struct Ground {
  float h;
  Biome b;
};
Ground ground_at(std::span<const float> surface, std::span<const Biome> biomes, float angle);

// ---------------------------------------------------------------------------
// 4. Surface profile
// ---------------------------------------------------------------------------
struct SurfaceProfile {
  std::vector<float> surface;  // N ground radii
  std::vector<Biome> biomes;   // N biomes
};

// The biome rule for one sample: p the biome noise (as a 32-bit float), theta
// its angle.
Biome classify_biome(float p, float theta);

// Samples the relief, ridge, ridge-mask and biome noises around the planet.
SurfaceProfile build_surface(std::uint64_t seed, const PlanetDims& dims);

// ---------------------------------------------------------------------------
// 5. Placement stream
// ---------------------------------------------------------------------------

// The one stream that towns, vegetation, nests, the cavern and the landing
// point draw from, in that order. Every later placement depends on how many
// draws came before it.
class PlacementStream {
 public:
  explicit PlacementStream(std::uint64_t seed) : rng_{qv_sim::sm(qv_sim::sm(seed ^ salt::PLACEMENT)) | 1} {}

  // One draw: u = (output >> 40) * 2^-24, a 32-bit float in [0, 1).
  float unit() {
    ++draws_;
    return static_cast<float>(rng_.next() >> 40) * 5.9604645e-8f;
  }
  std::uint64_t draws() const { return draws_; }
  std::uint64_t state() const { return rng_.state; }

 private:
  qv_sim::Rng rng_;
  std::uint64_t draws_ = 0;
};

// ---------------------------------------------------------------------------
// 6. Stamping
// ---------------------------------------------------------------------------

// Inclusive cell bounds a stamp scans around P with half-size r, before
// clipping to the world: columns floor((P.x - r - 4)/4) .. ceil((P.x + r)/4),
// rows floor((P.y - r - 2)/3) .. ceil((P.y + r)/3), saturated to int32.
struct CellBox {
  std::int32_t col0 = 0, col1 = -1, row0 = 0, row1 = -1;
};
CellBox stamp_box(Vec2 p, float r);

// Visits the box's cells inside the world, rows ascending and columns
// ascending within a row: f(column, row, cell word reference, q) with q the
// cell centre's offset from the world's gravity centre. Writing the reference
// stores the word without any dirty marking; every chunk visited is touched
// (World::touch), so material counts read it again.
template <class F>
void scan_box(qv_sim::World& world, Vec2 p, float r, F&& f) {
  const CellBox b = stamp_box(p, r);
  const std::int32_t c0 = b.col0 < 0 ? 0 : b.col0;
  const std::int32_t r0 = b.row0 < 0 ? 0 : b.row0;
  const std::int32_t c1 = b.col1 >= world.width ? world.width - 1 : b.col1;
  const std::int32_t r1 = b.row1 >= world.height ? world.height - 1 : b.row1;
  const Vec2 c = world.gravity_centre;
  for (std::int32_t row = r0; row <= r1; ++row) {
    for (std::int32_t col = c0; col <= c1; ++col) {
      const qv_hex::Vec2 centre = qv_hex::cell_center(col, row);
      const std::size_t chunk = world.chunk_index(col, row);
      world.touch(chunk);
      qv_sim::Cell& cell = world.chunk_ptrs[chunk][qv_sim::local_index(col, row)];
      f(col, row, cell, Vec2{centre.x - c.x, centre.y - c.y});
    }
  }
}

// Writes material m into a cell by the stamping rule: nothing if it already
// holds m; otherwise World::new_cell(m, T) with T the cell's temperature if
// it is at least 401 K, else 290 K. Advances the world's cell counter.
void write_material(qv_sim::World& world, qv_sim::Cell& cell, MaterialId m);

// A stamp: for every cell of the box, rule(q, current material) names a
// material to write, or nothing to leave the cell alone.
template <class Rule>
void stamp(qv_sim::World& world, Vec2 p, float r, Rule&& rule) {
  scan_box(world, p, r, [&](std::int32_t, std::int32_t, qv_sim::Cell& cell, Vec2 q) {
    const std::optional<MaterialId> m = rule(q, qv_sim::cell::material(cell));
    if (m) write_material(world, cell, *m);
  });
}

// ---------------------------------------------------------------------------
// 7. Placement steps
// ---------------------------------------------------------------------------

// generate up to the placement steps, for callers that run those one at a
// time: the profile and the filled world of (seed, dims) in a planet record
// with no towns, natives or landing point yet.
Planet filled_planet(std::shared_ptr<const MaterialTable> materials, const GenIds& ids, const PlanetDims& dims,
                     std::uint64_t seed);
// The planet record around a world and its profile, before the placement steps.
Planet planet_record(qv_sim::World world, SurfaceProfile profile, const PlanetDims& dims, std::uint64_t seed);

// What the steps after the fill share. They run in this order on the one
// placement stream, each stamping the world left by the ones before it.
struct GenContext {
  const MaterialTable& table;
  const GenIds& ids;
  const PlanetDims& dims;
  Planet& planet;
  PlacementStream& stream;
};

void place_towns(GenContext& gen);      // towns and their turret sites
void grow_vegetation(GenContext& gen);  // trees on temperate land
void place_nests(GenContext& gen);      // nests of kinds 0, 1, 2, then the cavern and kind 3
void choose_landing(GenContext& gen);   // Planet::spawn

// Wakes the whole world and runs the 20 settling steps.
void settle(qv_sim::World& world);
inline constexpr int SETTLE_STEPS = 20;

}  // namespace qv_gen
