#pragma once
// The cell rules: one chunk's update during one pass of the step, and the
// procedure every visited cell goes through.
//
// Contents
//   1. Helpers          - temperature clamp
//   2. HotMaterial      - the per-cell fields of a material, packed small
//   3. Frame, CellState - per-chunk state and marks, one cell's working copy
//                         and its neighbour access (edge or interior)
//   4. The rules        - one function per rule, in the order they run
//   5. Movement         - move modes and per-phase moves (movement.cpp)
//   6. The chunk        - the per-chunk frame (tile and row order)
//
// Threading: update_chunk runs on a pool worker while other workers update
// other chunks of the same colour. It writes its own chunk and cells at most
// three cells beyond its border; marks on its own chunk go to the Ctx's
// private rectangles, marks elsewhere through the atomic path of View::mark.
// Every random draw comes from the Ctx's stream, in the order written here,
// and only when its step is reached, so results never depend on scheduling.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv_hex/hex.hpp"
#include "qv_matter/material_table.hpp"
#include "qv_sim/world.hpp"

namespace qv_sim::rules {

using qv_matter::Material;
using qv_matter::Phase;
using qv_matter::Reaction;

// ---------------------------------------------------------------------------
// 1. Helpers
// ---------------------------------------------------------------------------

// Rule results are kept within 0..32767 kelvin.
constexpr std::int16_t clamp_temp(std::int64_t t) {
  return static_cast<std::int16_t>(t < 0 ? 0 : (t > 32767 ? 32767 : t));
}

// ---------------------------------------------------------------------------
// 2. HotMaterial: what the procedure reads for every cell and neighbour, 24
//    bytes a material, with one bit per rule that can apply at all.
// ---------------------------------------------------------------------------
enum : std::uint8_t {
  HAS_LIFETIME = 1,
  HAS_HEAT_SOURCE = 2,
  HAS_ELECTRIC = 4,
  CONDUCTS = 8,         // conductivity > 0
  RELAXES = 16,         // a Gas without heat source that diffuses or has a lifetime
  HAS_TRANSITION = 32,  // above, below or ignite
  DIFFUSES = 64,
  REACTS = 128,  // its pair row holds some reaction
};
enum : std::uint8_t {
  REACTS_WITH_ITSELF = 1,  // the pair (m, m) holds a reaction
  NEVER_QUIET = 2,         // counts down or raises sparks: always busy
};

struct HotMaterial {
  float density = 0.0f;
  // conductivity * 0.05: a pair conducts at the smaller of its two rates,
  // which is the smaller conductivity times 0.05 (the product keeps order).
  float conduct_rate = 0.0f;
  float heat_capacity = 1.0f;
  Phase phase = Phase::Void;
  std::uint8_t rules = 0;  // the bits above
  std::uint8_t viscosity = 0;
  std::uint8_t corrosion_resistance = 0;
  std::uint8_t more_rules = 0;  // the second set of bits above
  // A positive finite rate and heat capacity with rate / heat capacity below
  // a quarter: between two such materials each side moves less than a
  // quarter of the gap, so the half-gap limit never applies and the changes
  // are plain truncations.
  bool gentle_heat = false;
  // The smallest temperature gap (at least 7) at which conduction with this
  // material can move a whole kelvin on its side, for any partner: below
  // the smaller of two cells' values neither side changes. 0xFFFF: never.
  std::uint16_t conduct_gap = 0xFFFF;
  // The temperatures at which the heat source, ambient relaxation and the
  // transitions all leave the cell alone; empty (lo > hi) when none do.
  std::int16_t quiet_lo = INT16_MIN, quiet_hi = INT16_MAX;
};

// One record per material of the table, by id.
std::vector<HotMaterial> hot_table(const MaterialTable& table);

// ---------------------------------------------------------------------------
// 3. Frame and CellState
// ---------------------------------------------------------------------------

// What every cell of one chunk update reads, loaded once: the table's
// arrays and the worker's own chunk (cells, rankings, field flag).
struct Frame {
  const View& view;
  Ctx& ctx;
  std::vector<HotMaterial> own_hot;  // filled only when no table was given
  const HotMaterial* hot;
  const Material* mats;
  const Reaction* reactions;
  const std::uint16_t* pairs;
  std::size_t n;  // materials in the table: the pair table's row length
  MaterialId air;
  std::uint8_t stamp;
  Cell* own_cells = nullptr;  // null when ctx owns no chunk
  const qv_hex::GravInfo* own_grav = nullptr;
  bool own_under_field = false;
  std::int32_t own_cx = -1, own_cy = -1;

  // `hot` is the step's hot_table, or null to build one here.
  Frame(const View& v, Ctx& c, const HotMaterial* hot = nullptr);
  // The frame keeps a reference to the view: a temporary one would dangle.
  Frame(const View&& v, Ctx& c, const HotMaterial* hot = nullptr) = delete;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  const HotMaterial& hot_of(Cell c) const { return hot[cell::material(c)]; }
  // The pair row of first material a: entry b is 0 or a reaction index + 1.
  const std::uint16_t* pair_row(MaterialId a) const { return pairs + std::size_t{a} * n; }
  const Reaction& reaction(std::uint16_t entry) const { return reactions[entry - 1u]; }

  // Marks of this update stay private until publish(): the own chunk and
  // its eight neighbours form one area of 3 x 3 chunks, 12 x 12 tiles, whose
  // rectangles hold chunk-local bounds. Every mark of the rules lies within
  // four cells of the own chunk, so it always falls inside the area. Growing
  // rectangles commutes, so publishing them once at the end with the atomic
  // fetch-min / fetch-max leaves the same dirty state as marking at once;
  // the parts in chunks outside the world are dropped there, which is the
  // world clip (the world's edges are chunk edges).
  static constexpr std::int32_t AREA_TILES = 12;  // tiles per area side
  std::array<TileRect, AREA_TILES * AREA_TILES> area{};
  std::array<bool, 9> area_wake{};      // per area chunk: some mark woke it
  std::int32_t area_x = 0, area_y = 0;  // world cell at the area's corner
  std::array<Cell*, 9> area_cells{};    // per area chunk: its cells, null outside the world

  // Cell (x, y) of the area, or null outside the world.
  Cell* area_cell(std::int32_t x, std::int32_t y) const {
    const std::int32_t ex = x - area_x, ey = y - area_y;
    Cell* cells = area_cells[static_cast<std::size_t>((ey >> 6) * 3 + (ex >> 6))];
    return cells != nullptr ? cells + local_index(ex, ey) : nullptr;
  }

  // Mark 3x3 with wake.
  void mark3(std::int32_t x, std::int32_t y) {
    const std::int32_t ex = x - area_x, ey = y - area_y;
    if (((ex + 1) & 15) >= 2 && ((ey + 1) & 15) >= 2) {  // inside one tile
      const std::int32_t lx = ex & 63, ly = ey & 63;
      area[static_cast<std::size_t>((ey >> 4) * AREA_TILES + (ex >> 4))].grow(lx - 1, ly - 1, lx + 1, ly + 1);
      area_wake[static_cast<std::size_t>((ey >> 6) * 3 + (ex >> 6))] = true;
      return;
    }
    mark3_split(ex, ey);
  }
  // mark3 of (x, y) and of its neighbour in direction dir, as a swap leaves
  // them, through their joint box: 4x3 for a neighbour in the same row, 3x4
  // in the same column, 4x4 for a diagonal one. Inside one tile, growing by
  // it leaves what the two marks would, being their bounding box. A
  // straight pair's joint box is exactly the union of the two boxes, so
  // split over tiles each part is still the bounding box of theirs; a
  // diagonal one has two corner cells outside both, so across a tile edge it
  // makes the two marks. `parity` is y & 1, which a caller may know from its
  // type.
  void mark3_two(std::int32_t x, std::int32_t y, int parity, int dir) {
    const JointBox b = JOINT_BOXES[static_cast<std::size_t>(parity)][static_cast<std::size_t>(dir)];
    const std::int32_t ex = x - area_x, ey = y - area_y;
    const std::int32_t ex0 = ex + b.x0, ex1 = ex + b.x1, ey0 = ey + b.y0, ey1 = ey + b.y1;
    if ((static_cast<std::uint32_t>(ex0 ^ ex1) | static_cast<std::uint32_t>(ey0 ^ ey1)) < 16u) {
      area[static_cast<std::size_t>((ey0 >> 4) * AREA_TILES + (ex0 >> 4))].grow(ex0 & 63, ey0 & 63, ex1 & 63,
                                                                                ey1 & 63);
      area_wake[static_cast<std::size_t>((ey0 >> 6) * 3 + (ex0 >> 6))] = true;
      return;
    }
    mark3_two_split(x, y, parity, dir);
  }
  // mark3_two for a joint box that crosses a tile edge (movement.cpp).
  void mark3_two_split(std::int32_t x, std::int32_t y, int parity, int dir);
  // The joint box of a cell and its neighbour, as offsets from the cell, by
  // row parity and direction.
  struct JointBox {
    std::int8_t x0, x1, y0, y1;
  };
  static constexpr std::array<std::array<JointBox, 6>, 2> JOINT_BOXES = [] {
    std::array<std::array<JointBox, 6>, 2> t{};
    for (std::size_t p = 0; p < 2; ++p) {
      for (std::size_t k = 0; k < 6; ++k) {
        const qv_hex::HexDir d = qv_hex::HEX_DIRS[p][k];
        t[p][k] = {static_cast<std::int8_t>(std::min(d.dc, 0) - 1), static_cast<std::int8_t>(std::max(d.dc, 0) + 1),
                   static_cast<std::int8_t>(std::min(d.dr, 0) - 1), static_cast<std::int8_t>(std::max(d.dr, 0) + 1)};
      }
    }
    return t;
  }();
  // Mark the cell without wake.
  void mark_cell(std::int32_t x, std::int32_t y) {
    const std::int32_t ex = x - area_x, ey = y - area_y;
    const std::int32_t lx = ex & 63, ly = ey & 63;
    area[static_cast<std::size_t>((ey >> 4) * AREA_TILES + (ex >> 4))].grow(lx, ly, lx, ly);
  }
  // Mark cells x0..x1 of row y without wake; all of them in one tile.
  void mark_row(std::int32_t x0, std::int32_t x1, std::int32_t y) {
    const std::int32_t ex = x0 - area_x, ey = y - area_y;
    const std::int32_t lx = ex & 63, ly = ey & 63;
    area[static_cast<std::size_t>((ey >> 4) * AREA_TILES + (ex >> 4))].grow(lx, ly, lx + (x1 - x0), ly);
  }
  // A woken 3x3 box around area cell (ex, ey) that crosses a tile edge: at
  // most two tile columns and two tile rows, each taking its part. Out of
  // line, one copy for every caller of mark3.
  [[gnu::noinline]] void mark3_split(std::int32_t ex, std::int32_t ey);
  // Grows area tile (tx, ty) by its part x0..x1, y0..y1 of a woken box (area
  // cells) and wakes that tile's chunk.
  void wake_part(std::int32_t tx, std::int32_t ty, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                 std::int32_t y1) {
    area[static_cast<std::size_t>(ty * AREA_TILES + tx)].grow(x0 & 63, y0 & 63, x1 & 63, y1 & 63);
    area_wake[static_cast<std::size_t>((ty >> 2) * 3 + (tx >> 2))] = true;
  }
  // The private rectangle of the tile holding cell (x, y).
  const TileRect& area_rect(std::int32_t x, std::int32_t y) const {
    return area[static_cast<std::size_t>(((y - area_y) >> 4) * AREA_TILES + ((x - area_x) >> 4))];
  }
  // Grows the world's dirty rectangles and redraw flags by the private marks.
  void publish() const;

  // View::grav_at for a cell of the own chunk.
  qv_hex::GravInfo own_grav_at(std::int32_t x, std::int32_t y) const {
    return own_under_field ? view.grav_at(x, y) : own_grav[local_index(x, y)];
  }
};

// One visited cell while its procedure runs: what every rule reads.
struct CellCore {
  std::int32_t x = 0, y = 0;
  Cell* self = nullptr;  // the cell in the world
  Cell copy = 0;         // the word as read, modified by the rules before movement
  const HotMaterial* hot = nullptr;
  // Every neighbour in the world has the cell's own material. No move can
  // then succeed (each mode needs a denser, lighter or different target),
  // and only a reaction of the material with itself can fire.
  bool uniform = false;
  bool changed = false;     // charge cleared, or conduction moved the temperature
  bool keep_awake = false;  // visit again next step without a redraw

  std::int16_t temp() const { return cell::temp(copy); }
  // The full material record, for the rules that are rare enough to read it.
  const Material& mat(const Frame& f) const { return f.mats[cell::material(copy)]; }
  void set_temp(std::int16_t t) { copy = cell::with_temp(copy, t); }
  qv_hex::CellPos neighbour_pos(int k) const { return qv_hex::neighbour(x, y, k); }
};

// How a cell reaches its six neighbours. The rules that look at neighbours
// are templates over it: the chunk's interior (local column and row 1..62,
// nearly every cell) finds all six in its own array at fixed offsets, with
// nothing to check; the chunk's first and last rows find them in the next
// chunk's rows; the side columns and the world's top and bottom rows go
// through the world, each neighbour checked.
struct EdgeNbrs {
  static constexpr bool ALL_IN = false;
  std::array<Cell*, 6> p{};  // by direction; null outside the world
  Cell* get(Cell*, int k) const { return p[static_cast<std::size_t>(k)]; }
};
template <int Parity>
struct InteriorNbrs {
  static constexpr bool ALL_IN = true;
  // HEX_DIRS for the row parity: rows +-1 step Parity - 1 or Parity columns.
  static constexpr std::array<std::ptrdiff_t, 6> OFF{1,  CHUNK + Parity,      CHUNK + Parity - 1,
                                                     -1, -CHUNK + Parity - 1, -CHUNK + Parity};
  static Cell* get(Cell* self, int k) { return self + OFF[static_cast<std::size_t>(k)]; }
  // For the cell at column lx of `own` (next and prev are the neighbouring
  // chunk rows, here the own chunk's).
  static InteriorNbrs at(Cell*, Cell*, Cell*, std::int32_t) { return {}; }
};
// A cell of the chunk's first or last row, away from the side columns, when
// the row beyond lies in the next chunk: the six are known all the same.
template <int Parity>
struct SeamNbrs {
  static constexpr bool ALL_IN = true;
  std::array<Cell*, 6> p{};
  Cell* get(Cell*, int k) const { return p[static_cast<std::size_t>(k)]; }
  // For the cell at column lx of `own`, with `next` and `prev` the rows
  // y + 1 and y - 1 at column 0.
  static SeamNbrs at(Cell* own, Cell* next, Cell* prev, std::int32_t lx) {
    return {{own + lx + 1, next + lx + Parity, next + lx + (Parity - 1), own + lx - 1, prev + lx + (Parity - 1),
             prev + lx + Parity}};
  }
};

// Calls X(N) for every neighbour shape, to instantiate the rule and mover
// templates for each.
#define QV_FOR_EACH_NBRS(X) X(EdgeNbrs) X(InteriorNbrs<0>) X(InteriorNbrs<1>) X(SeamNbrs<0>) X(SeamNbrs<1>)

template <class N>
struct BasicCellState : CellCore {
  N nbrs;
  Cell* nbr(int k) const { return nbrs.get(self, k); }
  // Whether a neighbour pointer from nbr() lies in the world.
  static constexpr bool present(const Cell* nb) { return N::ALL_IN || nb != nullptr; }
};
using CellState = BasicCellState<EdgeNbrs>;

// Loads the cell at (x, y) of the Frame's own chunk and its neighbours
// through the world (any cell of the chunk).
CellState load_cell(const Frame& f, std::int32_t x, std::int32_t y);

// ---------------------------------------------------------------------------
// 4. The rules, in the order they run. A rule returning `Done` has rewritten
//    the cell (transformed, reacted or moved) and ended the procedure. The
//    templates are instantiated for EdgeNbrs and both InteriorNbrs and SeamNbrs.
// ---------------------------------------------------------------------------
enum class Flow : bool { Next, Done };

// The whole procedure for the cell at (x, y) of the Frame's own chunk; skips
// cells carrying the step's stamp and Void cells.
void update_cell(Frame& f, std::int32_t x, std::int32_t y);

void charge(CellCore& s);
template <class N>
Flow lifetime(Frame& f, BasicCellState<N>& s);
void heat_source(const Frame& f, CellCore& s);
void electric_output(Frame& f, const CellCore& s);
template <class N>
void conduction(Frame& f, BasicCellState<N>& s);
void ambient_relaxation(CellCore& s);
Flow transitions(Frame& f, CellCore& s);
template <class N>
Flow reactions(Frame& f, BasicCellState<N>& s);
template <class N>
Flow movement(Frame& f, BasicCellState<N>& s);
void write_back(Frame& f, CellCore& s);

// Replaces the cell by a fresh cell of m at the copy's temperature and wakes
// its neighbourhood.
void transform(Frame& f, CellCore& s, MaterialId m);

// ---------------------------------------------------------------------------
// 5. Movement (movement.cpp). Each per-phase move returns Done after a move.
// ---------------------------------------------------------------------------

// Whether a mover of material `mover` and `density` may enter `target` in
// `mode` (0 powder fall, 1 liquid, 2 gas sink, 3 gas rise, 4 gas drift).
template <int Mode>
bool can_enter(Phase target, float target_density, MaterialId target_id, MaterialId mover, float density) {
  if constexpr (Mode == 0) {  // powder falling
    return (target == Phase::Void || target == Phase::Gas || target == Phase::Liquid) && density > target_density;
  } else if constexpr (Mode == 1) {  // liquid falling and spreading
    return target == Phase::Void || target == Phase::Gas || (target == Phase::Liquid && density > target_density);
  } else if constexpr (Mode == 2) {  // gas sinking
    return target == Phase::Void || (target == Phase::Gas && density > target_density);
  } else if constexpr (Mode == 3) {  // gas rising
    return target == Phase::Gas && density < target_density;
  } else {  // gas drifting
    static_assert(Mode == 4);
    return target == Phase::Gas && target_id != mover;
  }
}
bool can_enter(int mode, Phase target, float target_density, MaterialId target_id, MaterialId mover, float density);

template <class N>
Flow move_gas(Frame& f, BasicCellState<N>& s);
template <class N>
Flow move_liquid(Frame& f, BasicCellState<N>& s);
template <class N>
Flow move_powder(Frame& f, BasicCellState<N>& s);

// ---------------------------------------------------------------------------
// 6. The per-chunk update
// ---------------------------------------------------------------------------

// Updates chunk c with its 16 work rectangles and returns the events it
// raised, in the order raised. `hot` is the step's hot_table (or null).
std::vector<Event> update_chunk(const View& view, std::size_t c, std::uint64_t tick, std::uint64_t seed,
                                const TileRects& work, const HotMaterial* hot = nullptr);

}  // namespace qv_sim::rules
