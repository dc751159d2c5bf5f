// One unit's turn, one pass over every unit, and the system around it.
//
// A pass reads the world as the previous tick left it and runs on the main
// thread. Each unit's stream is reseeded from its entity and the tick, so
// nothing depends on timing; melee lands only after every turn, so every unit
// of a pass sees the same integrity values.
#include <cassert>

#include "qv_game/units.hpp"

namespace units {

namespace {

// The kind's action on its beat. `seen` is the target tracked this tick.
void act(sim::Sim& sim, std::uint64_t tick, const KindBehaviour& row, const Actor& self, const body::Body& body,
         const Unit& unit, const Frame& frame, const TargetEntry* seen) {
  const KindAction& a = ACTIONS[kind_index(unit.kind)];
  if (a.action == Action::None || tick % a.every != 0) return;
  const Vec2 p = self.position;
  switch (a.action) {
    case Action::None: return;
    case Action::Dig:
      if (geom::distance(p, unit.home) < DIG_HOME_RANGE)
        dig(sim, p + unit.patrol_dir * (row.reach + 3.0f) * frame.tangent);
      return;
    case Action::Barricade:
      if (seen != nullptr && seen->is_player) barricade(sim, p, unit.last_seen);
      return;
    case Action::Tunnel:
      if (geom::length(body.velocity) > TUNNEL_SPEED) tunnel(sim, p, row.reach);
      return;
    case Action::Deposit: {
      if (a.needs_target && seen == nullptr) return;
      const Vec2 at = p + a.below * frame.down;
      sim.deposit(at.x, at.y, sim.*a.matter, 1, a.temp);
      return;
    }
  }
}

// Melee and the shot at the target tracked this tick.
void fight(sim::Sim& sim, const PassInputs& in, AiPass& pass, const KindBehaviour& row, const Actor& self, Unit& unit,
           const Frame& frame, const TargetEntry& seen, qv_sim::Rng& rng, engine::Commands& commands) {
  const Vec2 p = self.position, q = seen.position;
  const float d = geom::distance(q, p);
  if (row.melee > 0.0f && d < row.reach + seen.radius + MELEE_MARGIN) {
    const qv_sim::World& world = sim.planet.world;
    pass.melee.push_back({seen.entity, melee_damage(row.melee, p, world.gravity_centre, sim.planet.radius)});
  }
  if (!unit.active || !(row.range > 0.0f) || unit.cooldown != 0 || !(d < row.range)) return;
  // A blocked line costs nothing: the cooldown stays at 0 for the next tick.
  if (self.faction == body::Faction::Human && !line_of_sight(sim.planet.world, sim.materials->materials, p, q))
    return;
  const Weapon& weapon = weapon_for(unit.kind, unit.shots);
  unit.cooldown = row.cooldown;
  unit.shots = unit.shots + 1;
  spawn_shot(commands, make_shot(sim, weapon, row.reach, p, q, frame.up, rng.next(), in.threat, self.faction));
}

}  // namespace

void take_turn(sim::Sim& sim, const PassInputs& in, AiPass& pass, const Actor& self, body::Body& body, Unit& unit,
               engine::Commands& commands) {
  assert(kind_index(unit.kind) < UNIT_KIND_COUNT);
  const KindBehaviour& row = behaviour(unit.kind);
  if (unit.cooldown > 0) unit.cooldown = unit.cooldown - 1;
  qv_sim::Rng rng = unit_stream(self.entity, in.tick);
  const Vec2 p = self.position;

  if (staggered(self.entity, in.tick)) {
    if (unit.link) unit.active = pass.circuits.powered(sim.planet.world, sim.circuit, sim.battery, *unit.link);
    const TargetEntry* found = search_target(pass.targets, sim, in.outcome, self.entity, p, self.faction, row.sight);
    unit.target = found ? std::optional<engine::Entity>(found->entity) : std::nullopt;
    unit.has_target = found != nullptr;
    if (draw_below(rng.next(), PATROL_FLIP_BELOW)) unit.patrol_dir = -unit.patrol_dir;
  }

  // Tracking: a target that has gone from the list leaves the unit idle
  // until its next search.
  const TargetEntry* seen = unit.target ? pass.find(*unit.target) : nullptr;
  if (seen != nullptr) {
    unit.last_seen = seen->position;
    if (self.faction == body::Faction::Human && seen->is_player) pass.contact = true;
  }

  const Frame frame = frame_at(p, sim.planet.world.gravity_centre);
  if (row.approach == Approach::Still) {
    body.velocity = Vec2{};
    body.thrust = Vec2{};
  } else {
    const Goal goal = choose_goal(row, unit, p, frame.tangent, seen);
    if (row.flies) {
      body.thrust = flier_thrust(row, p, unit.home, body.velocity, goal);
    } else {
      body.thrust = walker_thrust(row, body, p, frame.tangent, goal);
      maybe_jump(body, frame, goal, rng);
    }
  }

  act(sim, in.tick, row, self, body, unit, frame, seen);
  if (seen == nullptr) return;  // idle: the turn ends with its action
  fight(sim, in, pass, row, self, unit, frame, *seen, rng, commands);
}

void run_pass(sim::Sim& sim, sim::Outcome outcome, Director& director, AiPass& pass, CatalystQuery& catalyst,
              UnitsQuery& units, engine::Query<body::Health>& healths, engine::Commands& commands) {
  pass.begin();
  for (auto [e, transform, body, unit, faction] : units)
    pass.targets.push_back(TargetEntry{e, transform.translation.xy(), body.radius, false, faction, false});
  if (pass.targets.empty()) return;
  for (auto [e, transform, body, player] : catalyst)
    pass.targets.push_back(
        TargetEntry{e, transform.translation.xy(), body.radius, true, body::Faction::Catalyst, player.hidden});
  pass.index();

  const PassInputs in{sim.planet.world.tick, outcome, director.threat};
  for (auto [e, transform, body, unit, faction] : units)
    take_turn(sim, in, pass, Actor{e, transform.translation.xy(), faction}, body, unit, commands);

  apply_melee(pass.melee, healths);
  if (pass.contact) director.contact_ticks = director.contact_ticks + 1;
}

void ai(engine::Commands& commands, engine::ResMut<sim::Sim> sim, engine::Res<sim::Outcome> outcome,
        engine::ResMut<Director> director, engine::ResMut<AiPass> pass, CatalystQuery catalyst, UnitsQuery units,
        engine::Query<body::Health> healths) {
  units.without<player::Player>();
  run_pass(*sim, *outcome, *director, *pass, catalyst, units, healths, commands);
}

}  // namespace units
