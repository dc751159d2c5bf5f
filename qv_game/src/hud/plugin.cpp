#include "qv_game/hud.hpp"

#include "qv_game/sim.hpp"

namespace hud {

void HudPlugin::build(engine::App& app) const {
  app.add_systems<setup>(engine::Stage::Startup).add_systems<update>(engine::Stage::Update);
}

// Filled as the module grows; registered now so the plan stays where it belongs.
void setup() {}
void update() {}

}  // namespace hud
