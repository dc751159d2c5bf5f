// One unit from its kind's table row, and a fresh planet's whole population.
#include "qv_game/player.hpp"
#include "qv_game/units.hpp"

namespace units {

namespace {

constexpr float TURRET_MASS = 50.0f;
constexpr float TURRET_AIR_DRAG = 0.3f;
// Units per nest, by nest kind: an air pocket, a volcanic surface (a swarm of
// Embers), a marsh surface, the cavern. The unit kind is 9 + nest kind.
constexpr std::array<std::uint32_t, 4> NEST_UNITS = {1, 4, 1, 1};
constexpr std::uint8_t FIRST_NATIVE = 9;

// Moves the bundle's unit into the new entity and tags it as a game entity.
void spawn(engine::Commands& commands, UnitBundle&& u) {
  commands.spawn(u.transform, u.body, u.health, u.faction, std::move(u.unit), sim::GameEntity{});
}

}  // namespace

float patrol_dir(float x) { return geom::trunc_i32(x) % 2 == 0 ? 1.0f : -1.0f; }

// Every field comes from the kind's traits or a fixed start. hp starts full, mechanical is the
// opposite of organic, and the unit starts active with no target.
UnitBundle unit_bundle(UnitKind kind, Vec2 at, Vec2 home) {
  const KindTraits& k = traits(kind);
  UnitBundle u;
  u.transform = engine::Transform::from_xyz(at.x, at.y, UNIT_DEPTH);
  u.body.velocity = Vec2{};
  u.body.thrust = Vec2{};
  u.body.contact_normal = Vec2{};
  u.body.radius = k.radius;
  u.body.mass = k.mass;
  u.body.gravity_scale = k.gravity_scale;
  u.body.air_drag = k.air_drag;
  u.body.liquid_drag = UNIT_LIQUID_DRAG;
  u.body.impact_speed = 0.0f;
  u.body.pass_through = k.pass_through;
  u.body.grounded = false;
  u.body.in_liquid = false;
  u.health.hp = k.hit_points;
  u.health.max_hp = k.hit_points;
  u.health.armor = k.armor;
  u.health.heat_tolerance = k.heat_tolerance;
  u.health.organic = k.organic;
  u.health.mechanical = !k.organic;
  u.faction = k.faction;
  u.unit.home = home;
  u.unit.target = std::nullopt;
  // last_seen starts at the spawn point, so a unit that has never tracked anything has no stale
  // position.
  u.unit.last_seen = at;
  u.unit.link = std::nullopt;
  u.unit.cooldown = 0;
  u.unit.patrol_dir = patrol_dir(at.x);
  u.unit.shots = 0;
  u.unit.has_target = false;
  u.unit.active = true;
  u.unit.kind = kind;
  return u;
}

// Turrets take a fixed mass and air drag instead of the kind's, are linked to their site's circuit
// and battery, and get a patrol direction of zero.
UnitBundle turret_bundle(const qv_gen::Turret& site) {
  UnitBundle u = unit_bundle(UnitKind::Turret, site.pos, site.pos);
  u.body.mass = TURRET_MASS;
  u.body.air_drag = TURRET_AIR_DRAG;
  u.unit.link = PowerLink{site.circuit, site.battery};
  u.unit.patrol_dir = 0.0f;
  return u;
}

void spawn_unit(engine::Commands& commands, UnitKind kind, float x, float y, float home_x, float home_y) {
  spawn(commands, unit_bundle(kind, Vec2{x, y}, Vec2{home_x, home_y}));
}

void populate(engine::Commands& commands, const qv_gen::Planet& planet, Director& director, sim::Messages& messages) {
  // The Director is reset to its defaults, so a new planet starts with fresh kills, threat and
  // timers.
  director = Director{};
  player::spawn_catalyst(commands, planet.spawn);

  const Vec2 centre = planet.world.gravity_centre;
  for (const qv_gen::Town& town : planet.towns) {
    const Vec2 up = geom::normalize_or_zero(town.centre - centre);
    const Vec2 tangent{up.y, -up.x};
    for (std::size_t i = 0; i < GARRISON.size(); ++i) {
      // The unit at index 3 stands over the town centre, and the others sit GARRISON_SPACING apart
      // along the tangent: index 0 at -3 spacings, index 5 at +2.
      const float along = static_cast<float>(static_cast<int>(i) - 3) * GARRISON_SPACING;
      spawn(commands, unit_bundle(GARRISON[i], town.centre + along * tangent + GARRISON_LIFT * up, town.centre));
    }
    // Each town gets two miners at its mine, homed there.
    for (int i = 0; i < 2; ++i) spawn(commands, unit_bundle(UnitKind::Miner, town.mine, town.mine));
    for (const qv_gen::Turret& site : town.turrets) spawn(commands, turret_bundle(site));
  }

  for (const qv_gen::NativeSpawn& nest : planet.natives) {
    if (nest.kind >= NEST_UNITS.size()) continue;  // no such creature
    const auto kind = static_cast<UnitKind>(FIRST_NATIVE + nest.kind);
    for (std::uint32_t i = 0; i < NEST_UNITS[nest.kind]; ++i) {
      // A nest's units line up EMBER_SPACING apart in plain x from the nest, all homed on it.
      const Vec2 at{nest.pos.x + EMBER_SPACING * static_cast<float>(i), nest.pos.y};
      spawn(commands, unit_bundle(kind, at, nest.pos));
    }
  }
  // The landing message is pushed once, after the whole population is queued.
  messages.push(LANDING_MESSAGE);
}

}  // namespace units
