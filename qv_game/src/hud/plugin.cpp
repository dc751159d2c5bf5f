#include "qv_game/hud.hpp"

namespace hud {

void HudPlugin::build(engine::App&) const {}

}  // namespace hud
