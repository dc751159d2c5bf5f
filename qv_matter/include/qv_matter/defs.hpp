#pragma once
// The definition records of materials.ron and reactions.ron, one struct per
// record form, exactly as the files write them (names, numbers as written).
// MaterialTable::build checks and converts them into the run-time table.
//
// A member's initialiser is the key's default when a record leaves it out.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv_matter {

enum class Phase : std::uint8_t;
enum class Tag : std::uint8_t;

struct TransitionDef {
  float temp = 0.0f;  // kelvin
  std::string into;   // a material name
};

struct IgniteDef {
  float temp = 0.0f;
  std::string into;
  float chance = 0.1f;
};

struct LifetimeDef {
  std::uint8_t ticks = 0;
  std::uint8_t variance = 0;
  std::uint8_t slow = 0;
  std::string into;
};

struct ExplosionDef {
  std::uint8_t radius = 0;
  float power = 0.0f;
};

struct MaterialDef {
  std::string name;
  Phase phase{};
  float density = 0.0f;
  float heat_capacity = 1.0f;
  float conductivity = 0.0f;
  std::optional<float> base_temp;
  std::optional<float> heat_source;
  std::optional<TransitionDef> above;
  std::optional<TransitionDef> below;
  std::optional<IgniteDef> ignite;
  std::optional<LifetimeDef> lifetime;
  std::optional<std::uint16_t> electric;
  bool conductive = false;
  std::uint8_t hardness = 0;
  std::uint8_t corrosion_resistance = 0;
  std::uint8_t viscosity = 0;
  bool diffuses = false;
  bool needs_air = false;
  bool absorbable = true;
  std::vector<Tag> tags;
  std::string color;  // "#" characters, then RRGGBB or RRGGBBAA
  float color_variation = 0.0f;
};

struct ReactionDef {
  std::string a;  // a material name, or "#" and a tag name
  std::string b;
  std::string into_a;  // a material name, or "=" to keep the material
  std::string into_b;
  float p = 1.0f;
  float heat = 0.0f;
  std::optional<float> min_temp;
  std::optional<float> max_temp;
  bool corrosive = false;
  std::optional<ExplosionDef> explosion;
};

// Read a whole materials.ron or reactions.ron text into its records, in file
// order. A fault of shape gives the reader's message, "line:column: fault",
// without the file name.
std::expected<std::vector<MaterialDef>, std::string> parse_materials(std::string_view text);
std::expected<std::vector<ReactionDef>, std::string> parse_reactions(std::string_view text);

}  // namespace qv_matter
