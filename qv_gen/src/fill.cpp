// The cell fill. Rules in the order they are tried:
//   above the ground   sea (ice on polar seas), atmosphere, space
//   core, mantle       CoreMatter; Lava or Basalt
//   crust              cave, topsoil, deep deposit, rock
// Every noise value is converted to a 32-bit float before it is compared.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "crust_bounds.hpp"
#include "geom/fmath.hpp"
#include "qv_gen/fill.hpp"

namespace qv_gen {

namespace {

// Noise at the absolute world point divided by the use's scale.
template <class N>
inline float at(const N& n, const CellSite& s, double scale) {
  return static_cast<float>(n.get(static_cast<double>(s.x) / scale, static_cast<double>(s.y) / scale));
}

// The deep rules' noise scales and limits, read alike by the rules cell by
// cell and by the deep crust's row path.
constexpr double TUNNEL_SCALE = 220.0, CAVERN_SCALE = 350.0, IRON_SCALE = 60.0, COPPER_SCALE = 50.0,
                 CRYSTAL_SCALE = 45.0, STRATA_SCALE = 400.0, FLUID_SCALE = 500.0;
constexpr float TUNNEL_WIDTH = 0.04f, CAVERN_LIMIT = 0.42f, IRON_LIMIT = 0.55f, COPPER_LIMIT = 0.58f,
                GRANITE_LIMIT = 0.25f, BASALT_LIMIT = -0.2f;
constexpr float CAVE_DEPTH = 30.0f, DEPOSIT_DEPTH = 60.0f;  // below the ground
constexpr float MANTLE_MARGIN = 60.0f;                      // caves keep this far from the mantle
using detail::BASALT_FRACTION;
using detail::CRYSTAL_FRACTION;
using detail::LAVA_HEAT;
using detail::MANTLE_HEAT;

// Whether crystal may form at a cell of biome b at depth fraction f, and
// above which of its noise.
constexpr bool crystal_ground(Biome b, float f) { return b == Biome::Crystalline || f > CRYSTAL_FRACTION; }
constexpr float crystal_limit(Biome b) { return b == Biome::Crystalline ? 0.45f : 0.62f; }

// ------------------------------------------------------------------ rows
//
// The rules run on a row of cells at a time: every cell of a row shares its
// y, so a noise that many of them need is sampled for all of them in one
// batch (the noise's row call computes exactly the doubles of single
// samples). Each rule below takes the cells still undecided, samples what
// they all need, decides those it can and keeps the rest for the next rule.
// decide() runs the same rules on a row of one cell.

constexpr int ROW = 64;

// Cell indices within a row, in increasing order.
struct List {
  std::uint8_t k[ROW];
  int n = 0;
  void push(int i) { k[n++] = static_cast<std::uint8_t>(i); }
};

struct Row {
  float y = 0.0f;  // every site's y
  CellSite site[ROW];
  // Crust cells only: depth below the ground, its fraction of the crust's
  // thickness, and the ground temperature there.
  float d[ROW], f[ROW], t[ROW];
  Decision dec[ROW];
};

// noise at (x, y) / scale of every listed cell, into out[k].
template <class N>
void sample(const N& noise, double scale, const Row& r, const List& l, float* out) {
  if (l.n == 0) return;
  double xs[ROW], vs[ROW];
  const auto m = static_cast<std::size_t>(l.n);
  for (int i = 0; i < l.n; ++i) xs[i] = static_cast<double>(r.site[l.k[i]].x) / scale;
  noise.get_row(std::span<const double>(xs, m), static_cast<double>(r.y) / scale, std::span<double>(vs, m));
  for (int i = 0; i < l.n; ++i) out[l.k[i]] = static_cast<float>(vs[i]);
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

// Below the crust (z < mantle radius): the listed cells inside the core are
// core matter; the rest are mantle, lava or basalt by the mantle noise.
void deep(const FillInputs& in, Row& r, const List& cells) {
  const GenIds& id = *in.ids;
  List mantle;
  for (int i = 0; i < cells.n; ++i) {
    const int k = cells.k[i];
    if (r.site[k].z < in.core_radius) {
      r.dec[k] = {id.core_matter, 1350.0f};
    } else {
      mantle.push(k);
    }
  }
  float g[ROW];
  sample(in.noises->mantle, 300.0, r, mantle, g);
  for (int i = 0; i < mantle.n; ++i) {
    const int k = mantle.k[i];
    const float t = MANTLE_HEAT + 50.0f * (1.0f - r.site[k].z / in.mantle_radius);
    r.dec[k] = {g[k] > 0.3f ? id.lava : id.basalt, t};
  }
}

// What fills an open cave at ground temperature t, by the fluids noise k.
MaterialId cave_fluid(const GenIds& id, float k, float t) {
  if (k > 0.4f && t < 350.0f) return id.water;
  if (k < -0.5f && t < 420.0f) return id.oil;
  if (k < -0.38f && t < 520.0f) return id.methane;
  if (k > 0.2f && t > LAVA_HEAT) return id.lava;
  return id.air;
}

// Caves open away from the surface and the mantle, along thin tunnels and in
// large caverns. Decides the open cells; the rest go on in `rest`.
void caves(const FillInputs& in, Row& r, const List& cells, List& rest) {
  const Noises& n = *in.noises;
  List deep_enough, not_tunnel;
  bool open[ROW];
  for (int i = 0; i < cells.n; ++i) {
    const int k = cells.k[i];
    open[k] = false;
    if (r.d[k] > CAVE_DEPTH && r.site[k].z > in.mantle_radius + MANTLE_MARGIN) deep_enough.push(k);
  }
  float tun[ROW], cav[ROW];
  sample(n.tunnels, TUNNEL_SCALE, r, deep_enough, tun);
  for (int i = 0; i < deep_enough.n; ++i) {
    const int k = deep_enough.k[i];
    if (std::fabs(tun[k]) < TUNNEL_WIDTH) {
      open[k] = true;
    } else {
      not_tunnel.push(k);
    }
  }
  sample(n.caverns, CAVERN_SCALE, r, not_tunnel, cav);
  for (int i = 0; i < not_tunnel.n; ++i) open[not_tunnel.k[i]] = cav[not_tunnel.k[i]] > CAVERN_LIMIT;
  for (int i = 0; i < cells.n; ++i) {
    const int k = cells.k[i];
    if (open[k]) {
      r.dec[k] = {cave_fluid(*in.ids, at(n.fluids, r.site[k], FLUID_SCALE), r.t[k]), r.t[k]};
    } else {
      rest.push(k);
    }
  }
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

// Topsoil lies only near the surface, so its noises are sampled cell by cell.
void topsoils(const FillInputs& in, Row& r, const List& cells, List& rest) {
  const GenIds& id = *in.ids;
  for (int i = 0; i < cells.n; ++i) {
    const int k = cells.k[i];
    if (const auto m = topsoil(in, r.site[k], r.d[k])) {
      // Mud and acid pools sit at ambient temperature whatever the ground's.
      r.dec[k] = {*m, (*m == id.mud || *m == id.acid) ? 290.0f : r.t[k]};
    } else {
      rest.push(k);
    }
  }
}

// Ore and crystal deep below the surface: iron, else copper, else crystal
// (crystalline ground, or deep enough elsewhere). The cells left go on in
// `rest`, in no particular order.
void deposits(const FillInputs& in, Row& r, const List& cells, List& rest) {
  const GenIds& id = *in.ids;
  const Noises& n = *in.noises;
  List deep_enough, no_iron, crystal_cells;
  for (int i = 0; i < cells.n; ++i) {
    const int k = cells.k[i];
    (r.d[k] > DEPOSIT_DEPTH ? deep_enough : rest).push(k);
  }
  float v[ROW];
  sample(n.iron, IRON_SCALE, r, deep_enough, v);
  for (int i = 0; i < deep_enough.n; ++i) {
    const int k = deep_enough.k[i];
    if (v[k] > IRON_LIMIT) {
      r.dec[k] = {id.ore_iron, r.t[k]};
    } else {
      no_iron.push(k);
    }
  }
  sample(n.copper, COPPER_SCALE, r, no_iron, v);
  for (int i = 0; i < no_iron.n; ++i) {
    const int k = no_iron.k[i];
    if (v[k] > COPPER_LIMIT) {
      r.dec[k] = {id.ore_copper, r.t[k]};
    } else if (crystal_ground(r.site[k].b, r.f[k])) {
      crystal_cells.push(k);
    } else {
      rest.push(k);
    }
  }
  sample(n.crystal, CRYSTAL_SCALE, r, crystal_cells, v);
  for (int i = 0; i < crystal_cells.n; ++i) {
    const int k = crystal_cells.k[i];
    if (v[k] > crystal_limit(r.site[k].b)) {
      r.dec[k] = {id.crystal, r.t[k]};
    } else {
      rest.push(k);
    }
  }
}

// Everything left is rock: strata of basalt (deep), granite and stone.
void rocks(const FillInputs& in, Row& r, const List& cells) {
  const GenIds& id = *in.ids;
  float g[ROW];
  sample(in.noises->strata, STRATA_SCALE, r, cells, g);
  for (int i = 0; i < cells.n; ++i) {
    const int k = cells.k[i];
    MaterialId m = id.stone;
    if (g[k] < BASALT_LIMIT && r.f[k] > BASALT_FRACTION) {
      m = id.basalt;
    } else if (g[k] > GRANITE_LIMIT) {
      m = id.granite;
    }
    r.dec[k] = {m, r.t[k]};
  }
}

// Depth, its fraction of the crust and the ground temperature of the
// listed crust cells, their sites set.
void crust_depths(const FillInputs& in, Row& r, const List& cells) {
  for (int i = 0; i < cells.n; ++i) {
    const int k = cells.k[i];
    const CellSite& s = r.site[k];
    const float d = s.h - s.z;
    const float f = std::clamp(d / (s.h - in.mantle_radius), 0.0f, 1.0f);
    const float t0 = detail::surface_heat(s.b);
    r.d[k] = d;
    r.f[k] = f;
    r.t[k] = t0 + (MANTLE_HEAT - t0) * geom::pow(f, detail::HEAT_POWER);
  }
}

// The crust's listed cells, their sites set: depth, temperature, then each
// rule in turn.
void crust(const FillInputs& in, Row& r, const List& cells) {
  crust_depths(in, r, cells);
  List solid, bare, rock;
  caves(in, r, cells, solid);
  topsoils(in, r, solid, bare);
  deposits(in, r, bare, rock);
  rocks(in, r, rock);
}

// The noises of the deep crust, by their scales. Their x over the scale
// depends on a cell's column and row parity alone, so a chunk works it out
// once for all its rows.
enum DeepNoise { TUNNELS, CAVERNS, IRON, COPPER, CRYSTAL, STRATA, DEEP_NOISES };
constexpr double DEEP_SCALE[DEEP_NOISES] = {TUNNEL_SCALE, CAVERN_SCALE,  IRON_SCALE,
                                            COPPER_SCALE, CRYSTAL_SCALE, STRATA_SCALE};

struct Columns {
  float x[2][ROW];                   // cell centre x, by row parity
  double over[2][DEEP_NOISES][ROW];  // x / scale
};

void columns(Columns& c, std::int32_t col0) {
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < ROW; ++k) {
      const float x = qv_hex::cell_center(col0 + k, p).x;
      c.x[p][k] = x;
      for (int n = 0; n < DEEP_NOISES; ++n) c.over[p][n][k] = static_cast<double>(x) / DEEP_SCALE[n];
    }
  }
}

// The exact angle of the listed cells, then the ground there, each in a
// loop of its own: the cells are independent, so their long chains of
// latency overlap.
void grounds(const FillInputs& in, Row& r, const float* px, float py, const List& cells) {
  float theta[ROW];
  for (int i = 0; i < cells.n; ++i) {
    const int k = cells.k[i];
    theta[k] = geom::atan2(py, px[k]);
  }
  for (int i = 0; i < cells.n; ++i) {
    const int k = cells.k[i];
    const Ground ground = ground_at(in.surface, in.biomes, theta[k]);
    r.site[k].h = ground.h;
    r.site[k].b = ground.b;
  }
}

// For a row wholly beyond the mantle's cave margin: the depth, fraction
// and temperature of every cell, from their bounds where those settle what
// the rules read and exactly elsewhere. Whether every cell lies below the
// deepest topsoil and deposit limit, so that deep_crust applies: no topsoil
// can match, and every cell may open a cave or hold a deposit.
bool deep_crust_row(const FillInputs& in, Row& r, const float* px, float py) {
  float z[ROW];
  for (int k = 0; k < ROW; ++k) z[k] = r.site[k].z;
  detail::CrustBounds bounds;
  detail::crust_bounds(in, px, py, z, ROW, bounds);
  List exact;
  for (int k = 0; k < ROW; ++k) {
    if (bounds.ok[k]) {
      r.site[k].b = bounds.b[k];
      r.d[k] = bounds.d[k];
      r.f[k] = bounds.f[k];
      r.t[k] = bounds.t[k];
    } else {
      exact.push(k);
    }
  }
  grounds(in, r, px, py, exact);
  crust_depths(in, r, exact);
  bool deep = true;
  for (int k = 0; k < ROW; ++k) deep &= r.d[k] > DEPOSIT_DEPTH;
  return deep;
}

// noise at (x, y) / scale of the whole row, x / scale given.
template <class N>
void sample_row(const N& noise, const double* over, double scale, const Row& r, float* out) {
  double vs[ROW];
  noise.get_row(std::span<const double>(over, ROW), static_cast<double>(r.y) / scale, std::span<double>(vs, ROW));
  for (int k = 0; k < ROW; ++k) out[k] = static_cast<float>(vs[k]);
}

// sample_row where the rules read only whether a value is above `limit`:
// when the noise shows that no value of the row can be, each is set to the
// limit itself, which is not above it.
void sample_row_above(const noise::Fbm& noise, const double* over, double scale, float limit, const Row& r,
                      float* out) {
  double vs[ROW];
  if (!noise.get_row_above(std::span<const double>(over, ROW), static_cast<double>(r.y) / scale,
                           static_cast<double>(limit), std::span<double>(vs, ROW))) {
    std::fill_n(out, ROW, limit);
    return;
  }
  for (int k = 0; k < ROW; ++k) out[k] = static_cast<float>(vs[k]);
}

// crust() for a row deep_crust_row accepts, its cells' depths, fractions
// and temperatures set. Every cell needs nearly every noise there, so each
// is sampled for the whole row at once (a noise is a pure function of its
// point: the cells that do not read a value lose nothing by its being
// there), and the rules pick among the values in their order: cave, then
// iron, copper, crystal, then rock.
void deep_crust(const FillInputs& in, Row& r, const double (&over)[DEEP_NOISES][ROW]) {
  const GenIds& id = *in.ids;
  const Noises& n = *in.noises;
  float tun[ROW], cav[ROW], iron[ROW], copper[ROW], crystal[ROW], strata[ROW];
  bool may_crystal[ROW];
  bool any_crystal = false, any_basalt = false;
  for (int k = 0; k < ROW; ++k) {
    may_crystal[k] = crystal_ground(r.site[k].b, r.f[k]);
    any_crystal |= may_crystal[k];
    any_basalt |= r.f[k] > BASALT_FRACTION;
  }
  sample_row(n.tunnels, over[TUNNELS], DEEP_SCALE[TUNNELS], r, tun);
  sample_row_above(n.caverns, over[CAVERNS], DEEP_SCALE[CAVERNS], CAVERN_LIMIT, r, cav);
  sample_row(n.iron, over[IRON], DEEP_SCALE[IRON], r, iron);
  sample_row(n.copper, over[COPPER], DEEP_SCALE[COPPER], r, copper);
  if (any_crystal) {
    sample_row(n.crystal, over[CRYSTAL], DEEP_SCALE[CRYSTAL], r, crystal);
  } else {
    std::fill_n(crystal, ROW, 0.0f);
  }
  // Without deep enough cells for basalt, strata only tell granite from stone.
  if (any_basalt) {
    sample_row(n.strata, over[STRATA], DEEP_SCALE[STRATA], r, strata);
  } else {
    sample_row_above(n.strata, over[STRATA], DEEP_SCALE[STRATA], GRANITE_LIMIT, r, strata);
  }
  // The rules from the last to the first, each overriding those after it:
  // no branch on noise values that flip from cell to cell.
  List open;
  for (int k = 0; k < ROW; ++k) {
    MaterialId m = strata[k] > GRANITE_LIMIT ? id.granite : id.stone;
    m = (strata[k] < BASALT_LIMIT) & (r.f[k] > BASALT_FRACTION) ? id.basalt : m;
    m = may_crystal[k] & (crystal[k] > crystal_limit(r.site[k].b)) ? id.crystal : m;
    m = copper[k] > COPPER_LIMIT ? id.ore_copper : m;
    m = iron[k] > IRON_LIMIT ? id.ore_iron : m;
    r.dec[k] = {m, r.t[k]};
    if ((std::fabs(tun[k]) < TUNNEL_WIDTH) | (cav[k] > CAVERN_LIMIT)) open.push(k);
  }
  for (int i = 0; i < open.n; ++i) {
    const int k = open.k[i];
    r.dec[k].material = cave_fluid(id, at(n.fluids, r.site[k], FLUID_SCALE), r.t[k]);
  }
}

// Vacuum or Air when every cell of the chunk whose first cell is (col0,
// row0) lies farther out than sky_from and all of them beyond the
// atmosphere or all within it; nothing otherwise. Decided on the box of the
// chunk's cell centres with a margin far wider than the rounding of a
// cell's own distance, so each cell's rule gives the same.
std::optional<MaterialId> open_sky(const FillInputs& in, std::int32_t col0, std::int32_t row0) {
  constexpr double MARGIN = 1.0;
  const double cx = in.centre.x, cy = in.centre.y;
  const double x0 = 4.0 * col0 + 2.0 - cx, x1 = 4.0 * (col0 + ROW - 1) + 4.0 - cx;
  const double y0 = 3.0 * row0 + 2.0 - cy, y1 = 3.0 * (row0 + ROW - 1) + 2.0 - cy;
  const double near = geom::hypot(std::max({x0, 0.0, -x1}), std::max({y0, 0.0, -y1}));
  const double far = geom::hypot(std::max(-x0, x1), std::max(-y0, y1));
  if (!(near - MARGIN > static_cast<double>(in.sky_from))) return std::nullopt;
  if (near - MARGIN >= static_cast<double>(in.atmosphere_radius)) return in.ids->vacuum;
  if (far + MARGIN < static_cast<double>(in.atmosphere_radius)) return in.ids->air;
  return std::nullopt;
}

CellSite site_at(const FillInputs& in, float x, float y, float px, float py, float z) {
  const Ground g = ground_at(in.surface, in.biomes, geom::atan2(py, px));
  return {x, y, z, g.h, g.b};
}

}  // namespace

Decision decide(const FillInputs& in, const CellSite& site) {
  if (site.z > site.h) return above_ground(in, site);
  Row r;
  r.y = site.y;
  r.site[0] = site;
  List one;
  one.push(0);
  if (site.z < in.mantle_radius) {
    deep(in, r, one);
  } else {
    crust(in, r, one);
  }
  return r.dec[0];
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

  const auto put = [&](std::size_t index, Decision dec) {
    const CellRecipe& rc = recipes[dec.material];
    std::uint8_t life = 0;
    if (rc.ticks != 0) life = static_cast<std::uint8_t>(rc.ticks - rng.uniform(rc.variance));
    // Generated liquids start with no sideways-flow budget.
    if (rc.liquid) life = 0;
    const auto shade = static_cast<std::uint8_t>(rng.draw32());
    // Ice keeps its own temperature; everything else keeps the ground's
    // gradient even when its material has a base temperature.
    const std::int16_t temp = rc.ice_base ? rc.base_temp : to_temp16(dec.temp);
    cells[index] = qv_sim::cell::make(dec.material, temp, 0, 0, shade, life);
  };
  // A world's corners are open sky: one material there, and no rule to run.
  if (const std::optional<MaterialId> sky = open_sky(in, col0, row0)) {
    for (std::size_t i = 0; i < qv_sim::CHUNK_CELLS; ++i) put(i, {*sky, 290.0f});
    return;
  }

  Columns cols;
  columns(cols, col0);
  // One Row for the whole chunk: each row writes every site and decision
  // before it reads them, so nothing needs clearing in between.
  Row r;
  for (std::int32_t j = 0; j < ROW; ++j) {
    const std::int32_t row = row0 + j;
    const int parity = qv_hex::row_parity(row);
    r.y = qv_hex::cell_center(col0, row).y;
    const float py = r.y - in.centre.y;
    List deep_cells, crust_cells, near_ground;
    float px[ROW];
    bool clear_of_mantle = true;
    for (int k = 0; k < ROW; ++k) {
      const float x = cols.x[parity][k];
      px[k] = x - in.centre.x;
      const float z = std::sqrt(px[k] * px[k] + py * py);
      r.site[k] = CellSite{x, r.y, z, 0.0f, Biome::Temperate};
      clear_of_mantle &= z > in.mantle_radius + MANTLE_MARGIN;
      if (z > in.sky_from) {
        r.dec[k] = {z < in.atmosphere_radius ? in.ids->air : in.ids->vacuum, 290.0f};
      } else if (z < deep_limit) {
        deep_cells.push(k);
      } else {
        near_ground.push(k);
      }
    }
    if (near_ground.n == ROW && clear_of_mantle && deep_crust_row(in, r, px, py)) {
      deep_crust(in, r, cols.over[parity]);
    } else {
      grounds(in, r, px, py, near_ground);
      for (int i = 0; i < near_ground.n; ++i) {
        const int k = near_ground.k[i];
        const CellSite& s = r.site[k];
        if (s.z > s.h) {
          r.dec[k] = above_ground(in, s);
        } else {
          (s.z < in.mantle_radius ? deep_cells : crust_cells).push(k);
        }
      }
      deep(in, r, deep_cells);
      crust(in, r, crust_cells);
    }

    for (int k = 0; k < ROW; ++k) put(static_cast<std::size_t>(j * ROW + k), r.dec[k]);
  }
}

namespace {

// fill_chunk with in's recipes, in the shape a world's fill takes.
auto chunk_filler(const FillInputs& in, const std::vector<CellRecipe>& recipes) {
  return [&in, &recipes](std::size_t chunk, std::span<qv_sim::Cell, qv_sim::CHUNK_CELLS> cells) {
    fill_chunk(in, recipes, chunk, cells);
  };
}

}  // namespace

void fill_world(qv_sim::World& world, const FillInputs& in) {
  const std::vector<CellRecipe> recipes = cell_recipes(*in.table);
  world.fill_parallel(chunk_filler(in, recipes));
}

qv_sim::World filled_world(std::shared_ptr<const MaterialTable> materials, const PlanetDims& dims,
                           const FillInputs& in) {
  const std::vector<CellRecipe> recipes = cell_recipes(*in.table);
  return qv_sim::World::create_filled(std::move(materials), dims.chunks_w, dims.chunks_h, dims.centre, in.seed,
                                      chunk_filler(in, recipes));
}

}  // namespace qv_gen
