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
//   5. Movement         - move modes and per-phase moves (movement.hpp)
//   6. The chunk        - the per-chunk frame (tile and row order)
//
// Threading: update_chunk runs on a pool worker while other workers update
// other chunks of the same colour. It writes its own chunk and cells at most
// three cells beyond its border; its marks, on its own chunk or the eight
// around it, go to the Frame's private bitmaps and reach the world's dirty
// rectangles through the atomics once, when the update ends.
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

// A diffusing gas tries to drift on this chance each step.
inline constexpr float DRIFT_CHANCE = 0.4f;
inline constexpr std::uint64_t DRIFT_BOUND = chance_bound(DRIFT_CHANCE);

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
  MaterialId vacuum;
  // Whether vacuum has the Void phase, which the step skips: only then are
  // runs of it skipped whole.
  bool vacuum_is_void = false;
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
  // its eight neighbours form one area of 3 x 3 chunks, 192 x 192 cells,
  // and a mark sets the bits of its cells in one of the area's two bitmaps,
  // for marks with and without wake. Every mark of the rules lies within
  // four cells of the own chunk, so the bitmaps hold only the area's rows
  // from eight above the own chunk to eight below it. A
  // tile's dirty rectangle is the bounding box of the boxes marked in it,
  // which is the bounding box of their cells, and a chunk is woken when a
  // box with wake has a cell in it: publish works both out of the bitmaps
  // once at the end and grows the world's rectangles with the atomic
  // fetch-min / fetch-max, leaving the same dirty state as marking at once;
  // the parts in chunks outside the world are dropped there, which is the
  // world clip (the world's edges are chunk edges). Setting bits costs a few
  // instructions wherever a box lies, where growing rectangles had to split
  // boxes over tile and chunk edges.
  static constexpr std::int32_t AREA_ROW0 = CHUNK - 8;   // first area row held
  static constexpr std::int32_t AREA_ROWS = CHUNK + 16;  // area rows held
  static constexpr std::int32_t AREA_WORDS = 3;          // 64-bit words per area row
  // Bit ex & 63 of word (ey - AREA_ROW0) * AREA_WORDS + (ex >> 6) is area
  // cell (ex, ey).
  using AreaBits = std::array<std::uint64_t, AREA_ROWS * AREA_WORDS>;
  AreaBits area{};       // cells marked without wake
  AreaBits area_wake{};  // cells marked with wake
  // Bit k: rows AREA_ROW0 + 2k and the next may hold marks, so publish
  // reads only those rows: most updates of a quiet world mark a few.
  std::uint64_t rows_marked = 0;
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
    const auto x0 = static_cast<std::uint32_t>(x - area_x - 1);
    const auto r = static_cast<std::uint32_t>(y - area_y - 1 - AREA_ROW0);
    std::uint64_t* row = area_wake.data() + static_cast<std::size_t>(r * AREA_WORDS) + (x0 >> 6);
    rows_marked |= std::uint64_t{3} << (r >> 1);
    const std::uint32_t shift = x0 & 63;
    const std::uint64_t bits = std::uint64_t{7} << shift;
    row[0] |= bits;
    row[AREA_WORDS] |= bits;
    row[2 * AREA_WORDS] |= bits;
    if (shift > 61) {  // the box runs on into the next word
      const std::uint64_t rest = std::uint64_t{7} >> (64 - shift);
      row[1] |= rest;
      row[AREA_WORDS + 1] |= rest;
      row[2 * AREA_WORDS + 1] |= rest;
    }
  }
  // mark3 of (x, y) and of its neighbour in direction dir, as a swap leaves
  // them. `parity` is y & 1, which a caller may know from its type.
  void mark3_two(std::int32_t x, std::int32_t y, int parity, int dir) {
    const qv_hex::HexDir d = qv_hex::HEX_DIRS[static_cast<std::size_t>(parity)][static_cast<std::size_t>(dir)];
    mark3(x, y);
    mark3(x + d.dc, y + d.dr);
  }
  // Mark the cell without wake.
  void mark_cell(std::int32_t x, std::int32_t y) {
    const std::int32_t ex = x - area_x, r = y - area_y - AREA_ROW0;
    area[static_cast<std::size_t>(r * AREA_WORDS + (ex >> 6))] |= std::uint64_t{1} << (ex & 63);
    rows_marked |= std::uint64_t{1} << (r >> 1);
  }
  // Mark cells x0..x1 of row y without wake; all of them in one tile.
  void mark_row(std::int32_t x0, std::int32_t x1, std::int32_t y) {
    const std::int32_t ex = x0 - area_x, r = y - area_y - AREA_ROW0;
    const std::uint64_t bits = (std::uint64_t{2} << (x1 - x0)) - 1;
    area[static_cast<std::size_t>(r * AREA_WORDS + (ex >> 6))] |= bits << (ex & 63);
    rows_marked |= std::uint64_t{1} << (r >> 1);
  }
  // The private rectangle of the tile holding cell (x, y): the bounding
  // box of its marked cells, chunk-local.
  TileRect area_rect(std::int32_t x, std::int32_t y) const;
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
// nothing to check; the chunk's first and last rows and its side columns
// find them in the next chunk's rows or the chunk beside; the chunk's
// corners and the cells on the world's edges go through the world, each
// neighbour checked.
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
// A cell whose six neighbours all lie in the world, some across a chunk
// edge: the chunk's first or last row, away from the side columns, when the
// row beyond lies in the next chunk, and the side columns off those rows
// when the chunk beside lies in the world. The six are known all the same.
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
// 5. Movement (movement.hpp). Each per-phase move returns Done after a move.
// ---------------------------------------------------------------------------

// Whether a mover of material `mover` and `density` may enter `target` in
// `mode` (0 powder fall, 1 liquid, 2 gas sink, 3 gas rise, 4 gas drift).
// Phases are tested as bits and the tests combined without branches: in a
// mixed world the answer changes from neighbour to neighbour.
template <int Mode>
bool can_enter(Phase target, float target_density, MaterialId target_id, MaterialId mover, float density) {
  const unsigned phase = 1u << static_cast<unsigned>(target);
  constexpr unsigned VOID = 1u << static_cast<unsigned>(Phase::Void), GAS = 1u << static_cast<unsigned>(Phase::Gas),
                     LIQUID = 1u << static_cast<unsigned>(Phase::Liquid);
  const auto is = [phase](unsigned set) { return static_cast<unsigned>((phase & set) != 0); };
  const auto denser = static_cast<unsigned>(density > target_density);
  if constexpr (Mode == 0) {  // powder falling
    return (is(VOID | GAS | LIQUID) & denser) != 0;
  } else if constexpr (Mode == 1) {  // liquid falling and spreading
    return (is(VOID | GAS) | (is(LIQUID) & denser)) != 0;
  } else if constexpr (Mode == 2) {  // gas sinking
    return (is(VOID) | (is(GAS) & denser)) != 0;
  } else if constexpr (Mode == 3) {  // gas rising
    return (is(GAS) & static_cast<unsigned>(density < target_density)) != 0;
  } else {  // gas drifting
    static_assert(Mode == 4);
    return (is(GAS) & static_cast<unsigned>(target_id != mover)) != 0;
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
