// Out-of-line part of the hex geometry: the tables' own consistency checks,
// and the readable form of a ranking. The hot functions are inline in the
// header.

#include "qv_hex/hex.hpp"

namespace qv_hex {
namespace {

// Each direction's step and centre offset must describe the same neighbour on
// both row parities, and opposite directions must undo each other; a typo in
// either table would silently skew every fall and flow.
constexpr bool tables_agree() {
  for (int parity = 0; parity < 2; ++parity) {
    const int p = parity ? 2 : 0;
    for (int d = 0; d < DIR_COUNT; ++d) {
      const HexDir step = HEX_DIRS[parity][d];
      const int np = (parity + step.dr) & 1 ? 2 : 0;  // parity of the neighbour's row
      const int ox = 4 * step.dc + np - p;
      const int oy = 3 * step.dr;
      if (ox != static_cast<int>(HEX_OFFSETS[d].x) || oy != static_cast<int>(HEX_OFFSETS[d].y)) return false;
      const HexDir back = HEX_DIRS[(parity + step.dr) & 1][opposite(d)];
      if (step.dc + back.dc != 0 || step.dr + back.dr != 0) return false;
    }
  }
  return true;
}
static_assert(tables_agree(), "HEX_DIRS and HEX_OFFSETS disagree");

}  // namespace

namespace detail {

std::uint32_t rank_sorted(const float s[DIR_COUNT]) {
  // Sort keys: the score's total-order key above the direction number, so every key is unique
  // and any sorting network is stable.
  std::uint64_t key[DIR_COUNT];
  for (int k = 0; k < DIR_COUNT; ++k) {
    const auto biased = static_cast<std::uint32_t>(total_order_key(s[k])) ^ 0x80000000u;
    key[k] = static_cast<std::uint64_t>(biased) << 3 | static_cast<std::uint64_t>(k);
  }
  // Optimal 12-comparator network for six elements; branch-free min/max.
  auto cx = [&key](int a, int b) {
    const std::uint64_t lo = key[a] < key[b] ? key[a] : key[b];
    const std::uint64_t hi = key[a] < key[b] ? key[b] : key[a];
    key[a] = lo;
    key[b] = hi;
  };
  cx(0, 5), cx(1, 3), cx(2, 4);
  cx(1, 2), cx(3, 4);
  cx(0, 3), cx(2, 5);
  cx(0, 1), cx(2, 3), cx(4, 5);
  cx(1, 2), cx(3, 4);
  std::uint32_t bits = 0;
  for (int k = 0; k < DIR_COUNT; ++k) bits |= static_cast<std::uint32_t>(key[k] & 7u) << (3 * k);
  return bits;
}

}  // namespace detail

std::string to_string(GravInfo g) {
  std::string s = "order";
  for (int k = 0; k < DIR_COUNT; ++k) {
    s += ' ';
    s += static_cast<char>('0' + g.order(k));
  }
  s += " down ";
  s += static_cast<char>('0' + g.down());
  s += " up ";
  s += static_cast<char>('0' + g.up());
  s += " tie ";
  s += g.tie() ? '1' : '0';
  return s;
}

}  // namespace qv_hex
