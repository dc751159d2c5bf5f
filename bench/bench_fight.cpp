// The fixed tick in the middle of a fight.
//
// The default Medium planet in the whole App (headless, a small window),
// populated, then the Catalyst hovering 60 units over the first town with its
// Crucible full of rock, firing down into the town and absorbing it, while
// about 300 hostile units of every kind stand around it within 350 units and
// 1,000 projectiles fly: the Catalyst's shots, the units' own, and bolts of
// the Catalyst's faction across the battlefield to keep the count up.
// The battle runs 300 ticks before any timing, so the ground is awake: fire,
// debris, deposits, dug and rammed cells.
//
// Every iteration is one whole fixed tick, every system in the plan's order;
// what is timed is one part of it:
//   BM_GameSystems/threads:1   every fixed-step system but the world step, on
//                              one core (target: under 2 ms), with each
//                              system's share in microseconds as a counter
//   BM_WorldStep/threads:N     sim::step_sim alone, on N threads
//   BM_FixedTick/threads:N     the whole fixed tick (target: under 4 ms on 8)
// In a build with QV_TASKS_TRACE, BM_WorldStep prints the pool's timeline of
// one more world step after its run (pool_trace.hpp).
// Between ticks, untimed, the units and projectiles are topped back up to
// their counts and the Catalyst is set back at its post, whole.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "geom/fmath.hpp"
#include "pool_trace.hpp"
#include "qv_game/app.hpp"
#include "qv_game/body.hpp"
#include "qv_game/player.hpp"
#include "qv_game/projectile.hpp"
#include "qv_game/sim.hpp"
#include "qv_game/units.hpp"
#include "qv_game/xeno.hpp"
#include "qv_sim/rng.hpp"
#include "tasks/tasks.hpp"
#include "tasks/trace.hpp"

namespace {

using geom::Vec2;
using units::UnitKind;
using Clock = std::chrono::steady_clock;

constexpr std::size_t UNITS = 300;
constexpr std::size_t SHOTS = 1000;
constexpr float CROWD = 350.0f;
constexpr int WARM_TICKS = 300;

// The fixed step as the plan runs it, split around the world step.
const std::vector<engine::SystemDesc>& before_step() {
  static const std::vector<engine::SystemDesc> s = {
      engine::system<player::control>(),   engine::system<player::absorb_emit>(),
      engine::system<player::abilities>(), engine::system<player::crucible_tick>(),
      engine::system<units::ai>(),         engine::system<projectile::step_projectiles>(),
      engine::system<body::physics>(),     engine::system<body::hazards>(),
  };
  return s;
}
const std::vector<engine::SystemDesc>& after_step() {
  static const std::vector<engine::SystemDesc> s = {
      engine::system<sim::scan_conquest>(), engine::system<player::ramming>(), engine::system<player::death>(),
      engine::system<units::deaths>(),      engine::system<units::director>(), engine::system<xeno::spread>(),
  };
  return s;
}
const engine::SystemDesc& world_step() {
  static const engine::SystemDesc s = engine::system<sim::step_sim>();
  return s;
}

// Milliseconds spent in each system, by name, over the timed ticks.
std::map<std::string, double>& spent() {
  static std::map<std::string, double> m;
  return m;
}

void run(engine::World& w, const std::vector<engine::SystemDesc>& systems) {
  for (const engine::SystemDesc& s : systems) {
    const auto t0 = Clock::now();
    s.run(w);
    w.apply_commands();
    spent()[s.name] += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
}

struct Fight {
  engine::App app;
  Vec2 post{};    // where the Catalyst hovers
  Vec2 centre{};  // the town's centre
  qv_sim::Rng rng{0x5EED5EED5EEDull | 1};

  engine::World& w() { return app.world(); }
  sim::Sim& s() { return w().resource<sim::Sim>(); }

  static Fight& get() {
    static Fight* f = [] {
      sim::Config config;  // the default Medium planet
      config.assets = QV_SOURCE_ASSETS_DIR;
      auto made = sim::Sim::create(config, config.seed);
      if (!made) throw std::runtime_error(made.error());
      auto* fight =
          new Fight{app::build_app(config, std::move(*made),
                                   app::AppOptions{.headless = true, .window_width = 320, .window_height = 180}),
                    {},
                    {}};
      fight->setup();
      return fight;
    }();
    return *f;
  }

  Vec2 above(float angle, float h) {
    const float r = s().planet.surface_at(angle) + h;
    const Vec2 c = s().planet.centre();
    return {c.x + r * geom::cos(angle), c.y + r * geom::sin(angle)};
  }
  float unit_float() { return static_cast<float>(rng.next() >> 40) * (1.0f / 16777216.0f); }

  void setup() {
    app.update(std::chrono::nanoseconds{16'666'667});  // lands and populates
    if (s().planet.towns.empty()) throw std::runtime_error("no town");
    const qv_gen::Town& town = s().planet.towns[0];
    centre = town.centre;
    post = above(town.angle, 60.0f);
    for (auto [e, player] : w().query<player::Player>()) {
      player.stacks = {{s().materials->by_name.at("Stone"), 600, 300.0f},
                       {s().materials->by_name.at("Granite"), 500, 300.0f}};
    }
    auto& in = w().resource<input::PlayerInput>();
    in.emit = true;
    in.absorb = true;
    in.cursor_world = centre;
    top_up();
    for (int i = 0; i < WARM_TICKS; ++i) tick();
  }

  std::size_t refilled = 0;  // shots spawned by the last top-up: those that landed or expired

  // The Catalyst back at its post, whole and stocked; the crowd and the
  // shots back to their counts.
  void top_up() {
    for (auto [e, tf, body, health, player] :
         w().query<engine::Transform, body::Body, body::Health, player::Player>()) {
      tf.translation.x = post.x;
      tf.translation.y = post.y;
      body.velocity = Vec2{};
      health.hp = health.max_hp;
      player.energy = player.max_energy;
      if (player::stored_total(player) < 300)
        player.stacks.push_back({s().materials->by_name.at("Stone"), 600, 300.0f});
    }
    w().resource<sim::Outcome>() = sim::Outcome::Playing;
    std::size_t units_now = w().query<const units::Unit>().count();
    const float r = s().planet.radius;
    const qv_gen::Town& town = s().planet.towns[0];
    for (; units_now < UNITS; ++units_now) {
      const auto kind = static_cast<UnitKind>(rng.uniform(12));
      const float a = town.angle + (unit_float() * 2.0f - 1.0f) * CROWD / r;
      const Vec2 at = above(a, units::traits(kind).gravity_scale > 0.0f ? 8.0f : 40.0f + 80.0f * unit_float());
      units::spawn_unit(w().commands(), kind, at.x, at.y, at.x, at.y);
    }
    std::size_t shots = w().query<const projectile::Projectile>().count();
    refilled = shots < SHOTS ? SHOTS - shots : 0;
    for (; shots < SHOTS; ++shots) {
      // Bolts across the battlefield, along the ground either way, so they
      // fly through the crowd; they leave nothing behind, or the field would
      // fill up with their matter over thousands of ticks.
      const float a = town.angle + (unit_float() * 2.0f - 1.0f) * CROWD / r;
      const Vec2 at = above(a, 20.0f + 140.0f * unit_float());
      const Vec2 up = geom::normalize_or_zero(at - s().planet.centre());
      const float side = unit_float() < 0.5f ? -1.0f : 1.0f;
      const float tilt = (unit_float() * 2.0f - 1.0f) * 0.3f;
      const Vec2 dir = Vec2{up.y, -up.x} * (side * geom::cos(tilt)) + up * geom::sin(tilt);
      projectile::Projectile p;
      p.velocity = dir * 300.0f;
      p.life = 90;
      p.damage = 0.5f;
      p.gravity_scale = 0.0f;
      p.faction = body::Faction::Catalyst;
      p.dig_power = 0;
      w().commands().spawn(engine::Transform::from_xyz(at.x, at.y, 1.0f), std::move(p), sim::GameEntity{});
    }
    w().apply_commands();
  }

  // One tick whose world step is traced (a QV_TASKS_TRACE build): the
  // pool's timeline of that step.
  std::string traced_tick() {
    top_up();
    run(w(), before_step());
    tasks::trace::start();
    world_step().run(w());
    const std::vector<tasks::trace::Event> events = tasks::trace::stop();
    w().apply_commands();
    run(w(), after_step());
    return bench::pool_timeline(events, 10'000);
  }

  struct Times {
    double game = 0, step = 0;
  };
  Times tick() {
    const auto t0 = Clock::now();
    run(w(), before_step());
    const auto t1 = Clock::now();
    world_step().run(w());
    w().apply_commands();
    const auto t2 = Clock::now();
    run(w(), after_step());
    const auto t3 = Clock::now();
    const auto secs = [](auto d) { return std::chrono::duration<double>(d).count(); };
    return {secs(t1 - t0) + secs(t3 - t2), secs(t2 - t1)};
  }
};

enum class Part { Game, Step, Whole };

template <Part part>
void BM_Tick(benchmark::State& state) {
  Fight& f = Fight::get();
  tasks::ThreadLimit limit(static_cast<std::size_t>(state.range(0)));
  double units = 0, shots = 0, active = 0, landed = 0;
  spent().clear();
  for (auto _ : state) {
    f.top_up();
    landed += static_cast<double>(f.refilled);
    units += static_cast<double>(f.w().query<const units::Unit>().count());
    shots += static_cast<double>(f.w().query<const projectile::Projectile>().count());
    const Fight::Times t = f.tick();
    active += static_cast<double>(f.s().planet.world.active_chunks);
    state.SetIterationTime(part == Part::Game ? t.game : part == Part::Step ? t.step : t.game + t.step);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["units"] = units / n;
  state.counters["shots"] = shots / n;
  state.counters["active_chunks"] = active / n;
  state.counters["landed"] = landed / n;  // shots that hit or ran out, per tick
  if (part == Part::Step && tasks::trace::compiled()) std::printf("%s", f.traced_tick().c_str());
  if constexpr (part == Part::Game) {
    // Where the game systems' time goes: microseconds a tick, per system.
    for (const auto& [name, ms] : spent()) {
      const std::size_t colon = name.rfind(':');
      state.counters[name.substr(colon == std::string::npos ? 0 : colon + 1) + "_us"] = 1000.0 * ms / n;
    }
  }
}

BENCHMARK(BM_Tick<Part::Game>)
    ->Name("BM_GameSystems")
    ->ArgName("threads")
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_Tick<Part::Step>)
    ->Name("BM_WorldStep")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_Tick<Part::Whole>)
    ->Name("BM_FixedTick")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
