#pragma once
// The random primitives every stream of the game draws through: SplitMix64
// hashing to seed a state, xorshift64* to draw. No global generator exists;
// each stream hashes a fixed salt with the tick and a chunk, entity or cell
// counter, so results never depend on thread timing.

#include <cstdint>

namespace qv_sim {

// SplitMix64 output for state x. sm(0) == 0xE220A8397B1DCDAF.
constexpr std::uint64_t sm(std::uint64_t x) {
  std::uint64_t z = x + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// An xorshift64* stream. Seed it with a hash whose lowest bit is forced to 1
// (see the stream constructors below) so the state is never zero.
struct Rng {
  std::uint64_t state = 1;

  // One draw: advances the state, returns the 64-bit output.
  std::uint64_t next() {
    std::uint64_t x = state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state = x;
    return x * 0x2545F4914F6CDD1Dull;
  }
  std::uint32_t draw32() { return static_cast<std::uint32_t>(next() >> 32); }
  // 0..=n from one draw.
  std::uint32_t uniform(std::uint32_t n) {
    return static_cast<std::uint32_t>(((std::uint64_t{n} + 1) * draw32()) >> 32);
  }
  // True when bit 40 of one draw's output is set.
  bool coin() { return ((next() >> 40) & 1) != 0; }
  // Fires when p * 2^32 > draw32, both sides as 32-bit floats.
  bool chance(float p) {
    const float lhs = p * 4294967296.0f;
    const float rhs = static_cast<float>(draw32());
    return lhs > rhs;
  }
};

// The smallest 32-bit draw d for which Rng::chance(p) does not fire, that
// is with float(d) >= p * 2^32 (the conversion rounds monotonically), as a
// 64-bit bound: chance(p) is then `draw32() < chance_bound(p)`. An integer
// compare leaves the float conversion out of a chain of draws where p is
// fixed.
constexpr std::uint64_t chance_bound(float p) {
  const float lhs = p * 4294967296.0f;
  if (!(lhs > 0.0f)) return 0;
  std::uint64_t lo = 0, hi = std::uint64_t{1} << 32;  // the answer lies in lo..hi
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (static_cast<float>(static_cast<std::uint32_t>(mid)) >= lhs) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// The world's streams. `tick` is World::tick at the moment of use.
inline Rng cell_stream(std::uint64_t counter, std::uint64_t tick, std::uint64_t seed) {
  return Rng{sm(sm(sm(sm(counter ^ 0xA5A50000ull) ^ tick) ^ seed)) | 1};
}
inline Rng chunk_stream(std::uint64_t tick, std::uint64_t chunk, std::uint64_t seed) {
  return Rng{sm(sm(sm(sm(tick) ^ chunk) ^ seed)) | 1};
}
inline constexpr std::uint64_t SERIAL_CHUNK = 0xFFFFFFFFFFFFFFFFull;
inline Rng serial_stream(std::uint64_t tick, std::uint64_t seed) { return chunk_stream(tick, SERIAL_CHUNK, seed); }
inline Rng explode_stream(std::uint64_t tick, std::uint64_t seed) {
  return Rng{sm(sm(sm(tick ^ 0x6AA9D61435DBE63Eull) ^ seed)) | 1};
}

}  // namespace qv_sim
