/*
 * Assembles the game app. The default plugins get their window settings from the options. A
 * virtual clock is capped per frame and drives 60 fixed steps a second. The config and the first
 * Sim become resources, followed by every game module's plugin.
 */
#include "qv_game/app.hpp"

#include <utility>

#include "qv_game/body.hpp"
#include "qv_game/camera.hpp"
#include "qv_game/hud.hpp"
#include "qv_game/input.hpp"
#include "qv_game/player.hpp"
#include "qv_game/projectile.hpp"
#include "qv_game/render.hpp"
#include "qv_game/units.hpp"
#include "qv_game/xeno.hpp"

namespace app {

engine::App build_app(sim::Config config, sim::Sim sim, AppOptions options) {
  engine::DefaultPlugins defaults;
  defaults.window.title = WINDOW_TITLE;
  defaults.window.headless = options.headless;
  defaults.window.width = options.window_width;
  defaults.window.height = options.window_height;

  engine::VirtualTime virtual_time;
  // One long frame counts as at most 100 ms of game time.
  virtual_time.max_delta = std::chrono::nanoseconds{100'000'000};
  virtual_time.relative_speed = 1.0;
  virtual_time.paused = false;
  engine::FixedTime fixed_time;
  // 16,666,667 ns is a sixtieth of a second, rounded; the HUD's lance countdown divides by the
  // same 60.
  fixed_time.timestep = std::chrono::nanoseconds{16'666'667};

  engine::App app;
  app.add_plugins(defaults)
      .insert_resource(engine::ClearColor{engine::Color::srgb(0.01f, 0.01f, 0.03f, 1.0f)})
      .insert_resource(fixed_time)
      .insert_resource(virtual_time)
      .insert_resource(std::move(config))
      .insert_resource(std::move(sim));
  // SimPlugin first: every later module puts its fixed-step systems into the
  // sets it chains.
  app.add_plugins(sim::SimPlugin{}, input::InputPlugin{}, camera::CameraPlugin{}, render::RenderPlugin{},
                  body::BodyPlugin{}, projectile::ProjectilePlugin{}, player::PlayerPlugin{}, units::UnitsPlugin{},
                  xeno::XenoPlugin{}, hud::HudPlugin{});
  return app;
}

}  // namespace app
