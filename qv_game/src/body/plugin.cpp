/*
 * Registers two fixed-step systems over bodies: physics advances each body one tick through
 * step_body, and hazards runs apply_hazards on bodies that also have Health, passing over those
 * hazard_skipped picks for the tick.
 */
#include "qv_game/body.hpp"
#include "qv_game/sim.hpp"
#include "qv_sim/world.hpp"

namespace body {

void BodyPlugin::build(engine::App& app) const {
  app.add_systems<physics>(engine::Stage::FixedUpdate, sim::GameSet::Physics)
      .add_systems<hazards>(engine::Stage::FixedUpdate, sim::GameSet::Hazards);
}

void physics(engine::Res<sim::Sim> sim, engine::Query<engine::Transform, Body> bodies) {
  for (auto [entity, transform, b] : bodies) {
    // step_body also updates b's velocity and contact flags; only x and y are written back, so the
    // transform's depth is kept.
    const Vec2 p = step_body(sim->planet.world, *sim->materials, b, transform.translation.xy());
    transform.translation.x = p.x;
    transform.translation.y = p.y;
  }
}

void hazards(engine::Res<sim::Sim> sim, engine::Query<const engine::Transform, Body, Health> bodies) {
  const std::uint64_t tick = sim->planet.world.tick;
  std::uint64_t k = 0;  // counts every body, skipped or not
  for (auto [entity, transform, b, health] : bodies) {
    if (!hazard_skipped(b.radius, k++, tick))
      apply_hazards(sim->planet.world, *sim->materials, transform.translation.xy(), b, health);
  }
}

}  // namespace body
