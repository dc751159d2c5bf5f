// Cost of one frame's draw submission: 2,000 sprites over 16 images at mixed
// depths and 1,000 circle outlines of 32 segments, camera rolled, on the
// headless (offscreen, software) renderer. The window side is the argument:
// at 16 pixels nearly everything is clipped, so the figure is the engine's
// own work (collect, sort, vertices, shape polylines) plus SDL's submission;
// at 640 x 360 it includes software rasterisation.
//
// "allocs/frame" counts operator new calls in a steady frame: it should be 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/engine.hpp"

namespace {
std::atomic<std::size_t> g_allocs{0};
}

// Out of line, so the compiler does not pair inlined new / free calls itself.
[[gnu::noinline]] void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using engine::Vec2;

void draw_circles(engine::World& w) {
  auto& shapes = w.resource<engine::Shapes>();
  for (int i = 0; i < 1000; ++i) {
    const float a = static_cast<float>(i) * 0.37f;
    shapes.circle({std::cos(a) * 150.f, std::sin(a) * 90.f}, 3.f + static_cast<float>(i % 7),
                  engine::Color::srgb(0.9f, 0.3f, 1.f, 0.5f), 32);
  }
}

engine::App scene(std::uint32_t width, std::uint32_t height) {
  engine::DefaultPlugins defaults;
  defaults.window.width = width;
  defaults.window.height = height;
  defaults.window.headless = true;
  engine::App app;
  app.add_plugins(defaults).add_systems<draw_circles>(engine::Stage::Update);
  auto& w = app.world();
  w.spawn(engine::Camera2d{}, engine::Transform{{0.f, 0.f, 100.f}, 0.4f},
          engine::OrthographicProjection{.scale = 0.6f});
  std::vector<engine::ImageHandle> images;
  for (int i = 0; i < 16; ++i)
    images.push_back(w.resource<engine::Images>().add(
        engine::Image::rgba8(16, 16, std::vector<std::uint8_t>(16 * 16 * 4, static_cast<std::uint8_t>(i * 15)))));
  for (int i = 0; i < 2000; ++i) {
    const float a = static_cast<float>(i) * 0.61f;
    w.spawn(engine::Sprite{.image = images[static_cast<std::size_t>(i % 16)], .custom_size = Vec2{8.f, 6.f}},
            engine::Transform::from_xyz(std::cos(a) * 180.f, std::sin(a) * 110.f, static_cast<float>(i % 5)));
  }
  return app;
}

void BM_FrameDrawSubmission(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  engine::App app = scene(side, side == 16 ? 16 : side * 9 / 16);
  for (int i = 0; i < 3; ++i) app.update(std::chrono::nanoseconds{16'666'667});  // warm the buffers
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = g_allocs.load();
    app.update(std::chrono::nanoseconds{16'666'667});
    allocs += g_allocs.load() - before;
  }
  const auto& stats = app.world().resource<engine::RenderStats>();
  state.counters["sprites"] = stats.sprites;
  state.counters["shapes"] = stats.shapes;
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FrameDrawSubmission)->Arg(16)->Arg(640)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
