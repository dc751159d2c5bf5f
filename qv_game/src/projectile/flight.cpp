// One shot through one tick, and how it is drawn.

#include <cassert>

#include "qv_game/projectile.hpp"
#include "qv_game/sim.hpp"
#include "qv_hex/hex.hpp"
#include "qv_sim/world.hpp"

namespace projectile {

namespace {

using qv_matter::Material;
using qv_matter::Phase;

bool is_ground(Phase p) { return p == Phase::Powder || p == Phase::Solid; }

// Whether a payload of `carried` phase and `material` is stopped by a cell.
// Gas payloads pass through liquids; other payloads only through their own.
bool stops_payload(Phase carried, qv_matter::MaterialId material, const Material& cell, qv_matter::MaterialId id) {
  if (is_ground(cell.phase)) return true;
  return carried != Phase::Gas && cell.phase == Phase::Liquid && id != material;
}

// A bolt breaks the ground cell it strikes on even ticks when the cell is
// softer than its dig power: Solid to Rubble, Powder to Air or Vacuum.
void dig(sim::Sim& sim, qv_hex::CellPos at, const Material& cell, std::uint8_t dig_power, std::uint64_t tick) {
  if (!(cell.hardness < dig_power) || tick % 2 != 0) return;
  qv_sim::World& world = sim.planet.world;
  if (cell.phase == Phase::Solid) {
    world.place(at.col, at.row, sim.rubble);
    return;
  }
  const Vec2 centre = qv_hex::cell_center(at.col, at.row);
  const bool in_air = geom::distance(centre, world.gravity_centre) < sim.planet.atmosphere_radius;
  world.place_with_temp(at.col, at.row, in_air ? sim.air : sim.vacuum, DUG_POWDER_TEMP);
}

// Impact or expiry at q: the payload's cells go into the world near q.
Flight land(sim::Sim& sim, const Projectile& shot, Vec2 q, std::uint32_t substeps) {
  if (shot.payload) {
    const Payload& load = *shot.payload;
    sim.deposit(q.x, q.y, load.material, load.count, load.temperature);
  }
  return Flight{true, q, substeps};
}

}  // namespace

std::uint32_t substep_count(Vec2 velocity) {
  const std::int32_t n = geom::ceil_i32(geom::length(velocity * DT) / MAX_SUBSTEP);
  return n < 1 ? 1u : static_cast<std::uint32_t>(n);
}

Flight fly(sim::Sim& sim, const TargetSnapshot& targets, std::uint64_t tick, Vec2 position, Projectile& shot) {
  qv_sim::World& world = sim.planet.world;
  const std::vector<Material>& materials = sim.materials->materials;

  const Vec2 down = geom::normalize_or_zero(world.gravity_centre - position);
  shot.velocity = shot.velocity + shot.gravity_scale * GRAVITY * down * DT;

  const std::uint32_t life = shot.life;
  shot.life = life > 0 ? life - 1 : 0;

  const std::uint32_t n = substep_count(shot.velocity);
  const Vec2 step = shot.velocity * DT / static_cast<float>(n);

  Phase carried = Phase::Void;
  if (shot.payload) {
    assert(shot.payload->material < materials.size());
    carried = materials[shot.payload->material].phase;
  }

  Vec2 p = position;
  for (std::uint32_t k = 1; k <= n; ++k) {
    const Vec2 prev = p;
    p = prev + step;

    if (const Target* hit = targets.first_hit(p, shot.faction)) {
      body::Health& health = *hit->health;
      health.hp = health.hp - (1.0f - health.armor) * shot.damage;
      return land(sim, shot, prev, k);
    }

    const qv_hex::CellPos at = qv_hex::world_to_cell(p.x, p.y);
    if (!world.in_world(at.col, at.row)) return land(sim, shot, prev, k);  // left the world

    const qv_matter::MaterialId id = qv_sim::cell::material(world.at(at.col, at.row));
    const Material& cell = materials[id];
    if (shot.payload) {
      if (stops_payload(carried, shot.payload->material, cell, id)) return land(sim, shot, prev, k);
    } else if (is_ground(cell.phase)) {
      dig(sim, at, cell, shot.dig_power, tick);
      return land(sim, shot, prev, k);
    }
  }
  if (life > 1) return Flight{false, p, n};
  return land(sim, shot, p, n);
}

void draw_projectile(const qv_matter::MaterialTable& materials, Vec2 position, const Projectile& shot,
                     engine::Shapes& shapes) {
  if (shot.payload) {
    assert(shot.payload->material < materials.materials.size());
    const qv_matter::Color c = materials.materials[shot.payload->material].color;
    const engine::Color color = engine::Color::srgb(static_cast<float>(c.r) / 255.0f,
                                                    static_cast<float>(c.g) / 255.0f,
                                                    static_cast<float>(c.b) / 255.0f, 1.0f);
    shapes.circle(position, PAYLOAD_RADIUS, color, PAYLOAD_SEGMENTS);
    return;
  }
  const Vec2 heading = geom::normalize_or_zero(shot.velocity);
  shapes.line(position, position - STREAK_LENGTH * heading, BOLT_COLOR);
}

}  // namespace projectile
