#pragma once
// A generated planet: its size classes, the derived radii and world layout,
// the records the game reads (towns, turrets, native nests, the landing
// point) and the one entry point, qv_gen::generate.
//
// Contents
//   1. PlanetSize and its derived values
//   2. Biome, Turret, Town, NativeSpawn
//   3. Planet
//   4. generate
//
// Units: world units (a cell is 4 wide, rows 3 apart), radians, kelvin. All
// angles, radii and positions are 32-bit floats.

#include <cstdint>
#include <expected>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qv_hex/hex.hpp"
#include "qv_matter/material_table.hpp"
#include "qv_sim/world.hpp"

namespace qv_gen {

using qv_sim::Vec2;

// ---------------------------------------------------------------------------
// 1. PlanetSize and its derived values
// ---------------------------------------------------------------------------
enum class PlanetSize : std::uint8_t { Small = 0, Medium = 1, Large = 2, Huge = 3 };

inline constexpr PlanetSize DEFAULT_PLANET_SIZE = PlanetSize::Medium;

// "Small", "Medium", "Large" or "Huge": what the generation log line prints.
std::string_view name(PlanetSize size);

inline std::ostream& operator<<(std::ostream& os, PlanetSize size) { return os << name(size); }

// Everything a size fixes, computed once in 32-bit floats in the order the
// generator uses them.
struct PlanetDims {
  std::uint32_t r_cells = 0;                // base radius R in cells
  std::uint32_t towns = 0;                  // towns asked for
  std::uint32_t nest_factor = 0;            // scales the native nest targets
  float radius = 0.0f;                      // Rw = 4 R, also the sea level
  float atmosphere_radius = 0.0f;           // 1.18 Rw
  float core_radius = 0.0f;                 // 0.1 Rw
  float mantle_radius = 0.0f;               // 0.32 Rw
  float extent = 0.0f;                      // world side E = 2 (1.18 Rw) + 64
  std::int32_t columns = 0, rows = 0;       // ceil(E / 4), ceil(E / 3)
  std::int32_t chunks_w = 0, chunks_h = 0;  // chunks per row, chunk rows
  Vec2 centre;                              // the middle of the world rectangle
  std::uint64_t samples = 0;                // profile samples N = max(floor(2 pi R), 4096)
};

PlanetDims planet_dims(PlanetSize size);

// ---------------------------------------------------------------------------
// 2. Biome, Turret, Town, NativeSpawn
// ---------------------------------------------------------------------------
enum class Biome : std::uint8_t { Temperate = 0, Arid = 1, Polar = 2, Volcanic = 3, Marsh = 4, Crystalline = 5 };

std::string_view name(Biome biome);
inline std::ostream& operator<<(std::ostream& os, Biome b) { return os << name(b); }

struct Turret {
  Vec2 pos;                 // where the turret unit stands, 6 above the roof
  qv_hex::CellPos circuit;  // roof cell where the Circuit line ends
  qv_hex::CellPos battery;  // a cell inside the Battery block
};

struct Town {
  std::vector<Turret> turrets;  // one per tallest building
  Vec2 centre;                  // 10 units above the ground at `angle`
  Vec2 mine;                    // inside the mine shaft's air core
  float angle = 0.0f;           // around the planet centre
  float half_width = 150.0f;    // arc units of the cleared site each side
};

struct NativeSpawn {
  Vec2 pos;
  // 0 underground air pocket, 1 volcanic surface, 2 marsh surface, 3 cavern.
  std::uint8_t kind = 0;
};

// ---------------------------------------------------------------------------
// 3. Planet
// ---------------------------------------------------------------------------
struct Planet {
  qv_sim::World world;               // filled and settled
  std::vector<float> surface;        // ground radius at angle 2 pi i / N
  std::vector<Biome> biomes;         // biome at angle 2 pi i / N
  std::vector<Town> towns;           // in the order placed
  std::vector<NativeSpawn> natives;  // kinds 0, 1, 2, 3 in that order
  std::uint64_t seed = 0;
  Vec2 spawn;                      // the landing point, 160 above the ground
  float radius = 0.0f;             // Rw
  float atmosphere_radius = 0.0f;  // emptied cells become Air inside, Vacuum outside
  float sea_level = 0.0f;          // Rw
  float core_radius = 0.0f;
  float mantle_radius = 0.0f;

  // Ground radius at any angle: wrapped into [0, 2 pi) and interpolated
  // linearly between the two neighbouring profile samples.
  float surface_at(float angle) const;
  // Biome of the profile sample at or below the angle.
  Biome biome_at(float angle) const;
  // The planet centre (the world's gravity centre).
  Vec2 centre() const { return world.gravity_centre; }
};

// ---------------------------------------------------------------------------
// 4. generate
// ---------------------------------------------------------------------------

// Builds the planet of `seed` and `size` from the material table: profile and
// biomes, the filled world, towns, vegetation, nests and the landing point,
// then wakes the world and settles it by 20 steps. A pure function of its
// arguments: the same planet cell for cell on any number of threads.
// Fails only with "generator needs material '{}'" when the table lacks one of
// the generator's materials.
std::expected<Planet, std::string> generate(std::shared_ptr<const qv_matter::MaterialTable> materials,
                                            std::uint64_t seed, PlanetSize size);

}  // namespace qv_gen

template <>
struct fmt::formatter<qv_gen::PlanetSize> : fmt::formatter<std::string_view> {
  auto format(qv_gen::PlanetSize s, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(qv_gen::name(s), ctx);
  }
};
