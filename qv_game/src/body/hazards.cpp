/*
 * Reads the cells around a body and turns what they hold into damage and slowing. sample_hazards
 * gathers the hottest and coldest temperatures, the share of acid and toxin cells, and whether any
 * cell is charged. hazard_damage prices that sample against the body's Health, and apply_hazards
 * chains the two. hazard_skipped picks the ticks on which a small body's pass is left out.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qv_game/body.hpp"
#include "qv_matter/material_table.hpp"
#include "qv_sim/world.hpp"
#include "scan.hpp"

namespace body {

using qv_matter::Material;
using qv_matter::Phase;
using qv_matter::Tag;

// Below SMALL_RADIUS the parity of k + tick alternates, so such a body is skipped on every other
// tick; for example, k = 3 skips the even ticks.
bool hazard_skipped(float radius, std::uint64_t k, std::uint64_t tick) {
  return radius < SMALL_RADIUS && ((k + tick) & 1u) != 0;
}

HazardSample sample_hazards(const qv_sim::World& world, const qv_matter::MaterialTable& materials, Vec2 p,
                            float radius) {
  const float r = radius + SAMPLE_MARGIN;
  if (!(r >= 0.0f)) return {};  // no distance is that short
  // Squared distances clearly inside or outside r need no root; only those
  // near the rim are measured exactly.
  const float surely_in = r * r * 0.9999f, surely_out = r * r * 1.0001f;
  std::uint32_t count = 0, acid = 0, toxin = 0;
  float hottest = 0.0f, coldest = std::numeric_limits<float>::max();
  bool charged = false;
  detail::for_cells_near(world, p, r, [&](qv_sim::Cell cell, Vec2 centre) {
    const Vec2 away = p - centre;
    const float d2 = away.x * away.x + away.y * away.y;
    if (d2 > surely_out) return;
    if (!(d2 <= surely_in) && !(std::sqrt(d2) <= r)) return;
    const Material& m = materials.materials[qv_sim::cell::material(cell)];
    if (m.phase == Phase::Void) return;
    ++count;
    const float t = static_cast<float>(qv_sim::cell::temp(cell));
    hottest = std::max(hottest, t);
    coldest = std::min(coldest, t);
    if (m.has(Tag::Acid)) ++acid;
    if (m.has(Tag::Toxin)) ++toxin;
    if (qv_sim::cell::charged(cell)) charged = true;
  });
  // When no non-void cell is found, a default-built sample is returned instead of dividing by a
  // zero count.
  if (count == 0) return {};
  const float n = static_cast<float>(count);
  // Acid and toxin are shares of the non-void cells; for example, 3 acid cells out of 12 gives
  // 0.25.
  return {hottest, coldest, static_cast<float>(acid) / n, static_cast<float>(toxin) / n, charged};
}

float hazard_damage(const HazardSample& s, float radius, const Health& h) {
  float damage = s.coldest < COLD_START ? (COLD_START - s.coldest) * COLD_DAMAGE : 0.0f;
  damage = damage + std::max(s.hottest - h.heat_tolerance, 0.0f) * HEAT_DAMAGE;
  damage = damage + ACID_DAMAGE * s.acid;
  if (h.organic) damage = damage + TOXIN_DAMAGE * s.toxin;
  if (s.charged) damage = damage + (h.mechanical ? CHARGE_DAMAGE_MECHANICAL : CHARGE_DAMAGE_OTHER);
  // Small bodies are sampled half as often.
  if (radius < SMALL_RADIUS) damage = damage * 2.0f;
  return damage;
}

void apply_hazards(const qv_sim::World& world, const qv_matter::MaterialTable& materials, Vec2 position, Body& body,
                   Health& health) {
  const HazardSample s = sample_hazards(world, materials, position, body.radius);
  // Armor scales the damage down; an armor of 0.25 lets 75% of it through.
  health.hp = health.hp - (1.0f - health.armor) * hazard_damage(s, body.radius, health);
  if (s.coldest < FREEZE_BELOW) body.velocity = body.velocity * FREEZE_SLOW;
}

}  // namespace body
