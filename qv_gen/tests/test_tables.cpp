/*
 * Builds the material tables the generator's tests share and caches each in a function-local
 * static, so every call returns the same loaded table. The generated table wraps the inline
 * records with the fixture helper and has no reactions. The shipped table reads the two asset
 * files from the source tree and falls back to the generated table when either file cannot be
 * read. without_names copies a table and erases names from the copy's name lookup.
 */
#include "test_tables.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "minimal_materials.hpp"

namespace qv_gen::test {

namespace {

// gen_table splices these records into fixtures::minimal_materials, so the text is a fragment of
// that helper's list rather than a complete file.
constexpr std::string_view GEN_RECORDS = R"(
  MaterialDef(name: "Ice", phase: Solid, base_temp: Some(250.0), tags: [ICE], color: "#C0E0FF"),
  MaterialDef(name: "PackedIce", phase: Solid, tags: [ICE], color: "#A0C0F0"),
  MaterialDef(name: "Snow", phase: Powder, density: 40.0, tags: [ICE], color: "#F0F0FF"),
  MaterialDef(name: "Stone", phase: Solid, hardness: 60, tags: [STONE], color: "#808080"),
  MaterialDef(name: "Granite", phase: Solid, hardness: 80, tags: [STONE], color: "#907070"),
  MaterialDef(name: "Basalt", phase: Solid, hardness: 90, base_temp: Some(400.0), tags: [STONE], color: "#404048"),
  MaterialDef(name: "Obsidian", phase: Solid, hardness: 100, tags: [OBSIDIAN], color: "#201828"),
  MaterialDef(name: "Soil", phase: Powder, density: 160.0, tags: [EARTH], color: "#6B4A2B"),
  MaterialDef(name: "Moss", phase: Solid, tags: [ORGANIC], color: "#3A7A30"),
  MaterialDef(name: "Sand", phase: Powder, density: 150.0, tags: [SAND], color: "#D8C078"),
  MaterialDef(name: "Salt", phase: Powder, density: 140.0, tags: [SALT], color: "#F0F0F0"),
  MaterialDef(name: "Mud", phase: Liquid, density: 180.0, tags: [MUD], color: "#5A4020"),
  MaterialDef(name: "Biomass", phase: Solid, tags: [ORGANIC], color: "#507020"),
  MaterialDef(name: "OreIron", phase: Solid, hardness: 90, tags: [METAL], color: "#906050"),
  MaterialDef(name: "OreCopper", phase: Solid, hardness: 90, tags: [METAL], color: "#50A080"),
  MaterialDef(name: "Crystal", phase: Solid, hardness: 120, tags: [CRYSTAL], color: "#A0F0FF"),
  MaterialDef(name: "Oil", phase: Liquid, density: 80.0, lifetime: Some(LifetimeDef(ticks: 200, variance: 50, into: "Smoke")), tags: [OIL], color: "#202010"),
  MaterialDef(name: "Methane", phase: Gas, density: 0.5, color: "#C0FFC040"),
  MaterialDef(name: "Wood", phase: Solid, tags: [ORGANIC], color: "#705030"),
  MaterialDef(name: "ReinforcedGlass", phase: Solid, hardness: 150, tags: [GLASS, HUMAN], color: "#B0D0E080"),
  MaterialDef(name: "Battery", phase: Solid, electric: Some(40), tags: [METAL, HUMAN], color: "#E0C020"),
)";

// A failed load becomes an exception carrying the loader's error, so a broken fixture stops the
// test instead of handing on an empty table.
std::shared_ptr<const qv_matter::MaterialTable> load_or_die(const std::string& m, const std::string& r) {
  auto t = qv_matter::MaterialTable::load(m, r);
  if (!t) throw std::runtime_error("test table failed to load: " + t.error());
  return *t;
}

bool read_file(const std::string& path, std::string& out) {
  // Binary mode keeps the bytes exactly as stored; out is left untouched when the file cannot be
  // opened.
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace

std::shared_ptr<const qv_matter::MaterialTable> gen_table() {
  // If load_or_die throws, the static stays uninitialised and the next call tries the load again.
  static const auto table = load_or_die(qv_matter::fixtures::minimal_materials(GEN_RECORDS), "[]");
  return table;
}

std::shared_ptr<const qv_matter::MaterialTable> shipped_table() {
  static const auto table = [] {
    std::string m, r;
    const std::string dir = std::string(QV_SOURCE_DIR) + "/assets/";
    // Both files must be read before the assets are used; if present files fail to parse,
    // load_or_die throws instead of falling back.
    if (read_file(dir + "materials.ron", m) && read_file(dir + "reactions.ron", r)) return load_or_die(m, r);
    return gen_table();
  }();
  return table;
}

std::shared_ptr<const qv_matter::MaterialTable> without_names(const qv_matter::MaterialTable& table,
                                                              std::initializer_list<const char*> names) {
  auto copy = std::make_shared<qv_matter::MaterialTable>();
  // Only by_name loses entries; materials keeps every material, so ids taken before still index
  // the copy's materials.
  copy->materials = table.materials;
  copy->by_name = table.by_name;
  for (const char* n : names) copy->by_name.erase(n);
  return copy;
}

}  // namespace qv_gen::test
