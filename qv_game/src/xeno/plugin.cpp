#include "qv_game/xeno.hpp"

#include "qv_game/sim.hpp"

namespace xeno {

void XenoPlugin::build(engine::App& app) const {
  app.add_systems<spread>(engine::Stage::FixedUpdate, sim::GameSet::Post)
      .add_systems<draw_nodes>(engine::Stage::Update);
}

// Filled as the module grows; registered now so the plan stays where it belongs.
void spread() {}
void draw_nodes() {}

}  // namespace xeno
