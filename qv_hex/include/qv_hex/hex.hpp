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

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace qv_hex {

// ---------------------------------------------------------------- tables

// Neighbour step (Δcolumn, Δrow) of one direction.
struct HexDir {
  std::int32_t dc;
  std::int32_t dr;
};

// A point or offset in world units.
struct Vec2 {
  float x;
  float y;
  friend constexpr bool operator==(Vec2, Vec2) = default;
};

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
    {+4.0f, 0.0f}, {+2.0f, +3.0f}, {-2.0f, +3.0f},
    {-4.0f, 0.0f}, {-2.0f, -3.0f}, {+2.0f, -3.0f},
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

inline GravInfo GravInfo::classify(float gx, float gy) {
  const float len = std::sqrt(gx * gx + gy * gy);
  float nx = 0.0f, ny = 0.0f;
  if (len > 1e-6f) {
    const float inv = 1.0f / len;
    nx = gx * inv;
    ny = gy * inv;
  }
  // Sort keys: the score's total-order key above the direction number, so
  // every key is unique and any sorting network is stable.
  float s[DIR_COUNT];
  std::uint64_t key[DIR_COUNT];
  int down = 0, up = 0;
#pragma GCC unroll 6
  for (int k = 0; k < DIR_COUNT; ++k) {
    s[k] = -(HEX_OFFSETS[k].x * nx + HEX_OFFSETS[k].y * ny);
    const auto biased = static_cast<std::uint32_t>(detail::total_order_key(s[k])) ^ 0x80000000u;
    key[k] = static_cast<std::uint64_t>(biased) << 3 | static_cast<std::uint64_t>(k);
    down += s[k] < -1.6f;
    up += s[k] > 1.6f;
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
#pragma GCC unroll 6
  for (int k = 0; k < DIR_COUNT; ++k) bits |= static_cast<std::uint32_t>(key[k] & 7u) << (3 * k);
  const float lowest = s[key[0] & 7u], second = s[key[1] & 7u];
  down = down < 3 ? down : 3;
  up = up < 3 ? up : 3;
  const bool tie = (second - lowest) < 0.8f && down >= 2;
  bits |= static_cast<std::uint32_t>(down) << 18;
  bits |= static_cast<std::uint32_t>(up) << 20;
  bits |= static_cast<std::uint32_t>(tie) << 22;
  return GravInfo{bits};
}

}  // namespace qv_hex
