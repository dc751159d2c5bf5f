/*
 * Each fixed step, projectile flight runs against a fresh snapshot of the bodies shots can hit.
 * Each shot is flown one tick, then moved or despawned, and every frame draws all shots. The
 * TargetSnapshot resource is rebuilt at the start of each step and is never carried between steps.
 */
#include "qv_game/projectile.hpp"
#include "qv_game/sim.hpp"
#include "qv_sim/world.hpp"

namespace projectile {

void ProjectilePlugin::build(engine::App& app) const {
  app.init_resource<TargetSnapshot>()
      .add_systems<step_projectiles>(engine::Stage::FixedUpdate, sim::GameSet::Projectiles)
      .add_systems<draw_projectiles>(engine::Stage::Update);
}

// Records every body that is not itself a Projectile, with a pointer to its Health so hits can
// reduce hp, then builds the spatial index.
void snapshot_targets(Bodies& bodies, std::int32_t columns, std::int32_t rows, TargetSnapshot& out) {
  out.clear(columns, rows);
  for (auto [entity, transform, b, faction, health] : bodies.without<Projectile>())
    out.add(Target{entity, transform.translation.xy(), b.radius, faction, &health});
  out.index();
}

void step_projectiles(engine::ResMut<sim::Sim> sim, engine::ResMut<TargetSnapshot> targets, Bodies bodies,
                      Shots shots, engine::Commands& commands) {
  const qv_sim::World& cells = sim->planet.world;
  if (shots.empty()) {
    // With no shots the snapshot is only cleared, so it keeps no record or Health pointer from an
    // earlier step.
    targets->clear(cells.width, cells.height);  // no stale records between runs
    return;
  }
  snapshot_targets(bodies, cells.width, cells.height, *targets);
  for (auto [entity, transform, shot] : shots) {
    const Flight flight = fly(*sim, *targets, cells.tick, transform.translation.xy(), shot);
    // A finished flight despawns the shot; any other flight moves it to the end of its path.
    if (flight.done) {
      commands.despawn(entity);
    } else {
      transform.translation.x = flight.end.x;
      transform.translation.y = flight.end.y;
    }
  }
}

void draw_projectiles(engine::Res<sim::Sim> sim, engine::ResMut<engine::Shapes> shapes,
                      engine::Query<const engine::Transform, const Projectile> shots) {
  for (auto [entity, transform, shot] : shots)
    draw_projectile(*sim->materials, transform.translation.xy(), shot, *shapes);
}

}  // namespace projectile
