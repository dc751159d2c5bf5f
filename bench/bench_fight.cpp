// The fixed tick in the middle of a fight.
//
// The scripted fight of fight_scene.hpp on the default Medium planet, in the
// whole App (headless, a small window): the Catalyst firing into the first
// town and absorbing it among about 300 hostile units and 1,000 projectiles.
// The battle runs 300 ticks before any timing, so the ground is awake.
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
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fight_scene.hpp"
#include "pool_trace.hpp"
#include "qv_game/xeno.hpp"
#include "tasks/tasks.hpp"
#include "tasks/trace.hpp"

namespace {

using Clock = std::chrono::steady_clock;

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

// The default Medium planet's fight, warmed by whole fixed ticks.
struct Fight : fight::Scene {
  static Fight& get() {
    static Fight* f = [] {
      auto* made = new Fight{std::move(
          *fight::Scene::create(qv_gen::PlanetSize::Medium,
                                app::AppOptions{.headless = true, .window_width = 320, .window_height = 180}))};
      for (int i = 0; i < fight::WARM_TICKS; ++i) made->tick();
      return made;
    }();
    return *f;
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
