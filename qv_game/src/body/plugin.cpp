#include "qv_game/body.hpp"

#include "qv_game/sim.hpp"
#include "qv_sim/world.hpp"

namespace body {

void BodyPlugin::build(engine::App& app) const {
  app.add_systems(engine::Stage::FixedUpdate, sim::GameSet::Physics, physics)
      .add_systems(engine::Stage::FixedUpdate, sim::GameSet::Hazards, hazards);
}

void physics(engine::World& world) {
  const sim::Sim* s = world.get_resource<sim::Sim>();
  if (s == nullptr) return;
  for (auto [entity, transform, b] : world.query<engine::Transform, Body>()) {
    const Vec2 p = step_body(s->planet.world, *s->materials, b, transform.translation.xy());
    transform.translation.x = p.x;
    transform.translation.y = p.y;
  }
}

void hazards(engine::World& world) {
  const sim::Sim* s = world.get_resource<sim::Sim>();
  if (s == nullptr) return;
  const std::uint64_t tick = s->planet.world.tick;
  std::uint64_t k = 0;  // counts every body, skipped or not
  for (auto [entity, transform, b, health] : world.query<const engine::Transform, Body, Health>()) {
    if (!hazard_skipped(b.radius, k++, tick))
      apply_hazards(s->planet.world, *s->materials, transform.translation.xy(), b, health);
  }
}

}  // namespace body
