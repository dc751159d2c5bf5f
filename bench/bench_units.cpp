// Drawing the units and following the Catalyst.
//
//   bench_units --benchmark_filter=Submit   one frame's draw submission with
//       500 units on screen around the Catalyst of a generated Small planet
//       (a third of them hurt, a fifth with a target): units::draw_units
//       filling the frame's shapes, then camera::follow. Target: under 1 ms.
//   bench_units --benchmark_filter=Frame    the whole headless frame with the
//       same 500 units, fixed steps paused: update_chunks and the software
//       renderer drawing every outline, for scale.

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

#include "qv_game/app.hpp"
#include "qv_game/camera.hpp"
#include "qv_game/player.hpp"
#include "qv_game/units.hpp"

namespace {

constexpr int UNITS = 500;
constexpr std::chrono::nanoseconds FRAME{16'666'667};

engine::App& game() {
  static engine::App* app = [] {
    sim::Config config;
    config.assets = QV_SOURCE_ASSETS_DIR;
    config.size = qv_gen::PlanetSize::Small;
    auto s = sim::Sim::create(config, config.seed);
    if (!s) throw std::runtime_error(s.error());
    auto* a = new engine::App(app::build_app(config, std::move(*s), app::AppOptions{true}));
    a->world().resource<engine::VirtualTime>().paused = true;  // no fixed steps
    a->update(FRAME);                                          // the planet's own population
    // 500 more in a 25 x 20 grid over the 768 x 432 units the screen shows.
    engine::World& w = a->world();
    auto catalyst = w.query<const player::Player, const engine::Transform>();
    const geom::Vec2 at = *player::catalyst_position(catalyst);
    for (int i = 0; i < UNITS; ++i) {
      const float x = at.x - 360.0f + 30.0f * static_cast<float>(i % 25);
      const float y = at.y - 200.0f + 20.0f * static_cast<float>(i / 25);
      units::spawn_unit(w.commands(), static_cast<units::UnitKind>(i % 13), x, y, x, y);
    }
    w.apply_commands();
    int n = 0;
    for (auto [e, unit, health] : w.query<units::Unit, body::Health>()) {
      if (n % 3 == 0) health.hp = 0.5f * health.max_hp;
      unit.has_target = n % 5 == 0;
      ++n;
    }
    for (int i = 0; i < 5; ++i) a->update(FRAME);  // the chunk images in view
    return a;
  }();
  return *app;
}

void BM_Submit(benchmark::State& state) {
  engine::World& w = game().world();
  auto& shapes = w.resource<engine::Shapes>();
  w.resource<engine::VirtualTime>().delta = FRAME;  // a real frame step for the follow
  const engine::SystemDesc draw = engine::system<units::draw_units>();
  const engine::SystemDesc follow = engine::system<camera::follow>();
  for (auto _ : state) {
    shapes.clear();
    draw.run(w);
    follow.run(w);
    benchmark::DoNotOptimize(shapes.points().data());
  }
  state.counters["units"] = static_cast<double>(w.query<const units::Unit>().count());
  state.counters["shapes"] = static_cast<double>(shapes.count());
}

void BM_Frame(benchmark::State& state) {
  engine::App& app = game();
  for (auto _ : state) app.update(FRAME);
  state.counters["shapes"] = static_cast<double>(app.world().resource<engine::RenderStats>().shapes);
}

BENCHMARK(BM_Submit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
