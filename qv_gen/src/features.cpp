// Vegetation, native nests and the cavern: the placement steps after the
// towns, all on the one placement stream.
//
// Trees grow only into air on temperate land away from the towns. Nests of
// kinds 0, 1 and 2 are only recorded where the filled world already offers
// them (an air pocket, volcanic or marsh ground); the kind 3 nest is a
// chamber carved into the mantle and heated so it stays a hot, open cave.

#include <algorithm>
#include <cmath>
#include <optional>

#include "geom/fmath.hpp"
#include "qv_gen/generator.hpp"

namespace qv_gen {

namespace {

// ---------------------------------------------------------------- trees

bool near_a_town(const Planet& p, float theta) {
  return std::any_of(p.towns.begin(), p.towns.end(), [&](const Town& t) {
    return std::fabs(wrap(theta - t.angle)) * p.radius < t.half_width + 30.0f;
  });
}

// A trunk of height `trunk` and a crown disc of radius `crown` around its
// top, standing on the base radius `base` at angle `theta`.
void stamp_tree(GenContext& gen, float theta, float base, float trunk, float crown) {
  const GenIds& ids = gen.ids;
  const Vec2 centre = at_radius(gen.planet.centre(), base + (trunk + crown) / 2.0f, theta);
  const float half = std::max(crown + 2.0f, (trunk + crown) / 2.0f) * 1.5f + 8.0f;
  stamp(gen.planet.world, centre, half, [&](Vec2 q, MaterialId current) -> std::optional<MaterialId> {
    // Trees grow into air only, and about half the box is ground: test that
    // before the dearer angle.
    if (current != ids.air) return std::nullopt;
    const float e = length(q) - base;
    if (!(0.0f <= e && e <= trunk + crown)) return std::nullopt;
    const float s = wrap(geom::atan2(q.y, q.x) - theta) * base;
    if (!(std::fabs(s) <= crown + 2.0f)) return std::nullopt;
    if (std::fabs(s) < 4.0f && e < trunk) return ids.wood;
    const float up = e - trunk;
    if (up * up + s * s < crown * crown) return ids.moss;
    return std::nullopt;
  });
}

// ---------------------------------------------------------------- nests

// Kind 0: a point between 100 units outside the mantle and 100 units below
// the ground that falls in a cell holding Air.
std::optional<Vec2> air_pocket(GenContext& gen) {
  const Planet& p = gen.planet;
  const float a = TWO_PI * gen.stream.unit();
  const float u = gen.stream.unit();
  const float hs = p.surface_at(a);
  const float rho = (p.mantle_radius + 100.0f) + u * (hs - p.mantle_radius - 200.0f);
  const Vec2 at = at_radius(p.centre(), rho, a);
  const qv_hex::CellPos cell = qv_hex::world_to_cell(at.x, at.y);
  if (!p.world.in_world(cell.col, cell.row)) return std::nullopt;
  if (qv_sim::cell::material(p.world.at(cell.col, cell.row)) != gen.ids.air) return std::nullopt;
  return at;
}

// Kinds 1 and 2: 25 units above dry ground of the given biome.
std::optional<Vec2> surface_nest(GenContext& gen, Biome biome) {
  const Planet& p = gen.planet;
  const float a = TWO_PI * gen.stream.unit();
  if (p.biome_at(a) != biome) return std::nullopt;
  const float hs = p.surface_at(a);
  if (hs < p.sea_level) return std::nullopt;
  return at_radius(p.centre(), hs + 25.0f, a);
}

template <class Try>
void place_kind(GenContext& gen, std::uint8_t kind, std::uint32_t target, int iterations, Try&& attempt) {
  std::uint32_t placed = 0;
  for (int i = 0; i < iterations && placed < target; ++i) {
    if (const std::optional<Vec2> at = attempt()) {
      gen.planet.natives.push_back({*at, kind});
      ++placed;
    }
  }
}

// ---------------------------------------------------------------- cavern

constexpr float CAVERN_RADIUS = 90.0f;
constexpr float CRUST_RADIUS = 100.0f;
constexpr std::int16_t CAVERN_TEMP = 1300;

void carve_cavern(GenContext& gen) {
  Planet& p = gen.planet;
  const GenIds& ids = gen.ids;
  const float a = TWO_PI * gen.stream.unit();
  const float rho = p.core_radius + 0.35f * (p.mantle_radius - p.core_radius);
  const Vec2 centre = at_radius(p.centre(), rho, a);

  stamp(p.world, centre, 143.0f, [&](Vec2 q, MaterialId current) -> std::optional<MaterialId> {
    const float dr = length(q) - rho;
    const float s = wrap(geom::atan2(q.y, q.x) - a) * rho;
    // Only the disc of the crust's radius is touched. Cutting the reach at
    // the chamber's radius instead would thin the crust to nothing where the
    // chamber meets that square, and let lava touch the open cave there.
    const float d2 = s * s + dr * dr;
    if (d2 < CAVERN_RADIUS * CAVERN_RADIUS) return ids.air;
    if (d2 < CRUST_RADIUS * CRUST_RADIUS && current == ids.lava) return ids.basalt;  // 10 thick against lava
    return std::nullopt;
  });

  // Heat the chamber in place: only the temperature field changes, so no
  // fresh cell (and no cell-stream draw) is needed.
  scan_box(p.world, centre, 94.0f, [&](std::int32_t, std::int32_t, qv_sim::Cell& c, Vec2) {
    if (qv_sim::cell::material(c) == ids.air) c = qv_sim::cell::with_temp(c, CAVERN_TEMP);
  });

  p.natives.push_back({centre, 3});
}

}  // namespace

void grow_vegetation(GenContext& gen) {
  const Planet& p = gen.planet;
  const float end = TWO_PI * p.radius;
  float pos = 0.0f;
  while (pos < end) {
    pos = pos + 30.0f + 60.0f * gen.stream.unit();
    const float theta = pos / p.radius;
    if (p.biome_at(theta) != Biome::Temperate) continue;
    const float hs = p.surface_at(theta);
    if (hs < p.sea_level) continue;
    if (near_a_town(p, theta)) continue;
    const float trunk = 28.0f + 40.0f * gen.stream.unit();
    const float crown = 12.0f + 8.0f * gen.stream.unit();
    stamp_tree(gen, theta, hs - 2.0f, trunk, crown);
  }
}

void place_nests(GenContext& gen) {
  const std::uint32_t k = gen.dims.nest_factor;
  place_kind(gen, 0, 4 * k, 5000, [&] { return air_pocket(gen); });
  place_kind(gen, 1, 4 * k, 3000, [&] { return surface_nest(gen, Biome::Volcanic); });
  place_kind(gen, 2, 3 * k, 3000, [&] { return surface_nest(gen, Biome::Marsh); });
  carve_cavern(gen);
}

}  // namespace qv_gen
