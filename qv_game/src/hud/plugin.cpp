/*
 * Installs frame-time diagnostics, whose smoothed fps the status line shows, together with the
 * HUD's setup and update systems.
 */
#include "qv_game/hud.hpp"

namespace hud {

void HudPlugin::build(engine::App& app) const {
  app.add_plugins(engine::FrameTimeDiagnosticsPlugin{.history = FPS_HISTORY, .smoothing = FPS_SMOOTHING});
  app.add_systems<setup>(engine::Stage::Startup).add_systems<update>(engine::Stage::Update);
}

}  // namespace hud
