#include "qv_game/projectile.hpp"
#include "qv_game/sim.hpp"
#include "qv_sim/world.hpp"

namespace projectile {

void ProjectilePlugin::build(engine::App& app) const {
  app.init_resource<TargetSnapshot>()
      .add_systems(engine::Stage::FixedUpdate, sim::GameSet::Projectiles, step_projectiles)
      .add_systems(engine::Stage::Update, draw_projectiles);
}

void snapshot_targets(engine::World& world, std::int32_t columns, std::int32_t rows, TargetSnapshot& out) {
  out.clear(columns, rows);
  auto bodies = world.query<const engine::Transform, const body::Body, const body::Faction, body::Health>();
  for (auto [entity, transform, b, faction, health] : bodies.without<Projectile>())
    out.add(Target{entity, transform.translation.xy(), b.radius, faction, &health});
  out.index();
}

void step_projectiles(engine::World& world) {
  auto* s = world.get_resource<sim::Sim>();
  auto* targets = world.get_resource<TargetSnapshot>();
  if (s == nullptr || targets == nullptr) return;
  const qv_sim::World& cells = s->planet.world;
  auto shots = world.query<engine::Transform, Projectile>();
  if (shots.empty()) {
    targets->clear(cells.width, cells.height);  // no stale records between runs
    return;
  }
  snapshot_targets(world, cells.width, cells.height, *targets);
  for (auto [entity, transform, shot] : shots) {
    const Flight flight = fly(*s, *targets, cells.tick, transform.translation.xy(), shot);
    if (flight.done) {
      world.commands().despawn(entity);
    } else {
      transform.translation.x = flight.end.x;
      transform.translation.y = flight.end.y;
    }
  }
}

void draw_projectiles(engine::World& world) {
  const auto* s = world.get_resource<sim::Sim>();
  auto* shapes = world.get_resource<engine::Shapes>();
  if (s == nullptr || shapes == nullptr) return;
  for (auto [entity, transform, shot] : world.query<const engine::Transform, const Projectile>())
    draw_projectile(*s->materials, transform.translation.xy(), shot, *shapes);
}

}  // namespace projectile
