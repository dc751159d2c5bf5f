#include "qv_game/projectile.hpp"

namespace projectile {

void ProjectilePlugin::build(engine::App&) const {}

}  // namespace projectile
