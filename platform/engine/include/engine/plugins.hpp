#pragma once
// The framework's plugins.
//
//   WindowPlugin    SDL video, the primary window and its renderer, Window,
//                   Keyboard and Mouse; reads events each frame
//   RenderPlugin    ClearColor, Images, Shapes, RenderStats and the frame's
//                   drawing (sprites, shapes, text) in the Render stage
//   DefaultPlugins  the log, WindowPlugin and RenderPlugin
//
// Headless runs (tests, benchmarks) use SDL's "offscreen" video driver with
// the software renderer: the same window, events and pixels, no display.

#include <cstdint>
#include <string>

namespace engine {

class App;

struct WindowSettings {
  std::string title = "App";
  std::uint32_t width = 1280;  // logical pixels
  std::uint32_t height = 720;
  // Forces the offscreen driver and the software renderer. A window that is
  // not headless paces its frames to the display when presenting does not
  // wait for it; a headless one draws whenever App::update is called.
  bool headless = false;
};

struct WindowPlugin {
  WindowSettings window;
  void build(App& app) const;
};

struct RenderPlugin {
  void build(App& app) const;
};

struct DefaultPlugins {
  WindowSettings window;
  void build(App& app) const;
};

}  // namespace engine
