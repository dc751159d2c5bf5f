#pragma once
// A small planet with every kind of rule at work: powders, liquids, gases,
// fire, lava, conductive lines with batteries, methane pockets and acid.
// Shared by the determinism test and the step benchmark.
//
// The planet is a disc around the world's centre, in the proportions of a
// generated one: a lava-veined core, a thick rock mantle with caves of
// methane and copper lines fed by batteries, a crust of sand, water, oil and
// ice, a thin atmosphere of air with drifting steam, methane and a few
// fires, and vacuum beyond.

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>

#include "qv_hex/hex.hpp"
#include "qv_sim/rng.hpp"
#include "qv_sim/world.hpp"
#include "table_fixture.hpp"

namespace qv_sim::test {

struct MixedMaterials {
  std::shared_ptr<const MaterialTable> table;
  MaterialId vacuum, air, fire, stone, sand, water, ice, steam, oil, lava, obsidian, smoke, methane, copper, battery,
      acid;
};

inline MixedMaterials mixed_materials() {
  using qv_matter::Explosion;
  using qv_matter::Ignite;
  using qv_matter::Lifetime;
  using qv_matter::Material;
  using qv_matter::Phase;
  using qv_matter::Reaction;
  using qv_matter::Transition;
  TableBuilder b;
  MixedMaterials m{};
  m.vacuum = b.vacuum();
  m.air = b.air();
  m.fire = b.fire();
  m.stone = b.add("Stone", Phase::Solid, [](Material& x) {
    x.density = 300;
    x.conductivity = 0.3f;
    x.heat_capacity = 1.0f;
    x.hardness = 120;
    x.corrosion_resistance = 60;
  });
  m.obsidian = b.add("Obsidian", Phase::Solid, [](Material& x) {
    x.density = 320;
    x.conductivity = 0.2f;
    x.hardness = 200;
  });
  m.sand = b.add("Sand", Phase::Powder, [](Material& x) {
    x.density = 150;
    x.conductivity = 0.2f;
    x.hardness = 20;
  });
  m.ice = b.add("Ice", Phase::Solid, [](Material& x) {
    x.density = 90;
    x.conductivity = 0.5f;
    x.heat_capacity = 2.0f;
  });
  m.water = b.add("Water", Phase::Liquid, [](Material& x) {
    x.density = 100;
    x.conductivity = 0.6f;
    x.heat_capacity = 4.0f;
  });
  m.steam = b.add("Steam", Phase::Gas, [](Material& x) {
    x.density = 0.6f;
    x.diffuses = true;
    x.conductivity = 0.1f;
  });
  m.oil = b.add("Oil", Phase::Liquid, [](Material& x) {
    x.density = 80;
    x.viscosity = 2;
    x.conductivity = 0.1f;
  });
  m.lava = b.add("Lava", Phase::Liquid, [](Material& x) {
    x.density = 280;
    x.viscosity = 6;
    x.conductivity = 0.5f;
    x.heat_capacity = 1.5f;
    x.heat_source = 1400;
    x.base_temp = 1400;
  });
  m.smoke = b.add("Smoke", Phase::Gas, [air = m.air](Material& x) {
    x.density = 0.8f;
    x.diffuses = true;
    x.lifetime = Lifetime{120, 40, 1, air};
  });
  m.methane = b.add("Methane", Phase::Gas, [](Material& x) {
    x.density = 0.7f;
    x.diffuses = true;
    x.conductivity = 0.05f;
  });
  m.copper = b.add("Copper", Phase::Solid, [](Material& x) {
    x.density = 890;
    x.conductive = true;
    x.conductivity = 1.0f;
    x.heat_capacity = 0.4f;
    x.hardness = 150;
  });
  m.battery = b.add("Battery", Phase::Solid, [](Material& x) {
    x.density = 500;
    x.electric = 12;
    x.hardness = 200;
  });
  m.acid = b.add("Acid", Phase::Liquid, [](Material& x) {
    x.density = 110;
    x.conductivity = 0.4f;
  });
  const MaterialId air = m.air, smoke = m.smoke, steam = m.steam, ice = m.ice, water = m.water, obsidian = m.obsidian,
                   fire = m.fire;
  b.edit(m.fire).density = 0.5f;
  b.edit(m.fire).heat_source = 1100;
  b.edit(m.fire).needs_air = true;
  b.edit(m.fire).lifetime = Lifetime{40, 15, 0, smoke};
  b.edit(m.water).below = Transition{272, ice};
  b.edit(m.water).above = Transition{374, steam};
  b.edit(m.ice).above = Transition{274, water};
  b.edit(m.steam).below = Transition{360, water};
  b.edit(m.lava).below = Transition{900, obsidian};
  b.edit(m.oil).ignite = Ignite{520, fire, 0.2f};
  b.edit(m.methane).ignite = Ignite{600, fire, 0.5f};
  b.edit(m.sand).above = Transition{1900, m.obsidian};

  b.react(m.water, m.lava, [steam, obsidian](Reaction& r) {
    r.p = 0.5f;
    r.into_a = steam;
    r.into_b = obsidian;
    r.heat = 40.0f;
  });
  b.react(m.fire, m.methane, [fire](Reaction& r) {
    r.p = 0.6f;
    r.into_b = fire;
    r.heat = 300.0f;
    r.explosion = Explosion{3, 1.2f};
  });
  b.react(b.spark(), m.methane, [](Reaction& r) {
    r.p = 0.3f;
    r.explosion = Explosion{2, 1.0f};
  });
  b.react(m.acid, m.stone, [air](Reaction& r) {
    r.p = 0.08f;
    r.corrosive = true;
    r.into_b = air;
    r.heat = 5.0f;
  });
  b.react(m.water, m.fire, [steam, smoke](Reaction& r) {
    r.p = 0.7f;
    r.into_a = steam;
    r.into_b = smoke;
  });
  b.react(m.oil, m.fire, [fire](Reaction& r) {
    r.p = 0.05f;
    r.min_temp = 400;
    r.into_a = fire;
    r.heat = 200.0f;
  });
  m.table = b.build();
  return m;
}

// The material of cell (x, y) of the planet filling a world of size w x h.
inline MaterialId mixed_material_at(const MixedMaterials& m, std::int32_t x, std::int32_t y, std::int32_t w,
                                    std::int32_t h) {
  // In world units, so the disc is round where gravity pulls.
  const float cx = static_cast<float>(w) * 2.0f, cy = static_cast<float>(h) * 1.5f;
  const qv_hex::Vec2 p = qv_hex::cell_center(x, y);
  const float dx = p.x - cx, dy = p.y - cy;
  const float r = std::sqrt(dx * dx + dy * dy) / std::fmin(cx, cy);  // 1 at the planet's rim
  const std::uint64_t hash = sm(static_cast<std::uint64_t>(y) * 0x10001ull + static_cast<std::uint64_t>(x));
  const std::uint32_t roll = static_cast<std::uint32_t>(hash % 1000);
  const std::int32_t bx = x / 24, by = y / 24;  // 24-cell blocks for pockets and pools
  const std::uint64_t block = sm(static_cast<std::uint64_t>(by) * 977ull + static_cast<std::uint64_t>(bx) + 5);

  if (r < 0.2f) return roll < 150 ? m.lava : m.stone;
  if (r < 0.7f) {
    if (y % 16 == 0 && (x % 40) < 30) return (x % 40) == 0 ? m.battery : m.copper;  // wired lines
    if (block % 9 == 0) return m.methane;                                           // a gas cave
    if (block % 13 == 1) return roll < 500 ? m.lava : m.obsidian;
    return roll < 20 ? m.acid : m.stone;
  }
  if (r < 0.82f) {
    if (block % 3 == 0) return m.water;
    if (block % 5 == 1) return m.oil;
    if (block % 11 == 2) return m.ice;
    return m.sand;
  }
  if (r < 0.95f) {
    if (roll < 8) return m.fire;
    if (block % 4 == 0) return roll < 400 ? m.steam : m.air;
    if (block % 9 == 1) return m.methane;
    return m.air;
  }
  return m.vacuum;
}

// Fills the whole world with the planet (fresh cells from a per-cell stream)
// and wakes everything.
inline void fill_mixed(World& w, const MixedMaterials& m) {
  const std::int32_t cw = w.chunks_w, width = w.width, height = w.height;
  const MaterialTable& table = *m.table;
  w.fill_parallel([&](std::size_t c, std::span<Cell, CHUNK_CELLS> cells) {
    const std::int32_t x0 = static_cast<std::int32_t>(c % static_cast<std::size_t>(cw)) * CHUNK;
    const std::int32_t y0 = static_cast<std::int32_t>(c / static_cast<std::size_t>(cw)) * CHUNK;
    for (std::int32_t ly = 0; ly < CHUNK; ++ly) {
      for (std::int32_t lx = 0; lx < CHUNK; ++lx) {
        const std::int32_t x = x0 + lx, y = y0 + ly;
        Rng rng{sm(static_cast<std::uint64_t>(y) * 0x9E37ull + static_cast<std::uint64_t>(x)) | 1};
        cells[local_index(lx, ly)] =
            fresh_cell(table, mixed_material_at(m, x, y, width, height), DEFAULT_TEMP, 0, rng);
      }
    }
  });
  w.wake_all();
}

// A world of chunks_w x chunks_h chunks, gravity toward its middle, filled
// with the planet.
inline World mixed_world(const MixedMaterials& m, std::int32_t chunks_w, std::int32_t chunks_h,
                         std::uint64_t seed = 42) {
  const Vec2 centre{static_cast<float>(chunks_w * CHUNK) * 2.0f, static_cast<float>(chunks_h * CHUNK) * 1.5f};
  World w = World::create(m.table, chunks_w, chunks_h, centre, seed);
  fill_mixed(w, m);
  return w;
}

}  // namespace qv_sim::test
