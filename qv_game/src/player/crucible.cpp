// The Crucible's chemistry: stored matter drifts toward ambient temperature,
// changes phase, decays and burns, hurts the Catalyst when hot or acid, and
// reacts pair by pair.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "qv_game/player.hpp"

namespace player {

using qv_matter::MaterialTable;
using qv_matter::Reaction;
using qv_matter::Tag;

namespace {

constexpr float AMBIENT = 290.0f;
constexpr float RELAX = 0.01f;
constexpr float DECAY_SHARE = 0.15f;
constexpr float IGNITE_SHARE = 0.1f;
constexpr float HOT = 900.0f;  // kelvin; hotter contents burn the Catalyst
constexpr float MIN_P = 0.005f;
constexpr float MIN_MIX_SHARE = 0.3f;

// The change a stack makes this pass: `amount` cells turn into `into`.
struct Change {
  std::uint32_t amount = 0;
  MaterialId into = 0;
};

// The first rule that applies to a stack of `c` cells that was at `w` kelvin.
Change change_for(const Material& m, std::uint32_t c, float w) {
  if (m.above && w > static_cast<float>(m.above->temp)) return {c, m.above->into};
  if (m.below && w < static_cast<float>(m.below->temp)) return {c, m.below->into};
  if (m.lifetime.ticks != 0) return {ceil_count(static_cast<float>(c) * DECAY_SHARE), m.lifetime.into};
  if (m.ignite && w > static_cast<float>(m.ignite->temp))
    return {ceil_count(static_cast<float>(c) * IGNITE_SHARE), m.ignite->into};
  return {};
}

// The temperature of a product: its own base temperature wins.
float product_temp(const Material& product, float otherwise) {
  return product.base_temp ? static_cast<float>(*product.base_temp) : otherwise;
}

float heat_and_acid(const MaterialTable& materials, const Player& player) {
  float sum = 0.0f;
  for (const Stack& s : player.stacks) {
    const auto count = static_cast<float>(s.count);
    sum += std::max(s.temperature - HOT, 0.0f) * count / 1000.0f * 0.004f;
    if (materials.materials[s.material].has(Tag::Acid)) sum += count * 0.002f;
  }
  return sum;
}

// One side of a reaction: `n` cells of stack `i` become `into`, or, with
// nothing to become, the stack takes the reaction's heat.
void react_side(const MaterialTable& materials, Player& player, std::size_t i, const std::optional<MaterialId>& into,
                float heat, std::uint32_t n) {
  Stack& s = player.stacks[i];
  if (!into) {
    s.temperature += heat;
    return;
  }
  if (s.count == 0) return;
  const std::uint32_t k = std::min(s.count, n);
  s.count -= k;
  const float t = product_temp(materials.materials[*into], heat + s.temperature);
  store(player, *into, k, t);  // may append: `s` is not used after this
}

}  // namespace

std::uint32_t ceil_count(float v) {
  const float c = std::ceil(v);
  if (!(c > 0.0f)) return 0;
  if (c >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(c);
}

void store(Player& player, MaterialId material, std::uint32_t n, float t) {
  player.codex.insert(material);
  for (Stack& s : player.stacks) {
    if (s.material != material) continue;
    const auto count = static_cast<float>(s.count);
    const auto added = static_cast<float>(n);
    s.temperature = (count * s.temperature + added * t) / (count + added);
    s.count += n;
    return;
  }
  player.stacks.push_back(Stack{material, n, t});
}

void remove_empty(Player& player) {
  std::erase_if(player.stacks, [](const Stack& s) { return s.count == 0; });
  const auto n = static_cast<std::uint32_t>(player.stacks.size());
  if (player.selected >= n) player.selected = n == 0 ? 0 : n - 1;
}

void brew(const MaterialTable& materials, std::uint64_t tick, Player& player, body::Health& health,
          sim::Messages& messages) {
  if (tick % BREW_PERIOD != 0 || player.stacks.empty()) return;
  // By index: products appended meanwhile are visited in this same pass.
  for (std::size_t i = 0; i < player.stacks.size(); ++i) {
    Stack& s = player.stacks[i];
    const std::uint32_t c = s.count;
    const float w = s.temperature;
    s.temperature += (AMBIENT - w) * RELAX;
    const Change change = change_for(materials.materials[s.material], c, w);
    const std::uint32_t n = std::min(s.count, change.amount);
    if (n == 0) continue;
    s.count -= n;
    store(player, change.into, n, product_temp(materials.materials[change.into], s.temperature));
  }
  health.hp -= (1.0f - health.armor) * heat_and_acid(materials, player);
  mix(materials, player, health, BREW_MIX_RATE, messages);
}

void mix(const MaterialTable& materials, Player& player, body::Health& health, float rate, sim::Messages& messages) {
  const std::size_t d = player.stacks.size();
  bool reacted = false;
  for (std::size_t i = 0; i < d; ++i) {
    for (std::size_t j = i + 1; j < d; ++j) {
      const MaterialId a = player.stacks[i].material;
      const MaterialId b = player.stacks[j].material;
      const Reaction* r = materials.reaction(a, b);
      if (r == nullptr || r->p < MIN_P) continue;
      const std::uint32_t m = std::min(player.stacks[i].count, player.stacks[j].count);
      const std::uint32_t n = std::min(m, ceil_count(std::max(r->p, MIN_MIX_SHARE) * (static_cast<float>(m) * rate)));
      if (n == 0) continue;
      std::string label = fmt::format("{} + {}", materials.materials[a].name, materials.materials[b].name);
      react_side(materials, player, i, r->into_a, r->heat, n);
      react_side(materials, player, j, r->into_b, r->heat, n);
      if (r->explosion) {
        health.hp -= (1.0f - health.armor) * std::sqrt(static_cast<float>(n)) *
                     static_cast<float>(r->explosion->radius) * r->explosion->power * 2.0f;
        messages.push(fmt::format("{} detonates inside the Catalyst!", label));
      }
      player.last_reaction = std::move(label);
      reacted = true;
    }
  }
  if (rate >= 1.0f && !reacted) messages.push(NOTHING_REACTS);
  remove_empty(player);
}

void crucible_tick(engine::Res<sim::Sim> sim, engine::ResMut<sim::Messages> messages,
                   engine::Query<body::Health, Player> catalyst) {
  auto one = catalyst.single();
  if (!one) return;
  auto& [entity, health, player] = *one;
  brew(*sim->materials, sim->planet.world.tick, player, health, *messages);
}

}  // namespace player
