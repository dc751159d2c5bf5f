// Reading the materials file: a generated text of about 10 MB with every key
// in use, parsed alone and loaded whole (parse, checks, pair table).

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "qv_matter/material_table.hpp"

namespace {

const char* const WELL_KNOWN[] = {"Vacuum",   "Air",     "Fire",     "Smoke",      "Water",   "Steam",   "Rubble",
                                  "Ash",      "Spark",   "Plasma",   "Lava",       "Acid",    "Flesh",   "Steel",
                                  "Concrete", "Circuit", "Xenomass", "CoreMatter", "CryoGas", "ToxicGas"};

// Appended piecewise: g++ 12 warns falsely (-Wrestrict) on long chains of operator+.
void append_record(std::string& out, std::string_view name, std::string_view phase, std::size_t i) {
  out += "  MaterialDef(name: \"";
  out += name;
  out += "\", phase: ";
  out += phase;
  out += ", density: ";
  out += std::to_string(i % 300);
  out +=
      ".25, heat_capacity: 1.5, conductivity: 0.35,\n"
      "    base_temp: Some(293.15), above: Some(TransitionDef(temp: 1200.0, into: \"Lava\")),\n"
      "    ignite: Some(IgniteDef(temp: 700.5, into: \"Fire\", chance: 0.05)),\n"
      "    lifetime: Some(LifetimeDef(ticks: 120, variance: 30, slow: 2, into: \"Ash\")),\n"
      "    hardness: 40, viscosity: 3, conductive: true, tags: [STONE, EARTH, MOLTEN_METAL],\n"
      "    // generated\n"
      "    color: \"#8a7f70\", color_variation: 0.12),\n";
}

// About `bytes` of materials text: the twenty engine materials, then as many
// generated ones as fit.
std::string materials_text(std::size_t bytes) {
  std::string text = "[\n";
  std::size_t i = 0;
  // The index starts at 0, so only the first of the twenty names gets the phase "Void"; after this
  // loop i is 20, where the generated names begin.
  for (const char* name : WELL_KNOWN) append_record(text, name, i == 0 ? "Void" : "Solid", i), ++i;
  // The size is checked before each record is appended, so the text ends up to one record longer
  // than `bytes`, plus the closing bracket.
  for (; text.size() < bytes; ++i) {
    std::string name = std::to_string(i);
    // Names are "M" and the index, for example i = 20 gives "M20", so each generated name is
    // distinct.
    name.insert(name.begin(), 'M');
    append_record(text, name, "Powder", i);
  }
  text += "]\n";
  return text;
}

const std::string& ten_mb() {
  // 10u << 20 is 10,485,760 bytes. The text is built once, on the first call, and both benchmarks
  // share it, so building it is never timed.
  static const std::string text = materials_text(10u << 20);
  return text;
}

void BM_ParseMaterials(benchmark::State& state) {
  const std::string& text = ten_mb();
  for (auto _ : state) {
    auto defs = qv_matter::parse_materials(text);
    if (!defs) state.SkipWithError(defs.error().c_str());
    benchmark::DoNotOptimize(defs);
  }
  // Every iteration reads the whole text, so bytes processed is iterations times the text size and
  // is reported as bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseMaterials)->Unit(benchmark::kMillisecond);

void BM_LoadMaterialTable(benchmark::State& state) {
  const std::string& text = ten_mb();
  std::size_t count = 0;
  for (auto _ : state) {
    auto table = qv_matter::MaterialTable::load(text, "[]");
    if (!table) {
      state.SkipWithError(table.error().c_str());
      // Once the load fails, the loop is left, and no further iterations run.
      break;
    }
    // This keeps the size of the last table loaded, which is reported below as the "materials"
    // counter.
    count = (*table)->size();
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["materials"] = static_cast<double>(count);
}
BENCHMARK(BM_LoadMaterialTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
