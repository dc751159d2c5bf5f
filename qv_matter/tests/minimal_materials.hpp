#pragma once
// The smallest materials text that loads: the twenty materials the engine
// requires, with Vacuum of phase Void. Ids follow the order below (Vacuum 0,
// Air 1, ... ToxicGas 19). Link `qv_matter_fixtures` to include this file.
//
//   auto table = qv_matter::MaterialTable::load(qv_matter::fixtures::minimal_materials(), "[]");
//
// minimal_materials(extra) appends more records (each ending in a comma) after
// the twenty, so tests can add materials with ids from 20 up.

#include <string>
#include <string_view>

namespace qv_matter::fixtures {

inline constexpr std::string_view MINIMAL_MATERIAL_RECORDS = R"(
  MaterialDef(name: "Vacuum", phase: Void, color: "#00000000", absorbable: false),
  MaterialDef(name: "Air", phase: Gas, density: 1.0, tags: [AIR], color: "#A0C8FF10"),
  MaterialDef(name: "Fire", phase: Gas, density: 0.5, tags: [FIRE], color: "#FF6010"),
  MaterialDef(name: "Smoke", phase: Gas, density: 0.8, tags: [SMOKE], color: "#40404080"),
  MaterialDef(name: "Water", phase: Liquid, density: 100.0, tags: [WATER], color: "#3060D0C0"),
  MaterialDef(name: "Steam", phase: Gas, density: 0.6, tags: [STEAM], color: "#D0D0E060"),
  MaterialDef(name: "Rubble", phase: Powder, density: 200.0, tags: [STONE], color: "#707070"),
  MaterialDef(name: "Ash", phase: Powder, density: 30.0, color: "#505050"),
  MaterialDef(name: "Spark", phase: Gas, tags: [LIGHTNING], color: "#FFFF80"),
  MaterialDef(name: "Plasma", phase: Gas, tags: [PLASMA], color: "#FF80FF"),
  MaterialDef(name: "Lava", phase: Liquid, density: 250.0, tags: [LAVA], color: "#FF4000"),
  MaterialDef(name: "Acid", phase: Liquid, density: 110.0, tags: [ACID], color: "#80FF00"),
  MaterialDef(name: "Flesh", phase: Solid, tags: [ORGANIC, HUMAN], color: "#C06060"),
  MaterialDef(name: "Steel", phase: Solid, hardness: 200, tags: [METAL], color: "#8090A0"),
  MaterialDef(name: "Concrete", phase: Solid, hardness: 120, tags: [STONE, HUMAN], color: "#A0A0A0"),
  MaterialDef(name: "Circuit", phase: Solid, conductive: true, tags: [METAL, HUMAN], color: "#208040"),
  MaterialDef(name: "Xenomass", phase: Solid, tags: [XENO, ORGANIC], color: "#602080"),
  MaterialDef(name: "CoreMatter", phase: Solid, hardness: 255, tags: [CORE], color: "#FFD000"),
  MaterialDef(name: "CryoGas", phase: Gas, tags: [ICE], color: "#C0FFFF80"),
  MaterialDef(name: "ToxicGas", phase: Gas, tags: [TOXIN], color: "#60A02080"),
)";

inline std::string minimal_materials(std::string_view extra = {}) {
  std::string text = "[";
  text += MINIMAL_MATERIAL_RECORDS;
  text += extra;
  text += "]";
  return text;
}

}  // namespace qv_matter::fixtures
