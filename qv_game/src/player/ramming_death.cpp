// The end of the Catalyst's step: breaking the ground it slams into, and its
// death - spilling the Crucible, then reforming at a xeno node or losing.
#include <algorithm>
#include <utility>
#include <vector>

#include "qv_game/player.hpp"
#include "qv_game/xeno.hpp"
#include "qv_hex/hex.hpp"

namespace player {

using qv_matter::Phase;
using qv_matter::Tag;

namespace {

// Added to the body radius to give the distance within which a ram reaches cells.
constexpr float RAM_REACH = 7.0f;  // beyond the radius
// A stack counts as molten when its material has either of these tags.
constexpr std::uint32_t MOLTEN_TAGS = qv_matter::tag_bit(Tag::Lava) | qv_matter::tag_bit(Tag::MoltenMetal);

// Sums the counts of molten stacks and divides by the crucible capacity of the current tier. The
// tier is capped at the last entry so the lookup stays in bounds. For example, 30 molten cells
// against a capacity of 120 give 0.25.
float molten_fraction(const Player& player, std::span<const Material> materials) {
  std::uint32_t molten = 0;
  for (const Stack& s : player.stacks)
    if ((materials[s.material].tags & MOLTEN_TAGS) != 0) molten += s.count;
  const std::uint32_t cap = CRUCIBLE_CAPACITY[std::min<std::size_t>(player.tier, TIER_COUNT - 1)];
  return static_cast<float>(molten) / static_cast<float>(cap);
}

// The rammed cell, already Rubble if it was solid, 400 K hotter.
void heat_rammed(qv_sim::World& world, std::int32_t col, std::int32_t row) {
  const qv_sim::Cell c = world.at(col, row);
  // The rise is capped at 32767 so the result still fits the cell's 16-bit temperature.
  const std::int32_t t = std::min<std::int32_t>(qv_sim::cell::temp(c) + RAM_HEAT, 32767);
  world.set(col, row, qv_sim::cell::with_temp(c, static_cast<std::int16_t>(t)));
}

}  // namespace

void ram(sim::Sim& sim, Vec2 position, const body::Body& body, const Player& player) {
  // Written as !(>=) so a NaN impact speed, like a slow one, breaks nothing.
  if (!(body.impact_speed >= RAM_SPEED)) return;
  const std::span<const Material> materials = sim.materials->materials;
  // power is impact_speed times mass_factor divided by 4. For example, speed 200 with mass_factor
  // 1 gives 50, so only materials of hardness below 50 break.
  const float power = body.impact_speed * player.mass_factor / 100.0f * 25.0f;
  // Above MOLTEN_SHARE, every cell the ram breaks is also heated.
  const bool molten = molten_fraction(player, materials) > MOLTEN_SHARE;
  qv_sim::World& world = sim.planet.world;
  const float reach = body.radius + RAM_REACH;
  // Cell rows are 3 units apart and columns 4 apart. The box spans the reach disc, and the extra 2
  // and 4 on the low sides pull it back by part of a cell.
  const std::int32_t row0 = geom::floor_i32((position.y - reach - 2.0f) / 3.0f);
  const std::int32_t row1 = geom::ceil_i32((position.y + reach) / 3.0f);
  const std::int32_t col0 = geom::floor_i32((position.x - reach - 4.0f) / 4.0f);
  const std::int32_t col1 = geom::ceil_i32((position.x + reach) / 4.0f);
  // A cell's selection depends on that cell alone, so breaking as the scan
  // goes gives the same result as selecting first.
  for (std::int64_t row = std::max(row0, 0); row <= std::min(row1, world.height - 1); ++row) {
    // Both loops are clamped to the grid, so a body near or past an edge scans only real cells.
    for (std::int64_t col = std::max(col0, 0); col <= std::min(col1, world.width - 1); ++col) {
      const auto r = static_cast<std::int32_t>(row);
      const auto c = static_cast<std::int32_t>(col);
      const Vec2 offset = qv_hex::cell_center(c, r) - position;
      // Only cells whose centre lies within reach count. A NaN distance fails the test too.
      if (!(geom::length(offset) <= reach)) continue;
      const Material& m = materials[qv_sim::cell::material(world.at(c, r))];
      // Only ground breaks; liquids, gases and Void are left alone.
      if (m.phase != Phase::Powder && m.phase != Phase::Solid) continue;
      // Only cells whose offset points against contact_normal are struck.
      if (!(geom::dot(offset, body.contact_normal) < 0.0f)) continue;
      // Materials harder than RAM_HARDEST never break at any speed; the rest must have hardness
      // strictly below power.
      if (m.hardness > RAM_HARDEST || !(static_cast<float>(m.hardness) < power)) continue;
      // Solid turns to Rubble. Powder stays as it is but can still be heated below.
      if (m.phase == Phase::Solid) world.place(c, r, sim.rubble);
      // Heating runs after the place call, so the heat lands on the new Rubble.
      if (molten) heat_rammed(world, c, r);
    }
  }
}

// Returns the node closest to position. Because of the strict <, the first of equally near nodes
// wins. An empty list gives nullopt.
std::optional<Vec2> nearest_node(std::span<const Vec2> nodes, Vec2 position) {
  std::optional<Vec2> best;
  float best_d2 = 0.0f;
  for (const Vec2 n : nodes) {
    const float d2 = geom::length_squared(n - position);
    if (!best || d2 < best_d2) {
      best = n;
      best_d2 = d2;
    }
  }
  return best;
}

void die(sim::Sim& sim, sim::Outcome& outcome, sim::Messages& messages, std::span<const Vec2> nodes, Vec2& position,
         body::Body& body, body::Health& health, Player& player) {
  // Acts only when the Catalyst has no hp left and the game is still Playing, so once the outcome
  // is Lost, later calls do nothing.
  if (health.hp > 0.0f || outcome != sim::Outcome::Playing) return;
  // The crucible is emptied whether or not anything spills. Stacks beyond SPILL_STACKS are lost,
  // and each spilled stack deposits at most SPILL_CELLS cells as debris.
  const std::vector<Stack> spilled = std::exchange(player.stacks, {});
  player.selected = 0;
  const std::size_t spill = std::min<std::size_t>(spilled.size(), SPILL_STACKS);
  for (std::size_t i = 0; i < spill; ++i) {
    const Stack& s = spilled[i];
    // The float temperature is clamped to the int16 range before truncation so extreme values
    // cannot overflow.
    const std::int16_t temp = geom::trunc_i16(std::clamp(s.temperature, -32768.0f, 32767.0f));
    sim.deposit(position.x, position.y, debris(sim, s.material), std::min(s.count, SPILL_CELLS), temp);
  }
  const std::optional<Vec2> node = nearest_node(nodes, position);
  // With no xeno node to reform at, the game is lost and position is left as it was.
  if (!node) {
    outcome = sim::Outcome::Lost;
    messages.push(LOST_MESSAGE);
    return;
  }
  // The Catalyst reappears just outside the node, REFORM_GAP past its own radius along the line
  // away from the gravity centre. A node exactly at the centre gives a zero direction, and the
  // Catalyst reforms on the node itself.
  const Vec2 out = geom::normalize_or_zero(*node - sim.planet.world.gravity_centre);
  position = *node + out * (body.radius + REFORM_GAP);
  body.velocity = Vec2{};
  // Reforming restores full hp and half of max energy, and zeroes velocity.
  health.hp = health.max_hp;
  player.energy = player.max_energy * 0.5f;
  messages.push(REFORM_MESSAGE);
}

void ramming(engine::ResMut<sim::Sim> sim,
             engine::Query<const engine::Transform, const body::Body, const Player> catalyst) {
  auto one = catalyst.single();
  if (!one) return;
  const auto& [entity, transform, body, player] = *one;
  // Ramming only reads the body and player state; it writes to the world's cells.
  ram(*sim, transform.translation.xy(), body, player);
}

void death(engine::ResMut<sim::Sim> sim, engine::ResMut<sim::Outcome> outcome, engine::ResMut<sim::Messages> messages,
           engine::Query<engine::Transform, body::Body, body::Health, Player> catalyst, Nodes nodes) {
  auto one = catalyst.single();
  if (!one) return;
  auto& [entity, transform, body, health, player] = *one;
  // Repeats die's own check so that, while the Catalyst lives, the node positions are never
  // gathered.
  if (health.hp > 0.0f || *outcome != sim::Outcome::Playing) return;  // the common case: gather nothing
  std::vector<Vec2> at;
  // Node entities that also carry Player are excluded.
  for (auto [node, tf, n] : nodes.without<Player>()) at.push_back(tf.translation.xy());
  Vec2 position = transform.translation.xy();
  die(*sim, *outcome, *messages, at, position, body, health, player);
  // Only x and y are written back; the Catalyst's depth is kept.
  transform.translation.x = position.x;
  transform.translation.y = position.y;
}

}  // namespace player
