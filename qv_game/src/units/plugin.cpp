// UnitsPlugin, unit drawing, and the systems that adapt the World to the
// plain functions of spawning and drawing.
#include <algorithm>

#include "qv_game/sim.hpp"
#include "qv_game/units.hpp"

namespace units {

// A unit is drawn as a circle, plus an inner ring while it has a target, in its kind's colour or
// in UNPOWERED_COLOR when inactive. A health bar above it appears only while hp is below max_hp.
void draw_unit(engine::Shapes& shapes, Vec2 position, const body::Body& body, const Unit& unit,
               const body::Health& health) {
  const float r = body.radius;
  const engine::Color color = unit.active ? traits(unit.kind).color : UNPOWERED_COLOR;
  shapes.circle(position, r, color, 32);
  if (unit.has_target) shapes.circle(position, 0.4f * r, color, 32);
  // The negated test also hides the bar when hp or max_hp is NaN.
  if (!(health.hp < health.max_hp)) return;
  // The bar starts at the left edge and is 2 * share * r long, so at half health it ends at the
  // centre.
  const float share = std::clamp(health.hp / health.max_hp, 0.0f, 1.0f);
  const float y = position.y + r + 3.0f;
  shapes.line(Vec2{position.x - r, y}, Vec2{position.x + (2.0f * share - 1.0f) * r, y}, HEALTH_BAR_COLOR);
}

// The Director starts fresh. The AI acts in the Act set of the fixed tick, deaths and the director
// run in Post, and spawning and drawing run every frame.
void UnitsPlugin::build(engine::App& app) const {
  app.insert_resource(Director{})
      .init_resource<AiPass>()
      .add_systems<ai>(engine::Stage::FixedUpdate, sim::GameSet::Act)
      .add_systems<deaths, director>(engine::Stage::FixedUpdate, sim::GameSet::Post)
      .add_systems<spawn_run, draw_units>(engine::Stage::Update);
}

void spawn_run(engine::Res<sim::Sim> sim, engine::ResMut<sim::Spawned> spawned, engine::ResMut<Director> director,
               engine::ResMut<sim::Messages> messages, engine::Commands& commands) {
  // The Spawned flag makes population happen once, however many frames pass.
  if (spawned->value) return;
  spawned->value = true;
  populate(commands, sim->planet, *director, *messages);
}

void draw_units(engine::ResMut<engine::Shapes> shapes,
                engine::Query<const engine::Transform, const body::Body, const Unit, const body::Health> units) {
  for (auto [e, transform, body, unit, health] : units)
    draw_unit(*shapes, transform.translation.xy(), body, unit, health);
}

}  // namespace units
