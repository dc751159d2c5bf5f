// The shape of the two data files, seen through MaterialTable::load: what the
// reader accepts, and the faults it reports inside the file's prefix.

#include <gtest/gtest.h>

#include <string>

#include "minimal_materials.hpp"
#include "qv_matter/material_table.hpp"

namespace qv_matter {
namespace {

using fixtures::minimal_materials;

// Unknown keys are skipped in all five record forms, whatever the shape of their value: text, a
// list holding a nested record, a tuple or None. The known keys on either side of them are still
// read.
TEST(MaterialDefs, UnknownKeysAreSkippedInEveryRecordForm) {
  auto t = MaterialTable::load(minimal_materials(R"(
    MaterialDef(note: "m", name: "N", phase: Solid, color: "000000",
      above: Some(TransitionDef(temp: 1.0, note: "t", into: "Ash")),
      ignite: Some(IgniteDef(note: ["i", Some(X(y: 1))], temp: 1.0, into: "Fire")),
      lifetime: Some(LifetimeDef(ticks: 2, into: "Ash", note: (1, 2)))),
  )"),
                               R"([ReactionDef(a: "Water", b: "Lava", note: "r", into_a: "=", into_b: "=",
                                               explosion: Some(ExplosionDef(radius: 1, note: None, power: 2.0)))])");
  ASSERT_TRUE(t.has_value()) << t.error();
  const Material& n = (*t)->materials.at((*t)->by_name.at("N"));
  // `chance` is left out, so the IgniteDef initialiser 0.1 comes through, and convert copies it
  // unchanged.
  EXPECT_EQ(n.ignite->chance, 0.1f);
  // A `ticks` of 2 passes through convert's raise to at least 1 unchanged.
  EXPECT_EQ(n.lifetime.ticks, 2);
  // Entry 0 is the forward record of the first reaction definition. `power` is read even though an
  // unknown key sits between it and `radius`.
  EXPECT_EQ((*t)->reactions[0].explosion->power, 2.0f);
}

// Writing None for an optional key must give the same result as omitting it, in both record forms.
TEST(MaterialDefs, NoneIsTheSameAsLeavingTheKeyOut) {
  auto t =
      MaterialTable::load(minimal_materials(R"(
    (name: "N", phase: Solid, color: "000000", base_temp: None, above: None, electric: None, lifetime: None),
  )"),
                          R"([(a: "Water", b: "Lava", into_a: "=", into_b: "=", min_temp: None, explosion: None)])");
  ASSERT_TRUE(t.has_value()) << t.error();
  const Material& n = (*t)->materials.at((*t)->by_name.at("N"));
  EXPECT_FALSE(n.base_temp);
  EXPECT_FALSE(n.above);
  // With no `electric` value, convert's value_or gives 0.
  EXPECT_EQ(n.electric, 0);
  // With no lifetime, convert leaves the default Lifetime in place, whose ticks of 0 means no
  // lifetime.
  EXPECT_EQ(n.lifetime.ticks, 0);
  // kelvin passes an absent temperature through as absent, rather than clamping it to 0.
  EXPECT_FALSE((*t)->reactions[0].min_temp);
  EXPECT_FALSE((*t)->reactions[0].explosion);
}

// One parameterised case: two texts that load rejects, and the exact error message expected.
struct Shape {
  const char* name;       // the case's name in test listings
  const char* materials;  // one record, inserted into a one-element list
  const char* reactions;  // the whole reactions text
  // The whole error, including the "materials.ron: " or "reactions.ron: " prefix that load adds in
  // front of the reader's "line:column: fault".
  const char* message;
};

// Test listings name each case by its short name; a failure shows the
// texts and the expected message in full.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class ShapeFault : public testing::TestWithParam<Shape> {};

TEST_P(ShapeFault, IsReportedByTheReaderWithTheFilePrefix) {
  // Both texts go to load exactly as written.
  auto t = MaterialTable::load(GetParam().materials, GetParam().reactions);
  // load parses materials first. A materials case therefore fails before its "[]" reactions text
  // is read. A reactions case passes "[]" as materials, which parses, so the fault comes from the
  // second parse under its own prefix.
  ASSERT_FALSE(t.has_value()) << GetParam().materials << " | " << GetParam().reactions;
  EXPECT_EQ(t.error(), GetParam().message) << GetParam().materials << " | " << GetParam().reactions;
}

// Columns count from 1 and point at the offending token. In `[(name: "A", phase: solid`, the `[`
// is column 1 and the `s` of `solid` is column 21, so the expected message reads 1:21. A missing
// field is reported at the record's opening parenthesis, column 2. In these cases the reader's
// fault ends the load before build would check anything else.
INSTANTIATE_TEST_SUITE_P(
    Table, ShapeFault,
    testing::Values(
        Shape{"phase_name", R"([(name: "A", phase: solid, color: "000000")])", "[]",
              "materials.ron: 1:21: unknown name \"solid\", expected Void, Gas, Liquid, Powder or Solid"},
        Shape{"tag_name", R"([(name: "A", phase: Solid, color: "000000", tags: [STONE, MoltenMetal])])", "[]",
              "materials.ron: 1:59: unknown name \"MoltenMetal\", expected EARTH, METAL, FIRE, ICE, WATER, ACID, "
              "PLASMA, SPACE, STONE, SAND, MUD, LAVA, MOLTEN_METAL, STEAM, AIR, SMOKE, TOXIN, LIGHTNING, CRYSTAL, "
              "GLASS, OIL, SALT, OBSIDIAN, ORGANIC, XENO, HUMAN or CORE"},
        Shape{"hardness_range", R"([(name: "A", phase: Solid, color: "0", hardness: 256)])", "[]",
              "materials.ron: 1:50: 256 is out of range 0..255"},
        Shape{"electric_range", R"([(name: "A", phase: Solid, color: "0", electric: Some(65536))])", "[]",
              "materials.ron: 1:55: 65536 is out of range 0..65535"},
        Shape{"lifetime_ticks_range",
              R"([(name: "A", phase: Solid, color: "0", lifetime: Some((ticks: -1, into: "A")))])", "[]",
              "materials.ron: 1:63: -1 is out of range 0..255"},
        Shape{"viscosity_whole", R"([(name: "A", phase: Solid, color: "0", viscosity: 1.5)])", "[]",
              "materials.ron: 1:51: expected a whole number, found 1.5"},
        Shape{"duplicate_field", R"([(name: "A", phase: Solid, color: "0", hardness: 3, hardness: 3)])", "[]",
              "materials.ron: 1:53: duplicate field \"hardness\""},
        Shape{"missing_color", R"([(name: "A", phase: Solid)])", "[]",
              "materials.ron: 1:2: missing field \"color\" in MaterialDef"},
        Shape{"missing_name", R"([(phase: Solid, color: "0")])", "[]",
              "materials.ron: 1:2: missing field \"name\" in MaterialDef"},
        Shape{"transition_into", R"([(name: "A", phase: Solid, color: "0", above: Some((temp: 1.0)))])", "[]",
              "materials.ron: 1:52: missing field \"into\" in TransitionDef"},
        Shape{"lifetime_ticks", R"([(name: "A", phase: Solid, color: "0", lifetime: Some((into: "A")))])", "[]",
              "materials.ron: 1:55: missing field \"ticks\" in LifetimeDef"},
        Shape{"base_temp_option", R"([(name: "A", phase: Solid, color: "0", base_temp: 300.0)])", "[]",
              "materials.ron: 1:51: expected Some(...) or None"},
        Shape{"conductive_bool", R"([(name: "A", phase: Solid, color: "0", conductive: 1)])", "[]",
              "materials.ron: 1:52: expected true or false, found '1'"},
        Shape{"color_text", R"([(name: "A", phase: Solid, color: 0)])", "[]",
              "materials.ron: 1:35: expected text in double quotes, found '0'"},
        Shape{"transition_record",
              R"([(name: "A", phase: Solid, color: "0", above: Some(IgniteDef(temp: 1.0, into: "A")))])", "[]",
              "materials.ron: 1:52: expected record TransitionDef, found \"IgniteDef\""},
        Shape{"material_record", R"([ReactionDef(a: "A", b: "B", into_a: "=", into_b: "=")])", "[]",
              "materials.ron: 1:2: expected record MaterialDef, found \"ReactionDef\""},
        Shape{"materials_trailing", R"([(name: "A", phase: Solid, color: "0")] [])", "[]",
              "materials.ron: 1:41: unexpected text after the closing bracket"},
        Shape{"reaction_record", "[]", R"([MaterialDef(name: "A", phase: Solid, color: "0")])",
              "reactions.ron: 1:2: expected record ReactionDef, found \"MaterialDef\""},
        Shape{"missing_into_b", "[]", R"([(a: "A", b: "B", into_a: "=")])",
              "reactions.ron: 1:2: missing field \"into_b\" in ReactionDef"},
        Shape{"explosion_power", "[]",
              R"([(a: "A", b: "B", into_a: "=", into_b: "=", explosion: Some((radius: 1)))])",
              "reactions.ron: 1:61: missing field \"power\" in ExplosionDef"},
        Shape{"explosion_radius", "[]",
              R"([(a: "A", b: "B", into_a: "=", into_b: "=", explosion: Some((radius: 300, power: 1)))])",
              "reactions.ron: 1:70: 300 is out of range 0..255"},
        Shape{"reaction_duplicate", "[]", R"([(a: "A", b: "B", into_a: "=", into_b: "=", p: 0.5, p: 0.5)])",
              "reactions.ron: 1:53: duplicate field \"p\""},
        Shape{"reactions_trailing", "[]", R"([(a: "A", b: "B", into_a: "=", into_b: "=")]])",
              "reactions.ron: 1:45: unexpected text after the closing bracket"},
        Shape{"reactions_bracket", "[]", R"((a: "A", b: "B", into_a: "=", into_b: "="))",
              "reactions.ron: 1:1: expected '[', found '('"}));

}  // namespace
}  // namespace qv_matter
