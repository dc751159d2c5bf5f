// The order of work of one generation.

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "qv_gen/fill.hpp"
#include "qv_gen/generator.hpp"

namespace qv_gen {

// Each name is looked up in table.by_name and its id is written through the paired pointer into
// the matching GenIds field. The first missing name ends the lookup with an error that names it,
// and the partly filled ids are dropped.
std::expected<GenIds, std::string> lookup_ids(const MaterialTable& table) {
  GenIds ids{};
  // The 31 in the type must equal the number of entries. The pointers aim into the local ids,
  // which is returned by value only after the loop.
  const std::array<std::pair<std::string_view, MaterialId*>, 31> names{{
      {"Vacuum", &ids.vacuum},
      {"Air", &ids.air},
      {"Water", &ids.water},
      {"Ice", &ids.ice},
      {"PackedIce", &ids.packed_ice},
      {"Snow", &ids.snow},
      {"Stone", &ids.stone},
      {"Granite", &ids.granite},
      {"Basalt", &ids.basalt},
      {"Obsidian", &ids.obsidian},
      {"Lava", &ids.lava},
      {"CoreMatter", &ids.core_matter},
      {"Soil", &ids.soil},
      {"Moss", &ids.moss},
      {"Sand", &ids.sand},
      {"Salt", &ids.salt},
      {"Ash", &ids.ash},
      {"Mud", &ids.mud},
      {"Acid", &ids.acid},
      {"Biomass", &ids.biomass},
      {"OreIron", &ids.ore_iron},
      {"OreCopper", &ids.ore_copper},
      {"Crystal", &ids.crystal},
      {"Oil", &ids.oil},
      {"Methane", &ids.methane},
      {"Wood", &ids.wood},
      {"Concrete", &ids.concrete},
      {"Steel", &ids.steel},
      {"ReinforcedGlass", &ids.reinforced_glass},
      {"Circuit", &ids.circuit},
      {"Battery", &ids.battery},
  }};
  for (const auto& [n, slot] : names) {
    const auto it = table.by_name.find(std::string(n));
    if (it == table.by_name.end()) return std::unexpected(fmt::format("generator needs material '{}'", n));
    *slot = it->second;
  }
  return ids;
}

// Sea level is the nominal radius itself. Towns, natives and spawn start empty or zero and are
// filled by the placement steps in generate.
Planet planet_record(qv_sim::World world, SurfaceProfile profile, const PlanetDims& dims, std::uint64_t seed) {
  return Planet{
      .world = std::move(world),
      .surface = std::move(profile.surface),
      .biomes = std::move(profile.biomes),
      .towns = {},
      .natives = {},
      .seed = seed,
      .spawn = {0.0f, 0.0f},
      .radius = dims.radius,
      .atmosphere_radius = dims.atmosphere_radius,
      .sea_level = dims.radius,
      .core_radius = dims.core_radius,
      .mantle_radius = dims.mantle_radius,
  };
}

// The profile is built first because make_fill_inputs reads it. It is moved into the record only
// after the world has been filled.
Planet filled_planet(std::shared_ptr<const MaterialTable> materials, const GenIds& ids, const PlanetDims& dims,
                     std::uint64_t seed) {
  SurfaceProfile profile = build_surface(seed, dims);
  const Noises noises(seed);
  const FillInputs in = make_fill_inputs(*materials, ids, noises, profile, dims, seed);
  qv_sim::World world = filled_world(materials, dims, in);
  return planet_record(std::move(world), std::move(profile), dims, seed);
}

std::expected<Planet, std::string> generate(std::shared_ptr<const MaterialTable> materials, std::uint64_t seed,
                                            PlanetSize size) {
  // A missing material is the only failure generate reports. It is found before any work on the
  // world begins.
  const auto ids = lookup_ids(*materials);
  if (!ids) return std::unexpected(ids.error());
  const PlanetDims dims = planet_dims(size);
  Planet planet = filled_planet(materials, *ids, dims, seed);

  // Every step below draws from this one stream in a fixed order, so reordering or adding a draw
  // changes every later placement. choose_landing must follow place_towns because it measures
  // distances to p.towns.
  PlacementStream stream(seed);
  GenContext gen{*materials, *ids, dims, planet, stream};
  place_towns(gen);
  grow_vegetation(gen);
  place_nests(gen);
  choose_landing(gen);

  // Settling comes after every record is taken, and the tests check that it moves none of them.
  settle(planet.world);
  return planet;
}

}  // namespace qv_gen
