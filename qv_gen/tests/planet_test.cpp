// Size classes, derived values and the material lookup.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "qv_gen/generator.hpp"
#include "qv_gen/planet.hpp"
#include "test_tables.hpp"

namespace qv_gen {
namespace {

struct SizeRow {
  PlanetSize size;
  const char* name;
  std::uint32_t r, towns, nests;
  float rw, atmosphere, core, mantle;
  std::int32_t chunks_w, chunks_h;
  float cx, cy;
  std::uint64_t n;
};

TEST(PlanetSize, DerivedValuesMatchTheSizeTable) {
  const SizeRow rows[] = {
      {PlanetSize::Small, "Small", 512, 5, 1, 2048, 2416.64f, 204.8f, 655.36f, 20, 26, 2560, 2496, 4096},
      {PlanetSize::Medium, "Medium", 1024, 7, 2, 4096, 4833.28f, 409.6f, 1310.72f, 39, 51, 4992, 4896, 6433},
      {PlanetSize::Large, "Large", 2048, 11, 4, 8192, 9666.56f, 819.2f, 2621.44f, 76, 102, 9728, 9792, 12867},
      {PlanetSize::Huge, "Huge", 4096, 19, 8, 16384, 19333.12f, 1638.4f, 5242.88f, 152, 202, 19456, 19392, 25735},
  };
  for (const SizeRow& row : rows) {
    SCOPED_TRACE(row.name);
    const PlanetDims d = planet_dims(row.size);
    EXPECT_EQ(name(row.size), row.name);
    EXPECT_EQ(fmt::format("{}", row.size), row.name);
    // The enum value must equal the row's position, Small 0 to Huge 3, so the rows have to stay in
    // enum order.
    EXPECT_EQ(static_cast<int>(row.size), static_cast<int>(&row - rows));
    EXPECT_EQ(d.r_cells, row.r);
    EXPECT_EQ(d.towns, row.towns);
    EXPECT_EQ(d.nest_factor, row.nests);
    EXPECT_EQ(d.radius, row.rw);
    // The shell radii come from float products, so they are compared within a few ulps rather than
    // bit for bit.
    EXPECT_FLOAT_EQ(d.atmosphere_radius, row.atmosphere);
    EXPECT_FLOAT_EQ(d.core_radius, row.core);
    EXPECT_FLOAT_EQ(d.mantle_radius, row.mantle);
    EXPECT_EQ(d.chunks_w, row.chunks_w);
    EXPECT_EQ(d.chunks_h, row.chunks_h);
    EXPECT_EQ(d.centre.x, row.cx);
    EXPECT_EQ(d.centre.y, row.cy);
    EXPECT_EQ(d.samples, row.n);
    // The world holds the whole atmosphere with room to spare on every side.
    EXPECT_GE(d.chunks_w * 64 * 4, d.extent);
    EXPECT_GE(d.chunks_h * 64 * 3, d.extent);
  }
  EXPECT_EQ(DEFAULT_PLANET_SIZE, PlanetSize::Medium);
}

TEST(PlanetSize, SmallColumnsAndRowsRoundUp) {
  const PlanetDims d = planet_dims(PlanetSize::Small);
  EXPECT_EQ(d.columns, 1225);  // ceil(4897.28 / 4)
  EXPECT_EQ(d.rows, 1633);     // ceil(4897.28 / 3)
}

// The expected error names the first missing material in lookup_ids' own list, not in the order of
// removal. Removing Water and Air reports Air, so Air is looked up before Water.
TEST(MaterialLookup, NamesTheFirstMissingMaterialInListOrder) {
  const auto full = test::gen_table();
  ASSERT_TRUE(lookup_ids(*full).has_value());

  struct Case {
    std::initializer_list<const char*> missing;
    const char* message;
  };
  const Case cases[] = {
      {{"Battery"}, "generator needs material 'Battery'"},
      {{"Water", "Air"}, "generator needs material 'Air'"},
      {{"ReinforcedGlass", "Vacuum"}, "generator needs material 'Vacuum'"},
      {{"OreCopper", "PackedIce"}, "generator needs material 'PackedIce'"},
  };
  for (const Case& c : cases) {
    const auto t = test::without_names(*full, c.missing);
    const auto ids = lookup_ids(*t);
    ASSERT_FALSE(ids.has_value()) << c.message;
    // The message is compared as an exact string.
    EXPECT_EQ(ids.error(), c.message);
  }
}

// The ids are plain indices into this table's materials vector, so each one names the matching
// material.
TEST(MaterialLookup, IdsAreTheTablesOwn) {
  const auto t = test::gen_table();
  const GenIds ids = *lookup_ids(*t);
  EXPECT_EQ(t->materials[ids.vacuum].name, "Vacuum");
  EXPECT_EQ(t->materials[ids.packed_ice].name, "PackedIce");
  EXPECT_EQ(t->materials[ids.core_matter].name, "CoreMatter");
  EXPECT_EQ(t->materials[ids.reinforced_glass].name, "ReinforcedGlass");
  EXPECT_EQ(t->materials[ids.battery].name, "Battery");
}

// Generation at the largest size gives back the same error string that lookup_ids produces.
TEST(Generate, MissingMaterialFailsBeforeBuildingAnything) {
  const auto t = test::without_names(*test::gen_table(), {"Battery"});
  const auto planet = generate(t, 1, PlanetSize::Huge);
  ASSERT_FALSE(planet.has_value());
  EXPECT_EQ(planet.error(), "generator needs material 'Battery'");
}

}  // namespace
}  // namespace qv_gen
