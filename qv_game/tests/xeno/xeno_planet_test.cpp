// A xeno node on a generated planet, with the world stepping under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game_fixtures.hpp"
#include "qv_game/sim.hpp"
#include "qv_game/xeno.hpp"
#include "qv_sim/world.hpp"

namespace {

using qv_matter::MaterialId;
using qv_matter::Phase;
using qv_sim::cell::material;

// The first Powder or Solid cell on the way down from the landing point.
geom::Vec2 ground_below_spawn(const sim::Sim& s) {
  const geom::Vec2 centre = s.planet.centre();
  const geom::Vec2 down = geom::normalize_or_zero(centre - s.planet.spawn);
  for (float d = 0.0f; d < 1000.0f; d += 1.0f) {
    const geom::Vec2 p = s.planet.spawn + down * d;
    const qv_matter::Material* m = s.material_at(p.x, p.y);
    if (m != nullptr && (m->phase == Phase::Powder || m->phase == Phase::Solid)) return p;
  }
  ADD_FAILURE() << "no ground below the landing point";
  return s.planet.spawn;
}

// Reach only grows on even ticks, so 2000 ticks give the node 1000 growth steps. Each of the 2000
// steps first advances the cell world and then runs the spread system once.
TEST(XenoOnAPlanet, ASurfaceNodeGrowsFor2000TicksAndNeverIntoOpenCells) {
  sim::Config config;
  config.assets = game_test::SHIPPED_ASSETS;
  config.size = qv_gen::PlanetSize::Small;
  auto made = sim::Sim::create(config, 11);
  ASSERT_TRUE(made.has_value()) << made.error();

  engine::World world;
  sim::Sim& s = world.insert_resource(std::move(*made));
  world.init_resource<sim::Messages>();
  const geom::Vec2 at = ground_below_spawn(s);
  xeno::spawn_node(world.commands(), s, at.x, at.y);
  world.apply_commands();
  const auto planted = world.query<const xeno::Node>().single();
  ASSERT_TRUE(planted.has_value());
  EXPECT_FALSE(std::get<1>(*planted).near_core);

  // Every cell the node can ever reach (170 units), as a box of cells.
  qv_sim::World& cells = s.planet.world;
  // The 176 half-width leaves 6 units beyond the 170 reach. The lambda clamps the box to the
  // world's rows and columns, so it visits the same cells in the same order on every call.
  const qv_hex::CellPos lo = qv_hex::world_to_cell(at.x - 176.0f, at.y - 176.0f);
  const qv_hex::CellPos hi = qv_hex::world_to_cell(at.x + 176.0f, at.y + 176.0f);
  const auto box = [&](auto&& visit) {
    for (std::int32_t r = std::max(lo.row, 0); r <= std::min(hi.row, cells.height - 1); ++r)
      for (std::int32_t c = std::max(lo.col, 0); c <= std::min(hi.col, cells.width - 1); ++c) visit(c, r);
  };
  // Holds the box's materials after cells.step() and before the spread. Visiting index i in the
  // same order lets each cell's value be matched to its position again.
  std::vector<MaterialId> before;
  const auto xenomass_in_box = [&] {
    std::size_t n = 0;
    box([&](std::int32_t c, std::int32_t r) { n += material(cells.at(c, r)) == s.xenomass; });
    return n;
  };

  const auto& table = s.materials->materials;
  std::vector<std::size_t> counts;
  std::size_t open_taken = 0;
  for (int tick = 1; tick <= 2000; ++tick) {
    // Stepping the world before taking the snapshot keeps cell physics out of the comparison: only
    // changes made by xeno::spread show up as new Xenomass.
    cells.step();
    before.clear();
    box([&](std::int32_t c, std::int32_t r) { before.push_back(material(cells.at(c, r))); });
    engine::run_system<xeno::spread>(world);
    std::size_t i = 0;
    box([&](std::int32_t c, std::int32_t r) {
      const MaterialId was = before[i++];
      // A cell counts as wrongly taken when it became Xenomass during this spread and held Void,
      // Gas or Liquid just before it.
      if (material(cells.at(c, r)) == s.xenomass && was != s.xenomass) {
        const Phase p = table[was].phase;
        if (p == Phase::Void || p == Phase::Gas || p == Phase::Liquid) ++open_taken;
      }
    });
    // Samples land at ticks 500, 1000, 1500 and 2000, giving exactly four counts, and each must be
    // larger than the one before.
    if (tick % 500 == 0) counts.push_back(xenomass_in_box());
  }
  EXPECT_EQ(open_taken, 0u);
  ASSERT_EQ(counts.size(), 4u);
  for (std::size_t k = 1; k < counts.size(); ++k) EXPECT_GT(counts[k], counts[k - 1]) << "by tick " << 500 * (k + 1);
  // An empty message log means no node-lost message was ever posted, so the node kept its anchor
  // throughout.
  EXPECT_TRUE(world.resource<sim::Messages>().entries.empty());
  const auto alive = world.query<const xeno::Node>().single();
  ASSERT_TRUE(alive.has_value());
  // 16 + 1000 * 0.15 = 166, still under the 170 limit. The 0.05 tolerance absorbs the rounding of
  // 1000 float additions.
  EXPECT_NEAR(std::get<1>(*alive).reach, 16.0f + 1000 * 0.15f, 0.05f);  // 1000 even ticks
}

}  // namespace
