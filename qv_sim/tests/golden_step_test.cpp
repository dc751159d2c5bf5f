// Golden results of the step. The cell procedure is tuned for speed, and any
// change to it must leave every bit of every cell, every dirty rectangle and
// every redraw flag as it was. These tests step two busy worlds and compare a
// 64-bit hash of the whole state against values recorded from the reference
// procedure. A failure here means the rules' results changed, not merely
// their speed: find the rule, do not re-record the value.
//
//   - the mixed planet (fields, sparks, an explosion edit between steps);
//   - a soup: every cell a random material of a table built to reach every
//     branch of the rules (lifetime liquids, max_temp windows, corrosion,
//     explosions, extreme temperatures, charges), on a world with a field.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mixed_world.hpp"
#include "qv_sim/rng.hpp"
#include "qv_sim/world.hpp"
#include "table_fixture.hpp"

namespace qv_sim {
namespace {

struct Hash {
  std::uint64_t h = 0x51ED270B27D3C4A5ull;
  void add(std::uint64_t v) { h = sm(h ^ v); }
};

// Cells, the rectangles of this step and the next, redraw flags and the
// step's counters.
std::uint64_t world_hash(const World& w) {
  Hash h;
  h.add(w.tick);
  h.add(w.active_chunks);
  for (std::size_t c = 0; c < w.chunk_count(); ++c) {
    for (const Cell cell : w.chunks[c]) h.add(cell);
    for (const TileRect& r : w.work[c]) {
      h.add((std::uint64_t{static_cast<std::uint32_t>(r.min_x)} << 32) | static_cast<std::uint32_t>(r.min_y));
      h.add((std::uint64_t{static_cast<std::uint32_t>(r.max_x)} << 32) | static_cast<std::uint32_t>(r.max_y));
    }
    for (const AtomicTileRect& a : w.dirty[c].tiles) {
      const TileRect r = a.load();
      h.add((std::uint64_t{static_cast<std::uint32_t>(r.min_x)} << 32) | static_cast<std::uint32_t>(r.min_y));
      h.add((std::uint64_t{static_cast<std::uint32_t>(r.max_x)} << 32) | static_cast<std::uint32_t>(r.max_y));
    }
    h.add(w.dirty[c].redraw.load());
  }
  return h.h;
}

// Hashes taken along the run, so an early divergence that later washes out
// (a cell that burns away either way) is still caught.
std::vector<std::uint64_t> run(World& w, int steps, int every, int explode_at = -1, int wake_every = 0) {
  std::vector<std::uint64_t> out;
  for (int i = 1; i <= steps; ++i) {
    if (wake_every != 0 && i % wake_every == 0) w.wake_all();
    w.step();
    if (i == explode_at) w.explode(128, 128);
    if (i % every == 0) out.push_back(world_hash(w));
  }
  return out;
}

TEST(GoldenStep, MixedPlanetMatchesTheRecordedState) {
  const test::MixedMaterials m = test::mixed_materials();
  World w = test::mixed_world(m, 4, 5);
  const qv_hex::Vec2 well = qv_hex::cell_center(90, 150);
  w.fields.push_back(Field{well.x, well.y, 80.0f, 400.0f, 180});
  const qv_hex::Vec2 rep = qv_hex::cell_center(180, 90);
  w.fields.push_back(Field{rep.x, rep.y, 50.0f, -300.0f, 30});

  const std::vector<std::uint64_t> got = run(w, 200, 40, 100);
  const std::vector<std::uint64_t> want = {16312874903070549583ull, 11434175539856741301ull, 16479624894934859483ull,
                                           18208011200506483570ull, 11086277303255161230ull};
  EXPECT_EQ(got, want);
}

// A table meant to reach every branch at once rather than to look like a
// planet: lifetimes on every phase (slow, needing air, liquids), transitions
// both ways and ignition, reactions with windows on both sides, corrosion,
// explosions and fresh results with lifetimes.
struct Soup {
  std::shared_ptr<const MaterialTable> table;
  std::vector<MaterialId> ids;  // the materials a soup cell may take
};

Soup soup_table() {
  using qv_matter::Explosion;
  using qv_matter::Ignite;
  using qv_matter::Lifetime;
  using qv_matter::Material;
  using qv_matter::Phase;
  using qv_matter::Reaction;
  using qv_matter::Transition;
  test::TableBuilder b;
  const MaterialId vacuum = b.vacuum(), air = b.air(), fire = b.fire(), rubble = b.rubble(), spark = b.spark();
  const MaterialId rock = b.add("Rock", Phase::Solid, [](Material& x) {
    x.density = 300;
    x.conductivity = 0.4f;
    x.hardness = 100;
    x.corrosion_resistance = 128;
  });
  const MaterialId wire = b.add("Wire", Phase::Solid, [](Material& x) {
    x.density = 800;
    x.conductive = true;
    x.conductivity = 1.0f;
    x.heat_capacity = 0.3f;
  });
  const MaterialId cell = b.add("Cell", Phase::Solid, [](Material& x) {
    x.density = 500;
    x.electric = 7;
    x.conductivity = 0.2f;
  });
  const MaterialId heater = b.add("Heater", Phase::Solid, [](Material& x) {
    x.density = 600;
    x.heat_source = 3000;
    x.conductivity = 0.9f;
  });
  const MaterialId frost = b.add("Frost", Phase::Solid, [](Material& x) {
    x.density = 90;
    x.conductivity = 0.7f;
    x.heat_capacity = 2.0f;
  });
  const MaterialId dust = b.add("Dust", Phase::Powder, [](Material& x) {
    x.density = 120;
    x.conductivity = 0.1f;
  });
  const MaterialId ash = b.add("Ash", Phase::Powder, [](Material& x) {
    x.density = 60;
    x.lifetime = Lifetime{30, 10, 2, 0};
  });
  const MaterialId brine = b.add("Brine", Phase::Liquid, [](Material& x) {
    x.density = 105;
    x.conductivity = 0.6f;
    x.heat_capacity = 4.0f;
  });
  const MaterialId tar = b.add("Tar", Phase::Liquid, [](Material& x) {
    x.density = 130;
    x.viscosity = 3;
    x.conductivity = 0.2f;
  });
  const MaterialId slime = b.add("Slime", Phase::Liquid, [](Material& x) {
    x.density = 95;
    x.lifetime = Lifetime{50, 20, 0, 0};
  });
  const MaterialId goo = b.add("Goo", Phase::Liquid, [](Material& x) {
    x.density = 140;
    x.viscosity = 1;
    x.lifetime = Lifetime{80, 30, 1, 0};
  });
  const MaterialId vapour = b.add("Vapour", Phase::Gas, [](Material& x) {
    x.density = 0.6f;
    x.diffuses = true;
    x.conductivity = 0.1f;
  });
  const MaterialId fume = b.add("Fume", Phase::Gas, [](Material& x) {
    x.density = 1.4f;
    x.lifetime = Lifetime{60, 20, 1, 0};
  });
  const MaterialId murk = b.add("Murk", Phase::Gas, [](Material& x) { x.density = 2.0f; });
  const MaterialId fuel = b.add("Fuel", Phase::Gas, [](Material& x) {
    x.density = 0.7f;
    x.diffuses = true;
    x.conductivity = 0.05f;
  });
  b.edit(air).conductivity = 0.02f;
  b.edit(fire).heat_source = 1100;
  b.edit(fire).needs_air = true;
  b.edit(fire).lifetime = Lifetime{40, 15, 0, fume};
  b.edit(ash).lifetime.into = air;
  b.edit(slime).lifetime.into = vapour;
  b.edit(goo).lifetime.into = dust;
  b.edit(fume).lifetime.into = air;
  b.edit(brine).below = Transition{260, frost};
  b.edit(brine).above = Transition{380, vapour};
  b.edit(frost).above = Transition{275, brine};
  b.edit(vapour).below = Transition{350, brine};
  b.edit(dust).above = Transition{1500, rock};
  b.edit(tar).ignite = Ignite{500, fire, 0.3f};
  b.edit(fuel).ignite = Ignite{650, fire, 0.5f};
  b.edit(rock).base_temp = 310;

  b.react(brine, heater, [vapour](Reaction& r) {
    r.p = 0.4f;
    r.into_a = vapour;
    r.heat = -30.0f;
  });
  b.react(fire, fuel, [fire](Reaction& r) {
    r.p = 0.6f;
    r.into_b = fire;
    r.heat = 250.0f;
    r.explosion = Explosion{2, 0.8f};
  });
  b.react(spark, fuel, [](Reaction& r) {
    r.p = 0.5f;
    r.explosion = Explosion{1, 1.0f};
  });
  b.react(brine, rock, [air](Reaction& r) {
    r.p = 0.1f;
    r.corrosive = true;
    r.into_b = air;
    r.heat = 3.0f;
  });
  b.react(tar, fire, [fire](Reaction& r) {
    r.p = 0.2f;
    r.min_temp = 400;
    r.into_a = fire;
  });
  b.react(slime, dust, [goo](Reaction& r) {
    r.p = 0.3f;
    r.max_temp = 320;
    r.into_a = goo;
    r.heat = 1.5f;
  });
  b.react(frost, heater, [](Reaction& r) {
    r.p = 0.01f;
    r.min_temp = 100;
    r.max_temp = 5000;
    r.heat = 20000.0f;
  });
  b.react(murk, murk, [ash](Reaction& r) {
    r.p = 0.05f;
    r.into_a = ash;
  });
  Soup s;
  s.table = b.build();
  s.ids = {vacuum, air,   fire, rubble, spark, rock,   wire, cell, heater, frost, dust,
           ash,    brine, tar,  slime,  goo,   vapour, fume, murk, fuel,   air,   vacuum};
  return s;
}

TEST(GoldenStep, SoupOfEveryRuleMatchesTheRecordedState) {
  const Soup s = soup_table();
  World w = World::create(s.table, 3, 4, Vec2{4.0f * 96.0f, 3.0f * 128.0f}, 7);
  const std::vector<std::int16_t> temps = {0, 150, 265, 280, 290, 290, 300, 360, 390, 450, 700, 1200, 1800, 32760};
  const auto n = static_cast<std::uint32_t>(s.ids.size());
  const auto nt = static_cast<std::uint32_t>(temps.size());
  w.fill_parallel([&](std::size_t c, std::span<Cell, CHUNK_CELLS> cells) {
    for (std::size_t k = 0; k < CHUNK_CELLS; ++k) {
      Rng rng{sm(c * 4096 + k + 99) | 1};
      const MaterialId m = s.ids[rng.uniform(n - 1)];
      const std::int16_t t = temps[rng.uniform(nt - 1)];
      Cell word = fresh_cell(*s.table, m, t, 0, rng);
      if (rng.uniform(7) == 0) word = cell::with_flags(word, FLAG_CHARGED | 0x40);
      if (rng.uniform(5) == 0) word = cell::with_life(word, static_cast<std::uint8_t>(rng.uniform(3)));
      cells[k] = word;
    }
  });
  w.wake_all();
  const qv_hex::Vec2 well = qv_hex::cell_center(100, 60);
  w.fields.push_back(Field{well.x, well.y, 60.0f, 500.0f, 50});

  const std::vector<std::uint64_t> got = run(w, 120, 20, -1, 30);  // woken now and then: sleepers run again
  const std::vector<std::uint64_t> want = {416177543181665940ull,   4416565663885065804ull, 4113924150302984631ull,
                                           12369414384685397717ull, 2868501190374650275ull, 13204021907732651488ull};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace qv_sim
