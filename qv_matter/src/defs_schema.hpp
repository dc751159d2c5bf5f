/*
 * Names, in the data files' own spelling, each enum value and each definition record's fields for
 * the ron engine. In each `names` array a value's position is its enumerator's value, so the order
 * must follow the enum declarations. Each `Schema` gives the record's written prefix and its field
 * table. A field marked `ron::required` must appear in the record. Any other field keeps its
 * member initialiser from defs.hpp when the record leaves it out. The tests show that unknown keys
 * are skipped, a repeated key is a fault, and a record may be written with or without its prefix.
 */
#pragma once
// How the data files spell each definition record: one field table per record
// form and the written names of phases and tags, read by the ron engine.

#include <array>
#include <string_view>

#include "qv_matter/defs.hpp"
#include "qv_matter/material_table.hpp"
#include "ron/ron.hpp"

template <>
struct ron::Enum<qv_matter::Phase> {
  // The reader matches these names exactly, with case. For example, `solid` is rejected, as the
  // tests show.
  static constexpr std::array<std::string_view, 5> names = {"Void", "Gas", "Liquid", "Powder", "Solid"};
};

template <>
struct ron::Enum<qv_matter::Tag> {
  // The reader matches these upper-case, underscored spellings exactly, so `MoltenMetal` is
  // rejected in a `tags` list. A reaction's "#" operand is matched differently: against TAG_NAMES
  // in material_table.cpp, ignoring case and underscores.
  static constexpr std::array<std::string_view, qv_matter::TAG_COUNT> names = {
      "EARTH",   "METAL", "FIRE", "ICE",          "WATER",    "ACID",    "PLASMA", "SPACE", "STONE",
      "SAND",    "MUD",   "LAVA", "MOLTEN_METAL", "STEAM",    "AIR",     "SMOKE",  "TOXIN", "LIGHTNING",
      "CRYSTAL", "GLASS", "OIL",  "SALT",         "OBSIDIAN", "ORGANIC", "XENO",   "HUMAN", "CORE",
  };
};

template <>
struct ron::Schema<qv_matter::TransitionDef> {
  using T = qv_matter::TransitionDef;
  // This name must equal a written record prefix. It also appears in the text of "missing field"
  // faults.
  static constexpr std::string_view name = "TransitionDef";
  // Both keys are required, so an `above` or `below` that is written must give a temperature and a
  // target.
  static constexpr auto fields = std::to_array<ron::Field<T>>({
      ron::field<&T::temp>("temp", ron::required),
      ron::field<&T::into>("into", ron::required),
  });
};

template <>
struct ron::Schema<qv_matter::IgniteDef> {
  using T = qv_matter::IgniteDef;
  static constexpr std::string_view name = "IgniteDef";
  // `chance` may be left out; it then stays 0.1, and build copies it without clamping.
  static constexpr auto fields = std::to_array<ron::Field<T>>({
      ron::field<&T::temp>("temp", ron::required),
      ron::field<&T::into>("into", ron::required),
      ron::field<&T::chance>("chance"),
  });
};

template <>
struct ron::Schema<qv_matter::LifetimeDef> {
  using T = qv_matter::LifetimeDef;
  static constexpr std::string_view name = "LifetimeDef";
  // The reader rejects a `ticks` value outside 0..255. Build later raises a `ticks` of 0 to 1 and
  // caps `variance` at ticks - 1.
  static constexpr auto fields = std::to_array<ron::Field<T>>({
      ron::field<&T::ticks>("ticks", ron::required),
      ron::field<&T::variance>("variance"),
      ron::field<&T::slow>("slow"),
      ron::field<&T::into>("into", ron::required),
  });
};

template <>
struct ron::Schema<qv_matter::ExplosionDef> {
  using T = qv_matter::ExplosionDef;
  static constexpr std::string_view name = "ExplosionDef";
  // Both keys are required. The reader range-checks `radius` against the uint8_t member, so 300 is
  // a fault.
  static constexpr auto fields = std::to_array<ron::Field<T>>({
      ron::field<&T::radius>("radius", ron::required),
      ron::field<&T::power>("power", ron::required),
  });
};

template <>
struct ron::Schema<qv_matter::MaterialDef> {
  using T = qv_matter::MaterialDef;
  static constexpr std::string_view name = "MaterialDef";
  // Only `name`, `phase` and `color` are required. The optional members must be written as
  // Some(...) or None. `color` is only read as text here, and build checks its digits later.
  static constexpr auto fields = std::to_array<ron::Field<T>>({
      ron::field<&T::name>("name", ron::required),
      ron::field<&T::phase>("phase", ron::required),
      ron::field<&T::density>("density"),
      ron::field<&T::heat_capacity>("heat_capacity"),
      ron::field<&T::conductivity>("conductivity"),
      ron::field<&T::base_temp>("base_temp"),
      ron::field<&T::heat_source>("heat_source"),
      ron::field<&T::above>("above"),
      ron::field<&T::below>("below"),
      ron::field<&T::ignite>("ignite"),
      ron::field<&T::lifetime>("lifetime"),
      ron::field<&T::electric>("electric"),
      ron::field<&T::conductive>("conductive"),
      ron::field<&T::hardness>("hardness"),
      ron::field<&T::corrosion_resistance>("corrosion_resistance"),
      ron::field<&T::viscosity>("viscosity"),
      ron::field<&T::diffuses>("diffuses"),
      ron::field<&T::needs_air>("needs_air"),
      ron::field<&T::absorbable>("absorbable"),
      ron::field<&T::tags>("tags"),
      ron::field<&T::color>("color", ron::required),
      ron::field<&T::color_variation>("color_variation"),
  });
};

template <>
struct ron::Schema<qv_matter::ReactionDef> {
  using T = qv_matter::ReactionDef;
  static constexpr std::string_view name = "ReactionDef";
  // All four operand and result names are required. They stay plain text until build resolves them
  // against the material names and tags.
  static constexpr auto fields = std::to_array<ron::Field<T>>({
      ron::field<&T::a>("a", ron::required),
      ron::field<&T::b>("b", ron::required),
      ron::field<&T::into_a>("into_a", ron::required),
      ron::field<&T::into_b>("into_b", ron::required),
      ron::field<&T::p>("p"),
      ron::field<&T::heat>("heat"),
      ron::field<&T::min_temp>("min_temp"),
      ron::field<&T::max_temp>("max_temp"),
      ron::field<&T::corrosive>("corrosive"),
      ron::field<&T::explosion>("explosion"),
  });
};
