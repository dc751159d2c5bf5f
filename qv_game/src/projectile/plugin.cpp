#include "qv_game/projectile.hpp"

#include "qv_game/sim.hpp"

namespace projectile {

void ProjectilePlugin::build(engine::App& app) const {
  app.add_systems<step_projectiles>(engine::Stage::FixedUpdate, sim::GameSet::Projectiles)
      .add_systems<draw_projectiles>(engine::Stage::Update);
}

// Filled as the module grows; registered now so the plan stays where it belongs.
void step_projectiles() {}
void draw_projectiles() {}

}  // namespace projectile
