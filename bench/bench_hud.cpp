// The HUD's cost per frame, headless (offscreen, software renderer) at
// 1280 x 720: a Catalyst with 12 stacks and the codex open, a pending lance
// and three messages, the status text changing every frame (the step time on
// its first line).
//
//   BM_HudFrame/per_line:1/in_place:1
//                            a whole frame (hud::update, the text pass,
//                            clearing and presenting) with text nodes cached
//                            line by line and their ink blended straight into
//                            the frame, as the game runs on the software renderer
//   BM_HudFrame/per_line:1/in_place:0
//                            the same with the lines copied from textures, as
//                            on a GPU (where the GPU blends)
//   BM_HudFrame/per_line:0/in_place:0
//                            the same frame re-rendering every changed node
//                            whole into one texture, as text nodes were drawn
//                            at first
//   BM_EmptyFrame            the same window's frame with nothing in it:
//                            subtract it to get the HUD's share
//   BM_HudUpdate             hud::update alone (building both texts)
//
// "renders/frame" counts the text renderings (lines or whole texts) per frame,
// "in place" the nodes blended in place.
// Target: the HUD's share (update plus drawing) under 1 ms per frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "engine/engine.hpp"
#include "qv_game/hud.hpp"
#include "shipped_table.hpp"

namespace {

constexpr std::chrono::nanoseconds FRAME{16'666'667};

engine::DefaultPlugins window_1280x720() {
  engine::DefaultPlugins defaults;
  defaults.window.title = "bench_hud";
  defaults.window.width = 1280;
  defaults.window.height = 720;
  defaults.window.headless = true;
  return defaults;
}

sim::Sim bench_sim() {
  auto table = bench::shipped_table();
  qv_gen::Planet planet{.world = qv_sim::World::create(table, 4, 4, {512.0f, 384.0f}, 9),
                        .surface = {},
                        .biomes = {},
                        .towns = {},
                        .natives = {},
                        .seed = 0,
                        .spawn = {},
                        .radius = 400.0f};
  planet.world.active_chunks = 11;
  return sim::Sim{.planet = std::move(planet), .materials = table};
}

player::Player busy_catalyst(const qv_matter::MaterialTable& table) {
  player::Player p;
  p.tier = 2;
  p.absorbed_total = 8123;
  p.selected = 3;
  p.energy = 87.3f;
  p.max_energy = 180.0f;
  p.mass_factor = 1.37f;
  for (qv_matter::MaterialId id = 1; id <= 12; ++id)
    p.stacks.push_back({static_cast<qv_matter::MaterialId>(id % table.materials.size()), 37u * id,
                        280.0f + 11.0f * static_cast<float>(id)});
  for (qv_matter::MaterialId id = 0; id < table.materials.size(); id += 2) p.codex.insert(id);
  p.last_reaction = table.materials[1].name + " + " + table.materials[2].name;
  return p;
}

engine::App hud_app() {
  engine::App app;
  app.add_plugins(window_1280x720());
  sim::Sim s = bench_sim();
  player::Player catalyst = busy_catalyst(*s.materials);
  app.insert_resource(std::move(s))
      .insert_resource(input::DebugView{.show_codex = true})
      .insert_resource(input::PlayerInput{.cursor_world = {500.0f, 300.0f}})
      .insert_resource(
          sim::Conquest{.xenomass = 5120, .core_initial = 9000, .core = 8100, .human_initial = 4000, .human = 2500})
      .insert_resource(units::Director{.lance = units::Lance{.countdown = 100000}, .threat = 4.6f, .human_kills = 31})
      .insert_resource(sim::Outcome::Playing);
  sim::Messages messages;
  messages.push("The Catalyst has landed. Consume. Combine. Conquer.");
  messages.push("The colony sends a wave.");
  messages.push("The Catalyst grows. Size tier 3.");
  app.insert_resource(std::move(messages));
  app.add_plugins(hud::HudPlugin{});
  app.world().spawn(std::move(catalyst),
                    body::Health{.hp = 215.0f, .max_hp = 220.0f, .armor = 0.1f, .heat_tolerance = 1100.0f});
  for (int i = 0; i < 3; ++i) app.update(FRAME);
  return app;
}

// One frame in which the status text (and every sixth frame the countdown)
// has changed.
void next_frame(engine::App& app, std::uint64_t frame) {
  engine::World& w = app.world();
  w.resource<sim::Sim>().planet.world.step_ms = 0.01f * static_cast<float>(frame % 1000);
  if (auto& lance = w.resource<units::Director>().lance; lance && lance->countdown > 0) --lance->countdown;
  app.update(FRAME);
}

void BM_HudFrame(benchmark::State& state) {
  engine::App app = hud_app();
  app.insert_resource(engine::TextRasterisation{.per_line = state.range(0) != 0, .in_place = state.range(1) != 0});
  std::uint64_t frame = 0;
  next_frame(app, frame++);  // the first frame in this mode builds every line
  const auto& stats = app.world().resource<engine::RenderStats>();
  const std::uint64_t renders = stats.text_renders;
  for (auto _ : state) next_frame(app, frame++);
  state.counters["renders/frame"] = static_cast<double>(stats.text_renders - renders) /
                                    static_cast<double>(state.iterations());
  state.counters["texts"] = stats.texts;
  state.counters["in place"] = stats.texts_in_place;
  state.counters["status bytes"] = static_cast<double>(
      std::get<1>(*app.world().query<const engine::Text, const hud::HudText>().single()).value.size());
}

void BM_EmptyFrame(benchmark::State& state) {
  engine::App app;
  app.add_plugins(window_1280x720());
  app.update(FRAME);
  for (auto _ : state) app.update(FRAME);
}

void BM_HudUpdate(benchmark::State& state) {
  engine::App app = hud_app();
  std::uint64_t frame = 0;
  for (auto _ : state) {
    app.world().resource<sim::Sim>().planet.world.step_ms = 0.01f * static_cast<float>(frame++ % 1000);
    engine::run_system<hud::update>(app.world());
  }
}

BENCHMARK(BM_HudFrame)
    ->ArgNames({"per_line", "in_place"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HudUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
