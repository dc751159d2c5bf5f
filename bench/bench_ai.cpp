// Hostile units thinking.
//
//   bench_ai --benchmark_filter=Pass    units::ai on one core over the default
//       Medium planet: its own population (garrisons, miners, turrets, natives)
//       plus mixed units of every kind up to 300, crowded within 300 units of
//       the Catalyst, which stands beside the first town. Human units test
//       their line of sight to everything they might pick, turrets walk their
//       Circuit lines, miners dig, builders raise barricades, burrowers
//       tunnel, embers and spitters drop matter and everyone in range shoots.
//       One iteration is a whole stagger cycle of 12 ticks, so every unit
//       searches once; the world around the Catalyst is put back and the
//       shots despawned between iterations, outside the timing. The budget is
//       1 ms per tick ("tick" counter).
//   bench_ai --benchmark_filter=Circuit  one turret power search along a
//       straight Circuit line of n cells with the Battery at its far end:
//       the cost per cell stays flat as the line grows.

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_game/player.hpp"
#include "qv_game/projectile.hpp"
#include "qv_game/sim.hpp"
#include "qv_game/units.hpp"
#include "tasks/tasks.hpp"

namespace {

using geom::Vec2;
using units::UnitKind;

constexpr int UNITS = 300;
constexpr float CROWD = 300.0f;  // world units around the Catalyst along the ground
constexpr std::uint64_t CYCLE = units::STAGGER;

struct SavedCell {
  std::int32_t col, row;
  qv_sim::Cell cell;
};

struct Scene {
  engine::World world;
  std::vector<SavedCell> around;  // the cells the units can change, as they began
  std::uint64_t tick = 0;
};

Vec2 above_ground(const sim::Sim& s, float angle, float height) {
  const float r = s.planet.surface_at(angle) + height;
  const Vec2 c = s.planet.centre();
  return {c.x + r * geom::cos(angle), c.y + r * geom::sin(angle)};
}

void build(Scene& scene) {
  sim::Config config;  // the default Medium planet
  config.assets = QV_SOURCE_ASSETS_DIR;
  auto made = sim::Sim::create(config, config.seed);
  if (!made) throw std::runtime_error(made.error());
  engine::World& w = scene.world;
  sim::Sim& s = w.insert_resource(std::move(*made));
  w.insert_resource(sim::Outcome::Playing);
  w.init_resource<sim::Messages>();
  units::Director& director = w.insert_resource(units::Director{});
  w.init_resource<units::AiPass>();
  units::populate(w.commands(), s.planet, director, w.resource<sim::Messages>());
  w.apply_commands();
  if (s.planet.towns.empty()) throw std::runtime_error("no town");
  const qv_gen::Town& town = s.planet.towns[0];

  // The Catalyst beside the first town, 160 units along the ground past its edge.
  const float beside = town.angle - (town.half_width + 160.0f) / s.planet.radius;
  const Vec2 at = above_ground(s, beside, 14.0f);
  for (auto [e, tf, player] : w.query<engine::Transform, const player::Player>()) {
    tf.translation.x = at.x;
    tf.translation.y = at.y;
  }

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> along(-CROWD, CROWD), height(8.0f, 160.0f);
  int count = static_cast<int>(w.query<const units::Unit>().count());
  for (int i = 0; count < UNITS; ++i, ++count) {
    const auto kind = static_cast<UnitKind>(i % units::UNIT_KIND_COUNT);
    const Vec2 p = above_ground(s, beside + along(rng) / s.planet.radius, height(rng));
    // Extra turrets hang on the town's first Circuit line.
    units::UnitBundle u = units::unit_bundle(kind, p, p);
    if (kind == UnitKind::Turret && !town.turrets.empty())
      u = units::turret_bundle(qv_gen::Turret{p, town.turrets[0].circuit, town.turrets[0].battery});
    if (kind == UnitKind::Burrower) u.body.velocity = Vec2{20.0f, 0.0f};  // on the move: tunnelling
    u.body.grounded = true;
    w.spawn(u.transform, u.body, u.health, u.faction, std::move(u.unit), sim::GameEntity{});
  }

  // Everything the units may edit lies within reach of the crowd.
  const qv_sim::World& cells = s.planet.world;
  const float reach = CROWD + 400.0f;
  const qv_hex::CellPos lo = qv_hex::world_to_cell(at.x - reach, at.y - reach);
  const qv_hex::CellPos hi = qv_hex::world_to_cell(at.x + reach, at.y + reach);
  for (std::int32_t r = std::max(lo.row, 0); r <= std::min(hi.row, cells.height - 1); ++r)
    for (std::int32_t c = std::max(lo.col, 0); c <= std::min(hi.col, cells.width - 1); ++c)
      scene.around.push_back({c, r, cells.at(c, r)});
}

Scene& scene() {
  static Scene* s = [] {
    auto* made = new Scene;
    build(*made);
    return made;
  }();
  return *s;
}

void restore(Scene& scene) {
  engine::World& w = scene.world;
  std::vector<engine::Entity> shots;
  for (auto [e, p] : w.query<const projectile::Projectile>()) shots.push_back(e);
  for (const engine::Entity e : shots) w.despawn(e);
  qv_sim::World& cells = w.resource<sim::Sim>().planet.world;
  for (const SavedCell& c : scene.around)
    if (cells.at(c.col, c.row) != c.cell) cells.set(c.col, c.row, c.cell);
}

void BM_Pass(benchmark::State& state) {
  Scene& sc = scene();
  tasks::ThreadLimit one(1);
  engine::World& w = sc.world;
  std::uint64_t& tick = w.resource<sim::Sim>().planet.world.tick;
  const engine::SystemDesc ai = engine::system<units::ai>();
  std::size_t shots = 0, targets = 0;
  for (auto _ : state) {
    for (std::uint64_t k = 0; k < CYCLE; ++k) {
      tick = sc.tick++;
      ai.run(w);
      w.apply_commands();  // the shots, as the app applies them after the system
    }
    state.PauseTiming();
    for (auto [e, u] : w.query<const units::Unit>()) targets += u.has_target;
    shots += w.query<const projectile::Projectile>().count();
    restore(sc);
    state.ResumeTiming();
  }
  const double ticks = static_cast<double>(state.iterations()) * static_cast<double>(CYCLE);
  state.counters["tick"] = benchmark::Counter(ticks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["units"] = static_cast<double>(w.query<const units::Unit>().count());
  state.counters["with target"] = static_cast<double>(targets) / static_cast<double>(state.iterations());
  state.counters["shots/tick"] = static_cast<double>(shots) / ticks;
}

BENCHMARK(BM_Pass)->Unit(benchmark::kMillisecond);

void BM_CircuitLine(benchmark::State& state) {
  static const auto table = [] {
    sim::Config config;
    config.assets = QV_SOURCE_ASSETS_DIR;
    auto t = qv_matter::MaterialTable::load(
        [&] {
          std::ifstream in(config.assets / "materials.ron");
          return std::string(std::istreambuf_iterator<char>(in), {});
        }(),
        [&] {
          std::ifstream in(config.assets / "reactions.ron");
          return std::string(std::istreambuf_iterator<char>(in), {});
        }());
    if (!t) throw std::runtime_error(t.error());
    return *t;
  }();
  const auto n = static_cast<std::int32_t>(state.range(0));
  qv_sim::World w = qv_sim::World::create(table, 32, 1, Vec2{4096.0f, 96.0f}, 1);
  const qv_matter::MaterialId circuit = table->by_name.at("Circuit"), battery = table->by_name.at("Battery");
  for (std::int32_t c = 0; c < n; ++c) w.place(c, 10, circuit);
  w.place(n, 10, battery);
  const units::PowerLink link{{0, 10}, {n, 10}};
  units::CircuitSearch search;
  for (auto _ : state) benchmark::DoNotOptimize(search.powered(w, circuit, battery, link));
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CircuitLine)->Arg(250)->Arg(500)->Arg(1000)->Arg(1999)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
