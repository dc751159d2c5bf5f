/*
 * Tests how MaterialTable::load turns a materials text and a reactions text into a shared,
 * read-only table, or into the first error message it finds. The helpers load_ok and load_error
 * wrap one load, and by_name and pair look up entries in the finished table. The material tests
 * cover default values, clamping of numbers and temperatures, colour parsing, and the check for
 * phase-change cycles. The reaction tests cover how each reaction record becomes a forward entry
 * and a swapped entry, and how the flat pair matrix is filled from names and tags. A parameterised
 * suite pins the exact message and the order of the checks, and the limit tests push the material
 * and reaction counts to their maximum.
 */
#include "qv_matter/material_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "minimal_materials.hpp"

namespace qv_matter {
namespace {

using fixtures::minimal_materials;

// A table that must load; fails the test with the message otherwise.
std::shared_ptr<const MaterialTable> load_ok(const std::string& materials, const std::string& reactions = "[]") {
  // The load returns either a shared table or an error string, so error() is read only when there
  // is no value. EXPECT is used instead of ASSERT so that the helper can still return nullptr, and
  // each caller then stops with its own ASSERT_TRUE.
  auto t = MaterialTable::load(materials, reactions);
  EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
  return t ? *t : nullptr;
}

// A successful load yields the text "(loaded)". A test that expects an error then fails with a
// readable string mismatch instead of calling error() on a value.
std::string load_error(const std::string& materials, const std::string& reactions = "[]") {
  auto t = MaterialTable::load(materials, reactions);
  return t ? std::string("(loaded)") : t.error();
}

// Both lookups use at(), so an unknown name throws std::out_of_range, and gtest reports that as a
// test failure rather than reading out of bounds.
const Material& by_name(const MaterialTable& t, const std::string& name) {
  return t.materials.at(t.by_name.at(name));
}

// pairs is a flat size() by size() matrix: the row is the first operand and the column is the
// second. Widening the row id to std::size_t before the multiply keeps the product from wrapping
// when the material count is near its maximum. An entry of 0 means no reaction, and an entry k
// refers to reactions[k - 1].
std::uint16_t pair(const MaterialTable& t, const std::string& x, const std::string& y) {
  return t.pairs[std::size_t{t.by_name.at(x)} * t.size() + t.by_name.at(y)];
}

// The fixture's twenty records load in file order, so the well-known ids follow that order: Rubble
// is seventh (id 6) and Spark is ninth (id 8).
TEST(MaterialTable, MinimalInputLoadsWithNoReactions) {
  auto t = load_ok(minimal_materials());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), 20u);
  EXPECT_TRUE(t->reactions.empty());
  // With no reactions, every one of the 20 × 20 = 400 pair entries must stay 0.
  for (std::size_t i = 0; i < t->size() * t->size(); ++i) ASSERT_EQ(t->pairs[i], 0) << i;
  EXPECT_EQ(t->materials[t->vacuum].name, "Vacuum");
  EXPECT_EQ(t->materials[t->air].name, "Air");
  EXPECT_EQ(t->materials[t->fire].name, "Fire");
  EXPECT_EQ(t->materials[t->rubble].name, "Rubble");
  EXPECT_EQ(t->materials[t->spark].name, "Spark");
  EXPECT_EQ(t->rubble, 6);
  EXPECT_EQ(t->spark, 8);
  // The name map and the material vector must agree for every id, so each name leads back to its
  // own position.
  for (std::size_t id = 0; id < t->size(); ++id) EXPECT_EQ(t->by_name.at(t->materials[id].name), id);
}

// Only name, phase and colour are given. heat_capacity falls back to 1, not 0, and absorbable
// falls back to true. A six-digit colour gets alpha 255.
TEST(MaterialTable, OmittedKeysTakeTheirDefaults) {
  auto t = load_ok(minimal_materials(R"((name: "Bare", phase: Solid, color: "#102030"),)"));
  ASSERT_TRUE(t);
  const Material& m = by_name(*t, "Bare");
  EXPECT_EQ(m.phase, Phase::Solid);
  EXPECT_EQ(m.density, 0.0f);
  EXPECT_EQ(m.heat_capacity, 1.0f);
  EXPECT_EQ(m.conductivity, 0.0f);
  EXPECT_FALSE(m.base_temp);
  EXPECT_FALSE(m.heat_source);
  EXPECT_FALSE(m.above);
  EXPECT_FALSE(m.below);
  EXPECT_FALSE(m.ignite);
  EXPECT_EQ(m.lifetime.ticks, 0);
  EXPECT_EQ(m.lifetime.into, 0);
  EXPECT_EQ(m.electric, 0);
  EXPECT_FALSE(m.conductive);
  EXPECT_EQ(m.hardness, 0);
  EXPECT_EQ(m.corrosion_resistance, 0);
  EXPECT_EQ(m.viscosity, 0);
  EXPECT_FALSE(m.diffuses);
  EXPECT_FALSE(m.needs_air);
  EXPECT_TRUE(m.absorbable);
  EXPECT_EQ(m.tags, 0u);
  EXPECT_EQ(m.color, (Color{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(m.color_variation, 0.0f);
}

// The record is written with explicit MaterialDef, TransitionDef, IgniteDef and LifetimeDef
// wrappers, which the reader accepts just like the bare tuples used elsewhere.
TEST(MaterialTable, EveryKeyIsCarriedOver) {
  auto t = load_ok(minimal_materials(R"(
    MaterialDef(name: "Full", phase: Liquid, density: 12.5, heat_capacity: 4.0, conductivity: 0.6,
      base_temp: Some(300.0), heat_source: Some(900.0),
      above: Some(TransitionDef(temp: 373.0, into: "Steam")), below: Some(TransitionDef(temp: 272.5, into: "Ash")),
      ignite: Some(IgniteDef(temp: 500.0, into: "Fire", chance: 2.5)),
      lifetime: Some(LifetimeDef(ticks: 40, variance: 5, slow: 3, into: "Smoke")),
      electric: Some(700), conductive: true, hardness: 255, corrosion_resistance: 7, viscosity: 2,
      diffuses: true, needs_air: true, absorbable: false, tags: [WATER, MOLTEN_METAL, CORE, WATER],
      color: "#3060D0C0", color_variation: 0.08),
  )"));
  ASSERT_TRUE(t);
  const Material& m = by_name(*t, "Full");
  EXPECT_EQ(m.phase, Phase::Liquid);
  EXPECT_EQ(m.density, 12.5f);
  EXPECT_EQ(m.heat_capacity, 4.0f);
  EXPECT_EQ(m.conductivity, 0.6f);
  EXPECT_EQ(m.base_temp, 300);
  EXPECT_EQ(m.heat_source, 900);
  ASSERT_TRUE(m.above && m.below && m.ignite);
  EXPECT_EQ(m.above->temp, 373);
  EXPECT_EQ(m.above->into, t->by_name.at("Steam"));
  // 272.5 is stored as 272: temperatures become whole kelvin by truncation, not rounding.
  EXPECT_EQ(m.below->temp, 272);
  EXPECT_EQ(m.below->into, t->by_name.at("Ash"));
  EXPECT_EQ(m.ignite->temp, 500);
  EXPECT_EQ(m.ignite->into, t->fire);
  EXPECT_EQ(m.ignite->chance, 2.5f);  // not clamped
  EXPECT_EQ(m.lifetime.ticks, 40);
  EXPECT_EQ(m.lifetime.variance, 5);
  EXPECT_EQ(m.lifetime.slow, 3);
  EXPECT_EQ(m.lifetime.into, t->by_name.at("Smoke"));
  EXPECT_EQ(m.electric, 700);
  EXPECT_TRUE(m.conductive);
  EXPECT_EQ(m.hardness, 255);
  EXPECT_EQ(m.corrosion_resistance, 7);
  EXPECT_EQ(m.viscosity, 2);
  EXPECT_TRUE(m.diffuses);
  EXPECT_TRUE(m.needs_air);
  EXPECT_FALSE(m.absorbable);
  // tags are ORed into a bitmask, so WATER listed twice sets one bit, and the result equals three
  // bits.
  EXPECT_EQ(m.tags, tag_bit(Tag::Water) | tag_bit(Tag::MoltenMetal) | tag_bit(Tag::Core));
  EXPECT_TRUE(m.has(Tag::MoltenMetal));
  EXPECT_EQ(m.color, (Color{0x30, 0x60, 0xD0, 0xC0}));
  EXPECT_EQ(m.color_variation, 0.08f);
}

// A lifetime always lasts at least one tick, and variance is capped at ticks - 1. Zero: ticks 0
// becomes 1, so variance 9 is capped to 0. Wide: ticks 10 caps variance 200 to 9.
TEST(MaterialTable, LifetimeTicksAndVarianceAreBounded) {
  auto t = load_ok(minimal_materials(R"(
    (name: "Zero", phase: Gas, color: "000000", lifetime: Some((ticks: 0, variance: 9, into: "Air"))),
    (name: "Wide", phase: Gas, color: "000000", lifetime: Some((ticks: 10, variance: 200, slow: 4, into: "Air"))),
    (name: "Plain", phase: Gas, color: "000000", lifetime: Some((ticks: 3, into: "Air"))),
  )"));
  ASSERT_TRUE(t);
  const Lifetime& zero = by_name(*t, "Zero").lifetime;
  EXPECT_EQ(zero.ticks, 1);
  EXPECT_EQ(zero.variance, 0);
  EXPECT_EQ(zero.into, t->air);
  const Lifetime& wide = by_name(*t, "Wide").lifetime;
  EXPECT_EQ(wide.ticks, 10);
  EXPECT_EQ(wide.variance, 9);
  EXPECT_EQ(wide.slow, 4);
  const Lifetime& plain = by_name(*t, "Plain").lifetime;
  EXPECT_EQ(plain.variance, 0);
  EXPECT_EQ(plain.slow, 0);
}

// Every temperature field, in materials and in reactions, goes through the same conversion: clamp
// to 0..32767, then truncate to std::int16_t.
TEST(MaterialTable, TemperaturesAreClampedThenTruncated) {
  struct Case {
    const char* written;
    std::int16_t kelvin;
  };
  // NaN maps to 0 and both infinities are clamped. Truncation happens after clamping, so 32767.99
  // lands on 32767 and 0.99 lands on 0.
  for (Case c : {Case{"-5.0", 0}, Case{"373.9", 373}, Case{"40000.0", 32767}, Case{"32767.99", 32767},
                 Case{"0.99", 0}, Case{"NaN", 0}, Case{"inf", 32767}, Case{"-inf", 0}, Case{"1e40", 32767}}) {
    std::string w = c.written;
    // One material takes the value in all five of its temperature slots, and one T-with-T reaction
    // takes it in both bounds. That reaction's forward entry is reactions[0] and its swapped entry
    // is reactions[1]. Both carry the same bounds, so checking min_temp on one and max_temp on the
    // other covers both entries.
    auto t = load_ok(minimal_materials("(name: \"T\", phase: Solid, color: \"000000\", base_temp: Some(" + w +
                                       "), heat_source: Some(" + w + "), above: Some((temp: " + w +
                                       ", into: \"Ash\")), below: Some((temp: " + w +
                                       ", into: \"Ash\")), ignite: Some((temp: " + w + ", into: \"Fire\"))),"),
                     "[(a: \"T\", b: \"T\", into_a: \"=\", into_b: \"=\", min_temp: Some(" + w +
                         "), max_temp: Some(" + w + "))]");
    ASSERT_TRUE(t) << w;
    const Material& m = by_name(*t, "T");
    EXPECT_EQ(m.base_temp, c.kelvin) << w;
    EXPECT_EQ(m.heat_source, c.kelvin) << w;
    EXPECT_EQ(m.above->temp, c.kelvin) << w;
    EXPECT_EQ(m.below->temp, c.kelvin) << w;
    EXPECT_EQ(m.ignite->temp, c.kelvin) << w;
    EXPECT_EQ(t->reactions[0].min_temp, c.kelvin) << w;
    EXPECT_EQ(t->reactions[1].max_temp, c.kelvin) << w;
  }
}

// heat_capacity has a floor of 0.01, and NaN also becomes 0.01. conductivity is clamped to 0..1,
// and NaN becomes 0. A given electric of 0 stays 0, the same as leaving it out.
TEST(MaterialTable, HeatCapacityAndConductivityAreBounded) {
  auto t = load_ok(minimal_materials(R"(
    (name: "A", phase: Solid, color: "000000", heat_capacity: 0.0, conductivity: 2.5),
    (name: "B", phase: Solid, color: "000000", heat_capacity: NaN, conductivity: -1.0),
    (name: "C", phase: Solid, color: "000000", heat_capacity: 0.02, conductivity: NaN),
    (name: "D", phase: Solid, color: "000000", electric: Some(0)),
  )"));
  ASSERT_TRUE(t);
  EXPECT_EQ(by_name(*t, "A").heat_capacity, 0.01f);
  EXPECT_EQ(by_name(*t, "A").conductivity, 1.0f);
  EXPECT_EQ(by_name(*t, "B").heat_capacity, 0.01f);
  EXPECT_EQ(by_name(*t, "B").conductivity, 0.0f);
  EXPECT_EQ(by_name(*t, "C").heat_capacity, 0.02f);
  EXPECT_EQ(by_name(*t, "C").conductivity, 0.0f);
  EXPECT_EQ(by_name(*t, "D").electric, 0);
}

// Any number of leading '#' characters are stripped. Exactly 6 or 8 hex digits must remain, read
// case-insensitively as RGB or RGBA.
TEST(MaterialTable, ColoursReadAfterAnyNumberOfHashes) {
  struct Case {
    const char* text;
    Color color;
  };
  // Each two-character pair is read as its own hex number, and a leading '+' is accepted there. So
  // "+F+f+0" gives 15, 15 and 0.
  for (Case c :
       {Case{"#ff8800", {255, 136, 0, 255}}, Case{"ff8800", {255, 136, 0, 255}}, Case{"##ff8800", {255, 136, 0, 255}},
        Case{"#ff880080", {255, 136, 0, 128}}, Case{"#FFaa00", {255, 170, 0, 255}}, Case{"+F+f+0", {15, 15, 0, 255}},
        Case{"#00000000", {0, 0, 0, 0}}}) {
    auto t = load_ok(minimal_materials(std::string("(name: \"C\", phase: Solid, color: \"") + c.text + "\"),"));
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(by_name(*t, "C").color, c.color) << c.text;
  }
}

// Transition targets are resolved only after every name is known, so Ice can point at Melt, which
// comes after it in the file.
TEST(MaterialTable, TransitionsMayNameLaterMaterials) {
  auto t = load_ok(minimal_materials(R"(
    (name: "Ice", phase: Solid, color: "ffffff", above: Some((temp: 273.0, into: "Melt"))),
    (name: "Melt", phase: Liquid, color: "0000ff", below: Some((temp: 272.0, into: "Ice"))),
  )"));
  ASSERT_TRUE(t);
  EXPECT_EQ(by_name(*t, "Ice").above->into, t->by_name.at("Melt"));
  EXPECT_EQ(by_name(*t, "Melt").below->into, t->by_name.at("Ice"));
}

// The cycle check only compares a material's above target with that target's below target. Loops
// through a third material pass unchecked.
TEST(MaterialTable, OnlyTheTwoStepPhaseCycleNeedsHysteresis) {
  // Three materials chained in a loop at one temperature are not checked.
  auto chain = load_ok(minimal_materials(R"(
    (name: "P", phase: Solid, color: "000000", above: Some((temp: 300.0, into: "Q"))),
    (name: "Q", phase: Liquid, color: "000000", above: Some((temp: 300.0, into: "R")), below: Some((temp: 300.0, into: "X"))),
    (name: "R", phase: Gas, color: "000000", below: Some((temp: 300.0, into: "P"))),
    (name: "X", phase: Gas, color: "000000"),
  )"));
  EXPECT_TRUE(chain);
  // The partner freezing into a third material is no cycle either.
  EXPECT_TRUE(load_ok(minimal_materials(R"(
    (name: "P", phase: Solid, color: "000000", above: Some((temp: 300.0, into: "Q"))),
    (name: "Q", phase: Liquid, color: "000000", below: Some((temp: 400.0, into: "Ash"))),
  )")));
}

// Each reaction record becomes two entries: the forward one as written, then a swapped one with
// a/b and into_a/into_b exchanged. "=" leaves a result empty. p is clamped to 0..1, so 3.0 becomes
// 1.0 and -1.0 becomes 0.0.
TEST(MaterialTable, ReactionRecordsComeForwardThenSwapped) {
  auto t = load_ok(minimal_materials(), R"([
    ReactionDef(a: "Water", b: "Lava", into_a: "Steam", into_b: "="),
    ReactionDef(a: "Acid", b: "Steel", into_a: "=", into_b: "Rubble", p: 3.0, heat: -30.5, corrosive: true,
                min_temp: Some(300.0), explosion: Some(ExplosionDef(radius: 2, power: 0.5))),
    (a: "Fire", b: "Ash", into_a: "Smoke", into_b: "Smoke", p: -1.0),
  ])");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->reactions.size(), 6u);
  const Reaction& f0 = t->reactions[0];
  EXPECT_EQ(f0.into_a, t->by_name.at("Steam"));
  EXPECT_FALSE(f0.into_b);
  EXPECT_EQ(f0.p, 1.0f);
  EXPECT_EQ(f0.heat, 0.0f);
  EXPECT_FALSE(f0.corrosive);
  EXPECT_FALSE(f0.min_temp);
  EXPECT_FALSE(f0.max_temp);
  EXPECT_FALSE(f0.explosion);
  const Reaction& s0 = t->reactions[1];
  EXPECT_FALSE(s0.into_a);
  EXPECT_EQ(s0.into_b, t->by_name.at("Steam"));

  const Reaction& f1 = t->reactions[2];
  EXPECT_EQ(f1.p, 1.0f);
  EXPECT_EQ(f1.heat, -30.5f);
  EXPECT_TRUE(f1.corrosive);
  EXPECT_EQ(f1.min_temp, 300);
  ASSERT_TRUE(f1.explosion);
  EXPECT_EQ(f1.explosion->radius, 2);
  EXPECT_EQ(f1.explosion->power, 0.5f);
  const Reaction& s1 = t->reactions[3];
  EXPECT_EQ(s1.into_a, t->rubble);
  EXPECT_FALSE(s1.into_b);
  EXPECT_EQ(s1.p, 1.0f);
  EXPECT_TRUE(s1.corrosive);
  EXPECT_EQ(s1.min_temp, 300);
  ASSERT_TRUE(s1.explosion);
  EXPECT_EQ(t->reactions[4].p, 0.0f);

  // Record i (counting from 0) writes 2i + 1 at (a, b) and 2i + 2 at (b, a). For example, the
  // Fire/Ash record, i = 2, gives 5 and 6.
  EXPECT_EQ(pair(*t, "Water", "Lava"), 1);
  EXPECT_EQ(pair(*t, "Lava", "Water"), 2);
  EXPECT_EQ(pair(*t, "Acid", "Steel"), 3);
  EXPECT_EQ(pair(*t, "Steel", "Acid"), 4);
  EXPECT_EQ(pair(*t, "Fire", "Ash"), 5);
  EXPECT_EQ(pair(*t, "Ash", "Fire"), 6);
  EXPECT_EQ(pair(*t, "Water", "Water"), 0);
  // The lookup hands the first reactant's result to into_a.
  const MaterialId water = t->by_name.at("Water"), lava = t->by_name.at("Lava");
  // Asked with Lava first, the lookup returns the swapped entry. Steam therefore shows up as
  // into_b there, but as into_a when Water is asked first.
  EXPECT_EQ(t->reaction(lava, water)->into_b, t->by_name.at("Steam"));
  EXPECT_EQ(t->reaction(water, lava)->into_a, t->by_name.at("Steam"));
  EXPECT_EQ(t->reaction(water, water), nullptr);
}

TEST(MaterialTable, PairWritesFollowFileAndOperandOrder) {
  // Two extra materials share a tag no fixture material carries.
  const std::string mats = minimal_materials(R"(
    (name: "P", phase: Solid, color: "000000", tags: [OBSIDIAN]),
    (name: "Q", phase: Solid, color: "000000", tags: [OBSIDIAN, SALT]),
  )");
  // Same material on both sides: only the diagonal, pointing at the forward record.
  auto same = load_ok(mats, R"([(a: "Water", b: "Water", into_a: "Steam", into_b: "=")])");
  // Both entries of a Water-with-Water record target the same cell, and the forward entry's number
  // 1 is the one that remains.
  ASSERT_TRUE(same);
  EXPECT_EQ(pair(*same, "Water", "Water"), 1);

  // Within one record: x runs over A, y over B, and every write replaces the
  // last, so (P, Q) ends with the swapped record written when x was Q.
  auto within = load_ok(mats, R"([(a: "#Obsidian", b: "#Obsidian", into_a: "=", into_b: "=")])");
  ASSERT_TRUE(within);
  EXPECT_EQ(pair(*within, "P", "P"), 1);
  EXPECT_EQ(pair(*within, "Q", "Q"), 1);
  EXPECT_EQ(pair(*within, "P", "Q"), 2);
  EXPECT_EQ(pair(*within, "Q", "P"), 1);

  // Across records the later one wins in both directions, and untouched pairs keep the earlier.
  auto across = load_ok(mats, R"([
    (a: "#OBSIDIAN", b: "Water", into_a: "=", into_b: "Steam"),
    (a: "Water", b: "Q", into_a: "Ash", into_b: "="),
  ])");
  // The first record covers P and Q against Water, giving 1 and 2. The second record overwrites
  // only the Water/Q cells with 3 and 4, so the P cells keep 1 and 2.
  ASSERT_TRUE(across);
  EXPECT_EQ(pair(*across, "P", "Water"), 1);
  EXPECT_EQ(pair(*across, "Water", "P"), 2);
  EXPECT_EQ(pair(*across, "Water", "Q"), 3);
  EXPECT_EQ(pair(*across, "Q", "Water"), 4);
}

// Tag operands are matched after dropping underscores and ignoring case. All four spellings below
// reach MOLTEN_METAL, which is set only on Bronze and Tin.
TEST(MaterialTable, TagOperandsIgnoreCaseAndUnderscores) {
  const std::string mats = minimal_materials(R"(
    (name: "Bronze", phase: Liquid, color: "000000", tags: [MOLTEN_METAL]),
    (name: "Tin", phase: Liquid, color: "000000", tags: [MOLTEN_METAL]),
  )");
  // Lava has no MOLTEN_METAL tag, so its row must stay 0 for every spelling.
  for (const char* op : {"#moltenmetal", "#Molten_Metal", "#MOLTEN_METAL", "#_m_o_l_t_e_n_m_e_t_a_l_"}) {
    auto t = load_ok(mats, std::string("[(a: \"") + op + "\", b: \"Water\", into_a: \"=\", into_b: \"=\")]");
    ASSERT_TRUE(t) << op;
    EXPECT_EQ(pair(*t, "Bronze", "Water"), 1) << op;
    EXPECT_EQ(pair(*t, "Tin", "Water"), 1) << op;
    EXPECT_EQ(pair(*t, "Water", "Tin"), 2) << op;
    EXPECT_EQ(pair(*t, "Lava", "Water"), 0) << op;
  }
}

TEST(MaterialTable, OperandsCoveringNoMaterialWriteNothing) {
  // `a` covers nothing, so `b` is never resolved: its unknown name and tag go unreported.
  for (const char* b : {"Nope", "#Nope", "#Water"}) {
    // The record is still stored as two entries even though it writes no pair.
    auto t = load_ok(minimal_materials(),
                     std::string("[(a: \"#Obsidian\", b: \"") + b + "\", into_a: \"=\", into_b: \"=\")]");
    ASSERT_TRUE(t) << b;
    EXPECT_EQ(t->reactions.size(), 2u);
    for (std::size_t i = 0; i < t->size() * t->size(); ++i) ASSERT_EQ(t->pairs[i], 0) << b;
  }
  // Here a resolves to Water, so b is checked. GLASS is therefore an accepted tag that no fixture
  // material carries, and again nothing is written.
  auto t = load_ok(minimal_materials(), R"([(a: "Water", b: "#Glass", into_a: "=", into_b: "=")])");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->reactions.size(), 2u);
  for (std::size_t i = 0; i < t->size() * t->size(); ++i) ASSERT_EQ(t->pairs[i], 0);
}

TEST(MaterialTable, HashOperandIsAlwaysATag) {
  // A material whose name starts with '#' cannot be an operand, only a result.
  const std::string mats = minimal_materials(R"((name: "#Water", phase: Liquid, color: "000000"),)");
  // As an operand, "#Water" selects the WATER tag and so the Water material. As a result, the same
  // string resolves by name to the material literally called "#Water".
  auto tag = load_ok(mats, R"([(a: "#Water", b: "Lava", into_a: "#Water", into_b: "=")])");
  ASSERT_TRUE(tag);
  EXPECT_EQ(pair(*tag, "Water", "Lava"), 1);
  EXPECT_EQ(pair(*tag, "#Water", "Lava"), 0);
  EXPECT_EQ(tag->reactions[0].into_a, tag->by_name.at("#Water"));
}

// One parameter set: the name shown by gtest, the two input texts, and the exact error message
// expected.
struct Failure {
  const char* name;
  std::string materials;
  std::string reactions;
  std::string message;
};

// gtest prints parameters with this function, so only the short name appears instead of the long
// input texts.
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class LoadFailure : public testing::TestWithParam<Failure> {};

// Each case holds several faults or one late fault, and the message must be exactly the one the
// load reaches first.
TEST_P(LoadFailure, ReturnsTheFirstFaultInStepOrder) {
  EXPECT_EQ(load_error(GetParam().materials, GetParam().reactions), GetParam().message);
}

// Adds extra records after the twenty fixture materials.
std::string with(const std::string& extra) { return minimal_materials(extra); }
// Replaces the 11 characters "phase: Void" in Vacuum's record so that only the Vacuum phase rule
// is broken.
std::string vacuum_as_gas(std::string extra = "") {
  std::string m = minimal_materials(extra);
  m.replace(m.find("phase: Void"), 11, "phase: Gas");
  return m;
}
// The search includes the closing quote, so a name cannot match a longer name that starts with it.
// The erase stops before the newline, which removes that one record and leaves an empty line.
std::string without(const std::string& name) {
  std::string m = minimal_materials();
  std::size_t at = m.find("MaterialDef(name: \"" + name + "\"");
  m.erase(at, m.find('\n', at) - at);
  return m;
}
// A valid reaction, so a case can reach the checks that run after reactions.
const std::string R = R"([(a: "Water", b: "Lava", into_a: "Steam", into_b: "=")])";
// Its into_a names no material, so it fails in the reaction step.
const std::string BAD_REACTION = R"([(a: "Water", b: "Lava", into_a: "Nope", into_b: "=")])";

// Taken together, the cases fix this step order: both texts are read, materials first; then
// duplicate names; then each record in file order, checking lifetime, then above, then ignite,
// with colour last. Next comes the above/below cycle check, in id order, which fails unless the
// partner's below temperature is strictly lower than the above temperature. Then each reaction is
// checked: results, then a, then b. After that come the reaction count, the engine's required
// names in fixture order, and finally Vacuum's phase. Tag errors quote the text after '#' with its
// case and underscores kept.
INSTANTIATE_TEST_SUITE_P(
    Messages, LoadFailure,
    testing::Values(
        // Reading.
        Failure{"materials_reader", "", "[]", "materials.ron: 1:1: expected '[', found end of text"},
        Failure{"materials_before_reactions", "[x]", "[y]",
                "materials.ron: 1:2: expected record MaterialDef, found \"x\""},
        Failure{"reactions_reader", minimal_materials(), "[(a: \"Water\")]",
                "reactions.ron: 1:2: missing field \"b\" in ReactionDef"},
        Failure{"reader_before_meaning", "[(name: \"V\", phase: Void, color: \"x\"), (name: \"V\")]", "[]",
                "materials.ron: 1:40: missing field \"phase\" in MaterialDef"},
        // Duplicates, before any record is converted.
        Failure{"duplicate", with(R"((name: "Water", phase: Liquid, color: "000000"),)"), "[]",
                "duplicate material Water"},
        Failure{"duplicate_before_conversion",
                "[(name: \"A\", phase: Solid, color: \"bad\"), (name: \"A\", phase: Solid, color: \"bad\")]", "[]",
                "duplicate material A"},
        // Unknown names, with their contexts.
        Failure{"lifetime_into",
                with(R"((name: "L", phase: Gas, color: "000000", lifetime: Some((ticks: 1, into: "Nope"))),)"), "[]",
                "L: unknown material 'Nope'"},
        Failure{"above_into",
                with(R"((name: "M", phase: Solid, color: "000000", above: Some((temp: 1.0, into: "water"))),)"), "[]",
                "M: unknown material 'water'"},
        Failure{"below_into",
                with(R"((name: "M", phase: Solid, color: "000000", below: Some((temp: 1.0, into: ""))),)"), "[]",
                "M: unknown material ''"},
        Failure{"ignite_into",
                with(R"((name: "M", phase: Solid, color: "000000", ignite: Some((temp: 1.0, into: "Flame"))),)"),
                "[]", "M: unknown material 'Flame'"},
        Failure{"operand_a", minimal_materials(), R"([(a: "Nope", b: "Water", into_a: "=", into_b: "=")])",
                "reaction: unknown material 'Nope'"},
        Failure{"operand_b", minimal_materials(), R"([(a: "Water", b: "", into_a: "=", into_b: "=")])",
                "reaction: unknown material ''"},
        Failure{"result_a", minimal_materials(), R"([(a: "Water", b: "Lava", into_a: "#WATER", into_b: "=")])",
                "reaction result: unknown material '#WATER'"},
        Failure{"result_b", minimal_materials(), R"([(a: "Water", b: "Lava", into_a: "=", into_b: "==")])",
                "reaction result: unknown material '=='"},
        Failure{"engine_vacuum", "[]", "[]", "engine: unknown material 'Vacuum'"},
        Failure{"engine_toxic_gas", without("ToxicGas"), R, "engine: unknown material 'ToxicGas'"},
        Failure{"engine_in_order", without("Steel"), "[]", "engine: unknown material 'Steel'"},
        // Colours.
        Failure{"color_short", with(R"((name: "C", phase: Solid, color: "#ff880"),)"), "[]", "bad color #ff880"},
        Failure{"color_only_hashes", with(R"((name: "C", phase: Solid, color: "###"),)"), "[]", "bad color ###"},
        Failure{"color_seven", with(R"((name: "C", phase: Solid, color: "#ff88001"),)"), "[]", "bad color #ff88001"},
        Failure{"color_digit", with(R"((name: "C", phase: Solid, color: "#gg8800"),)"), "[]",
                "bad color #gg8800: invalid digit found in string"},
        Failure{"color_minus", with(R"((name: "C", phase: Solid, color: "-f8800"),)"), "[]",
                "bad color -f8800: invalid digit found in string"},
        Failure{"color_plus_alone", with(R"((name: "C", phase: Solid, color: "ff88++"),)"), "[]",
                "bad color ff88++: invalid digit found in string"},
        Failure{"color_space", with(R"((name: "C", phase: Solid, color: " f8800"),)"), "[]",
                "bad color  f8800: invalid digit found in string"},
        Failure{"color_non_ascii", with("(name: \"C\", phase: Solid, color: \"\xc3\xa9\xc3\xa9\xc3\xa9\"),"), "[]",
                "bad color \xc3\xa9\xc3\xa9\xc3\xa9: invalid digit found in string"},
        Failure{"color_alpha_digit", with(R"((name: "C", phase: Solid, color: "ff8800zz"),)"), "[]",
                "bad color ff8800zz: invalid digit found in string"},
        // Within one record the lifetime is checked first, the colour last.
        Failure{"record_order_lifetime",
                with(R"((name: "M", phase: Solid, color: "x", ignite: Some((temp: 1.0, into: "I"))
                         , above: Some((temp: 1.0, into: "A")), lifetime: Some((ticks: 1, into: "L"))),)"),
                "[]", "M: unknown material 'L'"},
        Failure{"record_order_above",
                with(R"((name: "M", phase: Solid, color: "x", ignite: Some((temp: 1.0, into: "I")),
                         below: Some((temp: 1.0, into: "B")), above: Some((temp: 1.0, into: "A"))),)"),
                "[]", "M: unknown material 'A'"},
        Failure{"record_order_ignite",
                with(R"((name: "M", phase: Solid, color: "x", ignite: Some((temp: 1.0, into: "I"))),)"), "[]",
                "M: unknown material 'I'"},
        Failure{
            "records_in_file_order",
            with(
                R"((name: "M", phase: Solid, color: "x"), (name: "N", phase: Solid, color: "000000", above: Some((temp: 1.0, into: "Z"))),)"),
            "[]", "bad color x"},
        // The cycle test.
        Failure{"cycle_equal",
                with(R"((name: "Ice", phase: Solid, color: "000000", above: Some((temp: 273.0, into: "Melt"))),
                        (name: "Melt", phase: Liquid, color: "000000", below: Some((temp: 273.0, into: "Ice"))),)"),
                "[]", "Ice: phase change cycle without hysteresis (273 -> 273)"},
        Failure{"cycle_after_truncation",
                with(R"((name: "Ice", phase: Solid, color: "000000", above: Some((temp: 273.9, into: "Melt"))),
                        (name: "Melt", phase: Liquid, color: "000000", below: Some((temp: 273.1, into: "Ice"))),)"),
                "[]", "Ice: phase change cycle without hysteresis (273 -> 273)"},
        Failure{"cycle_reported_for_lower_id",
                with(R"((name: "Melt", phase: Liquid, color: "000000", below: Some((temp: 500.0, into: "Ice")),
                          above: Some((temp: 600.0, into: "Ice"))),
                        (name: "Ice", phase: Solid, color: "000000", above: Some((temp: 400.0, into: "Melt")),
                          below: Some((temp: 600.0, into: "Melt"))),)"),
                "[]", "Melt: phase change cycle without hysteresis (600 -> 600)"},
        Failure{
            "cycle_self",
            with(
                R"((name: "S", phase: Solid, color: "000000", above: Some((temp: 10.0, into: "S")), below: Some((temp: 20.0, into: "S"))),)"),
            "[]", "S: phase change cycle without hysteresis (10 -> 20)"},
        Failure{"conversion_before_cycle",
                with(R"((name: "Ice", phase: Solid, color: "000000", above: Some((temp: 273.0, into: "Melt"))),
                        (name: "Melt", phase: Liquid, color: "000000", below: Some((temp: 273.0, into: "Ice"))),
                        (name: "Late", phase: Solid, color: "12345"),)"),
                "[]", "bad color 12345"},
        Failure{"cycle_before_reactions",
                with(R"((name: "Ice", phase: Solid, color: "000000", above: Some((temp: 273.0, into: "Melt"))),
                        (name: "Melt", phase: Liquid, color: "000000", below: Some((temp: 274.0, into: "Ice"))),)"),
                BAD_REACTION, "Ice: phase change cycle without hysteresis (273 -> 274)"},
        // Tags.
        Failure{"tag_unknown", minimal_materials(), R"([(a: "#MOLTENMETALS", b: "Water", into_a: "=", into_b: "=")])",
                "reaction: unknown tag 'MOLTENMETALS'"},
        Failure{"tag_keeps_underscores", minimal_materials(),
                R"([(a: "Water", b: "#Not_A_Tag", into_a: "=", into_b: "=")])", "reaction: unknown tag 'Not_A_Tag'"},
        Failure{"tag_empty", minimal_materials(), R"([(a: "#", b: "Water", into_a: "=", into_b: "=")])",
                "reaction: unknown tag ''"},
        Failure{"tag_misspelt", minimal_materials(), R"([(a: "#MoltenMetl", b: "Water", into_a: "=", into_b: "=")])",
                "reaction: unknown tag 'MoltenMetl'"},
        // Within a reaction: results, then `a`, then `b`; reactions in file order.
        Failure{"results_before_operands", minimal_materials(), R"([(a: "A?", b: "B?", into_a: "=", into_b: "R?")])",
                "reaction result: unknown material 'R?'"},
        Failure{"a_before_b", minimal_materials(), R"([(a: "A?", b: "#B?", into_a: "=", into_b: "=")])",
                "reaction: unknown material 'A?'"},
        Failure{
            "reactions_in_file_order", minimal_materials(),
            R"([(a: "Water", b: "#B?", into_a: "=", into_b: "="), (a: "Water", b: "Water", into_a: "R?", into_b: "=")])",
            "reaction: unknown tag 'B?'"},
        Failure{"reactions_before_engine", without("Vacuum"), BAD_REACTION,
                "reaction result: unknown material 'Nope'"},
        // Vacuum's phase comes last.
        Failure{"vacuum_phase", vacuum_as_gas(), R, "Vacuum must have phase Void"},
        Failure{"engine_before_vacuum_phase",
                vacuum_as_gas().replace(vacuum_as_gas().find("\"Xenomass\""), 10, "\"Xeno\""), "[]",
                "engine: unknown material 'Xenomass'"}));

// Generated inputs at the limits. The twenty engine materials come first, so a
// load that passes the count checks also finishes.
std::string many_materials(std::size_t count) {
  // Builds on the fixture so that the twenty required materials keep ids 0 to 19.
  std::string text = minimal_materials();
  text.pop_back();  // the closing bracket
  // About 48 bytes are reserved per generated record, which avoids repeated reallocation for tens
  // of thousands of records.
  text.reserve(text.size() + count * 48);
  // Generated names are "m" followed by the id, so m65533 lands at id 65533.
  for (std::size_t i = 20; i < count; ++i)
    text += "(name:\"m" + std::to_string(i) + "\",phase:Solid,color:\"000000\"),";
  text += "]";
  return text;
}

// Every record is the same Water/Steam pair, and each one adds two entries. The optional last
// record is appended after all of them.
std::string many_reactions(std::size_t count, const std::string& last = "") {
  std::string text = "[";
  // The reader accepts the trailing comma left after the last generated record.
  text.reserve(count * 48);
  for (std::size_t i = 0; i < count; ++i) text += R"((a:"Water",b:"Steam",into_a:"=",into_b:"="),)";
  text += last + "]";
  return text;
}

TEST(MaterialTableLimits, MaterialCount) {
  // One material over the limit must fail with this message, checked before any table is built.
  EXPECT_EQ(load_error(many_materials(MAX_MATERIALS + 1)), "too many materials");
  auto t = MaterialTable::load(many_materials(MAX_MATERIALS), "[]");
  // The pair matrix alone holds MAX_MATERIALS squared 16-bit entries, so a machine without that
  // much memory skips the test instead of failing it.
  if (!t && t.error().starts_with("out of memory")) GTEST_SKIP() << t.error();
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ((*t)->size(), MAX_MATERIALS);
  EXPECT_EQ((*t)->by_name.at("m65533"), 65533);
  // The last matrix cell must be allocated and still hold 0.
  EXPECT_EQ((*t)->pairs[std::size_t{MAX_MATERIALS} * MAX_MATERIALS - 1], 0);
}

TEST(MaterialTableLimits, ReactionCount) {
  // 32767 records give 65534 entries, the most that pass the count check.
  auto t = load_ok(minimal_materials(), many_reactions(32767));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->reactions.size(), 65534u);
  // Each record overwrites the same two cells, so the last record, i = 32766, leaves 2 × 32766 + 1
  // = 65533 and 65534.
  EXPECT_EQ(pair(*t, "Water", "Steam"), 65533);
  EXPECT_EQ(pair(*t, "Steam", "Water"), 65534);
  // 32768 records would give 65536 entries, which is over the limit.
  EXPECT_EQ(load_error(minimal_materials(), many_reactions(32768)), "too many reactions");
  // Every reaction is still checked before the count.
  EXPECT_EQ(load_error(minimal_materials(),
                       many_reactions(32768, R"((a: "Water", b: "Nope", into_a: "=", into_b: "="))")),
            "reaction: unknown material 'Nope'");
  // And the count comes before the engine's names.
  EXPECT_EQ(load_error(without("Spark"), many_reactions(32768)), "too many reactions");
}

}  // namespace
}  // namespace qv_matter
