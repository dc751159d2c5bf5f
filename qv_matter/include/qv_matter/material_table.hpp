#pragma once
// The run-time material table: every material and reaction of the two data
// files, the flat reaction pair table and the ids the cell world needs.
//
// A table is built once per planet by MaterialTable::load and never changed
// afterwards; it is shared read-only (std::shared_ptr<const MaterialTable>)
// by the game state, the cell world and the generator. Readers use the fields
// directly — there are no accessors beyond the two tiny lookups below.

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qv_matter/defs.hpp"

namespace qv_matter {

// Index into MaterialTable::materials: the record's position in materials.ron.
using MaterialId = std::uint16_t;

// At most this many materials; ids run 0..MAX_MATERIALS-1.
inline constexpr std::size_t MAX_MATERIALS = 65534;
// At most this many Reaction records (two per reaction definition).
inline constexpr std::size_t MAX_REACTIONS = 65535;

// Ordered: Powder and above block bodies, projectiles and sight.
enum class Phase : std::uint8_t { Void = 0, Gas = 1, Liquid = 2, Powder = 3, Solid = 4 };

// A tag's value is its bit in Material::tags.
enum class Tag : std::uint8_t {
  Earth,
  Metal,
  Fire,
  Ice,
  Water,
  Acid,
  Plasma,
  Space,
  Stone,
  Sand,
  Mud,
  Lava,
  MoltenMetal,
  Steam,
  Air,
  Smoke,
  Toxin,
  Lightning,
  Crystal,
  Glass,
  Oil,
  Salt,
  Obsidian,
  Organic,
  Xeno,
  Human,
  Core,
};
inline constexpr int TAG_COUNT = 27;

constexpr std::uint32_t tag_bit(Tag t) { return std::uint32_t{1} << static_cast<unsigned>(t); }

struct Transition {
  std::int16_t temp = 0;  // kelvin, 0..32767
  MaterialId into = 0;
};

struct Ignite {
  std::int16_t temp = 0;  // kelvin, 0..32767
  MaterialId into = 0;
  float chance = 0.1f;  // per tick, as written (not clamped)
};

// ticks == 0 means the material has no lifetime (and the rest are 0 too).
struct Lifetime {
  std::uint8_t ticks = 0;
  std::uint8_t variance = 0;  // at most ticks - 1
  std::uint8_t slow = 0;      // the count advances with chance 1/(slow+1)
  MaterialId into = 0;
};

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Material {
  std::string name;
  Phase phase = Phase::Void;
  float density = 0.0f;
  float heat_capacity = 1.0f;  // at least 0.01
  float conductivity = 0.0f;   // 0..1
  std::optional<std::int16_t> base_temp;
  std::optional<std::int16_t> heat_source;
  std::optional<Transition> above;
  std::optional<Transition> below;
  std::optional<Ignite> ignite;
  Lifetime lifetime;
  std::uint16_t electric = 0;
  bool conductive = false;
  std::uint8_t hardness = 0;
  std::uint8_t corrosion_resistance = 0;
  std::uint8_t viscosity = 0;
  bool diffuses = false;
  bool needs_air = false;
  bool absorbable = true;
  std::uint32_t tags = 0;  // bit n for Tag n; bits 27..31 always clear
  Color color;
  float color_variation = 0.0f;

  bool has(Tag t) const { return (tags & tag_bit(t)) != 0; }
};

struct Explosion {
  std::uint8_t radius = 0;  // cells
  float power = 0.0f;
};

// One ordered pair's reaction: `into_a` applies to the first reactant (the
// cell being updated), `into_b` to the second (the neighbour it meets).
struct Reaction {
  std::optional<Explosion> explosion;
  std::optional<MaterialId> into_a;  // absent: keeps its material
  std::optional<MaterialId> into_b;
  std::optional<std::int16_t> min_temp;  // hotter reactant at least this warm
  std::optional<std::int16_t> max_temp;  // hotter reactant at most this warm
  float p = 1.0f;                        // 0..1, chance per tick
  float heat = 0.0f;                     // kelvin, applied to both reactants
  bool corrosive = false;
};

struct CFree {
  void operator()(void* p) const { std::free(p); }
};

struct MaterialTable {
  std::vector<Material> materials;  // index is the MaterialId
  // For the k-th reaction definition: the forward record at 2k, swapped at 2k+1.
  std::vector<Reaction> reactions;
  // n x n entries, row-major (first * n + second): 0 = no reaction, else
  // index into `reactions` plus 1. Allocated zeroed, so untouched pages of a
  // huge table cost nothing.
  std::unique_ptr<std::uint16_t[], CFree> pairs;
  std::unordered_map<std::string, MaterialId> by_name;
  MaterialId vacuum = 0, air = 0, fire = 0, rubble = 0, spark = 0;

  // Parses both data-file texts (materials first) and builds the table, or
  // returns the first fault's message.
  static std::expected<std::shared_ptr<const MaterialTable>, std::string> load(std::string_view materials_text,
                                                                               std::string_view reactions_text);

  // The checking and converting half of load, on already parsed records.
  static std::expected<std::shared_ptr<const MaterialTable>, std::string> build(
      const std::vector<MaterialDef>& materials, const std::vector<ReactionDef>& reactions);

  std::size_t size() const { return materials.size(); }

  // The reaction of first material x meeting second material y, or null.
  const Reaction* reaction(MaterialId x, MaterialId y) const {
    std::uint16_t v = pairs[std::size_t{x} * materials.size() + y];
    return v == 0 ? nullptr : &reactions[v - 1u];
  }
};

}  // namespace qv_matter
