// The shipped material set: the two data files in assets/ must load, give
// every material the game logic asks for by name its intended phase and tags,
// and keep the physical and balance facts the rest of the game relies on.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "qv_matter/material_table.hpp"
#include "shipped_table.hpp"

namespace {

using qv_matter::Material;
using qv_matter::MaterialId;
using qv_matter::Phase;
using qv_matter::Tag;
using qv_matter::tag_bit;

// Builds a bit set by OR-ing tag_bit of each tag, so an empty list gives 0 and a repeated tag
// changes nothing; mask({Tag::Metal, Tag::Human}) is tag_bit(Metal) | tag_bit(Human).
std::uint32_t mask(std::initializer_list<Tag> tags) {
  std::uint32_t m = 0;
  for (Tag t : tags) m |= tag_bit(t);
  return m;
}

// Adds a by-name accessor on top of the table_ and id() that every test here takes from
// ShippedTable.
class ShippedMaterials : public assets_test::ShippedTable {
 protected:
  // Looks up the name's id and returns a reference to that row of the shared table, so tests read
  // the loaded data in place.
  static const Material& mat(std::string_view name) { return table_->materials[id(name)]; }
};

// ---- Names, phases and tags -------------------------------------------------

// The lookup lists of the engine, the game state and the planet generator.
TEST_F(ShippedMaterials, EveryLookupListResolves) {
  // Each inner list is the full set of names one consumer resolves by string; names shared between
  // lists are simply checked more than once.
  const std::vector<std::vector<std::string_view>> lists = {
      {"Vacuum", "Air",  "Fire",  "Smoke", "Water",    "Steam",   "Rubble",   "Ash",        "Spark",   "Plasma",
       "Lava",   "Acid", "Flesh", "Steel", "Concrete", "Circuit", "Xenomass", "CoreMatter", "CryoGas", "ToxicGas"},
      {"Vacuum", "Air", "Fire", "Plasma", "Spark", "Lava", "Acid", "CryoGas", "Rubble", "MetalDust", "Snow", "Sand",
       "Flesh", "Concrete", "Circuit", "Battery", "Xenomass", "CoreMatter"},
      {"Vacuum",
       "Air",
       "Water",
       "Ice",
       "PackedIce",
       "Snow",
       "Stone",
       "Granite",
       "Basalt",
       "Obsidian",
       "Lava",
       "CoreMatter",
       "Soil",
       "Moss",
       "Sand",
       "Salt",
       "Ash",
       "Mud",
       "Acid",
       "Biomass",
       "OreIron",
       "OreCopper",
       "Crystal",
       "Oil",
       "Methane",
       "Wood",
       "Concrete",
       "Steel",
       "ReinforcedGlass",
       "Circuit",
       "Battery"},
  };
  // Uses EXPECT rather than ASSERT so a run reports every missing name, each tagged with its own
  // text, instead of stopping at the first.
  for (const auto& list : lists)
    for (std::string_view name : list) EXPECT_TRUE(table().by_name.contains(std::string(name))) << name;
}

// One row of the phase-and-tag expectations: the phase must match exactly, the tags only as a
// subset.
struct Expected {
  std::string_view name;
  Phase phase;
  std::uint32_t tags;  // tags the game logic reads; the material may have more
};

TEST_F(ShippedMaterials, EveryMaterialHasItsPhaseAndTags) {
  // A tags value of 0 checks the phase alone, since any tag set AND 0 is 0.
  const std::vector<Expected> cases = {
      {"Vacuum", Phase::Void, mask({Tag::Space})},
      // gases
      {"Air", Phase::Gas, mask({Tag::Air})},
      {"Methane", Phase::Gas, 0},
      {"Steam", Phase::Gas, mask({Tag::Steam})},
      {"Smoke", Phase::Gas, mask({Tag::Smoke})},
      {"CryoGas", Phase::Gas, 0},
      {"ToxicGas", Phase::Gas, mask({Tag::Toxin})},
      {"Fire", Phase::Gas, mask({Tag::Fire})},
      {"Plasma", Phase::Gas, mask({Tag::Plasma})},
      {"Spark", Phase::Gas, mask({Tag::Lightning})},
      // liquids
      {"Water", Phase::Liquid, mask({Tag::Water})},
      {"Oil", Phase::Liquid, mask({Tag::Oil})},
      {"Acid", Phase::Liquid, mask({Tag::Acid})},
      {"Lava", Phase::Liquid, mask({Tag::Lava})},
      {"MoltenMetal", Phase::Liquid, mask({Tag::MoltenMetal})},
      {"MoltenGlass", Phase::Liquid, mask({Tag::Glass})},
      // powders
      {"Sand", Phase::Powder, mask({Tag::Sand})},
      {"Salt", Phase::Powder, mask({Tag::Salt})},
      {"Snow", Phase::Powder, mask({Tag::Ice})},
      {"Ash", Phase::Powder, mask({Tag::Earth})},
      {"Rubble", Phase::Powder, mask({Tag::Stone})},
      {"MetalDust", Phase::Powder, mask({Tag::Metal})},
      {"Flesh", Phase::Powder, mask({Tag::Organic})},
      {"Mud", Phase::Powder, mask({Tag::Mud})},
      // natural solids
      {"Soil", Phase::Solid, mask({Tag::Earth})},
      {"Moss", Phase::Solid, mask({Tag::Organic})},
      {"Biomass", Phase::Solid, mask({Tag::Organic})},
      {"Wood", Phase::Solid, mask({Tag::Organic})},
      {"Stone", Phase::Solid, mask({Tag::Stone})},
      {"Granite", Phase::Solid, mask({Tag::Stone})},
      {"Basalt", Phase::Solid, mask({Tag::Stone})},
      {"Obsidian", Phase::Solid, mask({Tag::Obsidian})},
      {"Crystal", Phase::Solid, mask({Tag::Crystal})},
      {"Ice", Phase::Solid, mask({Tag::Ice})},
      {"PackedIce", Phase::Solid, mask({Tag::Ice})},
      {"OreIron", Phase::Solid, mask({Tag::Metal})},
      {"OreCopper", Phase::Solid, mask({Tag::Metal})},
      {"Glass", Phase::Solid, mask({Tag::Glass})},
      // the colony
      {"Concrete", Phase::Solid, mask({Tag::Human})},
      {"Steel", Phase::Solid, mask({Tag::Metal, Tag::Human})},
      {"ReinforcedGlass", Phase::Solid, mask({Tag::Glass, Tag::Human})},
      {"Circuit", Phase::Solid, mask({Tag::Human})},
      {"Battery", Phase::Solid, mask({Tag::Human})},
      // xeno and core
      {"Xenomass", Phase::Solid, mask({Tag::Xeno})},
      {"CoreMatter", Phase::Solid, mask({Tag::Core})},
  };
  // Each row is checked independently, so one wrong material does not hide the others.
  for (const auto& c : cases) {
    const Material& m = mat(c.name);
    EXPECT_EQ(m.phase, c.phase) << c.name;
    // Passes only if every expected bit is set. For Steel, expecting Metal|Human, a row carrying
    // Metal alone gives Metal after the AND, which differs from the expected value and fails.
    EXPECT_EQ(m.tags & c.tags, c.tags) << c.name << " lacks a tag";
  }
  // Every material of the files has a row above, so a new one gets a decision.
  EXPECT_EQ(table().size(), cases.size());
}

// The colony-destroyed figure counts Human cells: only building matter has it,
// and nothing else carries Xeno or Core.
TEST_F(ShippedMaterials, HumanXenoAndCoreTagsAreExclusive) {
  // Each tag is paired with the complete list of materials allowed to carry it.
  const std::vector<std::pair<Tag, std::vector<std::string_view>>> owners = {
      {Tag::Human, {"Concrete", "Steel", "ReinforcedGlass", "Circuit", "Battery"}},
      {Tag::Xeno, {"Xenomass"}},
      {Tag::Core, {"CoreMatter"}},
  };
  // Carriers are collected in table order, and vector equality compares order as well, so each
  // list above must follow the order of the files as well as naming the same materials.
  for (const auto& [tag, names] : owners) {
    std::vector<std::string_view> carriers;
    for (const Material& m : table().materials)
      if (m.has(tag)) carriers.push_back(m.name);
    EXPECT_EQ(carriers, names);
  }
}

// Soft natural matter, as the xeno nodes decide what they may infest.
bool infestable(const Material& m) {
  // Only these families count as soft ground; Tag::Obsidian is not among them, so Obsidian,
  // expected infestable below, passes only through another tag it carries.
  const auto soft =
      mask({Tag::Earth, Tag::Ice, Tag::Stone, Tag::Sand, Tag::Mud, Tag::Crystal, Tag::Salt, Tag::Organic});
  // Three filters must all hold: a phase at or above Powder in Phase's declared order, no Metal,
  // Glass or Human bit, and at least one soft bit. Hardness below 220 then excludes anything tough
  // enough, such as CoreMatter at 250 or more.
  return m.phase >= Phase::Powder && (m.tags & mask({Tag::Metal, Tag::Glass, Tag::Human})) == 0 &&
         (m.tags & soft) != 0 && m.hardness < 220;
}

// Both lists tie the helper's rules to the data: moving a material between families or changing
// its hardness flips its result here.
TEST_F(ShippedMaterials, XenomassInfestsNaturalGroundButNotTheColony) {
  for (std::string_view name : {"Soil", "Moss", "Biomass", "Wood", "Sand", "Salt", "Snow", "Ash", "Rubble", "Mud",
                                "Flesh", "Stone", "Granite", "Basalt", "Obsidian", "Crystal", "Ice", "PackedIce"})
    EXPECT_TRUE(infestable(mat(name))) << name;
  // Glass and ReinforcedGlass fail on the Glass bit, the ores, MetalDust and Steel on Metal, and
  // the colony pieces on Human.
  for (std::string_view name : {"Concrete", "Steel", "ReinforcedGlass", "Circuit", "Battery", "Glass", "OreIron",
                                "OreCopper", "MetalDust", "CoreMatter", "Xenomass", "Water", "Lava"})
    EXPECT_FALSE(infestable(mat(name))) << name;
}

// What a solid leaving the Crucible turns into, by its first matching tag.
std::string_view debris(const Material& m) {
  // Anything not solid is its own debris, which is why Sand maps to Sand and Water to Water in the
  // cases below.
  if (m.phase != Phase::Solid) return m.name;
  // Checks run in a fixed order and the first hit wins, so a material with both Metal and Glass
  // bits becomes MetalDust.
  if (m.has(Tag::Metal)) return "MetalDust";
  if (m.has(Tag::Ice)) return "Snow";
  if (m.has(Tag::Crystal) || m.has(Tag::Glass)) return "Sand";
  if (m.has(Tag::Organic)) return "Flesh";
  return "Rubble";
}

TEST_F(ShippedMaterials, CrucibleDebrisFollowsTheFamilies) {
  // Circuit and Battery are expected to give MetalDust, so besides Human they must carry Metal.
  // Concrete and Xenomass fall through to Rubble, so they must carry none of the five tags
  // checked.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"Steel", "MetalDust"},   {"Circuit", "MetalDust"}, {"Battery", "MetalDust"},
      {"OreIron", "MetalDust"}, {"Ice", "Snow"},          {"PackedIce", "Snow"},
      {"Crystal", "Sand"},      {"Glass", "Sand"},        {"ReinforcedGlass", "Sand"},
      {"Wood", "Flesh"},        {"Moss", "Flesh"},        {"Biomass", "Flesh"},
      {"Stone", "Rubble"},      {"Obsidian", "Rubble"},   {"Concrete", "Rubble"},
      {"Xenomass", "Rubble"},   {"Sand", "Sand"},         {"Water", "Water"},
  };
  // The debris of each solid is compared by name, so a renamed debris material fails here as well
  // as in the lookup.
  for (const auto& [name, expected] : cases) EXPECT_EQ(debris(mat(name)), expected) << name;
  // Because debris() returns non-solids unchanged, each debris material is its own debris and the
  // chain stops after one step.
  for (std::string_view d : {"MetalDust", "Snow", "Sand", "Flesh", "Rubble"})
    EXPECT_NE(mat(d).phase, Phase::Solid) << d << " must not be a solid, or debris would never settle";
}

// ---- Density ---------------------------------------------------------------------

TEST_F(ShippedMaterials, DensityOrdersThePhases) {
  // The starting values make the comparison pass trivially when a phase has no members: 0 if there
  // is no gas, 1e9 if there is no liquid.
  float heaviest_gas = 0.0f, lightest_liquid = 1e9f;
  for (const Material& m : table().materials) {
    if (m.phase == Phase::Gas) heaviest_gas = std::max(heaviest_gas, m.density);
    if (m.phase == Phase::Liquid) lightest_liquid = std::min(lightest_liquid, m.density);
  }
  // The strict gap between the heaviest gas and the lightest liquid holds for every pair of gas
  // and liquid in the table.
  EXPECT_LT(heaviest_gas, lightest_liquid);

  // Every density below is compared to Water or Air, never to a fixed number, so the data may
  // rescale densities freely.
  const float water = mat("Water").density, air = mat("Air").density;
  EXPECT_GT(mat("Sand").density, water);
  EXPECT_GT(mat("Rubble").density, water);
  EXPECT_LT(mat("Oil").density, water);
  EXPECT_LT(mat("Methane").density, air);
  EXPECT_GT(mat("CryoGas").density, air);
  EXPECT_GT(mat("ToxicGas").density, air);
  // Hot gases rise.
  for (std::string_view name : {"Steam", "Smoke", "Fire", "Plasma"}) EXPECT_LT(mat(name).density, air) << name;
}

// ---- Temperatures ------------------------------------------------------------------

TEST_F(ShippedMaterials, WaterFreezesAndBoilsWithHysteresis) {
  const Material& water = mat("Water");
  // Both transitions are optional fields; the ASSERT stops the test before the dereferences that
  // follow.
  ASSERT_TRUE(water.below && water.above);
  EXPECT_EQ(water.below->into, id("Ice"));
  // Freezing may sit within 2 K of 273, while boiling must be exactly 373.
  EXPECT_NEAR(water.below->temp, 273, 2);
  EXPECT_EQ(water.above->into, id("Steam"));
  EXPECT_EQ(water.above->temp, 373);

  const Material& ice = mat("Ice");
  ASSERT_TRUE(ice.above);
  EXPECT_EQ(ice.above->into, id("Water"));
  // Ice melts above the point where water freezes, leaving a band where either phase stays put.
  // With water freezing at 273 and ice melting at 275, a cell at 274 keeps whichever phase it has.
  EXPECT_GT(ice.above->temp, water.below->temp);

  const Material& steam = mat("Steam");
  ASSERT_TRUE(steam.below);
  EXPECT_EQ(steam.below->into, id("Water"));
  // The same gap on the hot side: steam condenses below the temperature at which water boils.
  EXPECT_LT(steam.below->temp, water.above->temp);
  // New steam must not condense at once, or cooling reactions would rain ice.
  ASSERT_TRUE(steam.base_temp);
  // base_temp is optional and checked just above, so the dereference is guarded.
  EXPECT_GT(*steam.base_temp, steam.below->temp);
  // Steam can only condense if it cools toward ambient, which needs diffusion
  // or a lifetime.
  EXPECT_TRUE(steam.diffuses || steam.lifetime.ticks != 0);
}

TEST_F(ShippedMaterials, RockMetalAndSandMeltAndSet) {
  // Expected melting target with an inclusive kelvin range for the temperature of its above
  // transition.
  struct Melt {
    std::string_view solid, melt;
    int lo, hi;
  };
  const std::vector<Melt> melts = {
      {"Stone", "Lava", 1400, 1500},
      {"Granite", "Lava", 1400, 1550},
      {"Basalt", "Lava", 1400, 1500},
      {"Obsidian", "Lava", 1400, 1500},
      {"Sand", "MoltenGlass", 1500, 2000},
      {"Steel", "MoltenMetal", 1500, 2000},
      {"OreIron", "MoltenMetal", 1500, 2000},
      {"Circuit", "MoltenMetal", 1200, 2000},
      {"MetalDust", "MoltenMetal", 1400, 2000},
  };
  for (const auto& m : melts) {
    const Material& s = mat(m.solid);
    ASSERT_TRUE(s.above) << m.solid;
    EXPECT_EQ(s.above->into, id(m.melt)) << m.solid;
    EXPECT_GE(s.above->temp, m.lo) << m.solid;
    EXPECT_LE(s.above->temp, m.hi) << m.solid;
  }
  const Material& lava = mat("Lava");
  ASSERT_TRUE(lava.below);
  // Either volcanic rock is accepted as the setting target of lava.
  EXPECT_TRUE(lava.below->into == id("Basalt") || lava.below->into == id("Obsidian"));
  ASSERT_TRUE(mat("MoltenMetal").below);
  EXPECT_EQ(mat("MoltenMetal").below->into, id("Steel"));
  ASSERT_TRUE(mat("MoltenGlass").below);
  EXPECT_EQ(mat("MoltenGlass").below->into, id("Glass"));
}

// A freshly generated planet must rest: nothing the generator writes may melt,
// freeze, boil or ignite at the temperature it is written at, or the planet
// rearranges itself during its settling steps.
TEST_F(ShippedMaterials, GeneratedMatterRestsAtItsGenerationTemperature) {
  // Inclusive range of temperatures at which the generator writes this material.
  struct Band {
    std::string_view name;
    int lo, hi;  // kelvin
  };
  // Vacuum, Concrete and the other single-value bands are written at one temperature only.
  const std::vector<Band> bands = {
      {"Air", 245, 1300},
      {"Vacuum", 290, 290},
      {"Water", 290, 349},
      {"Ice", 255, 255},
      {"PackedIce", 245, 245},
      {"Snow", 245, 250},
      {"Oil", 245, 419},
      {"Methane", 245, 519},
      {"Lava", 1280, 1334},
      {"Basalt", 290, 1334},
      {"Stone", 245, 1300},
      {"Granite", 245, 1300},
      {"Obsidian", 290, 330},
      {"Soil", 290, 330},
      {"Moss", 290, 300},
      {"Sand", 245, 330},
      {"Salt", 290, 320},
      {"Ash", 290, 320},
      {"Mud", 290, 290},
      {"Acid", 290, 290},
      {"Biomass", 290, 300},
      {"OreIron", 290, 1300},
      {"OreCopper", 290, 1300},
      {"Crystal", 290, 1300},
      {"Wood", 290, 290},
      {"Concrete", 290, 290},
      {"Steel", 290, 290},
      {"ReinforcedGlass", 290, 290},
      {"Circuit", 290, 290},
      {"Battery", 290, 290},
      {"CoreMatter", 1350, 1350},
      // not generated, but infestation must hold out next to the core
      {"Xenomass", 245, 1400},
  };
  for (const auto& b : bands) {
    const Material& m = mat(b.name);
    // The generator writes ice-tagged matter at its base temperature.
    int lo = b.lo, hi = b.hi;
    // The band from the list is replaced by the base temperature, so Ice is checked at its base
    // temperature rather than 255 and Snow not over 245 to 250.
    if (m.has(Tag::Ice) && m.base_temp) lo = hi = *m.base_temp;
    // A transition at exactly the band edge passes. Water, band 290 to 349, passes because it
    // boils at 373 and freezes near 273.
    if (m.above) {
      EXPECT_GE(m.above->temp, hi) << b.name << " changes above " << m.above->temp;
    }
    if (m.below) {
      EXPECT_LE(m.below->temp, lo) << b.name << " changes below " << m.below->temp;
    }
    if (m.ignite) {
      EXPECT_GE(m.ignite->temp, hi) << b.name << " ignites above " << m.ignite->temp;
    }
    // A nonzero lifetime would turn generated matter into something else over time, whatever its
    // temperature.
    EXPECT_EQ(m.lifetime.ticks, 0) << b.name << " would decay away";
  }
}

TEST_F(ShippedMaterials, CoreMatterIsHotAndUnbreakable) {
  // Needs heat in three ways: a hardness floor, a base temperature of at least 1300 K and a heat
  // source of at least 1300.
  const Material& core = mat("CoreMatter");
  EXPECT_GE(core.hardness, 250);  // explosions never break it
  ASSERT_TRUE(core.base_temp);
  EXPECT_GE(*core.base_temp, 1300);
  ASSERT_TRUE(core.heat_source);
  EXPECT_GE(*core.heat_source, 1300);
  // Only infestation may reduce it: no transition, decay or absorbing.
  EXPECT_FALSE(core.above || core.below || core.ignite);
  EXPECT_EQ(core.lifetime.ticks, 0);
  // A core cell that could be absorbed would also shrink the core by something other than
  // infestation.
  EXPECT_FALSE(core.absorbable);
  // Xenomass that replaces it stays Xenomass next to the core's heat.
  const Material& xeno = mat("Xenomass");
  // The Xenomass that replaces core sits at core heat, so it must have no transition, ignition or
  // decay of its own.
  EXPECT_FALSE(xeno.above || xeno.below || xeno.ignite);
  EXPECT_EQ(xeno.lifetime.ticks, 0);
}

TEST_F(ShippedMaterials, ShortLivedMatterDecaysIntoTheNextStage) {
  // Expected decay product, with an upper bound on the lifetime in ticks; the lower bound is any
  // nonzero value.
  struct Decay {
    std::string_view name, into;
    int max_ticks;
  };
  const std::vector<Decay> decays = {
      {"Fire", "Smoke", 100}, {"Smoke", "Air", 255},   {"Spark", "Air", 20},
      {"Plasma", "Fire", 20}, {"CryoGas", "Air", 255}, {"ToxicGas", "Air", 255},
  };
  for (const auto& d : decays) {
    const Material& m = mat(d.name);
    EXPECT_NE(m.lifetime.ticks, 0) << d.name;
    EXPECT_LE(m.lifetime.ticks, d.max_ticks) << d.name;
    EXPECT_EQ(m.lifetime.into, id(d.into)) << d.name;
  }
  // Each fuel must name Fire as its ignition product; ignition temperatures are bounded by the
  // generation test instead.
  for (std::string_view fuel : {"Wood", "Oil", "Methane", "Moss", "Biomass"}) {
    const Material& m = mat(fuel);
    ASSERT_TRUE(m.ignite) << fuel;
    EXPECT_EQ(m.ignite->into, id("Fire")) << fuel;
  }
  ASSERT_TRUE(mat("CryoGas").base_temp);
  EXPECT_LT(*mat("CryoGas").base_temp, 150);  // cold enough to slow bodies
}

// ---- Electricity and hardness --------------------------------------------------------

TEST_F(ShippedMaterials, ConductorsHardnessAndPower) {
  // Conductivity is fixed for both sides of a circuit line: the metals carry charge, and the
  // building and ground around them do not.
  for (std::string_view name : {"Steel", "Circuit", "OreIron", "OreCopper"})
    EXPECT_TRUE(mat(name).conductive) << name;
  for (std::string_view name : {"Water", "Concrete", "ReinforcedGlass", "Stone", "Air"})
    EXPECT_FALSE(mat(name).conductive) << name;
  // Battery and Spark must both carry a positive charge value.
  EXPECT_GT(mat("Battery").electric, 0);
  EXPECT_GT(mat("Spark").electric, 0);
  EXPECT_GE(mat("Steel").hardness, 200);
  EXPECT_GE(mat("ReinforcedGlass").hardness, 200);
}

// ---- Chemistry --------------------------------------------------------------------------

struct Pair {
  // Operands in lookup order, then the expected result for each operand in the same order.
  std::string_view first, second;
  std::string_view into_a, into_b;  // "=" keeps the reactant
};

TEST_F(ShippedMaterials, KeyReactionsResolveThroughTheirOperands) {
  // Water with Lava and Lava with Water are both listed because a reaction is looked up by ordered
  // pair, and into_a always belongs to the first operand.
  const std::vector<Pair> pairs = {
      {"Water", "Lava", "Steam", "Obsidian"},
      {"Lava", "Water", "Obsidian", "Steam"},
      {"Water", "MoltenGlass", "Steam", "Obsidian"},
      {"Water", "MoltenMetal", "Steam", "Steel"},
      {"Water", "Fire", "=", "Steam"},
      {"Acid", "Granite", "ToxicGas", "Air"},
      {"Acid", "Steel", "ToxicGas", "Air"},
      {"Acid", "Flesh", "ToxicGas", "Air"},
      {"Fire", "Wood", "=", "Fire"},
      {"Fire", "Oil", "=", "Fire"},
      {"Fire", "Moss", "=", "Fire"},
      {"Fire", "Biomass", "=", "Fire"},
      {"Spark", "Methane", "Fire", "Fire"},
      {"CryoGas", "Water", "=", "Ice"},
      {"CryoGas", "Lava", "=", "Obsidian"},
      {"Salt", "Snow", "Water", "Water"},
      {"Salt", "Ice", "Water", "Water"},
      {"ToxicGas", "Moss", "=", "Biomass"},
      {"Xenomass", "Flesh", "=", "Xenomass"},
      {"Xenomass", "Biomass", "=", "Xenomass"},
      {"Plasma", "Xenomass", "=", "Ash"},
  };
  // An empty optional means the operand keeps its material, shown as "=" to match the expectations
  // above.
  auto result = [&](const std::optional<MaterialId>& into) -> std::string_view {
    return into ? std::string_view(table().materials[*into].name) : "=";
  };
  for (const auto& p : pairs) {
    // A null pointer means the pair does not react; the ASSERT stops this test before the
    // dereferences below.
    const auto* r = table().reaction(id(p.first), id(p.second));
    ASSERT_NE(r, nullptr) << p.first << " + " << p.second;
    EXPECT_EQ(result(r->into_a), p.into_a) << p.first << " + " << p.second;
    EXPECT_EQ(result(r->into_b), p.into_b) << p.first << " + " << p.second;
    // A reaction with chance 0 would resolve but never fire.
    EXPECT_GT(r->p, 0.0f) << p.first << " + " << p.second;
  }
}

// Plasma melts by heat: one touch takes rock past its melting point.
TEST_F(ShippedMaterials, PlasmaHeatsRockPastMelting) {
  // Each target starts at the generation temperature of 290 K, so the heat of the reaction alone
  // must carry it past melting. Stone, melting between 1400 and 1500, needs a heat above 1110 to
  // 1210.
  for (std::string_view name : {"Stone", "Granite", "Basalt", "Soil", "Ice", "Snow"}) {
    const auto* r = table().reaction(id("Plasma"), id(name));
    ASSERT_NE(r, nullptr) << name;
    const Material& m = mat(name);
    ASSERT_TRUE(m.above) << name;
    EXPECT_GT(290 + static_cast<int>(r->heat), m.above->temp) << name;
  }
  // The core has no plasma reaction, consistent with it having no transitions.
  EXPECT_EQ(table().reaction(id("Plasma"), id("CoreMatter")), nullptr);
}

// A charge walking a conductor looks up (Spark, neighbour) for every cell it
// touches: only fuels may explode, or a live circuit line would blow up its
// own walls and battery.
TEST_F(ShippedMaterials, SparksExplodeOnlyFuel) {
  // Tries every material as the neighbour of table().spark. A reaction may exist for any of them,
  // but only Methane and Oil may carry an explosion.
  for (MaterialId m = 0; m < table().size(); ++m) {
    const auto* r = table().reaction(table().spark, m);
    const std::string& name = table().materials[m].name;
    const bool fuel = name == "Methane" || name == "Oil";
    EXPECT_EQ(r != nullptr && r->explosion.has_value(), fuel) << name;
  }
}

// Corrosion is scaled by the neighbour's resistance. Acid's own resistance of
// 255 makes the reversed pair inert, so the victim's resistance always counts.
TEST_F(ShippedMaterials, AcidEatsStoneFasterThanSteel) {
  // Repeats the corrosion scaling: a corrosive reaction keeps p times (1 minus resistance / 255).
  // With p 0.5 and resistance 204 this gives 0.1; resistance 255 gives 0, and a missing reaction
  // also counts as 0.
  auto chance = [&](std::string_view first, std::string_view second) {
    const auto* r = table().reaction(id(first), id(second));
    if (r == nullptr) return 0.0f;
    float p = r->p;
    if (r->corrosive) p = p * (1.0f - static_cast<float>(mat(second).corrosion_resistance) / 255.0f);
    return p;
  };
  // Compares effective chances, so the order holds whether it comes from p or from the two
  // resistances.
  EXPECT_GT(chance("Acid", "Stone"), chance("Acid", "Steel"));
  EXPECT_GE(chance("Acid", "Steel"), 0.02f);  // acid on steel stays awake and keeps eating
  EXPECT_EQ(chance("Stone", "Acid"), 0.0f);
  EXPECT_EQ(chance("Steel", "Acid"), 0.0f);
  // Zero either because no reaction exists or because a corrosive one is scaled to nothing by a
  // resistance of 255.
  EXPECT_EQ(chance("Acid", "Obsidian"), 0.0f);  // acid pools lined with obsidian keep
  EXPECT_EQ(chance("Acid", "Acid"), 0.0f);
}

// ---- Colours -------------------------------------------------------------------------------

TEST_F(ShippedMaterials, ColoursShowThroughGasesAndTextureTheGround) {
  // Vacuum is fully transparent; every gas, checked below, is at least partly see-through.
  EXPECT_EQ(mat("Vacuum").color.a, 0);
  for (const Material& m : table().materials) {
    if (m.phase == Phase::Gas) {
      EXPECT_LT(m.color.a, 255) << m.name;
    }
  }
  EXPECT_LT(mat("Water").color.a, 255);
  // Clean gases must draw as one flat colour, with no per-cell variation.
  for (std::string_view clean : {"Air", "Steam", "Methane", "CryoGas", "Spark"})
    EXPECT_EQ(mat(clean).color_variation, 0.0f) << clean;
  // Ground materials need some variation so that large areas look textured.
  for (std::string_view ground :
       {"Stone", "Granite", "Basalt", "Soil", "Sand", "Moss", "Rubble", "OreIron", "Crystal"})
    EXPECT_GT(mat(ground).color_variation, 0.0f) << ground;
}

}  // namespace
