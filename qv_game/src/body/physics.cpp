#include <algorithm>
#include <cmath>

#include "qv_game/body.hpp"
#include "qv_game/sim.hpp"
#include "qv_hex/hex.hpp"
#include "qv_matter/material_table.hpp"
#include "qv_sim/world.hpp"
#include "scan.hpp"

namespace body {

using qv_matter::Material;
using qv_matter::MaterialTable;
using qv_matter::Phase;

namespace {

// a at unit length, or `fallback` when a has no usable length.
Vec2 normalized_or(Vec2 a, Vec2 fallback) {
  const float inv = 1.0f / geom::length(a);
  if (!(std::isfinite(inv) && inv > 0.0f)) return fallback;
  return a * inv;
}

Vec2 field_pulls(const qv_sim::World& world, const Body& b, Vec2 p, Vec2 a) {
  const float mass = std::max(b.mass, MIN_MASS);
  for (const qv_sim::Field& f : world.fields) {
    const Vec2 w = Vec2{f.x, f.y} - p;
    const float d = geom::length(w);
    // Inside a unit of the centre the direction is meaningless: no pull.
    if (f.radius > d && d > 1.0f) a = a + (1.0f - d / f.radius) * f.strength * (w / d) * FIELD_PULL / mass;
  }
  return a;
}

struct Overlap {
  float deepest = 0.0f;  // largest penetration, 0 for none
  Vec2 push{};           // penetrations along their push directions, summed in scan order
};

// The Powder and Solid cells that a disc of radius r at p overlaps.
Overlap overlap(const qv_sim::World& world, const MaterialTable& materials, Vec2 p, float r, Vec2 up) {
  Overlap o;
  // No centre whose squared distance reaches this can be closer than r; the
  // test spares the cells beyond the rim their material lookup and root.
  const float beyond = r * r * 1.0001f;
  detail::for_cells_near(world, p, r, [&](qv_sim::Cell cell, Vec2 centre) {
    const Vec2 away = p - centre;
    const float d2 = away.x * away.x + away.y * away.y;
    if (!(d2 < beyond)) return;
    const Phase phase = materials.materials[qv_sim::cell::material(cell)].phase;
    if (phase != Phase::Powder && phase != Phase::Solid) return;
    const float d = std::sqrt(d2);  // the length of away
    const float pen = r - d;
    if (!(pen > 0.0f)) return;
    o.deepest = std::max(o.deepest, pen);
    // Right on a cell centre there is no direction to push along; go up.
    const Vec2 dir = d <= NEAR_CONTACT ? up : away / d;
    o.push = o.push + pen * dir;
  });
  return o;
}

// A push out along unit normal nrm: moving into the surface records the
// impact, reverses the normal speed at a tenth and rubs off 8% of the
// tangential part.
void respond_to_contact(Body& b, Vec2 nrm, Vec2 up) {
  Vec2 v = b.velocity;
  const float vn = geom::dot(v, nrm);
  if (vn < 0.0f) {
    b.impact_speed = std::max(b.impact_speed, -vn);
    b.contact_normal = nrm;
    v = v - RESTITUTION * vn * nrm;
    v = v - TANGENTIAL_FRICTION * (v - geom::dot(v, nrm) * nrm);
    b.velocity = v;
  }
  if (geom::dot(nrm, up) > GROUNDED_THRESHOLD) b.grounded = true;
}

}  // namespace

int substep_count(float speed) { return std::clamp(geom::ceil_i32(speed * DT * 0.5f), 1, MAX_SUBSTEPS); }

Vec2 step_body(const qv_sim::World& world, const MaterialTable& materials, Body& b, Vec2 p) {
  const Vec2 u = geom::normalize_or_zero(world.gravity_centre - p);
  const Vec2 up = -u;
  const Vec2 g = b.gravity_scale * GRAVITY * u;
  Vec2 a = field_pulls(world, b, p, b.thrust + g);

  const Material* here = sim::material_at(world, materials, p);
  b.in_liquid = here != nullptr && here->phase == Phase::Liquid;
  float drag = b.air_drag;
  if (b.in_liquid) {
    // Buoyancy cancels most of the planet's pull, none of the fields'.
    a = a - BUOYANCY * g;
    drag = b.liquid_drag;
  }

  Vec2 v = (b.velocity + a * DT) / (1.0f + drag * DT);
  const float speed = geom::length(v);
  if (speed > SPEED_CAP) v = v * (SPEED_CAP / speed);
  b.velocity = v;
  b.grounded = false;
  b.impact_speed = 0.0f;

  const int n = substep_count(geom::length(v));
  // Fixed for the tick: collisions change the velocity, not this step.
  const Vec2 s = v * DT / static_cast<float>(n);
  if (b.pass_through) {
    for (int i = 0; i < n; ++i) p = p + s;
    return p;
  }
  const float r = b.radius + COLLISION_MARGIN;
  for (int i = 0; i < n; ++i) {
    p = p + s;
    const Overlap o = overlap(world, materials, p, r, up);
    if (!(o.deepest > 0.0f)) continue;
    const Vec2 nrm = normalized_or(o.push, up);
    respond_to_contact(b, nrm, up);
    p = p + std::min(o.deepest, MAX_PUSH) * nrm;
  }
  return p;
}

}  // namespace body
