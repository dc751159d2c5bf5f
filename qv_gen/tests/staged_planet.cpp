/*
 * Builds the staged planets the placement tests walk. filled_planet and hand_planet both resolve
 * the material ids first, throwing on a missing one, then wrap a Planet together with a
 * PlacementStream seeded from the same seed, so the step methods draw from a fresh stream.
 * changes_since compares a per-chunk snapshot with the live world. stages runs the four steps once
 * per (seed, size), keeps the vegetation and nest diffs, and caches the result. material_under and
 * arc_pos are position lookups for checking where the steps stamped.
 */
#include "staged_planet.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "geom/fmath.hpp"
#include "test_tables.hpp"

namespace qv_gen::test {

namespace {

// Turns a failed lookup into an exception carrying the same message, so the helpers can return a
// plain StagedPlanet.
GenIds ids_or_throw(const qv_matter::MaterialTable& t) {
  auto ids = lookup_ids(t);
  if (!ids) throw std::runtime_error(ids.error());
  return *ids;
}

}  // namespace

StagedPlanet filled_planet(std::shared_ptr<const qv_matter::MaterialTable> table, std::uint64_t seed,
                           PlanetSize size) {
  const GenIds ids = ids_or_throw(*table);
  const PlanetDims dims = planet_dims(size);
  Planet planet = qv_gen::filled_planet(table, ids, dims, seed);
  return StagedPlanet{table, ids, dims, std::move(planet), PlacementStream(seed)};
}

StagedPlanet hand_planet(std::shared_ptr<const qv_matter::MaterialTable> table, std::uint64_t seed, PlanetSize size,
                         const std::function<float(float)>& ground, const std::function<Biome(float)>& biome,
                         const std::function<qv_sim::Cell(Vec2, float)>& cell_at) {
  const GenIds ids = ids_or_throw(*table);
  const PlanetDims dims = planet_dims(size);
  SurfaceProfile profile;
  // Sample i sits at angle i / samples x 2 pi, starting at 0. Small's 4096 samples are about
  // 0.00153 rad apart.
  for (std::uint64_t i = 0; i < dims.samples; ++i) {
    const float theta = static_cast<float>(i) / static_cast<float>(dims.samples) * TWO_PI;
    profile.surface.push_back(ground(theta));
    profile.biomes.push_back(biome(theta));
  }
  qv_sim::World world = qv_sim::World::create(table, dims.chunks_w, dims.chunks_h, dims.centre, seed);
  for (std::int32_t row = 0; row < world.height; ++row) {
    for (std::int32_t col = 0; col < world.width; ++col) {
      const qv_hex::Vec2 c = qv_hex::cell_center(col, row);
      const Vec2 q{c.x - dims.centre.x, c.y - dims.centre.y};
      // Each cell gets the profile radius at its own angle from the centre, which is the h passed
      // to cell_at.
      const float h = surface_at(profile.surface, geom::atan2(q.y, q.x));
      // The word is written straight into chunk storage at the chunk's local index.
      world.chunk_ptrs[world.chunk_index(col, row)][qv_sim::local_index(col, row)] = cell_at(q, h);
    }
  }
  Planet planet = planet_record(std::move(world), std::move(profile), dims, seed);
  return StagedPlanet{table, ids, dims, std::move(planet), PlacementStream(seed)};
}

std::vector<CellChange> changes_since(const std::vector<qv_sim::ChunkCells>& before, const qv_sim::World& now) {
  std::vector<CellChange> out;
  for (std::size_t g = 0; g < before.size(); ++g) {
    // Chunk g starts at column (g mod chunks_w) x 64 and row (g / chunks_w) x 64. Within it, index
    // i is row-major, 64 wide. With chunks_w 20, g = 45 and i = 130, the cell is column 322, row
    // 130.
    const std::int32_t col0 = static_cast<std::int32_t>(g % static_cast<std::size_t>(now.chunks_w)) * 64;
    const std::int32_t row0 = static_cast<std::int32_t>(g / static_cast<std::size_t>(now.chunks_w)) * 64;
    for (std::size_t i = 0; i < qv_sim::CHUNK_CELLS; ++i) {
      const qv_sim::Cell a = before[g][i], b = now.chunks[g][i];
      if (a != b)
        out.push_back({col0 + static_cast<std::int32_t>(i % 64), row0 + static_cast<std::int32_t>(i / 64), a, b});
    }
  }
  return out;
}

const Stages& stages(std::uint64_t seed, PlanetSize size) {
  // Each (seed, size) is built on its first call and kept for the whole run. The unique_ptr keeps
  // the returned reference fixed.
  static std::map<std::pair<std::uint64_t, PlanetSize>, std::unique_ptr<Stages>> cache;
  auto& slot = cache[{seed, size}];
  if (!slot) {
    StagedPlanet sp = filled_planet(shipped_table(), seed, size);
    // Towns run before the first snapshot, so neither diff holds them. The nest snapshot follows
    // vegetation, and landing follows the last diff.
    sp.towns();
    auto before = sp.snapshot();
    sp.vegetation();
    std::vector<CellChange> vegetation = changes_since(before, sp.planet.world);
    before = sp.snapshot();
    sp.nests();
    std::vector<CellChange> nests = changes_since(before, sp.planet.world);
    sp.landing();
    slot = std::make_unique<Stages>(Stages{std::move(sp), std::move(vegetation), std::move(nests)});
  }
  return *slot;
}

qv_matter::MaterialId material_under(const qv_sim::World& w, Vec2 p) {
  const qv_hex::CellPos c = qv_hex::world_to_cell(p.x, p.y);
  // Off the world the result is id 0.
  if (!w.in_world(c.col, c.row)) return 0;
  return qv_sim::cell::material(w.at(c.col, c.row));
}

ArcPos arc_pos(const qv_sim::World& w, std::int32_t col, std::int32_t row, float angle, float at) {
  const qv_hex::Vec2 c = qv_hex::cell_center(col, row);
  // Offsets are taken from the world's gravity_centre.
  const float qx = c.x - w.gravity_centre.x, qy = c.y - w.gravity_centre.y;
  // s is the wrapped angle difference times `at`, and e is the distance minus `at`. A cell 2050
  // from the centre, 0.01 rad past angle, with at = 2048 gives s = 20.48 and e = 2.
  return {wrap(geom::atan2(qy, qx) - angle) * at, std::sqrt(qx * qx + qy * qy) - at};
}

}  // namespace qv_gen::test
