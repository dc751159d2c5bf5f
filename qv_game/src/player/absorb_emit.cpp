// The Catalyst eats the ground and shoots it back: absorbing cells into the
// Crucible, growing, and emitting stored matter as projectiles.
//
// Nothing here draws randomness: which hard cells resist and how shots
// spread are fixed formulas of the world tick and of counters.
#include <algorithm>
#include <bit>
#include <cmath>

#include "geom/fmath.hpp"

#include "qv_game/player.hpp"
#include "qv_game/projectile.hpp"
#include "qv_hex/hex.hpp"

namespace player {

using qv_matter::Phase;
using qv_matter::Tag;
namespace cell = qv_sim::cell;

namespace {

std::uint32_t tier_index(const Player& player) { return std::min<std::uint32_t>(player.tier, TIER_COUNT - 1); }

// A float's place in the IEEE total order, as a signed integer.
std::int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Nearest first; at equal distance the scan order (row, then column). No two
// candidates are equal under it, so any sort gives the stable sort's order.
struct Nearer {
  bool operator()(const Candidate& a, const Candidate& b) const {
    const std::int32_t ka = total_order_key(a.distance), kb = total_order_key(b.distance);
    if (ka != kb) return ka < kb;
    if (a.row != b.row) return a.row < b.row;
    return a.column < b.column;
  }
};

// The walk usually ends within a few dozen candidates of thousands, so it
// orders the list a batch at a time: the nearest `batch` of those from
// `from` on, sorted, in front of the rest.
constexpr std::size_t FIRST_BATCH = 64;

std::size_t order_batch(std::vector<Candidate>& list, std::size_t from, std::size_t batch) {
  const auto first = list.begin() + static_cast<std::ptrdiff_t>(from);
  const auto mid = first + static_cast<std::ptrdiff_t>(std::min(batch, list.size() - from));
  std::nth_element(first, mid, list.end(), Nearer{});
  std::sort(first, mid, Nearer{});
  return static_cast<std::size_t>(mid - list.begin());
}

// The candidates in scan order: rows from low to high, columns from low to
// high within a row.
void scan_candidates(const qv_sim::World& cells, std::span<const Material> materials, MaterialId air, Vec2 position,
                     float radius, Vec2 aim, std::vector<Candidate>& out) {
  out.clear();
  const float reach = radius + ABSORB_REACH;
  const float near = radius + ABSORB_NEAR;
  // The box of cells whose centres may lie within reach, clipped to the world.
  const std::int32_t row0 = std::max(geom::floor_i32((position.y - reach - 2.0f) / 3.0f), 0);
  const std::int32_t row1 = std::min(geom::ceil_i32((position.y + reach) / 3.0f), cells.height - 1);
  const std::int32_t col0 = std::max(geom::floor_i32((position.x - reach - 4.0f) / 4.0f), 0);
  const std::int32_t col1 = std::min(geom::ceil_i32((position.x + reach) / 4.0f), cells.width - 1);
  for (std::int32_t row = row0; row <= row1; ++row) {
    for (std::int32_t column = col0; column <= col1; ++column) {
      const MaterialId id = cell::material(cells.at(column, row));
      const Material& m = materials[id];
      if (!m.absorbable || m.phase == Phase::Void || id == air) continue;
      const Vec2 offset = qv_hex::cell_center(column, row) - position;
      const float d = geom::length(offset);
      if (!(d <= reach)) continue;
      if (!(d < near)) {
        // geom::normalize_or_zero(offset), reusing the length.
        const float inv = 1.0f / d;
        const Vec2 unit = (std::isfinite(inv) && inv > 0.0f) ? offset * inv : Vec2{};
        if (!(geom::dot(unit, aim) > ABSORB_CONE_COS)) continue;
      }
      out.push_back(Candidate{d, column, row});
    }
  }
}

// The emptied cell becomes Air inside the atmosphere and Vacuum above it.
void leave_behind(sim::Sim& sim, std::int32_t column, std::int32_t row) {
  qv_sim::World& world = sim.planet.world;
  const Vec2 centre = qv_hex::cell_center(column, row);
  const bool in_air = geom::distance(centre, world.gravity_centre) < sim.planet.atmosphere_radius;
  world.place_with_temp(column, row, in_air ? sim.air : sim.vacuum, LEFT_BEHIND_TEMP);
}

Vec2 rotated(Vec2 d, float angle) {
  const float c = geom::cos(angle), s = geom::sin(angle);
  return Vec2{d.x * c - d.y * s, d.x * s + d.y * c};
}

void spawn_shot(engine::Commands& commands, Vec2 at, const projectile::Projectile& shot) {
  commands.spawn(engine::Transform::from_xyz(at.x, at.y, SHOT_DEPTH), shot, sim::GameEntity{});
}

// Drops emptied stacks, keeping the others' order, and keeps the selection
// on a stack: the last one, or 0 when none is left.
void drop_empty_stacks(Player& player) {
  std::erase_if(player.stacks, [](const Stack& s) { return s.count == 0; });
  const auto n = static_cast<std::uint32_t>(player.stacks.size());
  if (player.selected >= n) player.selected = n == 0 ? 0 : n - 1;
}

}  // namespace

// ---------------------------------------------------------------- absorbing

Vec2 aim_direction(Vec2 position, Vec2 cursor) {
  const Vec2 w = geom::normalize_or_zero(cursor - position);
  return (w.x == 0.0f && w.y == 0.0f) ? Vec2{1.0f, 0.0f} : w;
}

void gather_candidates(const qv_sim::World& cells, std::span<const Material> materials, MaterialId air, Vec2 position,
                       float radius, Vec2 aim, std::vector<Candidate>& out) {
  scan_candidates(cells, materials, air, position, radius, aim, out);
  std::sort(out.begin(), out.end(), Nearer{});
}

bool resists(std::uint8_t hardness, std::uint64_t attempt, std::uint64_t tick) {
  const std::uint64_t r = (attempt * 7919u + tick * 31u) % 1000u;
  return static_cast<float>(hardness) / 290.0f > static_cast<float>(r) / 1000.0f;
}

float absorb_damage(const Material& material, qv_sim::Cell c, const body::Health& health) {
  const float heat = static_cast<float>(cell::temp(c)) - health.heat_tolerance;
  float damage = std::max(heat, 0.0f) / 2500.0f;
  if (material.has(Tag::Acid)) damage += 0.25f;
  if (cell::charged(c)) damage += 0.5f;
  return damage * (1.0f - health.armor);
}

void store_cell(Player& player, MaterialId material, float temperature) {
  for (Stack& s : player.stacks) {
    if (s.material != material) continue;
    s.temperature = (static_cast<float>(s.count) * s.temperature + temperature) / static_cast<float>(s.count + 1);
    s.count += 1;
    return;
  }
  player.stacks.push_back(Stack{material, 1, temperature});
}

std::uint32_t absorb_cells(sim::Sim& sim, Vec2 position, Vec2 aim, body::Body& body, body::Health& health,
                           Player& player, sim::Messages& messages, std::vector<Candidate>& candidates) {
  const std::uint32_t tier = tier_index(player);
  const std::uint32_t capacity = CRUCIBLE_CAPACITY[tier];
  std::uint32_t stored = stored_total(player);
  if (stored >= capacity) return 0;

  qv_sim::World& world = sim.planet.world;
  const std::vector<Material>& materials = sim.materials->materials;
  scan_candidates(world, materials, sim.air, position, body.radius, aim, candidates);

  const std::uint32_t limit = absorb_limit(tier);
  std::uint32_t absorbed = 0;
  std::size_t ordered = 0, batch = FIRST_BATCH;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    if (absorbed >= limit || stored >= capacity) break;
    if (k == ordered) {
      ordered = order_batch(candidates, k, batch);
      batch *= 2;
    }
    const Candidate& c = candidates[k];
    const qv_sim::Cell word = world.at(c.column, c.row);
    const MaterialId id = cell::material(word);
    const Material& m = materials[id];
    // A resisting cell stays and costs nothing from the tick's allowance.
    if (resists(m.hardness, k, world.tick)) continue;
    health.hp -= absorb_damage(m, word, health);
    player.codex.insert(id);
    store_cell(player, id, static_cast<float>(cell::temp(word)));
    ++stored;
    ++absorbed;
    player.absorbed_total += 1;
    player.energy = std::min(player.energy + ABSORB_ENERGY, player.max_energy);
    leave_behind(sim, c.column, c.row);
  }
  grow(player, body, health, messages);
  return absorbed;
}

// ----------------------------------------------------------------- emitting

MaterialId debris(const sim::Sim& sim, MaterialId material) {
  const Material& m = sim.materials->materials[material];
  if (m.phase != Phase::Solid) return material;
  if (m.has(Tag::Metal)) return sim.metal_dust;
  if (m.has(Tag::Ice)) return sim.snow;
  if (m.has(Tag::Crystal) || m.has(Tag::Glass)) return sim.sand;
  if (m.has(Tag::Organic)) return sim.flesh;
  return sim.rubble;
}

float spread_offset(std::uint64_t tick, std::uint32_t stored) {
  const float a = static_cast<float>(tick) * 12.9898f + static_cast<float>(stored) * 78.233f;
  const float v = geom::sin(a) * 43758.547f;
  return (v - std::floor(v)) * 0.24f - 0.12f;
}

std::int16_t payload_temperature(float kelvin) { return geom::trunc_i16(std::clamp(kelvin, 0.0f, 32767.0f)); }

std::uint32_t emit_cells(const sim::Sim& sim, Vec2 position, Vec2 aim, body::Body& body, Player& player,
                         engine::Commands& commands) {
  if (player.stacks.empty()) return 0;
  const std::vector<Material>& materials = sim.materials->materials;
  const std::uint64_t tick = sim.planet.world.tick;
  const std::uint32_t limit = shot_limit(tier_index(player));
  std::uint32_t stored = stored_total(player);
  std::uint32_t fired = 0;
  while (fired < limit && player.selected < player.stacks.size() && !(player.energy < SHOT_ENERGY)) {
    Stack& from = player.stacks[player.selected];
    from.count -= 1;
    const MaterialId taken = from.material;
    const float temperature = from.temperature;
    player.energy -= SHOT_ENERGY;
    stored -= 1;

    const MaterialId flies_as = debris(sim, taken);
    const bool gas = materials[flies_as].phase == Phase::Gas;
    const Vec2 d = rotated(aim, spread_offset(tick, stored));
    projectile::Projectile shot;
    shot.payload = projectile::Payload{flies_as, 1, payload_temperature(temperature)};
    shot.velocity = body.velocity + d * (gas ? GAS_SHOT_SPEED : SHOT_SPEED);
    shot.life = gas ? GAS_SHOT_LIFE : SHOT_LIFE;
    shot.damage = SHOT_DAMAGE;
    shot.gravity_scale = gas ? 0.0f : 1.0f;
    shot.faction = body::Faction::Catalyst;
    shot.dig_power = 0;
    spawn_shot(commands, position + d * (body.radius + SHOT_MUZZLE), shot);
    ++fired;

    drop_empty_stacks(player);
  }
  body.velocity += aim * -RECOIL / player.mass_factor;
  return fired;
}

// ------------------------------------------------------------------- system

void absorb_emit(engine::ResMut<sim::Sim> sim, engine::Res<sim::Outcome> outcome, engine::Res<input::PlayerInput> in,
                 engine::ResMut<sim::Messages> messages, engine::ResMut<Candidates> candidates, Catalyst catalyst,
                 engine::Commands& commands) {
  auto one = catalyst.single();
  if (!one || *outcome == sim::Outcome::Lost) return;
  auto& [entity, transform, body, health, player] = *one;
  const Vec2 position = transform.translation.xy();
  const Vec2 aim = aim_direction(position, in->cursor_world);
  if (in->absorb) absorb_cells(*sim, position, aim, body, health, player, *messages, candidates->list);
  if (in->emit) emit_cells(*sim, position, aim, body, player, commands);
}

}  // namespace player
