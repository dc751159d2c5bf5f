#include "qv_game/player.hpp"

namespace player {

void PlayerPlugin::build(engine::App&) const {}

}  // namespace player
