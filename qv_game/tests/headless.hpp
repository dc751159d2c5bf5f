#pragma once
// The framework's plugins for a test app on a hidden 200 x 100 window, and
// the one 60 Hz frame that tests step such an app by.

#include <chrono>
#include <string>
#include <utility>

#include "engine/engine.hpp"

namespace game_test {

inline constexpr std::chrono::nanoseconds FRAME{16'666'667};

inline engine::DefaultPlugins headless_defaults(std::string title) {
  engine::DefaultPlugins defaults;
  defaults.window.title = std::move(title);
  defaults.window.width = 200;
  defaults.window.height = 100;
  defaults.window.headless = true;
  return defaults;
}

}  // namespace game_test
