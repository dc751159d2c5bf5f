#pragma once
// A planet generated step by step, the way generate runs its steps but
// without settling, so tests can look at the world between the placement
// steps and at the stamps before any cell has moved. Also small hand-made
// planets with a chosen profile, for the placement steps' fallbacks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "qv_gen/generator.hpp"
#include "qv_gen/planet.hpp"

namespace qv_gen::test {

struct StagedPlanet {
  std::shared_ptr<const qv_matter::MaterialTable> table;
  GenIds ids;
  PlanetDims dims;
  Planet planet;
  PlacementStream stream;

  GenContext context() { return GenContext{*table, ids, dims, planet, stream}; }
  void towns() {
    auto g = context();
    place_towns(g);
  }
  void vegetation() {
    auto g = context();
    grow_vegetation(g);
  }
  void nests() {
    auto g = context();
    place_nests(g);
  }
  void landing() {
    auto g = context();
    choose_landing(g);
  }
  void all_steps() {
    towns();
    vegetation();
    nests();
    landing();
  }

  // A copy of every cell word, chunk by chunk.
  std::vector<qv_sim::ChunkCells> snapshot() const {
    return {planet.world.chunks.begin(), planet.world.chunks.end()};
  }
};

// The filled world of (seed, size) with the record assembled and the stream
// seeded, before any placement step.
StagedPlanet filled_planet(std::shared_ptr<const qv_matter::MaterialTable> table, std::uint64_t seed,
                           PlanetSize size);

// A planet of `size`'s layout whose profile and biomes are given per sample
// angle, and whose world holds `ground_cell(q, profile radius at q's angle)`
// in every cell (q the offset from the centre).
StagedPlanet hand_planet(std::shared_ptr<const qv_matter::MaterialTable> table, std::uint64_t seed, PlanetSize size,
                         const std::function<float(float angle)>& ground,
                         const std::function<Biome(float angle)>& biome,
                         const std::function<qv_sim::Cell(Vec2 q, float h)>& cell_at);

// One cell a step changed.
struct CellChange {
  std::int32_t col, row;
  qv_sim::Cell before, after;
};

// Cells that differ between a snapshot and the world now.
std::vector<CellChange> changes_since(const std::vector<qv_sim::ChunkCells>& before, const qv_sim::World& now);

// A generated planet (shipped materials) after all four placement steps,
// unsettled, with what vegetation and the nest step changed. Built once per
// (seed, size) and kept for the test run.
struct Stages {
  StagedPlanet staged;
  std::vector<CellChange> vegetation, nests;
};
const Stages& stages(std::uint64_t seed, PlanetSize size);

// The generated planets the placement tests walk; one list, so every test
// file reuses the planets stages() keeps.
struct GenCase {
  std::uint64_t seed;
  PlanetSize size;
};
inline constexpr GenCase GENERATED[] = {{11, PlanetSize::Small},
                                        {22, PlanetSize::Small},
                                        {33, PlanetSize::Small},
                                        {44, PlanetSize::Medium}};

// Material of the cell under a world point, or Void off the world.
qv_matter::MaterialId material_under(const qv_sim::World& w, Vec2 p);

// Arc position s (at radius `at`) and radius difference e of a cell centre
// relative to angle `angle`.
struct ArcPos {
  float s, e;
};
ArcPos arc_pos(const qv_sim::World& w, std::int32_t col, std::int32_t row, float angle, float at);

}  // namespace qv_gen::test
