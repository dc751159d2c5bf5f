// The cell rules and the per-chunk update.
//
// Contents
//   1. Hot table and Frame
//   2. Loading a cell     - the copy and its six neighbours
//   3. Quiet cells        - the cells that only draw, done in one look
//   4. The procedure      - the rules chained in their order
//   5. Charge and sources - charge, lifetime, heat source, electric output
//   6. Heat flow          - conduction, ambient relaxation
//   7. Change of matter   - transitions and ignition, reactions
//   8. Write-back
//   9. The chunk          - stream, column/row order, tile order

#include "rules.hpp"
#include "movement.hpp"
#include "sim_detail.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qv_sim::rules {

// ---------------------------------------------------------------------------
// 1. Hot table and Frame
// ---------------------------------------------------------------------------

namespace {

// The smallest gap g at which fl(fl(rate * g) / heat_capacity) reaches 1 for
// this material's own rate, which bounds every pair's rate from above (the
// pair takes the smaller conductivity). The quotient grows with g and with
// the rate, and conduct_with truncates toward zero, so any gap below it
// moves nothing on this side. 7 (no shortcut) when the fields are not
// ordinary numbers.
std::uint16_t conduct_gap(const Material& m) {
  const float rate = m.conductivity * 0.05f;
  const float hc = m.heat_capacity;
  if (!(rate == rate) || !(hc > 0.0f)) return 7;
  if (!(rate > 0.0f)) return 0xFFFF;  // conducts nothing at all
  const auto moves = [&](std::uint32_t g) { return std::fabs(rate * static_cast<float>(g) / hc) >= 1.0f; };
  if (!moves(0xFFFF)) return 0xFFFF;
  std::uint32_t lo = 1, hi = 0xFFFF;  // moves(hi); find the first g that moves
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (moves(mid)) hi = mid;
    else lo = mid + 1;
  }
  return static_cast<std::uint16_t>(std::max<std::uint32_t>(lo, 7));
}

// Whether a material with this rate and heat capacity conducts gently (see
// HotMaterial). 0.2499 rather than a quarter leaves room for the roundings
// of rate * gap and of each side's division; rates above 1 (conductivities
// above 20) are left out, so rate * gap stays far from overflowing.
bool gentle_heat(float rate, float hc) {
  return rate > 0.0f && rate <= 1.0f && hc > 0.0f && std::isfinite(hc) &&
         static_cast<double>(rate) / static_cast<double>(hc) <= 0.2499;
}

}  // namespace

std::vector<HotMaterial> hot_table(const MaterialTable& table) {
  std::vector<HotMaterial> hot(table.materials.size());
  const std::size_t n = hot.size();
  for (std::size_t i = 0; i < hot.size(); ++i) {
    const Material& m = table.materials[i];
    HotMaterial& h = hot[i];
    h.density = m.density;
    h.conduct_rate = m.conductivity * 0.05f;
    h.heat_capacity = m.heat_capacity;
    h.gentle_heat = gentle_heat(h.conduct_rate, m.heat_capacity);
    h.phase = m.phase;
    h.viscosity = m.viscosity;
    h.corrosion_resistance = m.corrosion_resistance;
    const bool has_life = m.lifetime.ticks != 0;
    h.rules = static_cast<std::uint8_t>(
        (has_life ? HAS_LIFETIME : 0) | (m.heat_source ? HAS_HEAT_SOURCE : 0) | (m.electric != 0 ? HAS_ELECTRIC : 0) |
        (m.conductivity > 0.0f ? CONDUCTS : 0) |
        (m.phase == Phase::Gas && !m.heat_source && (m.diffuses || has_life) ? RELAXES : 0) |
        (m.above || m.below || m.ignite ? HAS_TRANSITION : 0) | (m.diffuses ? DIFFUSES : 0));
    const std::uint16_t* row = table.pairs.get() + i * n;
    if (std::any_of(row, row + n, [](std::uint16_t e) { return e != 0; })) h.rules |= REACTS;
    if (row[i] != 0) h.more_rules |= REACTS_WITH_ITSELF;
    h.conduct_gap = conduct_gap(m);
    if (has_life || m.electric != 0) h.more_rules |= NEVER_QUIET;
    const auto raise = [&](std::int16_t lo) { h.quiet_lo = std::max(h.quiet_lo, lo); };
    const auto lower = [&](std::int16_t hi) { h.quiet_hi = std::min(h.quiet_hi, hi); };
    if (m.heat_source) raise(*m.heat_source);
    if ((h.rules & RELAXES) != 0) {
      raise(285);
      lower(295);
    }
    if (m.above) lower(m.above->temp);
    if (m.below) raise(m.below->temp);
    if (m.ignite) lower(m.ignite->temp);
  }
  return hot;
}

Frame::Frame(const View& v, Ctx& c, const HotMaterial* given)
    : view(v),
      ctx(c),
      hot(given),
      mats(v.materials->materials.data()),
      reactions(v.materials->reactions.data()),
      pairs(v.materials->pairs.get()),
      n(v.materials->materials.size()),
      air(v.materials->air),
      vacuum(v.materials->vacuum),
      stamp(v.stamp) {
  if (hot == nullptr) {
    own_hot = hot_table(*v.materials);
    hot = own_hot.data();
  }
  vacuum_is_void = vacuum < n && hot[vacuum].phase == Phase::Void;
  if (c.own_chunk == NO_CHUNK) std::abort();  // the rules update a chunk of their own
  own_cells = v.chunk_ptrs[c.own_chunk];
  own_grav = v.grav[c.own_chunk].data();
  own_under_field = v.field_chunks[c.own_chunk] != 0;
  own_cx = static_cast<std::int32_t>(c.own_chunk % static_cast<std::size_t>(v.chunks_w));
  own_cy = static_cast<std::int32_t>(c.own_chunk / static_cast<std::size_t>(v.chunks_w));
  area_x = (own_cx - 1) * CHUNK;
  area_y = (own_cy - 1) * CHUNK;
  const std::int32_t chunks_h = v.height / CHUNK;
  for (std::int32_t ay = 0; ay < 3; ++ay) {
    for (std::int32_t ax = 0; ax < 3; ++ax) {
      const std::int32_t cx = own_cx - 1 + ax, cy = own_cy - 1 + ay;
      if (cx < 0 || cy < 0 || cx >= v.chunks_w || cy >= chunks_h) continue;
      area_cells[static_cast<std::size_t>(ay * 3 + ax)] =
          v.chunk_ptrs[static_cast<std::size_t>(cy * v.chunks_w + cx)];
    }
  }
}

namespace {

// The bits of Frame::rows_marked for the rows held of area chunk row ay.
std::uint64_t chunk_row_pairs(std::int32_t ay) {
  const std::int32_t r0 = std::max(ay * CHUNK - Frame::AREA_ROW0, 0);
  const std::int32_t r1 = std::min(ay * CHUNK + CHUNK - Frame::AREA_ROW0, Frame::AREA_ROWS);
  return ((std::uint64_t{1} << (r1 / 2)) - 1) & ~((std::uint64_t{1} << (r0 / 2)) - 1);
}

// The bounding boxes of the marked cells of area chunk (ax, ay)'s 16 tiles,
// from the rows of both bitmaps that may hold a part of it. `woken` tells
// whether a mark with wake has a cell in the chunk.
TileRects chunk_rects(const Frame& f, std::int32_t ax, std::int32_t ay, bool& woken) {
  TileRects rects{};
  std::uint64_t wake = 0;
  for (std::uint64_t pairs = f.rows_marked & chunk_row_pairs(ay); pairs != 0; pairs &= pairs - 1) {
    const std::int32_t r0 = 2 * std::countr_zero(pairs);
    for (std::int32_t r = r0; r < r0 + 2; ++r) {
      const auto at = static_cast<std::size_t>(r * Frame::AREA_WORDS + ax);
      wake |= f.area_wake[at];
      const std::uint64_t w = f.area[at] | f.area_wake[at];
      if (w == 0) continue;
      const std::int32_t ly = (r + Frame::AREA_ROW0) & 63;
      for (std::int32_t tx = 0; tx < 4; ++tx) {
        const auto seg = static_cast<std::uint16_t>(w >> (16 * tx));
        if (seg == 0) continue;
        TileRect& rect = rects[static_cast<std::size_t>((ly >> 4) * 4 + tx)];
        rect.grow(16 * tx + std::countr_zero(seg), ly, 16 * tx + 15 - std::countl_zero(seg), ly);
      }
    }
  }
  woken = wake != 0;
  return rects;
}

}  // namespace

TileRect Frame::area_rect(std::int32_t x, std::int32_t y) const {
  const std::int32_t ex = x - area_x, ey = y - area_y;
  bool woken = false;
  const TileRects rects = chunk_rects(*this, ex >> 6, ey >> 6, woken);
  return rects[static_cast<std::size_t>(((ey & 63) >> 4) * 4 + ((ex & 63) >> 4))];
}

void Frame::publish() const {
  const std::int32_t chunks_h = view.height / CHUNK;
  for (std::int32_t ay = 0; ay < 3; ++ay) {
    const std::int32_t cy = own_cy - 1 + ay;
    if (cy < 0 || cy >= chunks_h || (rows_marked & chunk_row_pairs(ay)) == 0) continue;
    for (std::int32_t ax = 0; ax < 3; ++ax) {
      const std::int32_t cx = own_cx - 1 + ax;
      if (cx < 0 || cx >= view.chunks_w) continue;
      const std::size_t i = static_cast<std::size_t>(cy) * static_cast<std::size_t>(view.chunks_w) +
                            static_cast<std::size_t>(cx);
      ChunkDirty& d = view.dirty[i];
      bool woken = false;
      const TileRects rects = chunk_rects(*this, ax, ay, woken);
      bool grown = false;
      for (std::size_t t = 0; t < TILES; ++t) {
        if (!rects[t].empty()) {
          d.tiles[t].grow(rects[t]);
          grown = true;
        }
      }
      if (grown) flag_dirty(view.dirty_bits, i);
      if (woken) d.redraw.store(1, std::memory_order_relaxed);
    }
  }
}

// ---------------------------------------------------------------------------
// 2. Loading a cell
// ---------------------------------------------------------------------------

namespace {

template <class N>
BasicCellState<N> load_with(const Frame& f, Cell* self, std::int32_t x, std::int32_t y, N nbrs) {
  BasicCellState<N> s;
  s.x = x;
  s.y = y;
  s.self = self;
  s.copy = *self;
  s.hot = &f.hot_of(s.copy);
  s.nbrs = nbrs;
  return s;
}

// Every neighbour of a cell of the own chunk lies in the area. Off the
// chunk's first and last rows (the side columns) they lie in the own
// chunk's three rows around it or in the same rows of the chunk beside it,
// found without going through the area's corner.
EdgeNbrs edge_nbrs(const Frame& f, std::int32_t x, std::int32_t y) {
  EdgeNbrs n;
  const std::int32_t lx = x & 63, ly = y & 63;
  if (ly >= 1 && ly <= CHUNK - 2) {
    const std::size_t row = static_cast<std::size_t>(ly) * CHUNK;
    for (int k = 0; k < 6; ++k) {
      const qv_hex::HexDir d = qv_hex::HEX_DIRS[ly & 1][k];
      const std::int32_t nx = lx + d.dc;
      const std::size_t at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) + d.dr * CHUNK);
      Cell* cells = f.own_cells;
      if (nx < 0) cells = f.area_cells[3];
      else if (nx >= CHUNK) cells = f.area_cells[5];
      n.p[static_cast<std::size_t>(k)] = cells != nullptr ? cells + at + static_cast<std::size_t>(nx & 63) : nullptr;
    }
    return n;
  }
  for (int k = 0; k < 6; ++k) {
    const qv_hex::CellPos p = qv_hex::neighbour(x, y, k);
    n.p[static_cast<std::size_t>(k)] = f.area_cell(p.col, p.row);
  }
  return n;
}

static_assert(qv_hex::HEX_DIRS[0][1].dc == 0 && qv_hex::HEX_DIRS[0][2].dc == -1 && qv_hex::HEX_DIRS[1][1].dc == 1 &&
                  qv_hex::HEX_DIRS[1][2].dc == 0 && qv_hex::HEX_DIRS[0][4].dc == -1 &&
                  qv_hex::HEX_DIRS[1][5].dc == 1 && qv_hex::HEX_DIRS[0][0].dc == 1 &&
                  qv_hex::HEX_DIRS[0][3].dc == -1 && qv_hex::HEX_DIRS[0][1].dr == 1 &&
                  qv_hex::HEX_DIRS[0][4].dr == -1,
              "InteriorNbrs follows HEX_DIRS");

}  // namespace

// ---------------------------------------------------------------------------
// 3. Quiet cells
// ---------------------------------------------------------------------------

namespace {

// A cell and its six neighbours as the quiet look reads them: plain values,
// so the look's state stays in registers.
template <class N>
struct Around {
  Cell* self;
  N nbrs;
  const Cell* nbr(int k) const { return nbrs.get(self, k); }
  static constexpr bool present(const Cell* nb) { return N::ALL_IN || nb != nullptr; }
};

// How the neighbours in the world differ from cell word c: the OR of
// neighbour ^ c.
template <class N>
Cell diff_around(const Around<N>& a, Cell c) {
  Cell diff = 0;
#pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) {
    const Cell* nb = a.nbr(k);
    if (a.present(nb)) diff |= *nb ^ c;
  }
  return diff;
}
// Inside the chunk the six lie in four pairs of adjacent words: the cell's
// row on either side of it, and the two neighbours in each row beyond.
template <int P>
Cell diff_around(const Around<InteriorNbrs<P>>& a, Cell c) {
  using Pair = std::uint64_t __attribute__((vector_size(16)));
  const auto pair = [](const Cell* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const Pair cc = {c, c};
  const Cell* self = a.self;
  const Pair diff = (pair(self - 1) ^ cc) | (pair(self) ^ cc) | (pair(self + CHUNK + P - 1) ^ cc) |
                    (pair(self - CHUNK + P - 1) ^ cc);
  return diff[0] | diff[1];
}
// Every neighbour in the world holds the cell's material (`diff` from
// diff_around).
constexpr bool uniform(Cell diff) { return cell::material(diff) == 0; }
// Every neighbour in the world holds the cell's material and temperature.
constexpr bool flat(Cell diff) { return static_cast<std::uint32_t>(diff) == 0; }

// Whether any neighbour has an entry in the pair row.
template <class N>
bool meets_any(const Around<N>& a, const std::uint16_t* row) {
  unsigned any = 0;
#pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) {
    const Cell* nb = a.nbr(k);
    if (a.present(nb)) any |= row[cell::material(*nb)];
  }
  return any != 0;
}

// Whether a mover of material m could enter any of the directions at ranks
// lo..hi-1. Every rank is tested, without a branch on the answers.
template <int Mode, class N>
bool any_open(const Frame& f, const Around<N>& a, MaterialId m, float density, qv_hex::GravInfo g, int lo, int hi) {
  unsigned open = 0;
  for (int pos = lo; pos < hi; ++pos) {
    const Cell* nb = a.nbr(g.order(pos));
    if (!a.present(nb)) continue;
    const MaterialId id = cell::material(*nb);
    const HotMaterial& t = f.hot[id];
    open |= static_cast<unsigned>(can_enter<Mode>(t.phase, t.density, id, m, density));
  }
  return open != 0;
}

// The mask of all ones when `which`, else 0.
std::uint64_t mask_of(bool which) { return std::uint64_t{0} - static_cast<std::uint64_t>(which); }

// Makes n (0, 1 or 2) draws whose values nobody reads, choosing the state
// by masks rather than branching: for a viscous liquid how many depends on
// an earlier draw. The three masks need only n, so the last draw is two
// steps from the chosen state.
void skip_draws(Rng& rng, unsigned n) {
  Rng one = rng;
  one.next();
  Rng two = one;
  two.next();
  rng.state = (rng.state & mask_of(n == 0)) | (one.state & mask_of(n == 1)) | (two.state & mask_of(n == 2));
}

// What the quiet look found.
enum class Look : std::uint8_t {
  Quiet,  // nothing happens to it but draws, made
  Moves,  // only its mover can change it; the reactions' draw is made
  Full,   // the full procedure must see it; nothing is drawn
};

// Most cells of a settled world do nothing but draw: no charge to clear, no
// countdown, a temperature at which no rule applies, no neighbour to conduct
// with or react with, nowhere to move. For those this makes, on `state`,
// exactly the draws the full procedure would make, and sets `mark` when it
// would mark the cell without wake (a diffusing gas). A cell like that which
// can move needs only its mover, every rule before movement being known to
// leave it alone. `uniform` is set either way: whether every neighbour has
// the cell's own material, when the cell can neither move nor react but
// with itself.
template <class N>
[[gnu::always_inline]] inline Look look(const Frame& f, const Around<N>& a, Cell c, const HotMaterial& h,
                                        std::uint64_t& state, bool& uniform, bool& mark) {
  const Cell around = diff_around(a, c);
  uniform = qv_sim::rules::uniform(around);
  // One branch for the tests that flip from cell to cell in a mixed world.
  // Amid cells of its own material and temperature (most of a settled
  // world) a cell has nothing to conduct, and meets_any below would read
  // only its pair with itself.
  const bool level = flat(around);
  const std::int16_t t = cell::temp(c);
  const std::uint8_t never = level ? NEVER_QUIET | REACTS_WITH_ITSELF : NEVER_QUIET;
  if (static_cast<unsigned>((h.more_rules & never) != 0) | static_cast<unsigned>(cell::charged(c)) |
      static_cast<unsigned>(t < h.quiet_lo) | static_cast<unsigned>(t > h.quiet_hi)) {
    return Look::Full;
  }
  if (level) {
    // Nothing to conduct or react with.
  } else if ((h.rules & CONDUCTS) != 0) {
    // A gap too small for either side's rate to move a whole kelvin
    // conducts nothing (conduct_gap is at least 7: |T - Tn| <= 6 never
    // does). Whether some gap is wide enough changes from cell to cell near
    // heat: no branch on each.
    unsigned wide = 0;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      const Cell* nb = a.nbr(k);
      if (!a.present(nb)) continue;
      const std::int32_t diff = t - cell::temp(*nb);
      const std::int32_t gap = diff < 0 ? -diff : diff;
      wide |= static_cast<unsigned>(gap >= std::min(h.conduct_gap, f.hot_of(*nb).conduct_gap));
    }
    if (wide != 0) return Look::Full;
  }
  // Amid its own kind meets_any reads the pair with itself, so it serves
  // every cell without a branch on `uniform`.
  if (!level && (h.rules & REACTS) != 0 && meets_any(a, f.pair_row(cell::material(c)))) return Look::Full;

  Rng rng{state};
  rng.next();  // the reactions' start direction
  state = rng.state;
  if (h.phase == Phase::Solid) return Look::Quiet;
  if (f.own_under_field) return Look::Moves;  // its ranking is worked out live
  const qv_hex::GravInfo g = f.own_grav[static_cast<std::size_t>(a.self - f.own_cells)];
  const int down = g.down(), up = g.up();
  const MaterialId m = cell::material(c);
  const bool tie = g.tie() && down >= 2;
  switch (h.phase) {
    case Phase::Powder:
      if (!uniform && any_open<0>(f, a, m, h.density, g, 0, down)) return Look::Moves;
      if (tie) rng.next();
      break;
    case Phase::Liquid: {
      const std::uint8_t budget = cell::life(c);
      if (!uniform && any_open<1>(f, a, m, h.density, g, 0, budget != 0 ? 6 - up : down)) return Look::Moves;
      // A viscous liquid sits this step out on a draw; one that does not
      // makes the tie coin and the sideways coin.
      const unsigned coins = static_cast<unsigned>(tie) + static_cast<unsigned>((budget != 0) & (6 - down - up >= 2));
      if (h.viscosity > 0) {
        skip_draws(rng, static_cast<unsigned>(rng.uniform(h.viscosity) == 0) * coins);
      } else {
        // No draw decides how many: branching on the count predicts as well
        // as the ground does, and makes only the draws.
        if (coins != 0) rng.next();
        if (coins == 2) rng.next();
      }
      break;
    }
    case Phase::Gas:
      if (!uniform &&
          (any_open<2>(f, a, m, h.density, g, 0, down) || any_open<3>(f, a, m, h.density, g, 6 - up, 6))) {
        return Look::Moves;
      }
      if (tie) rng.next();
      if (up > 0) rng.next();  // where the uphill tries begin
      if ((h.rules & DIFFUSES) != 0) {
        // Whether it tries a drift is a coin as good as random: both draws
        // are worked out and the coin picks the state, without a branch (a
        // conditional move, the shortest step on the chain of draws).
        Rng once = rng;
        const bool tries = once.draw32() < DRIFT_BOUND;
        Rng twice = once;
        const Cell* nb = a.nbr(static_cast<int>(twice.uniform(5)));
        rng.state = tries ? twice.state : once.state;
        const Cell target = a.present(nb) ? *nb : c;
        if (static_cast<unsigned>(tries) & static_cast<unsigned>(!uniform) &
            static_cast<unsigned>(f.hot_of(target).phase == Phase::Gas) &
            static_cast<unsigned>(cell::material(target) != m)) {
          return Look::Moves;  // it drifts
        }
        mark = true;
      }
      break;
    case Phase::Solid:
    case Phase::Void: break;
  }
  state = rng.state;
  return Look::Quiet;
}

}  // namespace

CellState load_cell(const Frame& f, std::int32_t x, std::int32_t y) {
  CellState s = load_with(f, f.own_cells + local_index(x, y), x, y, edge_nbrs(f, x, y));
  s.uniform = uniform(diff_around(Around<EdgeNbrs>{s.self, s.nbrs}, s.copy));
  return s;
}

// ---------------------------------------------------------------------------
// 4. The procedure
// ---------------------------------------------------------------------------

namespace {

// Every rule, charge to movement, then the write-back, for a loaded cell.
template <class N>
void run_rules(Frame& f, BasicCellState<N>& s) {
  charge(s);
  // Most materials have no lifetime, heat source or electric output, and
  // neither relax nor change phase: one test for each group.
  const std::uint8_t rules = s.hot->rules;
  if ((rules & (HAS_LIFETIME | HAS_HEAT_SOURCE | HAS_ELECTRIC)) != 0) {
    if (lifetime(f, s) == Flow::Done) return;
    heat_source(f, s);
    electric_output(f, s);
  }
  conduction(f, s);
  if ((rules & (RELAXES | HAS_TRANSITION)) != 0) {
    ambient_relaxation(s);
    if (transitions(f, s) == Flow::Done) return;
  }
  if (reactions(f, s) == Flow::Done) return;
  if (movement(f, s) == Flow::Done) return;
  write_back(f, s);
}

// Whether the procedure skips the word: already moved, transformed or
// reacted in this step, or Void.
bool skipped(const Frame& f, Cell word) {
  return static_cast<unsigned>(cell::stamp(word) == f.stamp) |
         static_cast<unsigned>(f.hot_of(word).phase == Phase::Void);
}

// A cell the quiet look could not settle: its mover alone, or every rule.
// Out of line, so the look's loop keeps its few values in registers, and
// flattened, so the rules share one body with the cell's state in registers
// rather than passing it from call to call.
template <class N>
[[gnu::flatten, gnu::noinline]] void update_busy(Frame& f, std::int32_t x, std::int32_t y, Cell* self, N nbrs,
                                                 Look look, bool uniform) {
  BasicCellState<N> s = load_with(f, self, x, y, nbrs);
  s.uniform = uniform;
  if (look == Look::Full) {
    run_rules(f, s);
  } else if (movement(f, s) == Flow::Next) {
    write_back(f, s);
  }
}

// The rows a run of cells reads: its own, and the rows y + 1 and y - 1,
// each at local column 0.
struct Rows {
  Cell* own;
  Cell* next;
  Cell* prev;
};

// Whether cells lo..hi of the row at `own` are all vacuum, which the step
// skips without a draw: the space around a planet fills whole tiles. Both
// ends are tested first, so a run with matter in it costs two compares.
bool all_vacuum(const Frame& f, const Cell* own, std::int32_t lo, std::int32_t hi) {
  const MaterialId v = f.vacuum;
  if (!f.vacuum_is_void || cell::material(own[lo]) != v || cell::material(own[hi]) != v) return false;
  Cell other = 0;
  for (std::int32_t lx = lo + 1; lx < hi; ++lx) other |= own[lx] ^ v;
  return cell::material(other) == 0;
}

// Cells lo..hi of world row y, all with neighbours of shape N, ascending or
// descending. The random state lives in a register while the cells are
// quiet; the quiet marks, all in one tile row, are made once at the end.
template <class N>
[[gnu::flatten, gnu::noinline]] void update_run(Frame& f, std::int32_t x0, std::int32_t y, Rows rows, std::int32_t lo,
                                                std::int32_t hi, bool up) {
  if (all_vacuum(f, rows.own, lo, hi)) return;
  std::uint64_t state = f.ctx.rng.state;
  std::int32_t mark_lo = CHUNK, mark_hi = -1;
  const std::int32_t step = up ? 1 : -1, end = up ? hi + 1 : lo - 1;
  for (std::int32_t lx = up ? lo : hi; lx != end; lx += step) {
    Cell* self = rows.own + lx;
    const Cell c = *self;
    if (skipped(f, c)) continue;
    const Around<N> a{self, N::at(rows.own, rows.next, rows.prev, lx)};
    bool uniform = false, mark = false;
    const Look l = look(f, a, c, f.hot_of(c), state, uniform, mark);
    if (l == Look::Quiet) {
      if (mark) {
        mark_lo = std::min(mark_lo, lx);
        mark_hi = std::max(mark_hi, lx);
      }
      continue;
    }
    f.ctx.rng.state = state;
    update_busy(f, x0 + lx, y, self, a.nbrs, l, uniform);
    state = f.ctx.rng.state;
  }
  f.ctx.rng.state = state;
  if (mark_hi >= 0) f.mark_row(x0 + mark_lo, x0 + mark_hi, y);
}

// The cell at (x, y) of the own chunk, at self, with neighbours nbrs, once
// it is known not to be skipped. Inlined into the callers below, so the
// neighbour pointers they work out stay in registers: passed on the stack
// they were written word by word and read back in wider loads, which stall.
template <class N>
[[gnu::always_inline]] inline void update_one(Frame& f, std::int32_t x, std::int32_t y, Cell* self, const N& nbrs) {
  const Around<N> a{self, nbrs};
  bool uniform = false, mark = false;
  const Look l = look(f, a, *self, f.hot_of(*self), f.ctx.rng.state, uniform, mark);
  if (l != Look::Quiet) {
    update_busy(f, x, y, self, a.nbrs, l, uniform);
  } else if (mark) {
    f.mark_cell(x, y);
  }
}

// Any cell of the own chunk, its neighbours checked through the world. Out
// of line, so the chunk's tile and row loops stay small.
[[gnu::flatten, gnu::noinline]] void update_edge(Frame& f, std::int32_t x, std::int32_t y) {
  Cell* self = f.own_cells + local_index(x, y);
  if (skipped(f, *self)) return;
  update_one(f, x, y, self, edge_nbrs(f, x, y));
}

// A cell of the chunk's left (Left) or right side column, off its first and
// last rows, in a row of parity P: when the chunk beside lies in the world
// its six neighbours are in the cell's own three rows of the two chunks, at
// fixed steps from the cell and from `beside`, the same row's cell across
// the chunk edge.
template <int P, bool Left>
[[gnu::flatten, gnu::noinline]] void update_side(Frame& f, std::int32_t x, std::int32_t y, Cell* beside_chunk) {
  if (beside_chunk == nullptr) {
    update_edge(f, x, y);
    return;
  }
  Cell* self = f.own_cells + local_index(x, y);
  if (skipped(f, *self)) return;
  Cell* beside = beside_chunk + local_index(Left ? CHUNK - 1 : 0, y);
  SeamNbrs<P> n;
#pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) {
    const qv_hex::HexDir d = qv_hex::HEX_DIRS[P][k];
    const std::int32_t nx = (Left ? 0 : CHUNK - 1) + d.dc;
    n.p[static_cast<std::size_t>(k)] = (nx >= 0 && nx < CHUNK ? self + d.dc : beside) + d.dr * CHUNK;
  }
  update_one(f, x, y, self, n);
}

}  // namespace

// Flattened: the rules are small and run once per cell, so the whole
// procedure compiles into one body. The slow paths (marks reaching other
// chunks, fresh cells, movement) stay out of line.
[[gnu::flatten]] void update_cell(Frame& f, std::int32_t x, std::int32_t y) {
  const std::int32_t lx = x & 63, ly = y & 63;
  if (lx < 1 || lx > 62 || ly < 1 || ly > 62) {
    update_edge(f, x, y);
    return;
  }
  Cell* own = f.own_cells + local_index(0, y);
  const Rows rows{own, own + CHUNK, own - CHUNK};
  if (y & 1) {
    update_run<InteriorNbrs<1>>(f, x - lx, y, rows, lx, lx, true);
  } else {
    update_run<InteriorNbrs<0>>(f, x - lx, y, rows, lx, lx, true);
  }
}

void transform(Frame& f, CellCore& s, MaterialId m) {
  *s.self = f.view.fresh(f.ctx, m, s.temp());
  f.mark3(s.x, s.y);
}

// ---------------------------------------------------------------------------
// 5. Charge and sources
// ---------------------------------------------------------------------------

void charge(CellCore& s) {
  if (cell::charged(s.copy)) {
    s.copy = cell::with_flags(s.copy, cell::flags(s.copy) & static_cast<std::uint8_t>(~FLAG_CHARGED));
    s.changed = true;
  }
  // Anything that counts down must be visited until it runs out.
  s.keep_awake = (s.hot->rules & HAS_LIFETIME) != 0;
}

template <class N>
Flow lifetime(Frame& f, BasicCellState<N>& s) {
  if ((s.hot->rules & HAS_LIFETIME) == 0) return Flow::Next;
  const qv_matter::Lifetime& lt = s.mat(f).lifetime;
  if (lt.slow != 0 && f.ctx.rng.uniform(lt.slow) != 0) return Flow::Next;

  std::uint32_t d = 1;
  if (s.mat(f).needs_air) {
    // Starved of air, it burns out four times as fast.
    d = 4;
    for (int k = 0; k < 6; ++k) {
      const Cell* nb = s.nbr(k);
      if (s.present(nb) && cell::material(*nb) == f.air) {
        d = 1;
        break;
      }
    }
  }
  const std::uint8_t life = cell::life(s.copy);
  if (life <= d) {
    transform(f, s, lt.into);
    return Flow::Done;
  }
  s.copy = cell::with_life(s.copy, static_cast<std::uint8_t>(life - d));
  return Flow::Next;
}

void heat_source(const Frame& f, CellCore& s) {
  // Not a change worth waking for: a source at its own temperature sleeps.
  if ((s.hot->rules & HAS_HEAT_SOURCE) != 0 && s.temp() < *s.mat(f).heat_source) {
    s.set_temp(*s.mat(f).heat_source);
  }
}

void electric_output(Frame& f, const CellCore& s) {
  if ((s.hot->rules & HAS_ELECTRIC) == 0) return;
  Event e;
  e.kind = EVENT_SPARK;
  e.spark_power = s.mat(f).electric;
  e.x = s.x;
  e.y = s.y;
  f.ctx.events.push_back(e);
}

// ---------------------------------------------------------------------------
// 6. Heat flow
// ---------------------------------------------------------------------------

namespace {

// Conduction between the copy and the neighbour at nb where the half-gap
// limit may apply: any pair with a material that is not gentle. Returns
// whether the neighbour's temperature was written.
[[gnu::noinline]] bool conduct_limited(CellCore& s, Cell* nb, const HotMaterial& other) {
  const Cell ncell = *nb;
  const std::int32_t t = s.temp();
  const std::int32_t tn = cell::temp(ncell);
  const HotMaterial& own = *s.hot;
  const float rate = std::min(own.conduct_rate, other.conduct_rate);
  if (!(rate > 0.0f)) return false;

  float ds = rate * static_cast<float>(tn - t) / own.heat_capacity;
  float dn = rate * static_cast<float>(t - tn) / other.heat_capacity;
  // Never move more than half the gap in total, so temperatures never cross.
  const float limit = static_cast<float>(std::abs(t - tn)) * 0.5f;
  const float spread = std::fabs(ds - dn);
  if (spread > limit) {
    const float scale = limit / spread;
    ds = ds * scale;
    dn = dn * scale;
  }
  const std::int32_t is = detail::trunc_i32(ds);
  const std::int32_t in = detail::trunc_i32(dn);
  if (is != 0) {
    s.set_temp(clamp_temp(std::int64_t{t} + is));
    s.changed = true;
    if (is >= 2 || is <= -2) s.keep_awake = true;
  }
  if (in == 0) return false;
  *nb = cell::with_temp(ncell, clamp_temp(std::int64_t{tn} + in));
  return true;
}

// One direction of conduction between the copy and the neighbour at nb,
// which lies at p, once the gap is known to be large enough to move
// something.
//
// Between two gentle materials the limit never applies, so each side is
// rate * (tn - t) / heat_capacity truncated: the neighbour's side is the
// same quotient of the negated product, which is the negated quotient.
// Each side moves less than half the gap toward the other, so the new
// temperatures lie between t and tn, and only clamp_temp's floor can bind.
// Inlined into each direction of the busy cell's body, where the call cost
// more than the copies; the cell's own side is taken without branches, its
// size being any from cell to cell.
void conduct_with(Frame& f, CellCore& s, Cell* nb, qv_hex::CellPos p) {
  const Cell ncell = *nb;
  const HotMaterial& own = *s.hot;
  const HotMaterial& other = f.hot_of(ncell);
  if (!own.gentle_heat || !other.gentle_heat) {
    if (conduct_limited(s, nb, other)) f.mark3(p.col, p.row);
    return;
  }
  const std::int32_t t = s.temp();
  const std::int32_t tn = cell::temp(ncell);
  const float q = std::min(own.conduct_rate, other.conduct_rate) * static_cast<float>(tn - t);
  const auto is = static_cast<std::int32_t>(q / own.heat_capacity);
  const auto in = -static_cast<std::int32_t>(q / other.heat_capacity);
  const bool moved = is != 0;
  s.set_temp(moved ? static_cast<std::int16_t>(std::max(t + is, 0)) : s.temp());
  s.changed = (static_cast<unsigned>(s.changed) | static_cast<unsigned>(moved)) != 0;
  s.keep_awake = (static_cast<unsigned>(s.keep_awake) |
                  static_cast<unsigned>(static_cast<std::uint32_t>(is + 1) > 2u)) != 0;  // |is| >= 2
  if (in != 0) {
    *nb = cell::with_temp(ncell, static_cast<std::int16_t>(std::max(tn + in, 0)));
    f.mark3(p.col, p.row);
  }
}

// Where neighbour k lies: a fixed step for the chunk's interior, whose row
// parity is known.
template <class N>
qv_hex::CellPos nbr_pos(const BasicCellState<N>& s, int k) {
  return s.neighbour_pos(k);
}
template <int P>
qv_hex::CellPos nbr_pos(const BasicCellState<InteriorNbrs<P>>& s, int k) {
  const qv_hex::HexDir d = qv_hex::HEX_DIRS[P][k];
  return {s.x + d.dc, s.y + d.dr};
}

}  // namespace

template <class N>
void conduction(Frame& f, BasicCellState<N>& s) {
  if ((s.hot->rules & CONDUCTS) == 0) return;
#pragma GCC unroll 3
  // Directions 0-2 only: each neighbouring pair is handled once, by the cell
  // for which the other lies in one of these directions. Later directions
  // see the temperature the earlier ones left.
  for (int k = 0; k < 3; ++k) {
    Cell* nb = s.nbr(k);
    if (!s.present(nb)) continue;
    // A gap too small for either side's rate to move a whole kelvin
    // conducts nothing (conduct_gap is at least 7: |T - Tn| <= 6 never does).
    const Cell ncell = *nb;
    const std::int32_t d = s.temp() - cell::temp(ncell);
    const std::int32_t gap = d < 0 ? -d : d;
    if (gap >= std::min(s.hot->conduct_gap, f.hot_of(ncell).conduct_gap)) conduct_with(f, s, nb, nbr_pos(s, k));
  }
}

void ambient_relaxation(CellCore& s) {
  if ((s.hot->rules & RELAXES) == 0) return;
  const std::int32_t t = s.temp();
  std::int32_t next = t;
  if (t > 295) {
    next = t - std::max(1, (t - 290) / 300);
  } else if (t < 285) {
    next = t + std::max(1, (290 - t) / 300);
  } else {
    return;
  }
  s.set_temp(clamp_temp(next));
  s.keep_awake = true;
}

// ---------------------------------------------------------------------------
// 7. Change of matter
// ---------------------------------------------------------------------------

Flow transitions(Frame& f, CellCore& s) {
  if ((s.hot->rules & HAS_TRANSITION) == 0) return Flow::Next;
  const Material& m = s.mat(f);
  const std::int16_t t = s.temp();
  if (m.above && t > m.above->temp) {
    transform(f, s, m.above->into);
    return Flow::Done;
  }
  if (m.below && t < m.below->temp) {
    transform(f, s, m.below->into);
    return Flow::Done;
  }
  if (m.ignite && t > m.ignite->temp) {
    s.keep_awake = true;
    if (f.ctx.rng.chance(m.ignite->chance)) {
      transform(f, s, m.ignite->into);
      return Flow::Done;
    }
  }
  return Flow::Next;
}

namespace {

// Applies a reaction that fired between the cell and its neighbour k.
void fire_reaction(Frame& f, CellCore& s, const Reaction& r, int k, Cell* nb) {
  const View& v = f.view;
  const Cell ncell = *nb;
  const std::int32_t h = detail::trunc_i32(r.heat);
  const std::int16_t ts = clamp_temp(std::int64_t{s.temp()} + h);
  const std::int16_t tn = clamp_temp(std::int64_t{cell::temp(ncell)} + h);

  // This cell draws before the neighbour.
  *s.self = r.into_a ? v.fresh(f.ctx, *r.into_a, ts) : cell::with_stamp(cell::with_temp(s.copy, ts), f.stamp);
  *nb = r.into_b ? v.fresh(f.ctx, *r.into_b, tn) : cell::with_stamp(cell::with_temp(ncell, tn), f.stamp);

  const qv_hex::CellPos p = s.neighbour_pos(k);
  if (r.explosion) f.ctx.events.push_back(Event::blast(p.col, p.row, *r.explosion));
  f.mark3(s.x, s.y);
  f.mark3(p.col, p.row);
}

// The directions start, start + 1, ... mod 6, until one reaction fires.
template <class N>
[[gnu::noinline]] Flow react_from(Frame& f, BasicCellState<N>& s, const std::uint16_t* row, std::uint32_t start) {
  int k = static_cast<int>(start);
  for (int i = 0; i < 6; ++i, k = k == 5 ? 0 : k + 1) {
    Cell* nb = s.nbr(k);
    if (!s.present(nb)) continue;
    const Cell ncell = *nb;
    const std::uint16_t entry = row[cell::material(ncell)];
    if (entry == 0) continue;
    const Reaction& r = f.reaction(entry);
    const std::int16_t hotter = std::max(s.temp(), cell::temp(ncell));
    if ((r.min_temp && hotter < *r.min_temp) || (r.max_temp && hotter > *r.max_temp)) continue;
    float p = r.p;
    if (r.corrosive) {
      p = p * (1.0f - static_cast<float>(f.hot_of(ncell).corrosion_resistance) / 255.0f);
    }
    if (f.ctx.rng.chance(p)) {
      fire_reaction(f, s, r, k, nb);
      return Flow::Done;
    }
    // A likely reaction that did not fire yet is worth another look next step.
    if (p >= 0.02f) s.keep_awake = true;
  }
  return Flow::Next;
}

}  // namespace

template <class N>
Flow reactions(Frame& f, BasicCellState<N>& s) {
  // Drawn for every cell, so the stream does not depend on the neighbours.
  const std::uint32_t start = f.ctx.rng.uniform(5);
  if ((s.hot->rules & REACTS) == 0) return Flow::Next;
  if (s.uniform && (s.hot->more_rules & REACTS_WITH_ITSELF) == 0) return Flow::Next;
  const std::uint16_t* row = f.pair_row(cell::material(s.copy));
  if (!meets_any(Around<N>{s.self, s.nbrs}, row)) return Flow::Next;
  return react_from(f, s, row, start);
}

template <class N>
Flow movement(Frame& f, BasicCellState<N>& s) {
  switch (s.hot->phase) {
    case Phase::Gas: return move_gas(f, s);
    case Phase::Liquid: return move_liquid(f, s);
    case Phase::Powder: return move_powder(f, s);
    case Phase::Solid:
    case Phase::Void: break;
  }
  return Flow::Next;
}

// ---------------------------------------------------------------------------
// 8. Write-back
// ---------------------------------------------------------------------------

void write_back(Frame& f, CellCore& s) {
  // The copy keeps its old stamp: updating in place is not a move.
  *s.self = s.copy;
  if (s.changed) {
    f.mark3(s.x, s.y);
  } else if (s.keep_awake) {
    f.mark_cell(s.x, s.y);
  }
}

#define QV_RULES_INSTANTIATE(N)                            \
  template Flow lifetime<N>(Frame&, BasicCellState<N>&);   \
  template void conduction<N>(Frame&, BasicCellState<N>&); \
  template Flow reactions<N>(Frame&, BasicCellState<N>&);  \
  template Flow movement<N>(Frame&, BasicCellState<N>&);
QV_FOR_EACH_NBRS(QV_RULES_INSTANTIATE)
#undef QV_RULES_INSTANTIATE
#define QV_MOVES_INSTANTIATE(N)                             \
  template Flow move_gas<N>(Frame&, BasicCellState<N>&);    \
  template Flow move_liquid<N>(Frame&, BasicCellState<N>&); \
  template Flow move_powder<N>(Frame&, BasicCellState<N>&);
QV_FOR_EACH_NBRS(QV_MOVES_INSTANTIATE)
#undef QV_MOVES_INSTANTIATE

// ---------------------------------------------------------------------------
// 9. The chunk
// ---------------------------------------------------------------------------

namespace {

// The side column cell (x, y) of a row whose cells have neighbours of shape
// N: by fixed steps off the chunk's first and last rows, else through the
// world.
template <class N, bool Left>
void update_side_of(Frame& f, std::int32_t x, std::int32_t y) {
  if constexpr (std::is_same_v<N, InteriorNbrs<0>> || std::is_same_v<N, InteriorNbrs<1>>) {
    update_side<std::is_same_v<N, InteriorNbrs<1>> ? 1 : 0, Left>(f, x, y, f.area_cells[Left ? 3 : 5]);
  } else {
    update_edge(f, x, y);
  }
}

// Local columns lo..hi of world row y, ascending or descending: the side
// columns one by one, the rest as one run of shape N.
template <class N>
void visit_row(Frame& f, std::int32_t x0, std::int32_t y, Rows rows, std::int32_t lo, std::int32_t hi, bool up) {
  const bool left = lo == 0, right = hi == CHUNK - 1;
  const std::int32_t a = left ? 1 : lo, b = right ? CHUNK - 2 : hi;  // away from the side columns
  if (up) {
    if (left) update_side_of<N, true>(f, x0, y);
    if (a <= b) update_run<N>(f, x0, y, rows, a, b, true);
    if (right) update_side_of<N, false>(f, x0 + CHUNK - 1, y);
  } else {
    if (right) update_side_of<N, false>(f, x0 + CHUNK - 1, y);
    if (a <= b) update_run<N>(f, x0, y, rows, a, b, false);
    if (left) update_side_of<N, true>(f, x0, y);
  }
}

// Local row ly of the own chunk: its rows, or null rows when the row beyond
// the chunk lies outside the world.
Rows rows_of(const Frame& f, std::int32_t ly) {
  Cell* own = f.own_cells + local_index(0, ly);
  Cell* next = own + CHUNK;
  Cell* prev = own - CHUNK;
  if (ly == CHUNK - 1) {
    next = f.area_cells[7];  // row 0 of the chunk below
  } else if (ly == 0) {
    Cell* above = f.area_cells[1];
    prev = above != nullptr ? above + local_index(0, CHUNK - 1) : nullptr;
  }
  return {own, next, prev};
}

// Local row ly, of parity P, of the own chunk: the cells of tile rect r in
// it, ascending or descending.
template <int P>
void visit_local_row(Frame& f, const TileRect& r, std::int32_t ly, bool cols_up) {
  const std::int32_t x0 = f.own_cx * CHUNK, y = f.own_cy * CHUNK + ly;
  const Rows rows = rows_of(f, ly);
  if (rows.next == nullptr || rows.prev == nullptr) {
    // The world's first or last row: every cell checks its neighbours.
    if (cols_up) {
      for (std::int32_t lx = r.min_x; lx <= r.max_x; ++lx) update_edge(f, x0 + lx, y);
    } else {
      for (std::int32_t lx = r.max_x; lx >= r.min_x; --lx) update_edge(f, x0 + lx, y);
    }
  } else if (P == 0 && ly == 0) {
    visit_row<SeamNbrs<0>>(f, x0, y, rows, r.min_x, r.max_x, cols_up);
  } else if (P == 1 && ly == CHUNK - 1) {
    visit_row<SeamNbrs<1>>(f, x0, y, rows, r.min_x, r.max_x, cols_up);
  } else {
    visit_row<InteriorNbrs<P>>(f, x0, y, rows, r.min_x, r.max_x, cols_up);
  }
}

}  // namespace

[[gnu::flatten]] std::vector<Event> update_chunk(const View& view, std::size_t c, std::uint64_t tick,
                                                 std::uint64_t seed, const TileRects& work, const HotMaterial* hot) {
  Ctx ctx{chunk_stream(tick, c, seed), c, {}, false, {}};
  Frame f(view, ctx, hot);

  // From the chunk's middle cell (32, 32) to the gravity centre.
  const float dx = view.gravity_centre.x - static_cast<float>(4 * (64 * f.own_cx + 32) + 2);
  const float dy = view.gravity_centre.y - static_cast<float>(3 * (64 * f.own_cy + 32) + 2);
  // Cells nearest the centre go first, so falling matter moves into space
  // vacated in the same step.
  const bool cols_up = std::fabs(dx) > std::fabs(dy) ? dx < 0.0f : ctx.rng.coin();
  const bool rows_up = dy <= 0.0f;
  const int ystep = rows_up ? 1 : -1;

  for (int i = 0; i < 4; ++i) {
    const int ty = rows_up ? i : 3 - i;
    for (int j = 0; j < 4; ++j) {
      const int tx = cols_up ? j : 3 - j;
      const TileRect& r = work[static_cast<std::size_t>(ty * 4 + tx)];
      if (r.empty()) continue;
      const std::int32_t ya = rows_up ? r.min_y : r.max_y, yb = (rows_up ? r.max_y : r.min_y) + ystep;
      // Rows in pairs of parities, so no row tests its parity: a branch
      // that flips every row is mispredicted once the cells between have
      // filled the branch history.
      std::int32_t ly = ya;
      if (ly != yb && (ly & 1) != 0) {
        visit_local_row<1>(f, r, ly, cols_up);
        ly += ystep;
      }
      while (ly != yb) {
        visit_local_row<0>(f, r, ly, cols_up);
        ly += ystep;
        if (ly == yb) break;
        visit_local_row<1>(f, r, ly, cols_up);
        ly += ystep;
      }
    }
  }
  f.publish();
  view.merge_own(ctx);  // marks made through the view itself, if any
  return std::move(ctx.events);
}

}  // namespace qv_sim::rules
