// The Catalyst absorbing at its largest.
//
//   bench_absorb    one absorb_emit run with the absorb button held, for a
//       tier 4 Catalyst (radius 80, reach 128: the largest scan and sort)
//       buried in the default Medium planet, on one core. The budget is
//       0.1 ms per tick.
//         Underground  400 below the ground under the landing point, aiming
//                      at the planet's centre: every cell in reach is ground
//         Surface      on the ground at the landing point, aiming down: half
//                      the reach is sky
//   Every iteration starts from the same cells and an empty Crucible: the
//   cells the tick took are put back between iterations, outside the timing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_game/player.hpp"
#include "qv_game/sim.hpp"
#include "tasks/tasks.hpp"

namespace {

using player::Vec2;

struct Saved {
  std::int32_t column, row;
  qv_sim::Cell word;
};

struct Scene {
  engine::World world;
  engine::Entity catalyst{};
  std::vector<Saved> cells;  // every cell the scan box covers, as it began
};

void build(Scene& scene, float below_ground) {
  sim::Config config;  // the default Medium planet
  config.assets = QV_SOURCE_ASSETS_DIR;
  auto made = sim::Sim::create(config, config.seed);
  if (!made) throw std::runtime_error(made.error());
  const sim::Sim& s = scene.world.insert_resource(std::move(*made));
  scene.world.init_resource<sim::Outcome>();
  scene.world.init_resource<sim::Messages>();
  scene.world.init_resource<player::Candidates>();
  auto& in = scene.world.init_resource<input::PlayerInput>();

  const Vec2 c = s.planet.centre();
  const Vec2 up = geom::normalize_or_zero(s.planet.spawn - c);
  const float angle = geom::atan2(up.y, up.x);
  const Vec2 at = c + up * (s.planet.surface_at(angle) - below_ground);
  in.absorb = true;
  in.cursor_world = c;

  scene.catalyst = player::spawn_catalyst(scene.world.commands(), at);
  scene.world.apply_commands();
  auto& p = *scene.world.get<player::Player>(scene.catalyst);
  auto& b = *scene.world.get<body::Body>(scene.catalyst);
  p.tier = 4;
  p.absorbed_total = player::TIER_THRESHOLDS[4];
  b.radius = player::TIER_RADIUS[4];

  const qv_sim::World& w = s.planet.world;
  const float reach = b.radius + player::ABSORB_REACH;
  for (std::int32_t row = geom::floor_i32((at.y - reach - 2.0f) / 3.0f); row <= geom::ceil_i32((at.y + reach) / 3.0f);
       ++row)
    for (std::int32_t col = geom::floor_i32((at.x - reach - 4.0f) / 4.0f);
         col <= geom::ceil_i32((at.x + reach) / 4.0f); ++col)
      if (w.in_world(col, row)) scene.cells.push_back({col, row, w.at(col, row)});
}

// The cells as they began and an empty Crucible.
void reset(Scene& scene) {
  qv_sim::World& w = scene.world.resource<sim::Sim>().planet.world;
  for (const Saved& c : scene.cells)
    if (w.at(c.column, c.row) != c.word) w.set(c.column, c.row, c.word);
  scene.world.get<player::Player>(scene.catalyst)->stacks.clear();
}

Scene& scene_of(bool underground) {
  static Scene scenes[2];
  Scene& scene = scenes[underground ? 1 : 0];
  if (scene.cells.empty()) build(scene, underground ? 400.0f : 0.0f);
  return scene;
}

void BM_AbsorbTier4(benchmark::State& state) {
  const bool underground = state.range(0) != 0;
  Scene& scene = scene_of(underground);
  tasks::ThreadLimit one(1);
  const engine::SystemDesc absorb = engine::system<player::absorb_emit>();
  const auto& candidates = scene.world.resource<player::Candidates>().list;
  const player::Player& p = *scene.world.get<player::Player>(scene.catalyst);
  double taken = 0.0, listed = 0.0;
  for (auto _ : state) {
    absorb.run(scene.world);
    state.PauseTiming();
    taken += player::stored_total(p);
    listed += static_cast<double>(candidates.size());
    reset(scene);
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(scene.cells.size()) * n, benchmark::Counter::kIsRate);
  state.counters["candidates"] = listed / n;
  state.counters["taken"] = taken / n;
  state.SetLabel(underground ? "underground" : "surface");
}

BENCHMARK(BM_AbsorbTier4)->ArgName("underground")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
