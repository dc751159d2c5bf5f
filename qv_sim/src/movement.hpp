#pragma once
// The moves of gases, liquids and powders, and the swap they share. Included
// by rules.cpp, whose busy-cell body takes the movers in rather than calling
// them: the cell's state then stays in registers from the rules to the move.
//
// Every move is a swap of the mover with one neighbour; both words get the
// step's stamp so neither is updated again this step. Random draws come from
// the chunk's stream only when their step is reached.

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "rules.hpp"

namespace qv_sim::rules {

using qv_hex::GravInfo;

// The 18-bit order field with positions 0 and 1 exchanged on a coin when the
// two most downhill directions are nearly equal; no coin otherwise.
inline std::uint32_t tie_swapped(GravInfo g, Rng& rng) {
  std::uint32_t order = g.bits & 0x3FFFFu;
  if (g.tie() && g.down() >= 2 && rng.coin()) {
    order = (order & ~0x3Fu) | ((order & 7u) << 3) | ((order >> 3) & 7u);
  }
  return order;
}

// The row parity of the cell, known from the type for interior cells.
template <class N>
constexpr int row_parity(const BasicCellState<N>& s) {
  return s.y & 1;
}
template <int P>
constexpr int row_parity(const BasicCellState<InteriorNbrs<P>>&) {
  return P;
}

constexpr int dir_at(std::uint32_t order, int pos) { return static_cast<int>((order >> (3 * pos)) & 7u); }

// Whether the cell being updated may enter its neighbour in direction dir
// in mode Mode. Every mover moves the cell's own material, so the test reads
// only the copy and the neighbour.
template <int Mode, class N>
bool open_to(const Frame& f, const BasicCellState<N>& s, int dir) {
  const Cell* target = s.nbr(dir);
  if (!s.present(target)) return false;
  const MaterialId id = cell::material(*target);
  const HotMaterial& t = f.hot[id];
  return can_enter<Mode>(t.phase, t.density, id, cell::material(s.copy), s.hot->density);
}

// The first of the ranks 0..n-1 whose direction is open in mode Mode, as a
// direction, or -1.
template <int Mode, class N>
int first_open(const Frame& f, const BasicCellState<N>& s, std::uint32_t order, int n) {
  for (int pos = 0; pos < n; ++pos) {
    if (open_to<Mode>(f, s, dir_at(order, pos))) return dir_at(order, pos);
  }
  return -1;
}

// View::try_move's swap from the cell being updated into its open neighbour
// in direction dir, through the loaded neighbour pointers: both words get
// the step's stamp and both cells their mark. One place for every mover's
// swap keeps the movers small.
template <class N>
void swap_into(Frame& f, BasicCellState<N>& s, Cell mover, int dir) {
  Cell* target = s.nbr(dir);
  const Cell old = *target;
  *target = cell::with_stamp(mover, f.stamp);
  *s.self = cell::with_stamp(old, f.stamp);
  f.mark3_two(s.x, s.y, row_parity(s), dir);
}

// Where a spreading liquid has just arrived: its cell and a pointer to it.
struct Arrival {
  std::int32_t x, y;
  Cell* cell;
};

// View::try_move in mode 1 for a spreading liquid carried on from `at` one
// more cell in direction dir, marking through the Frame's private
// rectangles; `at` moves on with it. Only the new cell needs its mark: the
// one it left was marked when the liquid arrived there, and marking twice
// changes nothing.
inline bool spread_on(Frame& f, Arrival& at, Cell mover, float density, int dir) {
  const View& v = f.view;
  const qv_hex::CellPos t = qv_hex::neighbour(at.x, at.y, dir);
  if (!v.in_world(t.col, t.row)) return false;
  Cell& target = v.at(t.col, t.row);
  const Cell old = target;
  const MaterialId id = cell::material(old);
  const HotMaterial& h = f.hot[id];
  if (!can_enter<1>(h.phase, h.density, id, cell::material(mover), density)) return false;
  target = cell::with_stamp(mover, f.stamp);
  *at.cell = cell::with_stamp(old, f.stamp);
  f.mark3(t.col, t.row);
  at = {t.col, t.row, &target};
  return true;
}

// ---------------------------------------------------------------------------
// Gas: sink, rise, drift
// ---------------------------------------------------------------------------

// Where a gas goes this step, or -1, making the draws of every step it
// reaches: sinking, then rising, then drifting.
template <class N>
int gas_target(Frame& f, BasicCellState<N>& s) {
  Rng& rng = f.ctx.rng;
  const GravInfo g = f.own_grav_at(s.x, s.y);
  const std::uint32_t order = tie_swapped(g, rng);
  const int down = g.down(), up = g.up();
  // Amid its own kind a gas cannot move, but it draws all the same.
  const bool open = !s.uniform;
  if (open) {
    const int dir = first_open<2>(f, s, order, down);
    if (dir >= 0) return dir;
  }
  if (up > 0) {
    // Uphill directions are tried beginning at a random one.
    int pos = static_cast<int>((static_cast<std::uint64_t>(up) * rng.draw32()) >> 32);
    for (int i = 0; open && i < up; ++i, pos = pos + 1 == up ? 0 : pos + 1) {
      const int dir = dir_at(order, 5 - pos);
      if (open_to<3>(f, s, dir)) return dir;
    }
  }
  if ((s.hot->rules & DIFFUSES) != 0) {
    s.keep_awake = true;
    if (rng.draw32() < DRIFT_BOUND) {
      const int dir = static_cast<int>(rng.uniform(5));
      if (open && open_to<4>(f, s, dir)) return dir;
    }
  }
  return -1;
}

template <class N>
[[gnu::flatten]] Flow move_gas(Frame& f, BasicCellState<N>& s) {
  const int dir = gas_target(f, s);
  if (dir < 0) return Flow::Next;
  swap_into(f, s, s.copy, dir);
  return Flow::Done;
}

// ---------------------------------------------------------------------------
// Liquid: viscosity, falling, spreading within the budget
// ---------------------------------------------------------------------------

// A viscous liquid that sat out this step stays awake only while one of its
// first k ranked directions is open to it.
template <class N>
void keep_awake_if_open(Frame& f, BasicCellState<N>& s, GravInfo g, int k) {
  if (first_open<1>(f, s, g.bits, k) >= 0) s.keep_awake = true;
}

// The sideways direction a liquid takes, or -1: the first open one of the
// (at most four) side ranks, the first two tried in an order drawn on a
// coin when there are two or more.
template <class N>
int side_target(Frame& f, BasicCellState<N>& s, std::uint32_t order, int down, int n) {
  std::array<int, 4> list{};
  int count = 1;
  if (n == 1) {
    list[0] = dir_at(order, down);
  } else {
    count = n < 4 ? n : 4;
    for (int i = 0; i < count; ++i) list[static_cast<std::size_t>(i)] = dir_at(order, down + i);
    if (f.ctx.rng.coin()) std::swap(list[0], list[1]);
  }
  // Amid its own kind a liquid cannot move, but it draws all the same.
  for (int i = 0; !s.uniform && i < count; ++i) {
    if (open_to<1>(f, s, list[static_cast<std::size_t>(i)])) return list[static_cast<std::size_t>(i)];
  }
  return -1;
}

template <class N>
[[gnu::flatten]] Flow move_liquid(Frame& f, BasicCellState<N>& s) {
  Rng& rng = f.ctx.rng;
  const HotMaterial& m = *s.hot;
  const GravInfo g = f.own_grav_at(s.x, s.y);
  const int down = g.down(), up = g.up();
  const bool has_life = (m.rules & HAS_LIFETIME) != 0;
  const std::uint8_t budget = cell::life(s.copy);

  if (m.viscosity > 0 && rng.uniform(m.viscosity) != 0) {
    const int k = (has_life || budget != 0) ? 6 - up : down;
    if (k > 0 && !s.uniform) keep_awake_if_open(f, s, g, k);
    return Flow::Next;
  }

  const std::uint32_t order = tie_swapped(g, rng);
  const int fall = s.uniform ? -1 : first_open<1>(f, s, order, down);
  if (fall >= 0) {
    // Any fall refills the sideways budget.
    swap_into(f, s, has_life ? s.copy : cell::with_life(s.copy, 10), fall);
    return Flow::Done;
  }
  if (!has_life && budget == 0) return Flow::Next;
  const int n = 6 - down - up;
  if (n <= 0) return Flow::Next;
  const int dir = side_target(f, s, order, down, n);
  if (dir < 0) return Flow::Next;
  const Cell mover = has_life ? s.copy : cell::with_life(s.copy, static_cast<std::uint8_t>(budget - 1));
  swap_into(f, s, mover, dir);
  if (m.viscosity == 0) {
    // A runny liquid carries on up to two more cells the same way.
    const qv_hex::CellPos p = s.neighbour_pos(dir);
    Arrival at{p.col, p.row, s.nbr(dir)};
    if (spread_on(f, at, mover, m.density, dir)) spread_on(f, at, mover, m.density, dir);
  }
  return Flow::Done;
}

// ---------------------------------------------------------------------------
// Powder: downhill only
// ---------------------------------------------------------------------------

template <class N>
[[gnu::flatten]] Flow move_powder(Frame& f, BasicCellState<N>& s) {
  const GravInfo g = f.own_grav_at(s.x, s.y);
  const std::uint32_t order = tie_swapped(g, f.ctx.rng);
  const int dir = s.uniform ? -1 : first_open<0>(f, s, order, g.down());
  if (dir < 0) return Flow::Next;
  swap_into(f, s, s.copy, dir);
  return Flow::Done;
}

}  // namespace qv_sim::rules
