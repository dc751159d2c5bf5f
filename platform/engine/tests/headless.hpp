#pragma once
// A headless App with the default plugins: SDL's offscreen driver and the
// software renderer, so tests can open the window, inject input and read pixels.

#include <chrono>
#include <cstdint>

#include "engine/engine.hpp"

namespace engine_test {

using namespace std::chrono_literals;

inline engine::App headless_app(std::uint32_t width = 160, std::uint32_t height = 120) {
  engine::DefaultPlugins defaults;
  defaults.window.title = "engine test";
  defaults.window.width = width;
  defaults.window.height = height;
  defaults.window.headless = true;
  engine::App app;
  app.add_plugins(defaults);
  return app;
}

inline constexpr std::chrono::nanoseconds FRAME{16'666'667};

}  // namespace engine_test
