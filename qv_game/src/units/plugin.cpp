// UnitsPlugin, unit drawing, and the systems that adapt the World to the
// plain functions of spawning and drawing.
#include <algorithm>

#include "qv_game/units.hpp"

namespace units {

void draw_unit(engine::Shapes& shapes, Vec2 position, const body::Body& body, const Unit& unit,
               const body::Health& health) {
  const float r = body.radius;
  const engine::Color color = unit.active ? traits(unit.kind).color : UNPOWERED_COLOR;
  shapes.circle(position, r, color, 32);
  if (unit.has_target) shapes.circle(position, 0.4f * r, color, 32);
  if (!(health.hp < health.max_hp)) return;
  const float share = std::clamp(health.hp / health.max_hp, 0.0f, 1.0f);
  const float y = position.y + r + 3.0f;
  shapes.line(Vec2{position.x - r, y}, Vec2{position.x + (2.0f * share - 1.0f) * r, y}, HEALTH_BAR_COLOR);
}

void UnitsPlugin::build(engine::App& app) const {
  app.insert_resource(Director{})
      .add_systems(engine::Stage::Update, {spawn_run, draw_units})
      .add_systems(engine::Stage::FixedUpdate, sim::GameSet::Act, ai)
      .add_systems(engine::Stage::FixedUpdate, sim::GameSet::Post, {deaths, director});
}

void spawn_run(engine::World& world) {
  auto* spawned = world.get_resource<sim::Spawned>();
  const auto* s = world.get_resource<sim::Sim>();
  auto* dir = world.get_resource<Director>();
  auto* messages = world.get_resource<sim::Messages>();
  if (spawned == nullptr || spawned->value || s == nullptr || dir == nullptr || messages == nullptr) return;
  spawned->value = true;
  populate(world.commands(), s->planet, *dir, *messages);
}

void draw_units(engine::World& world) {
  auto* shapes = world.get_resource<engine::Shapes>();
  if (shapes == nullptr) return;
  for (auto [e, transform, body, unit, health] :
       world.query<const engine::Transform, const body::Body, const Unit, const body::Health>())
    draw_unit(*shapes, transform.translation.xy(), body, unit, health);
}

// Filled by the behaviour, deaths and director steps.
void ai(engine::World&) {}
void deaths(engine::World&) {}
void director(engine::World&) {}

}  // namespace units
