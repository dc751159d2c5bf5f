#pragma once
// The HUD tests' material table: the twenty required materials, a name of
// exactly 14 characters (id 20) and one of 16 (id 21).

#include <memory>
#include <stdexcept>

#include "minimal_materials.hpp"
#include "qv_matter/material_table.hpp"

namespace hud_test {

using qv_matter::MaterialId;

inline std::shared_ptr<const qv_matter::MaterialTable> table() {
  static const auto t = [] {
    auto loaded = qv_matter::MaterialTable::load(
        qv_matter::fixtures::minimal_materials(
            R"(MaterialDef(name: "ObsidianShards", phase: Powder, density: 200.0, color: "#202030"),
               MaterialDef(name: "SuperheatedSteam", phase: Gas, density: 0.5, color: "#E0E0F0"),)"),
        "[]");
    if (!loaded) throw std::runtime_error(loaded.error());
    return *loaded;
  }();
  return t;
}

inline constexpr MaterialId AIR = 1, FIRE = 2, SMOKE = 3, WATER = 4, RUBBLE = 6, ASH = 7, LAVA = 10, ACID = 11,
                            FLESH = 12, STEEL = 13, CONCRETE = 14, CIRCUIT = 15, XENOMASS = 16, OBSIDIAN = 20,
                            STEAM = 21;

}  // namespace hud_test
