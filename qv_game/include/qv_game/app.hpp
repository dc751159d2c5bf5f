#pragma once
// The one assembly of the game's App, used by main and by the tests, so that
// what the tests step is what the player runs.

#include <cstdint>

#include "engine/engine.hpp"
#include "qv_game/sim.hpp"

namespace app {

inline constexpr const char* WINDOW_TITLE = "Quorvantis";

struct AppOptions {
  bool headless = false;  // offscreen driver and software renderer, for tests
  // The window's logical size. Long headless runs take a small one: the
  // software renderer's cost grows with the pixels, the game's does not.
  std::uint32_t window_width = 1280;
  std::uint32_t window_height = 720;
};

// The default plugins with the window titled "Quorvantis", the clear colour,
// the 1/60 s fixed step, the virtual clock capped at 0.1 s a frame, Config and
// Sim, then the game's plugins in their fixed order.
engine::App build_app(sim::Config config, sim::Sim sim, AppOptions options = {});

}  // namespace app
