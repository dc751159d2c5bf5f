// Projectiles in flight.
//
//   bench_projectile    one step_projectiles run on one core over the default
//       Medium planet with 300 bodies and 2,000 shots in the air above the
//       landing point: 1,000 payload shots of the Catalyst (380 units/s,
//       falling) and 1,000 bolts of the humans (700 units/s, straight). No
//       shot starts within reach of a body, so few hit in the tick and the
//       cost is the flight itself: snapshot, gravity, sub-steps, target
//       tests and cell lookups. The budget is 1 ms per tick.
//         Clustered  the bodies share the shots' 1,200-unit stretch of sky
//         Spread     the bodies stand all around the planet
//   Every iteration starts from the same shots: the run's despawns are
//   applied and the shots put back between iterations, outside the timing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_game/body.hpp"
#include "qv_game/projectile.hpp"
#include "qv_game/sim.hpp"
#include "tasks/tasks.hpp"

namespace {

using projectile::Projectile;
using projectile::Vec2;

constexpr int BODIES = 300;
constexpr int SHOTS = 2000;
constexpr float STRETCH = 1200.0f;  // arc length of sky the shots fill

struct Placed {
  Vec2 at;
  Projectile shot;
};

struct Scene {
  engine::World world;
  std::vector<Placed> shots;
  std::vector<engine::Entity> entities;
};

// A point `height` above the ground at `angle` around the planet's centre.
Vec2 above_ground(const sim::Sim& s, float angle, float height) {
  const float r = s.planet.surface_at(angle) + height;
  const Vec2 c = s.planet.centre();
  return {c.x + r * geom::cos(angle), c.y + r * geom::sin(angle)};
}

void build(Scene& scene, bool clustered) {
  sim::Config config;  // the default Medium planet
  config.assets = QV_SOURCE_ASSETS_DIR;
  auto made = sim::Sim::create(config, config.seed);
  if (!made) throw std::runtime_error(made.error());
  const sim::Sim& s = scene.world.insert_resource(std::move(*made));
  scene.world.init_resource<projectile::TargetSnapshot>();
  std::mt19937 rng(7);
  const Vec2 to_spawn = s.planet.spawn - s.planet.centre();
  const float home = geom::atan2(to_spawn.y, to_spawn.x);
  const float half = 0.5f * STRETCH / s.planet.radius;
  std::uniform_real_distribution<float> near_home(home - half, home + half);
  std::uniform_real_distribution<float> anywhere(0.0f, 6.2831855f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);

  std::vector<std::pair<Vec2, float>> bodies;  // where, reach
  for (int i = 0; i < BODIES; ++i) {
    const float angle = clustered ? near_home(rng) : anywhere(rng);
    const Vec2 at = above_ground(s, angle, 20.0f + 180.0f * unit(rng));
    body::Body b;
    b.radius = i == 0 ? 12.0f : 4.0f + 8.0f * unit(rng);
    body::Health h;
    h.hp = h.max_hp = 50.0f;
    const body::Faction side = i == 0 ? body::Faction::Catalyst
                                      : (i % 5 == 0 ? body::Faction::Native : body::Faction::Human);
    scene.world.spawn(engine::Transform::from_xyz(at.x, at.y, 0.0f), b, side, h, sim::GameEntity{});
    bodies.push_back({at, b.radius + projectile::HIT_MARGIN});
  }

  while (scene.shots.size() < SHOTS) {
    const Vec2 at = above_ground(s, near_home(rng), 30.0f + 270.0f * unit(rng));
    bool clear = true;
    for (const auto& [where, reach] : bodies) clear = clear && geom::distance(at, where) > reach + 15.0f;
    if (!clear) continue;
    const float heading = anywhere(rng);
    const Vec2 dir{geom::cos(heading), geom::sin(heading)};
    Projectile p;
    if (scene.shots.size() % 2 == 0) {
      p.payload = projectile::Payload{s.sand, 1, 290};
      p.velocity = dir * 380.0f;
      p.life = 120;
      p.damage = 0.5f;
      p.gravity_scale = 1.0f;
      p.faction = body::Faction::Catalyst;
    } else {
      p.velocity = dir * 700.0f;
      p.life = 60;
      p.damage = 4.0f;
      p.faction = body::Faction::Human;
      p.dig_power = 60;
    }
    scene.shots.push_back({at, p});
  }
  for (const Placed& p : scene.shots)
    scene.entities.push_back(
        scene.world.spawn(engine::Transform::from_xyz(p.at.x, p.at.y, 1.0f), p.shot, sim::GameEntity{}));
}

// Puts every shot back where the scene began, respawning those despawned.
void reset(Scene& scene) {
  scene.world.apply_commands();
  for (std::size_t i = 0; i < scene.shots.size(); ++i) {
    const Placed& p = scene.shots[i];
    const auto t = engine::Transform::from_xyz(p.at.x, p.at.y, 1.0f);
    if (scene.world.is_alive(scene.entities[i])) {
      scene.world.insert(scene.entities[i], t, p.shot);
    } else {
      scene.entities[i] = scene.world.spawn(t, p.shot, sim::GameEntity{});
    }
  }
}

// Built once per kind: the benchmark calls its function once per trial.
Scene& scene_of(bool clustered) {
  static Scene scenes[2];
  Scene& scene = scenes[clustered ? 1 : 0];
  if (scene.shots.empty()) build(scene, clustered);
  return scene;
}

void BM_StepProjectiles(benchmark::State& state) {
  Scene& scene = scene_of(state.range(0) != 0);
  tasks::ThreadLimit one(1);
  std::size_t done = 0;
  const engine::SystemDesc step = engine::system<projectile::step_projectiles>();
  for (auto _ : state) {
    step.run(scene.world);
    state.PauseTiming();
    scene.world.apply_commands();
    for (const engine::Entity e : scene.entities) done += scene.world.is_alive(e) ? 0 : 1;
    reset(scene);
    state.ResumeTiming();
  }
  state.counters["shots/s"] = benchmark::Counter(static_cast<double>(SHOTS) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["done/tick"] = static_cast<double>(done) / static_cast<double>(state.iterations());
  state.SetLabel(state.range(0) != 0 ? "clustered" : "spread");
}

BENCHMARK(BM_StepProjectiles)->ArgName("clustered")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
