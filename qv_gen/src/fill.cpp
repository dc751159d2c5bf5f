// The cell fill. Rules in the order they are tried:
//   above the ground   sea (ice on polar seas), atmosphere, space
//   core, mantle       CoreMatter; Lava or Basalt
//   crust              cave, topsoil, deep deposit, rock
// Every noise value is converted to a 32-bit float before it is compared.

#include <algorithm>
#include <cmath>

#include "qv_gen/fill.hpp"

namespace qv_gen {

namespace {

// Noise at the absolute world point divided by the use's scale.
template <class N>
inline float at(const N& n, const CellSite& s, double scale) {
  return static_cast<float>(n.get(static_cast<double>(s.x) / scale, static_cast<double>(s.y) / scale));
}

// The Perlin noises stay within [-1, 1], so a topsoil threshold a + c v is
// never above a + c: cells deeper than that need no topsoil sample at all.
struct Topsoil {
  const Noises& n;
  const CellSite& s;
  float v() const { return at(n.topsoil, s, 40.0); }
};

Decision above_ground(const FillInputs& in, const CellSite& s) {
  const GenIds& id = *in.ids;
  if (s.h < in.radius && s.z <= in.radius) {
    if (s.b == Biome::Polar && s.z > in.radius - 30.0f) return {id.ice, 255.0f};
    return {id.water, 290.0f};
  }
  return {s.z < in.atmosphere_radius ? id.air : id.vacuum, 290.0f};
}

// Below the crust; valid only for z < mantle radius.
Decision deep(const FillInputs& in, const CellSite& s) {
  const GenIds& id = *in.ids;
  if (s.z < in.core_radius) return {id.core_matter, 1350.0f};
  const float t = 1300.0f + 50.0f * (1.0f - s.z / in.mantle_radius);
  return {at(in.noises->mantle, s, 300.0) > 0.3f ? id.lava : id.basalt, t};
}

std::optional<MaterialId> cave(const FillInputs& in, const CellSite& s, float t) {
  const GenIds& id = *in.ids;
  const Noises& n = *in.noises;
  const bool open = std::fabs(at(n.tunnels, s, 220.0)) < 0.04f || at(n.caverns, s, 350.0) > 0.42f;
  if (!open) return std::nullopt;
  const float k = at(n.fluids, s, 500.0);
  if (k > 0.4f && t < 350.0f) return id.water;
  if (k < -0.5f && t < 420.0f) return id.oil;
  if (k < -0.38f && t < 520.0f) return id.methane;
  if (k > 0.2f && t > 1280.0f) return id.lava;
  return id.air;
}

std::optional<MaterialId> topsoil(const FillInputs& in, const CellSite& s, float d) {
  const GenIds& id = *in.ids;
  const Noises& n = *in.noises;
  const Topsoil ts{n, s};
  if (s.h < in.radius) {
    if (d < 26.0f && d < 20.0f + 6.0f * ts.v()) return id.sand;
    return std::nullopt;
  }
  switch (s.b) {
    case Biome::Temperate:
      if (d < 3.0f) return id.moss;
      if (d < 46.0f && d < 36.0f + 10.0f * ts.v()) return id.soil;
      return std::nullopt;
    case Biome::Arid:
      if (d < 15.0f && at(n.patches, s, 90.0) > 0.4f) return id.salt;
      if (d < 57.0f && d < 45.0f + 12.0f * ts.v()) return id.sand;
      return std::nullopt;
    case Biome::Polar:
      if (d < 12.0f) return id.snow;
      if (d < 55.0f && d < 45.0f + 10.0f * ts.v()) return id.packed_ice;
      return std::nullopt;
    case Biome::Volcanic:
      if (d < 6.0f) return id.ash;
      if (d < 50.0f) {
        const float v = ts.v();
        if (d < 40.0f + 10.0f * v) return v > 0.3f ? id.obsidian : id.basalt;
      }
      return std::nullopt;
    case Biome::Marsh: {
      if (d >= 30.0f) return std::nullopt;
      const float w = at(n.patches, s, 80.0);
      if (d < 24.0f && w > 0.35f) return id.acid;
      if (w > 0.25f) return id.obsidian;
      if (d > 4.0f && w < -0.3f) return id.mud;
      if (d < 4.0f) return id.biomass;
      return id.soil;
    }
    case Biome::Crystalline:
      if (d < 30.0f) return at(n.crystal, s, 30.0) > 0.35f ? id.crystal : id.stone;
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<MaterialId> deposit(const FillInputs& in, const CellSite& s, float f) {
  const GenIds& id = *in.ids;
  const Noises& n = *in.noises;
  if (at(n.iron, s, 60.0) > 0.55f) return id.ore_iron;
  if (at(n.copper, s, 50.0) > 0.58f) return id.ore_copper;
  const bool crystalline = s.b == Biome::Crystalline;
  if (crystalline || f > 0.4f) {
    if (at(n.crystal, s, 45.0) > (crystalline ? 0.45f : 0.62f)) return id.crystal;
  }
  return std::nullopt;
}

MaterialId rock(const FillInputs& in, const CellSite& s, float f) {
  const GenIds& id = *in.ids;
  const float g = at(in.noises->strata, s, 400.0);
  if (g < -0.2f && f > 0.55f) return id.basalt;
  if (g > 0.25f) return id.granite;
  return id.stone;
}

Decision crust(const FillInputs& in, const CellSite& s) {
  const GenIds& id = *in.ids;
  const float d = s.h - s.z;
  const float f = std::clamp(d / (s.h - in.mantle_radius), 0.0f, 1.0f);
  const float t0 = s.b == Biome::Polar ? 245.0f : 290.0f;
  const float t = t0 + (1300.0f - t0) * std::pow(f, 1.3f);

  if (d > 30.0f && s.z > in.mantle_radius + 60.0f) {
    if (const auto m = cave(in, s, t)) return {*m, t};
  }
  if (const auto m = topsoil(in, s, d)) {
    // Mud and acid pools sit at ambient temperature whatever the ground's.
    return {*m, (*m == id.mud || *m == id.acid) ? 290.0f : t};
  }
  if (d > 60.0f) {
    if (const auto m = deposit(in, s, f)) return {*m, t};
  }
  return {rock(in, s, f), t};
}

CellSite site_at(const FillInputs& in, float x, float y, float px, float py, float z) {
  const float theta = std::atan2(py, px);
  return {x, y, z, surface_at(in.surface, theta), biome_at(in.biomes, theta)};
}

}  // namespace

Decision decide(const FillInputs& in, const CellSite& site) {
  if (site.z > site.h) return above_ground(in, site);
  if (site.z < in.mantle_radius) return deep(in, site);
  return crust(in, site);
}

Decision decide_at(const FillInputs& in, float x, float y) {
  const float px = x - in.centre.x;
  const float py = y - in.centre.y;
  const float z = std::sqrt(px * px + py * py);
  return decide(in, site_at(in, x, y, px, py, z));
}

std::int16_t to_temp16(float t) {
  if (!(t == t)) return 0;
  const float c = std::clamp(t, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(c);
}

std::vector<CellRecipe> cell_recipes(const MaterialTable& table) {
  std::vector<CellRecipe> out(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const qv_matter::Material& m = table.materials[i];
    CellRecipe& r = out[i];
    r.ticks = m.lifetime.ticks;
    r.variance = m.lifetime.variance;
    r.liquid = m.phase == qv_matter::Phase::Liquid;
    r.ice_base = m.has(qv_matter::Tag::Ice) && m.base_temp.has_value();
    r.base_temp = m.base_temp.value_or(0);
  }
  return out;
}

FillInputs make_fill_inputs(const MaterialTable& table, const GenIds& ids, const Noises& noises,
                            const SurfaceProfile& profile, const PlanetDims& dims, std::uint64_t seed) {
  FillInputs in;
  in.table = &table;
  in.ids = &ids;
  in.noises = &noises;
  in.surface = profile.surface;
  in.biomes = profile.biomes;
  in.centre = dims.centre;
  in.radius = dims.radius;
  in.atmosphere_radius = dims.atmosphere_radius;
  in.core_radius = dims.core_radius;
  in.mantle_radius = dims.mantle_radius;
  in.chunks_w = dims.chunks_w;
  in.seed = seed;
  if (!profile.surface.empty()) {
    const auto [lo, hi] = std::minmax_element(profile.surface.begin(), profile.surface.end());
    // One unit of margin covers the rounding of the interpolation.
    in.sky_from = std::max(*hi + 1.0f, dims.radius);
    in.deep_below = *lo - 1.0f;
  }
  return in;
}

void fill_chunk(const FillInputs& in, std::span<const CellRecipe> recipes, std::size_t chunk,
                std::span<qv_sim::Cell, qv_sim::CHUNK_CELLS> cells) {
  using qv_sim::sm;
  const std::uint64_t g = chunk;
  qv_sim::Rng rng{sm(sm(sm(g ^ salt::FILL_CHUNK) ^ in.seed)) | 1};
  const auto cw = static_cast<std::size_t>(in.chunks_w);
  const auto col0 = static_cast<std::int32_t>((chunk % cw) * 64);
  const auto row0 = static_cast<std::int32_t>((chunk / cw) * 64);
  const float deep_limit = std::min(in.deep_below, in.mantle_radius);

  for (std::size_t i = 0; i < qv_sim::CHUNK_CELLS; ++i) {
    const std::int32_t col = col0 + static_cast<std::int32_t>(i & 63);
    const std::int32_t row = row0 + static_cast<std::int32_t>(i >> 6);
    const qv_hex::Vec2 c = qv_hex::cell_center(col, row);
    const float px = c.x - in.centre.x;
    const float py = c.y - in.centre.y;
    const float z = std::sqrt(px * px + py * py);

    Decision dec;
    if (z > in.sky_from) {
      dec = {z < in.atmosphere_radius ? in.ids->air : in.ids->vacuum, 290.0f};
    } else if (z < deep_limit) {
      dec = deep(in, CellSite{c.x, c.y, z, 0.0f, Biome::Temperate});
    } else {
      dec = decide(in, site_at(in, c.x, c.y, px, py, z));
    }

    const CellRecipe& r = recipes[dec.material];
    std::uint8_t life = 0;
    if (r.ticks != 0) life = static_cast<std::uint8_t>(r.ticks - rng.uniform(r.variance));
    // Generated liquids start with no sideways-flow budget.
    if (r.liquid) life = 0;
    const auto shade = static_cast<std::uint8_t>(rng.draw32());
    // Ice keeps its own temperature; everything else keeps the ground's
    // gradient even when its material has a base temperature.
    const std::int16_t temp = r.ice_base ? r.base_temp : to_temp16(dec.temp);
    cells[i] = qv_sim::cell::make(dec.material, temp, 0, 0, shade, life);
  }
}

void fill_world(qv_sim::World& world, const FillInputs& in) {
  const std::vector<CellRecipe> recipes = cell_recipes(*in.table);
  world.fill_parallel([&](std::size_t chunk, std::span<qv_sim::Cell, qv_sim::CHUNK_CELLS> cells) {
    fill_chunk(in, recipes, chunk, cells);
  });
}

}  // namespace qv_gen
