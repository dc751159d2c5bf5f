// The Catalyst's abilities: gravity wells and repulsors, vacuum, mixing on
// demand, heating and cooling the selected stack, shedding matter, and
// planting xeno nodes.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "qv_game/player.hpp"
#include "qv_game/xeno.hpp"

namespace player {

using qv_matter::Phase;
using qv_matter::Tag;

namespace {

constexpr float SHED_GAP = 6.0f;    // beyond the radius, toward the centre
constexpr float PROBE_STEP = 3.0f;  // world units between ground probes
constexpr int PROBE_POINTS = 40;    // 0, 3, ..., 117 beyond the radius
constexpr std::string_view INFEST_WANTS = "Infest needs 40 energy and {} stored matter.";
constexpr std::string_view NO_GROUND = "Infest needs solid ground below.";
constexpr std::string_view NODE_PLANTED = "A Xenomass node takes root.";

// Takes a one-shot latch: whether it was set.
bool take(bool& latch) { return std::exchange(latch, false); }

qv_sim::Field field_at(qv_sim::Field kind, Vec2 centre) {
  kind.x = centre.x;
  kind.y = centre.y;
  return kind;
}

// A stack temperature as a cell temperature: clamped to 16 bits, toward zero.
std::int16_t cell_temp(float t) { return geom::trunc_i16(std::clamp(t, -32768.0f, 32767.0f)); }

void temper(const input::PlayerInput& in, Player& player) {
  if (!(in.heat || in.cool) || player.stacks.empty() || !(player.energy > TEMPER_ENERGY)) return;
  if (player.selected >= player.stacks.size()) return;  // kept in range by every remover
  Stack& s = player.stacks[player.selected];
  s.temperature = std::clamp(s.temperature + (in.heat ? TEMPER_STEP : -TEMPER_STEP), TEMPER_MIN, TEMPER_MAX);
  player.energy -= TEMPER_ENERGY;
}

// Up to 25 cells of the largest stack go out below the Catalyst; what finds
// no room stays inside.
void shed(sim::Sim& sim, Vec2 position, Vec2 down, float radius, Player& player) {
  Stack& s = player.stacks[largest_stack(player)];
  const std::uint32_t k = std::min(s.count, SHED_CELLS);
  s.count -= k;
  const Vec2 at = position + down * (radius + SHED_GAP);
  const std::uint32_t placed = sim.deposit(at.x, at.y, debris(sim, s.material), k, cell_temp(s.temperature));
  s.count += k - placed;
  remove_empty(player);
}

// The first point below the Catalyst, from its rim down to 117 units
// beyond, that is ground (Powder or Solid) or outside the world.
std::optional<Vec2> ground_below(const sim::Sim& sim, Vec2 position, Vec2 down, float radius) {
  for (int v = 0; v < PROBE_POINTS; ++v) {
    const Vec2 q = position + down * (radius + static_cast<float>(v) * PROBE_STEP);
    const Material* m = sim.material_at(q.x, q.y);
    if (m == nullptr || m->phase == Phase::Powder || m->phase == Phase::Solid) return q;
  }
  return std::nullopt;
}

// Takes `owed` cells from the largest stacks in turn; the matter is gone.
void consume(Player& player, std::uint32_t owed) {
  while (owed > 0 && !player.stacks.empty()) {
    Stack& s = player.stacks[largest_stack(player)];
    const std::uint32_t k = std::min(s.count, owed);
    s.count -= k;
    owed -= k;
    remove_empty(player);
  }
}

void infest(sim::Sim& sim, sim::Messages& messages, engine::Commands& commands, Vec2 position, Vec2 down,
            float radius, Player& player) {
  if (player.energy < INFEST_ENERGY || stored_total(player) < INFEST_CELLS) {
    messages.push(fmt::format(fmt::runtime(INFEST_WANTS), INFEST_CELLS));
    return;
  }
  const std::optional<Vec2> ground = ground_below(sim, position, down, radius);
  if (!ground) {
    messages.push(NO_GROUND);
    return;
  }
  player.energy -= INFEST_ENERGY;
  consume(player, INFEST_CELLS);
  xeno::spawn_node(commands, sim, ground->x, ground->y);
  messages.push(NODE_PLANTED);
}

}  // namespace

std::size_t largest_stack(const Player& player) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < player.stacks.size(); ++i)
    if (player.stacks[i].count >= player.stacks[best].count) best = i;
  return best;
}

void use_abilities(sim::Sim& sim, sim::Outcome outcome, input::PlayerInput& in, sim::Messages& messages,
                   engine::Commands& commands, Vec2 position, const body::Body& body, body::Health& health,
                   Player& player) {
  if (outcome == sim::Outcome::Lost) return;
  qv_sim::World& world = sim.planet.world;
  const Vec2 cursor = in.cursor_world;
  if (take(in.gravity_well) && player.energy >= WELL_ENERGY) {
    player.energy -= WELL_ENERGY;
    world.fields.push_back(field_at(WELL, cursor));
  }
  if (take(in.repulsor) && player.energy >= WELL_ENERGY) {
    player.energy -= WELL_ENERGY;
    world.fields.push_back(field_at(REPULSOR, cursor));
  }
  if (take(in.vacuum) && player.energy >= VACUUM_ENERGY) {
    player.energy -= VACUUM_ENERGY;
    world.vacuum(cursor.x, cursor.y);
  }
  if (take(in.mix)) mix(*sim.materials, player, health, MIX_ABILITY_RATE, messages);
  temper(in, player);
  const Vec2 down = geom::normalize_or_zero(world.gravity_centre - position);
  if (in.shed && !player.stacks.empty()) shed(sim, position, down, body.radius, player);
  if (take(in.infest)) infest(sim, messages, commands, position, down, body.radius, player);
}

void abilities(engine::ResMut<sim::Sim> sim, engine::Res<sim::Outcome> outcome, engine::ResMut<input::PlayerInput> in,
               engine::ResMut<sim::Messages> messages,
               engine::Query<const engine::Transform, const body::Body, body::Health, Player> catalyst,
               engine::Commands& commands) {
  auto one = catalyst.single();
  if (!one) return;
  auto& [entity, transform, body, health, player] = *one;
  use_abilities(*sim, *outcome, *in, *messages, commands, transform.translation.xy(), body, health, player);
}

}  // namespace player
