#include "qv_game/body.hpp"

#include "qv_game/sim.hpp"

namespace body {

void BodyPlugin::build(engine::App& app) const {
  app.add_systems<physics>(engine::Stage::FixedUpdate, sim::GameSet::Physics)
      .add_systems<hazards>(engine::Stage::FixedUpdate, sim::GameSet::Hazards);
}

// Filled as the module grows; registered now so the plan stays where it belongs.
void physics() {}
void hazards() {}

}  // namespace body
