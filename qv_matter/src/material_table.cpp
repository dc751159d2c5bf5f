// Building the material table: parse both files, then check and convert the
// records in a fixed order. The first fault ends the load and is its result,
// so the order of the steps below is part of the behaviour.

#include "qv_matter/material_table.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace qv_matter {

namespace {

using Fault = std::unexpected<std::string>;

// The names that "#" operands of reactions are matched against, in tag order.
constexpr std::array<std::string_view, TAG_COUNT> TAG_NAMES = {
    "Earth",   "Metal", "Fire", "Ice",         "Water",    "Acid",    "Plasma", "Space", "Stone",
    "Sand",    "Mud",   "Lava", "MoltenMetal", "Steam",    "Air",     "Smoke",  "Toxin", "Lightning",
    "Crystal", "Glass", "Oil",  "Salt",        "Obsidian", "Organic", "Xeno",   "Human", "Core",
};

// The materials the cell world and the game logic cannot do without, in the
// order they are checked.
constexpr std::array<std::string_view, 20> WELL_KNOWN = {
    "Vacuum", "Air",  "Fire",  "Smoke", "Water",    "Steam",   "Rubble",   "Ash",        "Spark",   "Plasma",
    "Lava",   "Acid", "Flesh", "Steel", "Concrete", "Circuit", "Xenomass", "CoreMatter", "CryoGas", "ToxicGas",
};

// Clamp to 0..32767, then drop the fraction; a value that is not a number is 0.
std::int16_t kelvin(float t) {
  if (std::isnan(t)) return 0;
  return static_cast<std::int16_t>(std::clamp(t, 0.0f, 32767.0f));
}

std::optional<std::int16_t> kelvin(const std::optional<float>& t) {
  if (!t) return std::nullopt;
  return kelvin(*t);
}

// Clamp to 0..1; a value that is not a number is 0, so readers may rely on the range.
float unit_interval(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

using Names = std::unordered_map<std::string, MaterialId>;

std::expected<MaterialId, std::string> lookup(const Names& by_name, std::string_view context,
                                              const std::string& name) {
  auto it = by_name.find(name);
  if (it == by_name.end()) return Fault(std::string(context) + ": unknown material '" + name + "'");
  return it->second;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pair read as an unsigned base-16 number: a leading '+' is allowed, as
// unsigned integer parsing allows it ("+F" is 15).
std::optional<std::uint8_t> color_pair(std::string_view pair) {
  if (pair[0] == '+') pair.remove_prefix(1);
  int value = 0;
  for (char c : pair) {
    int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + d;
  }
  return static_cast<std::uint8_t>(value);
}

std::expected<Color, std::string> parse_color(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  if (rest.size() != 6 && rest.size() != 8) return Fault("bad color " + text);
  std::array<std::uint8_t, 4> rgba = {0, 0, 0, 255};
  for (std::size_t i = 0; i * 2 < rest.size(); ++i) {
    auto v = color_pair(rest.substr(i * 2, 2));
    if (!v) return Fault("bad color " + text + ": invalid digit found in string");
    rgba[i] = *v;
  }
  return Color{rgba[0], rgba[1], rgba[2], rgba[3]};
}

std::expected<Transition, std::string> transition(const Names& by_name, const std::string& owner,
                                                  const TransitionDef& def) {
  auto into = lookup(by_name, owner, def.into);
  if (!into) return Fault(into.error());
  return Transition{kelvin(def.temp), *into};
}

std::expected<Material, std::string> convert(const Names& by_name, const MaterialDef& def) {
  Material m;
  m.name = def.name;
  if (def.lifetime) {
    auto into = lookup(by_name, def.name, def.lifetime->into);
    if (!into) return Fault(into.error());
    m.lifetime.ticks = std::max<std::uint8_t>(def.lifetime->ticks, 1);
    m.lifetime.variance = std::min<std::uint8_t>(def.lifetime->variance, m.lifetime.ticks - 1);
    m.lifetime.slow = def.lifetime->slow;
    m.lifetime.into = *into;
  }
  m.base_temp = kelvin(def.base_temp);
  m.heat_source = kelvin(def.heat_source);
  if (def.above) {
    auto t = transition(by_name, def.name, *def.above);
    if (!t) return Fault(t.error());
    m.above = *t;
  }
  if (def.below) {
    auto t = transition(by_name, def.name, *def.below);
    if (!t) return Fault(t.error());
    m.below = *t;
  }
  if (def.ignite) {
    auto into = lookup(by_name, def.name, def.ignite->into);
    if (!into) return Fault(into.error());
    m.ignite = Ignite{kelvin(def.ignite->temp), *into, def.ignite->chance};
  }
  m.electric = def.electric.value_or(0);
  for (Tag t : def.tags) m.tags |= tag_bit(t);
  auto color = parse_color(def.color);
  if (!color) return Fault(color.error());
  m.color = *color;
  m.density = def.density;
  m.color_variation = def.color_variation;
  m.heat_capacity = def.heat_capacity >= 0.01f ? def.heat_capacity : 0.01f;  // NaN fails the compare too
  m.conductivity = unit_interval(def.conductivity);
  m.phase = def.phase;
  m.hardness = def.hardness;
  m.corrosion_resistance = def.corrosion_resistance;
  m.viscosity = def.viscosity;
  m.conductive = def.conductive;
  m.diffuses = def.diffuses;
  m.needs_air = def.needs_air;
  m.absorbable = def.absorbable;
  return m;
}

// Only the two-step cycle is a fault: M melts into T, and T freezes back into
// M at or above M's melting point, so the pair would flip every tick.
std::expected<void, std::string> check_cycles(const std::vector<Material>& materials) {
  for (std::size_t id = 0; id < materials.size(); ++id) {
    const Material& m = materials[id];
    if (!m.above) continue;
    const Material& t = materials[m.above->into];
    if (t.below && t.below->into == id && t.below->temp >= m.above->temp) {
      return Fault(m.name + ": phase change cycle without hysteresis (" + std::to_string(m.above->temp) + " -> " +
                   std::to_string(t.below->temp) + ")");
    }
  }
  return {};
}

// Letters compare without case; the caller has removed the underscores.
bool same_tag_name(std::string_view written, std::string_view name) {
  if (written.size() != name.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (fold(written[i]) != fold(name[i])) return false;
  }
  return true;
}

struct Operands {
  const Names& by_name;
  // Every tag's materials in ascending id order, gathered once for all reactions.
  std::array<std::vector<MaterialId>, TAG_COUNT> by_tag;

  // A material name resolves into `single`, which the returned span then views.
  std::expected<std::span<const MaterialId>, std::string> resolve(const std::string& text, MaterialId& single) const {
    if (!text.empty() && text[0] == '#') {
      std::string bare;
      for (char c : std::string_view(text).substr(1)) {
        if (c != '_') bare += c;
      }
      for (int t = 0; t < TAG_COUNT; ++t) {
        if (same_tag_name(bare, TAG_NAMES[t])) return std::span<const MaterialId>(by_tag[t]);
      }
      return Fault("reaction: unknown tag '" + text.substr(1) + "'");
    }
    auto id = lookup(by_name, "reaction", text);
    if (!id) return Fault(id.error());
    single = *id;
    return std::span<const MaterialId>(&single, 1);
  }
};

std::expected<std::optional<MaterialId>, std::string> result(const Names& by_name, const std::string& text) {
  if (text == "=") return std::optional<MaterialId>{};
  auto id = lookup(by_name, "reaction result", text);
  if (!id) return Fault(id.error());
  return std::optional<MaterialId>(*id);
}

std::expected<void, std::string> add_reactions(MaterialTable& table, const std::vector<ReactionDef>& defs) {
  const std::size_t n = table.materials.size();
  // calloc leaves the pages untouched until a pair is written, so a huge
  // table of mostly empty pairs costs address space, not memory.
  table.pairs.reset(static_cast<std::uint16_t*>(std::calloc(std::max<std::size_t>(n * n, 1), sizeof(std::uint16_t))));
  if (!table.pairs) {
    return Fault("out of memory: the reaction pair table of " + std::to_string(n) + " materials needs " +
                 std::to_string(n * n * sizeof(std::uint16_t)) + " bytes");
  }
  Operands operands{table.by_name, {}};
  for (std::size_t id = 0; id < n; ++id) {
    for (int t = 0; t < TAG_COUNT; ++t) {
      if (table.materials[id].tags & (std::uint32_t{1} << t))
        operands.by_tag[t].push_back(static_cast<MaterialId>(id));
    }
  }
  table.reactions.reserve(std::min(defs.size(), MAX_REACTIONS / 2 + 1) * 2);
  for (const ReactionDef& def : defs) {
    auto into_a = result(table.by_name, def.into_a);
    if (!into_a) return Fault(into_a.error());
    auto into_b = result(table.by_name, def.into_b);
    if (!into_b) return Fault(into_b.error());
    Reaction forward;
    forward.into_a = *into_a;
    forward.into_b = *into_b;
    forward.min_temp = kelvin(def.min_temp);
    forward.max_temp = kelvin(def.max_temp);
    forward.p = unit_interval(def.p);
    forward.heat = def.heat;
    forward.corrosive = def.corrosive;
    if (def.explosion) forward.explosion = Explosion{def.explosion->radius, def.explosion->power};
    Reaction swapped = forward;
    std::swap(swapped.into_a, swapped.into_b);
    // Past the limit the entries wrap, but the load fails right after this step.
    const auto forward_entry = static_cast<std::uint16_t>(table.reactions.size() + 1);
    const auto swapped_entry = static_cast<std::uint16_t>(table.reactions.size() + 2);
    table.reactions.push_back(forward);
    table.reactions.push_back(swapped);

    MaterialId single_a = 0, single_b = 0;
    auto first = operands.resolve(def.a, single_a);
    if (!first) return Fault(first.error());
    if (first->empty()) continue;  // `b` is not even looked at when `a` covers no material
    // `b` would resolve to the same list for every x, so once serves.
    auto second = operands.resolve(def.b, single_b);
    if (!second) return Fault(second.error());
    for (MaterialId x : *first) {
      for (MaterialId y : *second) {
        table.pairs[std::size_t{x} * n + y] = forward_entry;
        if (x != y) table.pairs[std::size_t{y} * n + x] = swapped_entry;
      }
    }
  }
  return {};
}

}  // namespace

std::expected<std::shared_ptr<const MaterialTable>, std::string> MaterialTable::load(
    std::string_view materials_text, std::string_view reactions_text) {
  auto materials = parse_materials(materials_text);
  if (!materials) return Fault("materials.ron: " + materials.error());
  auto reactions = parse_reactions(reactions_text);
  if (!reactions) return Fault("reactions.ron: " + reactions.error());
  return build(*materials, *reactions);
}

std::expected<std::shared_ptr<const MaterialTable>, std::string> MaterialTable::build(
    const std::vector<MaterialDef>& materials, const std::vector<ReactionDef>& reactions) {
  if (materials.size() > MAX_MATERIALS) return Fault("too many materials");
  auto table = std::make_shared<MaterialTable>();
  table->by_name.reserve(materials.size());
  for (std::size_t id = 0; id < materials.size(); ++id) {
    if (!table->by_name.emplace(materials[id].name, static_cast<MaterialId>(id)).second) {
      return Fault("duplicate material " + materials[id].name);
    }
  }
  table->materials.reserve(materials.size());
  for (const MaterialDef& def : materials) {
    auto m = convert(table->by_name, def);
    if (!m) return Fault(m.error());
    table->materials.push_back(std::move(*m));
  }
  if (auto ok = check_cycles(table->materials); !ok) return Fault(ok.error());
  if (auto ok = add_reactions(*table, reactions); !ok) return Fault(ok.error());
  if (table->reactions.size() > MAX_REACTIONS) return Fault("too many reactions");
  std::array<MaterialId, WELL_KNOWN.size()> ids{};
  for (std::size_t i = 0; i < WELL_KNOWN.size(); ++i) {
    auto id = lookup(table->by_name, "engine", std::string(WELL_KNOWN[i]));
    if (!id) return Fault(id.error());
    ids[i] = *id;
  }
  table->vacuum = ids[0];
  table->air = ids[1];
  table->fire = ids[2];
  table->rubble = ids[6];
  table->spark = ids[8];
  if (table->materials[table->vacuum].phase != Phase::Void) return Fault("Vacuum must have phase Void");
  return std::shared_ptr<const MaterialTable>(std::move(table));
}

}  // namespace qv_matter
