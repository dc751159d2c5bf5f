#include "qv_game/player.hpp"

#include "qv_game/sim.hpp"

namespace player {

void PlayerPlugin::build(engine::App& app) const {
  app.add_systems<control, absorb_emit, abilities, crucible_tick>(engine::Stage::FixedUpdate, sim::GameSet::Act)
      .add_systems<ramming, death>(engine::Stage::FixedUpdate, sim::GameSet::Post)
      .add_systems<observe, draw_player>(engine::Stage::Update);
}

// Filled as the module grows; registered now so the plan stays where it belongs.
void control() {}
void absorb_emit() {}
void abilities() {}
void crucible_tick() {}
void ramming() {}
void death() {}
void observe() {}
void draw_player() {}

}  // namespace player
