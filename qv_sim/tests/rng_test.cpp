// The random primitives must match bit for bit: every stream of the game
// (cells, chunks, explosions, the generator, units) is reproduced from them.
// The expected values were computed independently from the algorithm's
// definition, not from this code.

#include "qv_sim/rng.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace qv_sim {
namespace {

TEST(SplitMix, KnownOutputs) {
  static_assert(sm(0) == 0xE220A8397B1DCDAFull);
  EXPECT_EQ(sm(1), 0x910A2DEC89025CC1ull);
  EXPECT_EQ(sm(0xFFFFFFFFFFFFFFFFull), 0xE4D971771B652C20ull);  // the first add wraps
}

TEST(Xorshift, DrawsFromStateOne) {
  Rng r{1};
  EXPECT_EQ(r.next(), 0x47E4CE4B896CDD1Dull);
  EXPECT_EQ(r.next(), 0xABCFA6A8E079651Dull);
  EXPECT_EQ(r.next(), 0xB9D10D8FEB731F57ull);

  Rng d{1};
  EXPECT_EQ(d.draw32(), 0x47E4CE4Bu);
  EXPECT_EQ(d.draw32(), 0xABCFA6A8u);
  EXPECT_EQ(d.draw32(), 0xB9D10D8Fu);
}

TEST(Xorshift, UniformCoinAndChanceSequences) {
  Rng u{12345};
  const std::array<std::uint32_t, 12> uniform5 = {3, 4, 0, 4, 0, 1, 5, 3, 4, 2, 4, 1};
  for (std::uint32_t want : uniform5) EXPECT_EQ(u.uniform(5), want);

  Rng c{12345};
  const std::array<bool, 16> coins = {1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
  for (bool want : coins) EXPECT_EQ(c.coin(), want);

  Rng h{12345};
  const std::array<bool, 16> halves = {0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1};
  for (bool want : halves) EXPECT_EQ(h.chance(0.5f), want);
}

TEST(Xorshift, UniformWidensBeforeMultiplying) {
  // (n + 1) overflows 32 bits for n = 2^32 - 1; the draw itself comes back.
  Rng r{1};
  EXPECT_EQ(r.uniform(0xFFFFFFFFu), 0x47E4CE4Bu);
  Rng z{1};
  EXPECT_EQ(z.uniform(0), 0u);
  EXPECT_NE(z.state, 1u) << "uniform(0) still costs a draw";
}

TEST(Xorshift, ChanceComparesInSinglePrecision) {
  // The first draw32 of state 1 is 1206177355, which rounds to the float
  // 1206177408. A p whose p * 2^32 is exactly 1206177408 lies above the draw
  // but does not fire, because both sides compare as floats.
  const float at_rounded_draw = 1206177408.0f / 4294967296.0f;
  Rng a{1};
  EXPECT_FALSE(a.chance(at_rounded_draw));
  const float next_float = 1206177536.0f / 4294967296.0f;
  Rng b{1};
  EXPECT_TRUE(b.chance(next_float));
  Rng never{1};
  EXPECT_FALSE(never.chance(0.0f));
}

TEST(Streams, StatesHashSaltTickCounterAndSeed) {
  EXPECT_EQ(cell_stream(1, 0, 0).state, 0x5FC93E19D7D6FAB7ull);
  EXPECT_EQ(cell_stream(2, 7, 42).state, 0x795097DD81123AADull);
  EXPECT_EQ(chunk_stream(3, 5, 42).state, 0x43DE472E6E060339ull);
  EXPECT_EQ(serial_stream(3, 42).state, 0x730358E458B07E5Dull);
  EXPECT_EQ(explode_stream(0, 42).state, 0x4788A06F3E0B9AD9ull);
  EXPECT_EQ(explode_stream(9, 42).state, 0xB9A0DF86AEFE125Bull);
}

}  // namespace
}  // namespace qv_sim
