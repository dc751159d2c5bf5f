#pragma once
// The cell fill: one pass over every cell of a fresh world that lays out the
// sea, atmosphere and space, biome topsoils, caves and their fluids, ore and
// crystal, rock strata, the mantle and the core, with the crust's temperature
// gradient.
//
// Threading: fill_world and filled_world hand each chunk to one task of the
// pool. A task writes only its own chunk and reads only the FillInputs,
// which are read-only during the fill. Each chunk's random stream depends on
// its index and the seed alone, so the result does not depend on scheduling.
//
// Cost: above-ground and core cells evaluate no noise; a crust cell at most
// a dozen Perlin octaves. Nothing is allocated per cell.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "qv_gen/generator.hpp"

namespace qv_gen {

// Everything the decision for a cell reads.
struct FillInputs {
  const MaterialTable* table = nullptr;
  const GenIds* ids = nullptr;
  const Noises* noises = nullptr;
  std::span<const float> surface;
  std::span<const Biome> biomes;
  Vec2 centre;
  float radius = 0.0f;  // Rw, also the sea level
  float atmosphere_radius = 0.0f;
  float core_radius = 0.0f;
  float mantle_radius = 0.0f;
  std::int32_t chunks_w = 0;
  std::uint64_t seed = 0;
  // Shortcuts that skip the angle and profile lookup: a cell farther out
  // than sky_from is above every ground and above the sea; one nearer than
  // deep_below is below every ground. The defaults disable both.
  float sky_from = 3.40282347e38f;
  float deep_below = 0.0f;
};

// The inputs for a planet of these dimensions, with both shortcuts set from
// the profile's extremes.
FillInputs make_fill_inputs(const MaterialTable& table, const GenIds& ids, const Noises& noises,
                            const SurfaceProfile& profile, const PlanetDims& dims, std::uint64_t seed);

// A cell's material and its temperature before conversion to 16 bits.
struct Decision {
  MaterialId material = 0;
  float temp = 0.0f;
};

// Where a cell lies: its centre (x, y), its distance Z from the centre, and
// the ground radius h and biome b at its angle.
struct CellSite {
  float x = 0.0f, y = 0.0f;
  float z = 0.0f;
  float h = 0.0f;
  Biome b = Biome::Temperate;
};

// The fill's rules, first match wins, for a cell at a given site. Exposed so
// tests can probe a site exactly (for instance Z == h).
Decision decide(const FillInputs& in, const CellSite& site);

// The same for the cell centre (x, y): computes Z, the angle, h and b.
Decision decide_at(const FillInputs& in, float x, float y);

// T clamped to the int16 range and truncated toward zero.
std::int16_t to_temp16(float t);

// How a material's cells are composed, precomputed per material id.
struct CellRecipe {
  std::uint8_t ticks = 0;  // lifetime ticks, 0 for none
  std::uint8_t variance = 0;
  bool liquid = false;    // generated liquids start with life 0
  bool ice_base = false;  // Ice-tagged with a base temperature: takes it
  std::int16_t base_temp = 0;
};
std::vector<CellRecipe> cell_recipes(const MaterialTable& table);

// Fills one chunk's 4096 cells, in index order, from the chunk's own stream.
void fill_chunk(const FillInputs& in, std::span<const CellRecipe> recipes, std::size_t chunk,
                std::span<qv_sim::Cell, qv_sim::CHUNK_CELLS> cells);

// Fills every chunk of the world in parallel.
void fill_world(qv_sim::World& world, const FillInputs& in);

// A new world of the planet's size and centre, filled as fill_world would
// fill it, without the Vacuum that World::create writes first.
qv_sim::World filled_world(std::shared_ptr<const MaterialTable> materials, const PlanetDims& dims,
                           const FillInputs& in);

}  // namespace qv_gen
