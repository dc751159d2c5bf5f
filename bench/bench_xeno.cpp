// Xeno growth: xeno::spread on a generated Small planet with 50 nodes near
// the core, each making 64 attempts on every even tick. Only growth ticks are
// timed (odd ticks do nothing but count). Every 60 ticks the cells and the
// reaches are put back, untimed, so the nodes keep working on fresh ground
// instead of on matter they already took.
//
// arg: the nodes' reach (16 just planted, 200 grown, 520 the most a node
// near the core gets). Items are growth attempts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/engine.hpp"
#include "geom/fmath.hpp"
#include "qv_game/sim.hpp"
#include "qv_game/xeno.hpp"
#include "qv_sim/world.hpp"

namespace {

constexpr int NODES = 50;
constexpr int RESET_EVERY = 60;

void BM_SpreadNearCore(benchmark::State& state) {
  sim::Config config;
  config.assets = QV_SOURCE_ASSETS_DIR;
  config.size = qv_gen::PlanetSize::Small;
  auto made = sim::Sim::create(config, 24301);
  if (!made) throw std::runtime_error(made.error());

  engine::World world;
  sim::Sim& s = world.insert_resource(std::move(*made));
  world.init_resource<sim::Messages>();
  const geom::Vec2 centre = s.planet.centre();
  for (int i = 0; i < NODES; ++i) {
    // Spread over the core and the rock around it, all within core + 300.
    const float angle = static_cast<float>(i) * 2.3999632f;
    const float radius = s.planet.core_radius * 0.5f + static_cast<float>(i % 5) * 55.0f;
    xeno::spawn_node(world.commands(), s, centre.x + radius * geom::cos(angle), centre.y + radius * geom::sin(angle));
  }
  world.apply_commands();
  const float reach = static_cast<float>(state.range(0));
  for (auto [e, node] : world.query<xeno::Node>()) {
    if (!node.near_core) throw std::runtime_error("a node was planted too far out");
    node.reach = reach;
  }

  qv_sim::World& cells = s.planet.world;
  const std::vector<qv_sim::ChunkCells> pristine(cells.chunks.begin(), cells.chunks.end());
  const auto reset = [&] {
    std::memcpy(cells.chunks.data(), pristine.data(), pristine.size() * sizeof(qv_sim::ChunkCells));
    for (auto [e, node] : world.query<xeno::Node>()) node.reach = reach;
  };

  cells.tick = 0;
  int since_reset = 0;
  for (auto _ : state) {
    if (++since_reset == RESET_EVERY) {
      state.PauseTiming();
      reset();
      since_reset = 0;
      state.ResumeTiming();
    }
    cells.tick += 2;
    engine::run_system<xeno::spread>(world);
  }
  if (world.query<const xeno::Node>().count() != NODES) throw std::runtime_error("a node died");
  state.SetItemsProcessed(state.iterations() * NODES * static_cast<std::int64_t>(xeno::ATTEMPTS_NEAR_CORE));
}
BENCHMARK(BM_SpreadNearCore)->Arg(16)->Arg(200)->Arg(520)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
