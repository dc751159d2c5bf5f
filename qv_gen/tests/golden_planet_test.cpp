// Golden results of generation. The fill and its noises are tuned for speed,
// and any change to them must leave every bit of every cell as it was. These
// tests compare a 64-bit hash of a generated Small and Medium planet, right
// after the fill and after the whole generation, against values recorded
// before any of that tuning. A failure here means the planets changed, not
// merely their speed: find the cause, do not re-record the value.
//
// The test table is used rather than the shipped assets, so a change to the
// game's materials does not move these values.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "qv_gen/generator.hpp"
#include "qv_sim/rng.hpp"
#include "test_tables.hpp"

namespace qv_gen {
namespace {

struct Hash {
  std::uint64_t h = 0x3C6EF372FE94F82Bull;
  void add(std::uint64_t v) { h = qv_sim::sm(h ^ v); }
  void add(float v) { add(std::uint64_t{std::bit_cast<std::uint32_t>(v)}); }
};

void add_cells(Hash& h, const qv_sim::World& w) {
  for (std::size_t c = 0; c < w.chunk_count(); ++c) {
    for (const qv_sim::Cell cell : w.chunks[c]) h.add(cell);
  }
}

std::uint64_t filled_hash(PlanetSize size, std::uint64_t seed) {
  const auto table = test::gen_table();
  const Planet p = filled_planet(table, *lookup_ids(*table), planet_dims(size), seed);
  Hash h;
  add_cells(h, p.world);
  return h.h;
}

// Cells, the profile, the towns and the landing point.
std::uint64_t generated_hash(PlanetSize size, std::uint64_t seed) {
  const Planet p = *generate(test::gen_table(), seed, size);
  Hash h;
  add_cells(h, p.world);
  for (const float s : p.surface) h.add(s);
  for (const Biome b : p.biomes) h.add(static_cast<std::uint64_t>(b));
  for (const Town& t : p.towns) {
    h.add(t.angle);
    h.add(t.centre.x);
    h.add(t.centre.y);
  }
  h.add(static_cast<std::uint64_t>(p.natives.size()));
  h.add(p.spawn.x);
  h.add(p.spawn.y);
  return h.h;
}

struct GoldenCase {
  PlanetSize size;
  std::uint64_t seed;
  std::uint64_t filled, generated;
};

constexpr GoldenCase GOLDEN[] = {
    {PlanetSize::Small, 20260101, 0xD19C76095593D068ull, 0x88580C092E56AC51ull},
    {PlanetSize::Small, 7, 0x3EE28FA74A9B6F56ull, 0x6468EF0CCFC7EA88ull},
    {PlanetSize::Medium, 424242, 0x8891E66BDB69D4D7ull, 0xD9BE9A9C78D8C1C4ull},
};

TEST(GoldenPlanet, FilledAndGeneratedCellsMatchTheRecordedHashes) {
  for (const GoldenCase& g : GOLDEN) {
    SCOPED_TRACE(testing::Message() << name(g.size) << " seed " << g.seed);
    EXPECT_EQ(filled_hash(g.size, g.seed), g.filled);
    EXPECT_EQ(generated_hash(g.size, g.seed), g.generated);
  }
}

}  // namespace
}  // namespace qv_gen
