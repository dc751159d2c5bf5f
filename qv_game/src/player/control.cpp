// The Catalyst's control step and its growth from tier to tier.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "qv_game/player.hpp"

namespace player {

using qv_matter::Tag;
using qv_matter::tag_bit;

namespace {

// The tier is clamped to the last table index, so any tier at or past TIER_COUNT reads the top
// capacity.
std::uint32_t capacity(const Player& player) {
  return CRUCIBLE_CAPACITY[std::min<std::size_t>(player.tier, TIER_COUNT - 1)];
}

// The tag groups behind each fraction, in CrucibleMix order after the mass.
constexpr std::uint32_t FIRE_TAGS = tag_bit(Tag::Fire);
// A material adds to a fraction when it carries any tag of that group. A material whose tags fall
// in two groups counts toward both fractions.
constexpr std::uint32_t GAS_TAGS = tag_bit(Tag::Steam) | tag_bit(Tag::Air);
constexpr std::uint32_t HARD_TAGS = tag_bit(Tag::Metal) | tag_bit(Tag::Stone) | tag_bit(Tag::Obsidian);
constexpr std::uint32_t WATER_TAGS = tag_bit(Tag::Water);
constexpr std::uint32_t PLASMA_TAGS = tag_bit(Tag::Plasma);
constexpr std::uint32_t SMOKE_TAGS = tag_bit(Tag::Smoke);

// Sum of the counts of the stacks whose material carries one of `tags`.
std::uint32_t tagged_count(const Player& player, std::span<const Material> materials, std::uint32_t tags) {
  std::uint32_t n = 0;
  for (const Stack& s : player.stacks)
    if ((materials[s.material].tags & tags) != 0) n += s.count;
  return n;
}

void dash(input::PlayerInput& in, Vec2 direction, float plasma, Vec2 position, body::Body& body, Player& player) {
  // The cooldown counts down on every step, whether or not a dash is asked for. The dash request
  // is cleared even when there is too little energy or the cooldown is still running.
  player.dash_cooldown -= TICK_SECONDS;
  const bool wanted = std::exchange(in.dash, false);
  if (!wanted || !(player.energy >= DASH_ENERGY) || !(player.dash_cooldown <= 0.0f)) return;
  Vec2 d = direction;
  // With no movement input, the dash heads toward the cursor.
  if (d.x == 0.0f && d.y == 0.0f) d = geom::normalize_or_zero(in.cursor_world - position);
  // Plasma scales the dash speed: a plasma fraction of 0.5 gives 1 + 2 × 0.5 = twice DASH_SPEED.
  body.velocity += d * DASH_SPEED * (1.0f + 2.0f * plasma);
  player.energy -= DASH_ENERGY;
  player.dash_cooldown = DASH_COOLDOWN;
}

// A pending slot choice first, then the pending cycle from wherever that left
// the selection; both requests are taken whether they applied or not.
void choose_slot(input::PlayerInput& in, Player& player) {
  const auto n = static_cast<std::int32_t>(player.stacks.size());
  if (const auto chosen = std::exchange(in.select, std::nullopt); chosen && *chosen < player.stacks.size())
    player.selected = *chosen;
  const std::int32_t cycle = std::exchange(in.cycle, 0);
  if (cycle == 0 || n == 0) return;
  // Wrapping signed 32-bit sum, then the Euclidean remainder.
  const auto sum = static_cast<std::int32_t>(player.selected + static_cast<std::uint32_t>(cycle));
  std::int32_t slot = sum % n;
  if (slot < 0) slot += n;
  player.selected = static_cast<std::uint32_t>(slot);
}

}  // namespace

std::uint32_t stored_total(const Player& player) {
  std::uint32_t n = 0;
  for (const Stack& s : player.stacks) n += s.count;
  return n;
}

CrucibleMix crucible_mix(const Player& player, std::span<const Material> materials) {
  // Every fraction is taken against the capacity, not against the amount stored. Mass counts
  // density / 100 per cell: 50 cells of density 200 at a capacity of 100 give mass 100, so
  // mass_factor = 1.6.
  const auto cap = static_cast<float>(capacity(player));
  float mass = 0.0f;
  for (const Stack& s : player.stacks) mass += static_cast<float>(s.count) * materials[s.material].density / 100.0f;
  auto fraction = [&](std::uint32_t tags) { return static_cast<float>(tagged_count(player, materials, tags)) / cap; };
  CrucibleMix mix;
  mix.mass_factor = mass / cap * 0.6f + 1.0f;
  mix.fire = fraction(FIRE_TAGS);
  mix.gas = fraction(GAS_TAGS);
  mix.hard = fraction(HARD_TAGS);
  mix.water = fraction(WATER_TAGS);
  mix.plasma = fraction(PLASMA_TAGS);
  mix.smoke = fraction(SMOKE_TAGS);
  return mix;
}

Vec2 movement_direction(Vec2 move_dir, Vec2 position, Vec2 gravity_centre, bool north_up) {
  if (north_up) return move_dir;
  // The movement input is turned into the local frame. Up points away from the gravity centre, and
  // right is up turned a quarter clockwise. When up is (0, 1), right is (1, 0) and the input
  // passes through unchanged.
  const Vec2 up = geom::normalize_or_zero(position - gravity_centre);
  const Vec2 right{up.y, -up.x};
  return Vec2{move_dir.x * right.x + move_dir.y * up.x, move_dir.x * right.y + move_dir.y * up.y};
}

void steer(sim::Outcome outcome, std::span<const Material> materials, Vec2 gravity_centre, bool north_up,
           input::PlayerInput& in, Vec2 position, body::Body& body, body::Health& health, Player& player) {
  // When the game is lost, only the thrust is cleared. Dash and slot requests stay pending, and
  // energy does not regenerate.
  if (outcome == sim::Outcome::Lost) {
    body.thrust = Vec2{};
    return;
  }
  const CrucibleMix mix = crucible_mix(player, materials);
  player.mass_factor = mix.mass_factor;
  const Vec2 direction = movement_direction(in.move_dir, position, gravity_centre, north_up);

  body.thrust = direction * THRUST * (1.0f + mix.fire) / mix.mass_factor;
  body.mass = mix.mass_factor;
  // The clamps bound the effects: full gas leaves 0.4 of gravity, full water leaves a drag of 1.2,
  // and armor never exceeds 0.5.
  body.gravity_scale = 1.0f - 0.6f * std::min(mix.gas, 1.0f);
  body.liquid_drag = 4.0f * (1.0f - 0.7f * std::min(mix.water, 1.0f));
  health.armor = std::min(0.5f * mix.hard, 0.5f);
  player.hidden = mix.smoke > 0.2f;

  dash(in, direction, mix.plasma, position, body, player);
  choose_slot(in, player);
  player.energy = std::min(player.energy + ENERGY_REGEN, player.max_energy);
}

// ------------------------------------------------------------------ growth

std::uint32_t tier_for(std::uint64_t absorbed_total) {
  // The result is the last index whose threshold has been reached, which is the highest tier when
  // the thresholds ascend.
  std::uint32_t tier = 0;
  for (std::uint32_t t = 0; t < TIER_COUNT; ++t)
    if (TIER_THRESHOLDS[t] <= absorbed_total) tier = t;
  return tier;
}

bool grow(Player& player, body::Body& body, body::Health& health, sim::Messages& messages) {
  const std::uint32_t tier = tier_for(player.absorbed_total);
  // Tiers only rise. A jump of several tiers at once still grants the hp, heat and energy bonuses
  // only once.
  if (tier <= player.tier) return false;
  player.tier = tier;
  body.radius = TIER_RADIUS[tier];
  health.max_hp += 60.0f;
  health.hp = health.max_hp;
  health.heat_tolerance += 250.0f;
  player.max_energy += 40.0f;
  // Tiers are shown counting from 1.
  messages.push(fmt::format("The Catalyst grows. Size tier {}.", tier + 1));
  return true;
}

}  // namespace player
