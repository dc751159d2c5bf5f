// What units do to the world and to each other: digging, barricades,
// tunnels, melee and shots.
#include <cassert>
#include <cmath>

#include "geom/fmath.hpp"

#include "qv_game/units.hpp"

namespace units {

namespace {

using qv_matter::Material;
using qv_matter::Phase;

// Powder and Solid are ground that digging and tunnels can break; Void and Gas are open space a
// barricade may fill.
bool is_ground(Phase p) { return p == Phase::Powder || p == Phase::Solid; }
bool is_open(Phase p) { return p == Phase::Void || p == Phase::Gas; }

// The material of an in-world cell.
const Material& material_of(const sim::Sim& sim, qv_hex::CellPos c) {
  // The cell is read without a bounds test, so callers check in_world first.
  return sim.materials->materials[qv_sim::cell::material(sim.planet.world.at(c.col, c.row))];
}

// 0..1; NaN counts as 0.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

}  // namespace

const Weapon& weapon_for(UnitKind kind, std::uint32_t shots) {
  const Armament& a = WEAPONS[kind_index(kind)];
  // Every cycle-th shot uses the alternate weapon: with cycle 3, shots 2, 5 and 8 do. A cycle of 0
  // always gives usual.
  return a.cycle > 0 && shots % a.cycle == a.cycle - 1 ? a.alternate : a.usual;
}

// ------------------------------------------------------------ the world

void empty_cell(sim::Sim& sim, qv_hex::CellPos cell) {
  qv_sim::World& world = sim.planet.world;
  if (!world.in_world(cell.col, cell.row)) return;
  const Vec2 centre = qv_hex::cell_center(cell.col, cell.row);
  // A cell centred inside the atmosphere radius around the gravity centre becomes air; outside it,
  // vacuum.
  const bool in_air = geom::distance(centre, world.gravity_centre) < sim.planet.atmosphere_radius;
  world.place_with_temp(cell.col, cell.row, in_air ? sim.air : sim.vacuum, EMPTIED_TEMP);
}

bool dig(sim::Sim& sim, Vec2 point) {
  const qv_hex::CellPos c = qv_hex::world_to_cell(point.x, point.y);
  if (!sim.planet.world.in_world(c.col, c.row)) return false;
  const Material& m = material_of(sim, c);
  // Only ground no harder than DIG_HARDNESS gives way; the result says whether a cell was emptied.
  if (!is_ground(m.phase) || m.hardness > DIG_HARDNESS) return false;
  empty_cell(sim, c);
  return true;
}

std::uint32_t barricade(sim::Sim& sim, Vec2 p, Vec2 last_seen) {
  const Vec2 v = last_seen - p;
  // Places nothing when the last sighting is at or beyond BARRICADE_RANGE.
  if (geom::length(v) >= BARRICADE_RANGE) return 0;
  const Vec2 u = geom::normalize_or_zero(v);
  // w is u turned a quarter turn, so the wall runs across the line towards last_seen.
  const Vec2 w{u.y, -u.x};
  qv_sim::World& world = sim.planet.world;
  std::uint32_t placed = 0;
  // Nine points 4 apart across, at depths 28 and 32 ahead, give up to 18 samples. A cell hit twice
  // is filled once, since it is no longer open the second time. With last_seen == p, u is zero and
  // every sample lands on p.
  for (int i = -4; i <= 4; ++i) {
    for (const float ahead : {28.0f, 32.0f}) {
      const Vec2 at = p + ahead * u + static_cast<float>(4 * i) * w;
      const qv_hex::CellPos c = qv_hex::world_to_cell(at.x, at.y);
      if (!world.in_world(c.col, c.row) || !is_open(material_of(sim, c).phase)) continue;
      world.place(c.col, c.row, sim.concrete);
      ++placed;
    }
  }
  return placed;
}

std::uint32_t tunnel(sim::Sim& sim, Vec2 p, float reach) {
  const float r = reach + 3.0f;
  qv_sim::World& world = sim.planet.world;
  // A box of rows and columns padded past r; the distance test below trims it to a disc.
  const std::int32_t row0 = geom::floor_i32((p.y - r - 2.0f) / 3.0f), row1 = geom::ceil_i32((p.y + r) / 3.0f);
  const std::int32_t col0 = geom::floor_i32((p.x - r - 4.0f) / 4.0f), col1 = geom::ceil_i32((p.x + r) / 4.0f);
  std::uint32_t broken = 0;
  // Breaking a cell never changes whether a later one qualifies, so each is
  // broken as it is found, in the order it would be collected.
  for (std::int64_t row = row0; row <= row1; ++row) {
    for (std::int64_t col = col0; col <= col1; ++col) {
      const qv_hex::CellPos c{static_cast<std::int32_t>(col), static_cast<std::int32_t>(row)};
      // Written as !(d <= r) so a NaN distance is skipped.
      if (!(geom::distance(qv_hex::cell_center(c.col, c.row), p) <= r)) continue;
      if (!world.in_world(c.col, c.row)) continue;
      const Material& m = material_of(sim, c);
      if (!is_ground(m.phase) || m.hardness > TUNNEL_HARDNESS) continue;
      // The 1st, 5th, 9th and later every-fourth broken cells become rubble and the rest are
      // emptied, so 6 broken cells leave 2 rubble.
      if (broken % 4 == 0) world.place(c.col, c.row, sim.rubble);
      else empty_cell(sim, c);
      ++broken;
    }
  }
  return broken;
}

// ------------------------------------------------------------ melee, shots

float melee_damage(float melee, Vec2 p, Vec2 gravity_centre, float planet_radius) {
  // Damage is 1x at or beyond planet_radius from the centre and rises to 3x at it; halfway in
  // gives 2x.
  return melee * (1.0f + 2.0f * clamp01(1.0f - geom::distance(p, gravity_centre) / planet_radius));
}

Shot make_shot(const sim::Sim& sim, const Weapon& weapon, float reach, Vec2 p, Vec2 q, Vec2 up, std::uint64_t output,
               float threat, body::Faction faction) {
  // The top 24 bits of output are scaled to [0, 1), then mapped to an angle in [-SPREAD, SPREAD).
  const float u = static_cast<float>(output >> 40) * 5.9604645e-8f;  // 2^-24
  const float a = (2.0f * u - 1.0f) * SPREAD;
  const float d = geom::distance(q, p);
  // Gravity-affected weapons aim above the target by ARC_LIFT times the distance, along up.
  const Vec2 aim = weapon.gravity_scale > 0.0f ? q + ARC_LIFT * d * up : q;
  const Vec2 s = geom::normalize_or_zero(aim - p);
  const float ca = geom::cos(a), sa = geom::sin(a);
  // The aim direction is rotated by the spread angle.
  const Vec2 heading{ca * s.x - sa * s.y, sa * s.x + ca * s.y};

  Shot shot;
  // The shot starts outside the shooter, past its reach by MUZZLE_MARGIN.
  shot.position = p + heading * (reach + MUZZLE_MARGIN);
  projectile::Projectile& pr = shot.projectile;
  if (weapon.payload != nullptr) {
    const qv_matter::MaterialId m = sim.*weapon.payload;
    const std::optional<std::int16_t> base = sim.materials->materials[m].base_temp;
    // The payload takes the material's base temperature, or 290 when it has none.
    pr.payload = projectile::Payload{m, weapon.count, base ? *base : std::int16_t{290}};
  }
  pr.velocity = heading * weapon.speed;
  pr.life = weapon.life;
  // Threat raises damage linearly, by THREAT_DAMAGE per unit of threat.
  pr.damage = weapon.damage * (1.0f + THREAT_DAMAGE * threat);
  pr.gravity_scale = weapon.gravity_scale;
  pr.faction = faction;
  pr.dig_power = weapon.dig_power;
  return shot;
}

void spawn_shot(engine::Commands& commands, const Shot& shot) {
  commands.spawn(engine::Transform::from_xyz(shot.position.x, shot.position.y, SHOT_DEPTH), shot.projectile,
                 sim::GameEntity{});
}

void apply_melee(std::span<const MeleeHit> hits, engine::Query<body::Health>& healths) {
  for (const MeleeHit& hit : hits) {
    auto found = healths.get(hit.target);
    // Targets no longer holding Health are skipped.
    if (!found) continue;
    body::Health& h = std::get<1>(*found);
    // armor is the share of damage blocked: 0.25 lets 75% through.
    h.hp = h.hp - (1.0f - h.armor) * hit.damage;
  }
}

}  // namespace units
