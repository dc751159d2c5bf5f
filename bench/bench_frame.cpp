// Whole frames of the real game: what a player feels is whether each one is
// ready within a 60 Hz display's 16.7 ms.
//
// The App that main assembles (app::build_app), headless at 1280 x 720
// (SDL's offscreen driver, the software renderer), stepped with frames of
// exactly 1/60 s, so that each scene plays the same game every time. What is
// timed is the wall time of each frame (App::update); every scene's set-up,
// planet generation included, and the script's hands between frames are not.
// One iteration is one whole scene:
//   BM_Frame/land_small   the first 20 s (1,200 frames) after landing on the
//   BM_Frame/land_medium  Small, Medium, Large or Huge planet of the default
//   BM_Frame/land_large   seed under the monkey's hands (monkey.hpp, seeded
//   BM_Frame/land_huge    as the monkey test is); the first frame is the
//                         landing itself, start-up included
//   BM_Frame/fight_large  the scripted fight of fight_scene.hpp on the Large
//                         planet, warmed by 300 frames before the timed ones
//   BM_Frame/blast_huge   the Huge planet while the Catalyst, grown to tier
//                         3 and hovering 80 units over its landing point,
//                         holds the emit button aimed at the ground below
//                         with its Crucible full of explosive and hot matter
//                         (refilled between frames once it runs empty)
//
// Counters, in milliseconds:
//   p50_ms p99_ms max_ms   the frame's wall time (nearest rank)
//   p99_nodraw_ms          the same without the drawing part (draw_ms
//   max_nodraw_ms          below), for the frame a GPU would leave
//   step_ms                the world step (sim::step_sim)
//   game_ms                the fixed step's other systems
//   chunks_ms              the chunk image rebuild (render::update_chunks)
//   hud_ms                 hud::update and the drawing of the text nodes
//   draw_ms                the engine's drawing and present, text excluded:
//                          in software here, where a player's GPU is faster
//   other_ms               everything else: input, camera, units' and shots'
//                          shapes, the App's own
// each the mean over all frames, and as worst_<part>_ms the mean over the
// worst 1 % of frames (those at or above the p99). Also frames, and
// workers: the threads the task pool may use.
// The parts come from the engine's opt-in engine::SystemTimes.
//
// Environment:
//   QV_FRAME_SECONDS=s  game seconds per scene instead of 20 (the smoke test
//                       runs land_small for 2)
//   QV_FRAME_DETAIL=1   prints each scene's worst frames, system by system,
//                       and a line per game second, to stderr
// The process fails (status 1, the scene reporting an error instead of its
// counters) when a scene's figures are not all finite numbers.
// scripts/bench prints these figures as a table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fight_scene.hpp"
#include "qv_game/camera.hpp"
#include "qv_game/monkey.hpp"
#include "tasks/tasks.hpp"

namespace {

using geom::Vec2;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::nanoseconds FRAME{16'666'667};
// The monkey test's seed: its Catalyst lives through the first 20 s on every
// size. (Under the planet's own seed it dies on Medium after 16 s and the
// monkey's Enter then generates the next planet inside a frame, which is a
// restart, not a landing.)
constexpr std::uint64_t MONKEY_SEED = 20261216;
constexpr app::AppOptions OPTIONS{.headless = true, .window_width = 1280, .window_height = 720};
bool failed = false;          // a scene whose figures are not finite
std::string_view scene_name;  // the scene running, for the detail

double scene_seconds() {
  const char* v = std::getenv("QV_FRAME_SECONDS");
  const double s = v != nullptr ? std::strtod(v, nullptr) : 0.0;
  return s > 0.0 ? s : 20.0;
}
std::size_t scene_frames() { return std::max<std::size_t>(1, std::lround(scene_seconds() * 60.0)); }
bool detail() {
  const char* v = std::getenv("QV_FRAME_DETAIL");
  return v != nullptr && std::string_view(v) != "" && std::string_view(v) != "0";
}

// ---------------------------------------------------------------------------
// Measuring

enum Part : std::size_t { Step, Game, Chunks, Hud, Draw, Other, PART_COUNT };
constexpr std::array<const char*, PART_COUNT> PART_NAMES = {"step", "game", "chunks", "hud", "draw", "other"};

constexpr std::string_view DRAW_TEXTS = "engine::draw_texts";

// Which part a system's time goes to; text drawing is taken out of
// engine::draw_frame's share, which contains it.
Part part_of(std::string_view system, bool fixed) {
  if (system == "sim::step_sim") return Step;
  if (fixed) return Game;
  if (system == "render::update_chunks") return Chunks;
  if (system == "hud::update" || system == DRAW_TEXTS) return Hud;
  if (system == "engine::draw_frame") return Draw;
  return Other;
}

struct Frames {
  std::vector<std::string> names;                     // SystemTimes' entries, in its order
  std::vector<std::vector<double>> systems;           // per frame, ms per entry
  std::vector<double> total;                          // per frame, ms
  std::vector<std::array<double, PART_COUNT>> parts;  // per frame, ms
};

// Times App::update frame by frame, and each frame's systems through the
// engine's SystemTimes, which it inserts.
class Recorder {
 public:
  explicit Recorder(engine::App& app) : app_(app) {
    for (const engine::StagePlan& stage : app.plan())
      if (stage.stage == engine::Stage::FixedUpdate)
        for (const engine::PlanGroup& g : stage.groups)
          fixed_.insert(fixed_.end(), g.systems.begin(), g.systems.end());
    app.insert_resource(engine::SystemTimes{});
  }

  void frame() {
    auto& times = app_.world().resource<engine::SystemTimes>();
    times.clear();
    const auto started = Clock::now();
    app_.update(FRAME);
    const double total = ms(Clock::now() - started);

    const auto& entries = app_.world().resource<engine::SystemTimes>().entries();
    std::array<double, PART_COUNT> parts{};
    std::vector<double> systems(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& [name, took] = entries[i];
      if (i >= frames_.names.size()) frames_.names.push_back(name);
      systems[i] = ms(took);
      const bool fixed = std::find(fixed_.begin(), fixed_.end(), name) != fixed_.end();
      const Part p = part_of(name, fixed);
      parts[p] += systems[i];
      if (name == DRAW_TEXTS) parts[Draw] -= systems[i];
    }
    double known = 0.0;
    for (std::size_t p = 0; p < Other; ++p) known += parts[p];
    parts[Other] = total - known;  // the App's own time besides the other systems
    frames_.total.push_back(total);
    frames_.parts.push_back(parts);
    frames_.systems.push_back(std::move(systems));
  }

  const Frames& frames() const { return frames_; }

 private:
  static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
  engine::App& app_;
  std::vector<std::string> fixed_;
  Frames frames_;
};

// The value at rank ceil(q n) of the sorted frame times.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// The systems of one frame over `floor` ms, largest first.
std::string breakdown(const Frames& f, std::size_t frame, double floor) {
  std::vector<std::pair<double, std::string_view>> big;
  for (std::size_t i = 0; i < f.systems[frame].size(); ++i)
    if (f.systems[frame][i] >= floor) big.emplace_back(f.systems[frame][i], f.names[i]);
  std::sort(big.begin(), big.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string out;
  for (const auto& [t, name] : big) out += "  " + std::string(name) + " " + std::to_string(t).substr(0, 5);
  return out;
}

void print_detail(std::string_view scene, const Frames& f, double p99) {
  std::fprintf(stderr, "-- %.*s: frames at or above the p99 (%.2f ms), systems of 0.5 ms or more\n",
               static_cast<int>(scene.size()), scene.data(), p99);
  for (std::size_t i = 0; i < f.total.size(); ++i)
    if (f.total[i] >= p99)
      std::fprintf(stderr, "frame %4zu %7.2f ms:%s\n", i, f.total[i], breakdown(f, i, 0.5).c_str());
  std::fprintf(stderr, "-- %.*s by game second: p50 max | mean step game chunks hud draw other\n",
               static_cast<int>(scene.size()), scene.data());
  for (std::size_t s = 0; s * 60 < f.total.size(); ++s) {
    const std::size_t a = s * 60, b = std::min(f.total.size(), a + 60);
    const std::vector<double> second(f.total.begin() + static_cast<std::ptrdiff_t>(a),
                                     f.total.begin() + static_cast<std::ptrdiff_t>(b));
    std::array<double, PART_COUNT> mean{};
    for (std::size_t i = a; i < b; ++i)
      for (std::size_t p = 0; p < PART_COUNT; ++p) mean[p] += f.parts[i][p] / static_cast<double>(b - a);
    std::fprintf(stderr, "s%-3zu %6.2f %6.2f |", s, quantile(second, 0.5), quantile(second, 1.0));
    for (double m : mean) std::fprintf(stderr, " %6.2f", m);
    std::fprintf(stderr, "\n");
  }
}

void report(benchmark::State& state, const Frames& f) {
  const double p99 = quantile(f.total, 0.99);
  std::array<double, PART_COUNT> mean{}, worst{};
  std::size_t worst_n = 0;
  for (std::size_t i = 0; i < f.total.size(); ++i) {
    const bool bad = f.total[i] >= p99;
    worst_n += bad;
    for (std::size_t p = 0; p < PART_COUNT; ++p) {
      mean[p] += f.parts[i][p];
      if (bad) worst[p] += f.parts[i][p];
    }
  }
  double sum = 0.0;
  for (double t : f.total) sum += t;
  state.SetIterationTime(sum / 1000.0);
  state.counters["p50_ms"] = quantile(f.total, 0.5);
  state.counters["p99_ms"] = p99;
  state.counters["max_ms"] = quantile(f.total, 1.0);
  std::vector<double> undrawn(f.total.size());
  for (std::size_t i = 0; i < f.total.size(); ++i) undrawn[i] = f.total[i] - f.parts[i][Draw];
  state.counters["p99_nodraw_ms"] = quantile(undrawn, 0.99);
  state.counters["max_nodraw_ms"] = quantile(undrawn, 1.0);
  for (std::size_t p = 0; p < PART_COUNT; ++p) {
    state.counters[std::string(PART_NAMES[p]) + "_ms"] = mean[p] / static_cast<double>(f.total.size());
    state.counters["worst_" + std::string(PART_NAMES[p]) + "_ms"] = worst[p] / static_cast<double>(worst_n);
  }
  state.counters["frames"] = static_cast<double>(f.total.size());
  state.counters["workers"] = static_cast<double>(tasks::max_threads());
  for (const auto& [name, c] : state.counters) {
    if (std::isfinite(c.value)) continue;
    failed = true;
    state.SkipWithError((name + " is not a finite number").c_str());
    return;
  }
  if (detail()) print_detail(scene_name, f, p99);
}

// ---------------------------------------------------------------------------
// Hands

// Holds the mouse buttons and puts the cursor on world point `at` as the
// main camera shows it now (input::gather maps it back through the same
// camera), kept inside the window.
void hold(engine::World& w, bool absorb, bool emit, Vec2 at) {
  auto& mouse = w.resource<engine::Mouse>();
  if (absorb) mouse.press(engine::MouseButton::Left);
  else mouse.release(engine::MouseButton::Left);
  if (emit) mouse.press(engine::MouseButton::Right);
  else mouse.release(engine::MouseButton::Right);
  auto cam =
      w.query<const engine::Transform, const engine::OrthographicProjection>().with<camera::MainCamera>().single();
  if (!cam) return;
  engine::Window& window = w.resource<engine::Window>();
  const auto p = engine::world_to_viewport(std::get<1>(*cam), std::get<2>(*cam), window.logical_size(), at);
  if (!p) return;
  const Vec2 inside{std::clamp(p->x, 1.0f, window.width() - 2.0f), std::clamp(p->y, 1.0f, window.height() - 2.0f)};
  window.cursor_physical = inside * window.scale_factor;
}

sim::Sim planet(qv_gen::PlanetSize size) {
  sim::Config config;
  config.assets = QV_SOURCE_ASSETS_DIR;
  config.size = size;
  auto made = sim::Sim::create(config, config.seed);
  if (!made) throw std::runtime_error(made.error());
  return std::move(*made);
}

engine::App game(qv_gen::PlanetSize size) {
  sim::Config config;
  config.assets = QV_SOURCE_ASSETS_DIR;
  config.size = size;
  return app::build_app(config, planet(size), OPTIONS);
}

// ---------------------------------------------------------------------------
// Scenes

// One iteration: the scene's frames, `script` playing its hands (untimed)
// before each.
void run(benchmark::State& state, engine::App& app, const std::function<void()>& script) {
  for (auto _ : state) {
    Recorder recorder(app);
    const std::size_t frames = scene_frames();
    for (std::size_t i = 0; i < frames; ++i) {
      script();
      recorder.frame();
    }
    report(state, recorder.frames());
  }
}

void land(benchmark::State& state, qv_gen::PlanetSize size) {
  engine::App app = game(size);
  app.add_plugins(monkey::MonkeyPlugin{MONKEY_SEED});
  run(state, app, [] {});
}

void fight_large(benchmark::State& state) {
  auto scene = fight::Scene::create(qv_gen::PlanetSize::Large, OPTIONS);
  const auto play = [&] {
    scene->top_up();
    hold(scene->w(), true, true, scene->centre);
  };
  for (int i = 0; i < fight::WARM_TICKS; ++i) {
    play();
    scene->app.update(FRAME);
  }
  run(state, scene->app, play);
}

// Explosive (they ignite or explode by the reaction table) and hot matter,
// each stack at a temperature that keeps it so.
struct Charge {
  const char* material;
  float kelvin;
};
constexpr std::array<Charge, 5> BLAST = {{
    {"Methane", 900.0f},
    {"Oil", 650.0f},
    {"Lava", 1500.0f},
    {"Plasma", 6000.0f},
    {"Fire", 1100.0f},
}};
constexpr std::uint32_t BLAST_TIER = 2;  // the player's tier 3: seven shots a tick

void blast_huge(benchmark::State& state) {
  engine::App app = game(qv_gen::PlanetSize::Huge);
  app.update(FRAME);  // lands and populates
  engine::World& w = app.world();
  const sim::Sim& s = w.resource<sim::Sim>();
  const auto at = player::catalyst_position(w);
  if (!at) throw std::runtime_error("no Catalyst");
  const Vec2 c = s.planet.centre();
  const float angle = geom::atan2(at->y - c.y, at->x - c.x);
  const auto above = [&](float h) {
    const float r = s.planet.surface_at(angle) + h;
    return Vec2{c.x + r * geom::cos(angle), c.y + r * geom::sin(angle)};
  };
  const Vec2 post = above(80.0f), ground = above(-10.0f);
  const std::uint32_t each = player::CRUCIBLE_CAPACITY[BLAST_TIER] / static_cast<std::uint32_t>(BLAST.size());
  for (auto [e, body, health, player] : w.query<body::Body, body::Health, player::Player>()) {
    player.absorbed_total = player::TIER_THRESHOLDS[BLAST_TIER];
    player::grow(player, body, health, w.resource<sim::Messages>());
  }
  const auto play = [&] {
    for (auto [e, tf, body, health, player] :
         w.query<engine::Transform, body::Body, body::Health, player::Player>()) {
      tf.translation.x = post.x;
      tf.translation.y = post.y;
      body.velocity = Vec2{};
      health.hp = health.max_hp;
      player.energy = player.max_energy;
      if (!player.stacks.empty()) continue;
      for (const Charge& charge : BLAST) {
        const qv_matter::MaterialId id = s.materials->by_name.at(charge.material);
        player::store(player, id, each, charge.kelvin);
      }
      player.selected = 0;
    }
    hold(w, false, true, ground);
  };
  run(state, app, play);
}

void land_small(benchmark::State& state) { land(state, qv_gen::PlanetSize::Small); }
void land_medium(benchmark::State& state) { land(state, qv_gen::PlanetSize::Medium); }
void land_large(benchmark::State& state) { land(state, qv_gen::PlanetSize::Large); }
void land_huge(benchmark::State& state) { land(state, qv_gen::PlanetSize::Huge); }

void BM_Frame(benchmark::State& state, std::string_view name, void (*scene)(benchmark::State&)) {
  scene_name = name;
  scene(state);
}

#define QV_SCENE(scene) \
  BENCHMARK_CAPTURE(BM_Frame, scene, #scene, scene)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)

QV_SCENE(land_small);
QV_SCENE(land_medium);
QV_SCENE(land_large);
QV_SCENE(land_huge);
QV_SCENE(fight_large);
QV_SCENE(blast_huge);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A filter that matches no scene is no failure: scripts/bench passes its
  // filter to every benchmark binary.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return failed ? 1 : 0;
}
