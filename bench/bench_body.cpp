// Body physics and hazards, one fixed tick (body::physics then body::hazards
// through the framework's query), on one thread:
//   - 1,000 walking bodies of radius 5 spread over the surface of a generated
//     Medium planet, plus one body of radius 80 skimming the ground at the
//     speed cap (put back at its start every tick so every tick is the same
//     worst case: 13 sub-steps, each scanning a disc 165 units across).
//     Budget: 0.5 ms a tick.
//   - the large body alone, and the walkers alone, to show the split.
// The world's tick is advanced each iteration so both halves of the small
// bodies' alternating hazard samples are measured.

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

#include "engine/engine.hpp"
#include "geom/fmath.hpp"
#include "qv_game/body.hpp"
#include "qv_game/sim.hpp"
#include "qv_gen/planet.hpp"
#include "tasks/tasks.hpp"

namespace {

using body::Body;
using body::Health;
using body::Vec2;

// One planet and its bodies, built fresh for each benchmark: the walk
// changes the bodies and the world's tick, never a cell.
struct Scene {
  engine::World world;
  engine::Entity large{};
  Vec2 large_start{};
  Vec2 large_velocity{};
};

Body walker() {
  Body b;
  b.radius = 5.0f;
  b.gravity_scale = 1.0f;
  b.air_drag = 0.5f;
  b.liquid_drag = 3.0f;
  return b;
}

Health health() {
  Health h;
  h.hp = 1e9f;
  h.max_hp = 1e9f;
  h.heat_tolerance = 400.0f;
  h.organic = true;
  return h;
}

void build(Scene& scene, int walkers, bool large) {
  sim::Config config;
  config.assets = QV_SOURCE_ASSETS_DIR;
  config.size = qv_gen::PlanetSize::Medium;
  auto made = sim::Sim::create(config, sim::DEFAULT_SEED);
  if (!made) throw std::runtime_error(made.error());
  engine::World& w = scene.world;
  w.insert_resource(std::move(*made));
  const sim::Sim& s = w.resource<sim::Sim>();
  const Vec2 c = s.planet.world.gravity_centre;
  const float two_pi = 2.0f * geom::PI;
  for (int i = 0; i < walkers; ++i) {
    const float a = two_pi * static_cast<float>(i) / static_cast<float>(walkers);
    const Vec2 up{geom::cos(a), geom::sin(a)};
    const Vec2 p = c + up * (s.planet.surface_at(a) + 20.0f);
    Body b = walker();
    b.thrust = Vec2{-up.y, up.x} * (i % 2 == 0 ? 150.0f : -150.0f);  // walking either way
    w.spawn(engine::Transform::from_xyz(p.x, p.y, 0.0f), b, health(), body::Faction::Human);
  }
  if (large) {
    const float a = 0.25f;
    const Vec2 up{geom::cos(a), geom::sin(a)};
    Body b = walker();
    b.radius = 80.0f;
    scene.large_start = c + up * (s.planet.surface_at(a) + 70.0f);  // sunk 10 into the ground
    scene.large_velocity = Vec2{-up.y, up.x} * body::SPEED_CAP;
    scene.large = w.spawn(engine::Transform::from_xyz(scene.large_start.x, scene.large_start.y, 0.0f), b, health(),
                          body::Faction::Catalyst);
  }
  // Two seconds to land and start walking.
  for (int t = 0; t < 120; ++t) engine::run_system<body::physics>(w);
}

void reset_large(Scene& scene) {
  if (scene.large.generation == 0) return;
  engine::World& w = scene.world;
  auto& t = *w.get<engine::Transform>(scene.large);
  t.translation.x = scene.large_start.x;
  t.translation.y = scene.large_start.y;
  w.get<Body>(scene.large)->velocity = scene.large_velocity;
}

// The measured work of one fixed tick, kept out of line so that profilers
// can tell it from the set-up.
[[gnu::noinline]] void tick(Scene& scene, sim::Sim& s) {
  reset_large(scene);
  engine::run_system<body::physics>(scene.world);
  engine::run_system<body::hazards>(scene.world);
  ++s.planet.world.tick;
}

// args: walkers, large body (0/1)
void BM_BodyTick(benchmark::State& state) {
  Scene scene;
  build(scene, static_cast<int>(state.range(0)), state.range(1) != 0);
  tasks::ThreadLimit limit(1);
  sim::Sim& s = scene.world.resource<sim::Sim>();
  for (auto _ : state) {
    tick(scene, s);
    benchmark::ClobberMemory();
  }
  // Time per iteration is time per tick; this is the bodies moved per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (state.range(0) + state.range(1)));
}

BENCHMARK(BM_BodyTick)
    ->ArgNames({"walkers", "large"})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
