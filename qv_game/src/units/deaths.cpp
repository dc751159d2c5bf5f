// Dead units become remains; the ones that fall near the Catalyst count as
// its kills, which is what first raises the threat.
#include "qv_game/units.hpp"

namespace units {

bool near_catalyst(std::optional<Vec2> catalyst, Vec2 at) {
  return catalyst && geom::distance(at, *catalyst) < NEAR_KILL_DISTANCE;
}

std::uint32_t leave_remains(sim::Sim& sim, Vec2 at, UnitKind kind, bool organic) {
  const Remains& r = REMAINS[kind_index(kind)];
  if (organic) return sim.deposit(at.x, at.y, sim.flesh, r.flesh, REMAINS_TEMP);
  return sim.deposit(at.x, at.y, sim.metal_dust, r.metal_dust, REMAINS_TEMP);
}

void record_death(sim::Sim& sim, Director& director, std::optional<Vec2> catalyst, Vec2 at,
                  const body::Health& health, body::Faction faction, UnitKind kind) {
  leave_remains(sim, at, kind, health.organic);
  if (!near_catalyst(catalyst, at)) return;
  if (faction == body::Faction::Human) ++director.human_kills;
  if (faction == body::Faction::Native) ++director.native_kills;
}

void deaths(engine::Commands& commands, engine::ResMut<sim::Sim> sim, engine::ResMut<Director> director,
            CatalystAt catalyst,
            engine::Query<const engine::Transform, const body::Health, const body::Faction, const Unit> units) {
  const std::optional<Vec2> at_catalyst = player::catalyst_position(catalyst);
  for (auto [entity, transform, health, faction, unit] : units) {
    if (health.hp > 0.0f) continue;  // a NaN integrity is no integrity
    record_death(*sim, *director, at_catalyst, transform.translation.xy(), health, faction, unit.kind);
    commands.despawn(entity);
  }
}

}  // namespace units
