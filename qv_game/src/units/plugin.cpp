#include "qv_game/units.hpp"

#include "qv_game/sim.hpp"

namespace units {

void UnitsPlugin::build(engine::App& app) const {
  app.add_systems<ai>(engine::Stage::FixedUpdate, sim::GameSet::Act)
      .add_systems<deaths, director>(engine::Stage::FixedUpdate, sim::GameSet::Post)
      .add_systems<spawn_run, draw_units>(engine::Stage::Update);
}

// Filled as the module grows; registered now so the plan stays where it belongs.
void ai() {}
void deaths() {}
void director() {}
void spawn_run() {}
void draw_units() {}

}  // namespace units
