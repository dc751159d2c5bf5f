// Chunk images.
//
//   bench_render --benchmark_filter=Fill    the pixel fill of the 160 chunks
//       nearest the landing point of a generated Small planet (the most one
//       frame rebuilds), in chunks/s and cells/s, at 1 thread and at all
//       threads, for both resolutions and views. The frame budget: 160 full
//       chunks in under 8 ms on 8 cores, i.e. at least 20,000 chunks/s.
//   bench_render --benchmark_filter=Frame   the running game, headless, at
//       the landing point of the default planet and the default zoom, with a
//       dozen chunks in view changing every frame: update_chunks alone, and
//       a whole rendered frame (its fixed steps paused, so the cell world's
//       step is not counted).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qv_game/app.hpp"
#include "qv_game/render.hpp"
#include "qv_game/sim.hpp"
#include "qv_gen/planet.hpp"
#include "qv_matter/material_table.hpp"
#include "shipped_table.hpp"
#include "tasks/tasks.hpp"

namespace {

struct Scene {
  qv_gen::Planet planet;
  std::vector<render::Candidate> candidates;  // the 160 nearest the landing point
};

const Scene& scene() {
  static const Scene s = [] {
    auto planet = qv_gen::generate(bench::shipped_table(), 24301, qv_gen::PlanetSize::Small);
    if (!planet) throw std::runtime_error(planet.error());
    Scene out{std::move(*planet), {}};
    out.candidates =
        render::select_candidates(out.planet.world, out.planet.spawn, 1e9f, [](std::uint32_t) { return true; });
    render::cap_candidates(out.candidates, out.planet.world);
    return out;
  }();
  return s;
}

// args: threads (0 = all), coarse, temperature view
void BM_Fill(benchmark::State& state) {
  const Scene& s = scene();
  const auto threads = static_cast<std::size_t>(state.range(0));
  tasks::ThreadLimit limit(threads == 0 ? tasks::max_threads() : threads);
  const bool coarse = state.range(1) != 0;
  const bool temperature = state.range(2) != 0;
  // Recycled buffers, as in a steady frame where images update in place.
  std::vector<std::vector<std::uint8_t>> buffers(s.candidates.size(),
                                                 std::vector<std::uint8_t>(render::buffer_bytes(coarse)));
  for (auto _ : state) {
    render::fill_chunks(s.planet.world, s.candidates, coarse, temperature, buffers);
    benchmark::DoNotOptimize(buffers.back().data());
    benchmark::ClobberMemory();
  }
  const double chunks = static_cast<double>(s.candidates.size()) * static_cast<double>(state.iterations());
  state.counters["chunks/s"] = benchmark::Counter(chunks, benchmark::Counter::kIsRate);
  state.counters["cells/s"] =
      benchmark::Counter(chunks * static_cast<double>(qv_sim::CHUNK_CELLS), benchmark::Counter::kIsRate);
  state.counters["threads"] = static_cast<double>(tasks::max_threads());
  state.SetLabel(std::string(coarse ? "coarse" : "full") + (temperature ? " temperature" : " material"));
}

BENCHMARK(BM_Fill)
    ->ArgNames({"threads", "coarse", "temp"})
    ->Args({1, 0, 0})
    ->Args({0, 0, 0})
    ->Args({1, 0, 1})
    ->Args({0, 0, 1})
    ->Args({1, 1, 0})
    ->Args({0, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ----------------------------------------------------------- the game frame

engine::App& game() {
  static engine::App* app = [] {
    sim::Config config;
    config.assets = QV_SOURCE_ASSETS_DIR;
    auto s = sim::Sim::create(config, config.seed);
    if (!s) throw std::runtime_error(s.error());
    auto* a = new engine::App(app::build_app(config, std::move(*s), app::AppOptions{true}));
    a->world().resource<engine::VirtualTime>().paused = true;  // no fixed steps
    for (int i = 0; i < 3; ++i) a->update(std::chrono::nanoseconds{16'666'667});
    return a;
  }();
  return *app;
}

// Wakes one cell in each of the first `n` cached chunks, as the world does
// when something changes there.
void touch_chunks(engine::World& ecs, std::size_t n, std::uint64_t frame) {
  auto& s = ecs.resource<sim::Sim>();
  auto& cache = ecs.resource<render::ChunkCache>();
  qv_sim::World& w = s.planet.world;
  std::size_t done = 0;
  for (const auto& [k, sprite] : cache.chunks) {
    if (done++ == n) break;
    const auto col = static_cast<std::int32_t>(k % static_cast<std::uint32_t>(w.chunks_w)) * 64 +
                     static_cast<std::int32_t>(frame % 64);
    const auto row = static_cast<std::int32_t>(k / static_cast<std::uint32_t>(w.chunks_w)) * 64 + 32;
    w.set(col, row, w.at(col, row));
  }
}

void BM_FrameUpdateChunks(benchmark::State& state) {
  engine::App& app = game();
  std::uint64_t frame = 0;
  for (auto _ : state) {
    touch_chunks(app.world(), 12, frame++);
    engine::run_system<render::update_chunks>(app.world());
  }
  state.counters["cached"] = static_cast<double>(app.world().resource<render::ChunkCache>().chunks.size());
}

void BM_FrameWhole(benchmark::State& state) {
  engine::App& app = game();
  std::uint64_t frame = 0;
  for (auto _ : state) {
    touch_chunks(app.world(), 12, frame++);
    app.update(std::chrono::nanoseconds{16'666'667});
  }
  state.counters["sprites"] = static_cast<double>(app.world().resource<engine::RenderStats>().sprites);
}

BENCHMARK(BM_FrameUpdateChunks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
