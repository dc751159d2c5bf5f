#pragma once
// Geometry of the cell grid that every package shares: cell centres in world
// units, the cell under a world point, the numbering of the six neighbours,
// and the ranking of those six directions under a gravity vector.
//
// The grid is an offset hex layout: a cell is 4 world units wide, rows are 3
// units apart, and odd rows (lowest bit set, so row -1 is odd) sit 2 units to
// the right. Directions run counter-clockwise from East with y growing upward;
// opposite directions differ by 3.
//
// Everything here is a pure function of its arguments and may be called from
// any thread. world_to_cell and GravInfo::classify sit in hot loops (once per
// cell when a world is built, once per cell under a gravity field), so their
// bodies are inline below and allocate nothing.
//
// Contents: tables · coordinates · world_to_cell · GravInfo · inline bodies.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "geom/geom.hpp"

namespace qv_hex {

// ---------------------------------------------------------------- tables

// Neighbour step (Δcolumn, Δrow) of one direction.
struct HexDir {
  std::int32_t dc;
  std::int32_t dr;
};

// A point or offset in world units.
using geom::Vec2;

inline constexpr int DIR_COUNT = 6;

// HEX_DIRS[row parity][direction]: parity 0 for even rows, 1 for odd rows.
inline constexpr HexDir HEX_DIRS[2][DIR_COUNT] = {
    {{+1, 0}, {0, +1}, {-1, +1}, {-1, 0}, {-1, -1}, {0, -1}},
    {{+1, 0}, {+1, +1}, {0, +1}, {-1, 0}, {0, -1}, {+1, -1}},
};

// HEX_OFFSETS[direction]: where the neighbour's centre lies relative to the
// cell's centre, the same for both parities. Not unit vectors (East/West are
// 4 long, the diagonals sqrt(13)); gravity scores use them raw.
inline constexpr Vec2 HEX_OFFSETS[DIR_COUNT] = {
    {+4.0f, 0.0f}, {+2.0f, +3.0f}, {-2.0f, +3.0f}, {-4.0f, 0.0f}, {-2.0f, -3.0f}, {+2.0f, -3.0f},
};

// ----------------------------------------------------------- coordinates

// A cell by column and row. Not checked against any world's bounds.
struct CellPos {
  std::int32_t col;
  std::int32_t row;
  friend constexpr bool operator==(CellPos, CellPos) = default;
};

// 0 for even rows, 1 for odd rows (two's complement, so -1 is odd).
constexpr int row_parity(std::int32_t row) { return row & 1; }

// (dir + 3) mod 6. dir must be 0..5.
constexpr int opposite(int dir) { return dir < 3 ? dir + 3 : dir - 3; }

// The neighbour of (col, row) in direction dir (0..5). Wraps on int32
// overflow, which only the far edges of the int32 range can reach.
constexpr CellPos neighbour(std::int32_t col, std::int32_t row, int dir);

// Centre of cell (col, row): x = 4c + 2 + p, y = 3r + 2, with p = 2 on odd
// rows, in 32-bit floats (so any int32 cell has a finite centre).
inline Vec2 cell_center(std::int32_t col, std::int32_t row);

// --------------------------------------------------------- world_to_cell

// The cell whose centre is nearest to the world point (x, y), in 32-bit
// floats. Halves round away from zero; between two rows at equal distance the
// lower row wins; a NaN coordinate gives (0, 0); float->int conversions
// saturate. The result is not clipped to any world.
inline CellPos world_to_cell(float x, float y);

// --------------------------------------------------------------- GravInfo

// The six directions of a cell ranked from most downhill to most uphill,
// packed into 32 bits:
//   bits 0..17  order: position k (0..5) holds a direction in bits 3k..3k+2
//   bits 18..19 down:  directions scoring below -1.6 (at most 3)
//   bits 20..21 up:    directions scoring above +1.6 (at most 3)
//   bit  22     tie:   the two most downhill scores are within 0.8 and down >= 2
// Positions 0..down-1 are the downhill directions, 6-up..5 the uphill ones,
// the rest the sides. The all-zero value is what a default GravInfo holds; it
// is not a valid ranking (order must be a permutation) — use classify.
struct GravInfo {
  std::uint32_t bits = 0;

  // Direction at rank k (0 = most downhill, 5 = most uphill). k must be 0..5.
  constexpr int order(int k) const { return static_cast<int>((bits >> (3 * k)) & 7u); }
  constexpr int down() const { return static_cast<int>((bits >> 18) & 3u); }
  constexpr int up() const { return static_cast<int>((bits >> 20) & 3u); }
  constexpr bool tie() const { return ((bits >> 22) & 1u) != 0; }

  // Ranks the directions for gravity (gx, gy), pointing the way things fall.
  // A vector no longer than 1e-6 counts as no gravity at all (every score is
  // a signed zero). Scores are s_k = -(offset_k · unit gravity); equal scores
  // keep direction order, and -0 ranks before +0 (IEEE total order).
  static GravInfo classify(float gx, float gy);

  friend constexpr bool operator==(GravInfo, GravInfo) = default;
};

// "order 4 5 0 3 1 2 down 2 up 2 tie 1": for test failures and debug views.
std::string to_string(GravInfo g);

// ========================================================== inline bodies

constexpr CellPos neighbour(std::int32_t col, std::int32_t row, int dir) {
  const HexDir d = HEX_DIRS[row_parity(row)][dir];
  // Unsigned arithmetic so the far int32 edges wrap instead of overflowing.
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(col) + static_cast<std::uint32_t>(d.dc)),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(row) + static_cast<std::uint32_t>(d.dr))};
}

namespace detail {

inline constexpr float INT32_EDGE = 2147483648.0f;  // 2^31

// Saturating float->int32 of floor(v); NaN gives 0. Avoids the floorf call
// that baseline x86-64 would make.
inline std::int32_t floor_to_i32(float v) {
  if (!(v == v)) return 0;
  if (v >= INT32_EDGE) return INT32_MAX;
  if (v < -INT32_EDGE) return INT32_MIN;
  std::int32_t i = static_cast<std::int32_t>(v);  // toward zero; exact for |v| >= 2^23
  if (static_cast<float>(i) > v) --i;             // cannot underflow: i > v >= -2^31
  return i;
}

// Saturating float->int32 of the nearest integer, halves away from zero;
// NaN gives 0.
inline std::int32_t round_to_i32(float v) {
  if (!(v == v)) return 0;
  if (v >= INT32_EDGE) return INT32_MAX;
  if (v < -INT32_EDGE) return INT32_MIN;
  std::int32_t i = static_cast<std::int32_t>(v);
  const float frac = v - static_cast<float>(i);  // exact: |frac| < 1 shares v's ulp
  if (frac >= 0.5f) ++i;                         // v < 2^31 - 128 here, no overflow
  else if (frac <= -0.5f) --i;
  return i;
}

// Maps a float's bits to an int32 whose signed order is the IEEE total order
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
inline std::int32_t total_order_key(float f) {
  const std::int32_t b = std::bit_cast<std::int32_t>(f);
  return b ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(b >> 31) >> 1);
}

}  // namespace detail

inline Vec2 cell_center(std::int32_t col, std::int32_t row) {
  const float p = row_parity(row) ? 2.0f : 0.0f;
  return {static_cast<float>(col) * 4.0f + 2.0f + p, static_cast<float>(row) * 3.0f + 2.0f};
}

inline CellPos world_to_cell(float x, float y) {
  const std::int32_t r0 = detail::floor_to_i32((y - 2.0f) / 3.0f);
  if (r0 == INT32_MAX) return {0, 0};
  float best = 3.40282347e38f;  // largest finite float
  CellPos result{0, 0};
  for (std::int32_t step = 0; step < 2; ++step) {
    const std::int32_t r = r0 + step;  // r0 < INT32_MAX, so no overflow
    const float p = row_parity(r) ? 2.0f : 0.0f;
    const std::int32_t c = detail::round_to_i32((x - 2.0f - p) * 0.25f);
    const float dx = static_cast<float>(c) * 4.0f + p + 2.0f - x;
    const float dy = static_cast<float>(r) * 3.0f + 2.0f - y;
    const float d2 = dx * dx + dy * dy;
    if (d2 < best) {  // strict: on a tie the lower row, tried first, stays
      best = d2;
      result = {c, r};
    }
  }
  return result;
}

namespace detail {

// Four floats or int32s in one SSE register (GCC/Clang vector extension: element-wise IEEE
// operations, the same as the scalar ones). The six scores of classify fill lanes 0..3 of one
// register and lanes 0..1 of another; lanes 2..3 there have zero offsets and so score ±0 or NaN,
// which never passes a threshold and is never ranked.
using F32x4 = float __attribute__((vector_size(16)));
using I32x4 = std::int32_t __attribute__((vector_size(16)));

inline constexpr F32x4 OFFSET_X_LO = {HEX_OFFSETS[0].x, HEX_OFFSETS[1].x, HEX_OFFSETS[2].x, HEX_OFFSETS[3].x};
inline constexpr F32x4 OFFSET_Y_LO = {HEX_OFFSETS[0].y, HEX_OFFSETS[1].y, HEX_OFFSETS[2].y, HEX_OFFSETS[3].y};
inline constexpr F32x4 OFFSET_X_HI = {HEX_OFFSETS[4].x, HEX_OFFSETS[5].x, 0.0f, 0.0f};
inline constexpr F32x4 OFFSET_Y_HI = {HEX_OFFSETS[4].y, HEX_OFFSETS[5].y, 0.0f, 0.0f};

// Lanes that are true (-1) in a compare mask, over both registers' six lanes.
inline int count_lanes(I32x4 lo, I32x4 hi) {
  const I32x4 m = lo + hi;  // lanes 2..3 of hi are never set
  const I32x4 pairs = m + __builtin_shufflevector(m, m, 2, 3, 0, 1);
  return -(pairs[0] + pairs[1]);
}

// Sorts a and b into descending order, branch-free; signed, so the compiler's conditional
// moves are the single-micro-op kind.
inline void sort2_desc(std::int64_t& a, std::int64_t& b) {
  const std::int64_t hi = a < b ? b : a;
  const std::int64_t lo = a < b ? a : b;
  a = hi;
  b = lo;
}

// Opposite offsets are exact negatives, so s_{k+3} is almost always exactly -s_k. Then every
// pair has one member on each side of zero in the IEEE total order, and if the three pairs'
// magnitudes also differ, the ranking is fixed by those magnitudes alone: the pairs' negative
// members by falling magnitude, then their positive members by rising magnitude. No two keys
// are equal there, so the direction-number tie-break never applies. RANK_BITS[r][c] holds the
// order bits of the pair with code c = 4·sign(s_p) + p placed r-th by magnitude: its negative
// member at position r, its positive one at 5 - r.
inline constexpr std::uint32_t rank_bits(int r, int code) {
  const int p = code & 3, negative_first = (code >> 2) & 1;  // s_p < 0: p is the downhill one
  const int neg = negative_first ? p : p + 3, pos = negative_first ? p + 3 : p;
  return static_cast<std::uint32_t>(neg) << (3 * r) | static_cast<std::uint32_t>(pos) << (3 * (5 - r));
}
struct RankBits {
  std::uint32_t bits[3][8];
};
inline constexpr RankBits make_rank_bits() {
  RankBits t{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 8; ++c) t.bits[r][c] = (c & 3) == 3 ? 0u : rank_bits(r, c);
  return t;
}
inline constexpr RankBits RANK_BITS = make_rank_bits();

// True when the scores are mirrored pairs (bits of s_{k+3} = bits of s_k with the sign flipped)
// with three different magnitudes.
inline bool mirrored(F32x4 s_lo, F32x4 s_hi) {
  const I32x4 b_lo = std::bit_cast<I32x4>(s_lo), b_hi = std::bit_cast<I32x4>(s_hi);
  const I32x4 sign = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  const I32x4 opp = __builtin_shufflevector(b_lo, b_hi, 3, 4, 5, 5);  // s3 s4 s5
  const I32x4 mag = b_lo & ~sign;
  const I32x4 next = __builtin_shufflevector(mag, mag, 1, 2, 0, 3);  // |s1| |s2| |s0|
  const I32x4 lanes = {-1, -1, -1, 0};  // lane 3 compares s3 with s5 and |s3| with itself
  const I32x4 bad = (((b_lo ^ sign) != opp) | (mag == next)) & lanes;
  const I32x4 half = bad | __builtin_shufflevector(bad, bad, 2, 3, 0, 1);
  return (half | __builtin_shufflevector(half, half, 1, 0, 3, 2))[0] == 0;
}

// The general ranking: any scores, ties broken by direction number.
std::uint32_t rank_sorted(const float s[DIR_COUNT]);

}  // namespace detail

namespace detail {
// The body of classify.
inline GravInfo classify_scores(float gx, float gy);
}  // namespace detail

inline GravInfo GravInfo::classify(float gx, float gy) { return detail::classify_scores(gx, gy); }

inline GravInfo detail::classify_scores(float gx, float gy) {
  const float len = std::sqrt(gx * gx + gy * gy);
  float nx = 0.0f, ny = 0.0f;
  if (len > 1e-6f) {
    const float inv = 1.0f / len;
    nx = gx * inv;
    ny = gy * inv;
  }
  // s_k = -(offset_k.x * nx + offset_k.y * ny), all six at once, each lane rounded exactly as
  // the scalar expression would be.
  const F32x4 vx = {nx, nx, nx, nx}, vy = {ny, ny, ny, ny};
  const F32x4 s_lo = -(OFFSET_X_LO * vx + OFFSET_Y_LO * vy);
  const F32x4 s_hi = -(OFFSET_X_HI * vx + OFFSET_Y_HI * vy);
  alignas(16) float s[8];
  __builtin_memcpy(s, &s_lo, sizeof s_lo);
  __builtin_memcpy(s + 4, &s_hi, sizeof s_hi);

  const F32x4 down_lim = {-1.6f, -1.6f, -1.6f, -1.6f}, up_lim = {1.6f, 1.6f, 1.6f, 1.6f};
  int down = count_lanes(s_lo < down_lim, s_hi < down_lim);
  int up = count_lanes(s_lo > up_lim, s_hi > up_lim);
  down = down < 3 ? down : 3;
  up = up < 3 ? up : 3;

  std::uint32_t bits;
  float lowest, second;
  if (mirrored(s_lo, s_hi)) [[likely]] {  // then all six scores differ (see mirrored)
    // Pair keys: magnitude, then sign, then pair number (all three magnitudes differ, so only
    // the magnitude decides); rotating the score's bits left by one puts the sign under the
    // magnitude.
    std::int64_t key[3];
#pragma GCC unroll 3
    for (int p = 0; p < 3; ++p) {
      const std::uint32_t b = std::bit_cast<std::uint32_t>(s[p]);
      key[p] = static_cast<std::int64_t>(std::rotl(b, 1)) << 2 | p;
    }
    sort2_desc(key[0], key[1]), sort2_desc(key[1], key[2]), sort2_desc(key[0], key[1]);
    bits = RANK_BITS.bits[0][key[0] & 7] | RANK_BITS.bits[1][key[1] & 7] | RANK_BITS.bits[2][key[2] & 7];
    // The two most downhill scores are the first two pairs' negative members: -|s|.
    lowest = std::bit_cast<float>(static_cast<std::uint32_t>(key[0] >> 3) | 0x80000000u);
    second = std::bit_cast<float>(static_cast<std::uint32_t>(key[1] >> 3) | 0x80000000u);
  } else {
    bits = rank_sorted(s);
    lowest = s[bits & 7u];
    second = s[(bits >> 3) & 7u];
  }
  const bool tie = (second - lowest) < 0.8f && down >= 2;
  bits |= static_cast<std::uint32_t>(down) << 18;
  bits |= static_cast<std::uint32_t>(up) << 20;
  bits |= static_cast<std::uint32_t>(tie) << 22;
  return GravInfo{bits};
}

}  // namespace qv_hex
