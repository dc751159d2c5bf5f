#pragma once
// The cell rules: one chunk's update during one pass of the step, and the
// procedure every visited cell goes through.
//
// Contents
//   1. Helpers          - temperature clamp, saturating truncation
//   2. HotMaterial      - the per-cell fields of a material, packed small
//   3. Frame, CellState - per-chunk state and marks, one cell's working copy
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

// Toward zero, saturating at the int32 range; NaN gives 0.
constexpr std::int32_t trunc_sat(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// ---------------------------------------------------------------------------
// 2. HotMaterial: what the procedure reads for every cell and neighbour, 16
//    bytes a material, with one bit per rule that can apply at all.
// ---------------------------------------------------------------------------
enum : std::uint8_t {
  HAS_LIFETIME = 1,
  HAS_HEAT_SOURCE = 2,
  HAS_ELECTRIC = 4,
  CONDUCTS = 8,        // conductivity > 0
  RELAXES = 16,        // a Gas without heat source that diffuses or has a lifetime
  HAS_TRANSITION = 32, // above, below or ignite
  DIFFUSES = 64,
};

struct HotMaterial {
  float density = 0.0f;
  float conductivity = 0.0f;
  float heat_capacity = 1.0f;
  Phase phase = Phase::Void;
  std::uint8_t rules = 0;  // the bits above
  std::uint8_t viscosity = 0;
  std::uint8_t corrosion_resistance = 0;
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
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  const HotMaterial& hot_of(Cell c) const { return hot[cell::material(c)]; }
  // The pair row of first material a: entry b is 0 or a reaction index + 1.
  const std::uint16_t* pair_row(MaterialId a) const { return pairs + std::size_t{a} * n; }
  const Reaction& reaction(std::uint16_t entry) const { return reactions[entry - 1u]; }

  bool in_own_chunk(std::int32_t x, std::int32_t y) const { return (x >> 6) == own_cx && (y >> 6) == own_cy; }

  // Mark 3x3 with wake, with the own-chunk shortcut: a box inside the
  // worker's chunk grows the private rectangles directly; anything reaching
  // another chunk takes the atomic route through the view.
  void mark3(std::int32_t x, std::int32_t y) {
    const std::int32_t lx = x & 63, ly = y & 63;
    if (lx < 1 || lx > 62 || ly < 1 || ly > 62 || !in_own_chunk(x, y)) {
      view.mark3(ctx, x, y);
      return;
    }
    ctx.self_wake = true;
    if (((lx + 1) & 15) >= 2 && ((ly + 1) & 15) >= 2) {  // inside one tile
      ctx.own_tiles[static_cast<std::size_t>((ly >> 4) * 4 + (lx >> 4))].grow(lx - 1, ly - 1, lx + 1, ly + 1);
      return;
    }
    // Across a tile edge inside the chunk: grow each tile by its part.
    for (std::int32_t ty = (ly - 1) >> 4; ty <= (ly + 1) >> 4; ++ty) {
      const std::int32_t y0 = std::max(ly - 1, ty * TILE), y1 = std::min(ly + 1, ty * TILE + TILE - 1);
      for (std::int32_t tx = (lx - 1) >> 4; tx <= (lx + 1) >> 4; ++tx) {
        const std::int32_t x0 = std::max(lx - 1, tx * TILE), x1 = std::min(lx + 1, tx * TILE + TILE - 1);
        ctx.own_tiles[static_cast<std::size_t>(ty * 4 + tx)].grow(x0, y0, x1, y1);
      }
    }
  }
  // Mark the cell without wake.
  void mark_cell(std::int32_t x, std::int32_t y) {
    if (in_own_chunk(x, y)) {
      const std::int32_t lx = x & 63, ly = y & 63;
      ctx.own_tiles[static_cast<std::size_t>((ly >> 4) * 4 + (lx >> 4))].grow(lx, ly, lx, ly);
      return;
    }
    view.mark_cell(ctx, x, y);
  }

  // View::grav_at for a cell of the own chunk.
  qv_hex::GravInfo own_grav_at(std::int32_t x, std::int32_t y) const {
    return own_under_field ? view.grav_at(x, y) : own_grav[local_index(x, y)];
  }
};

// One visited cell while its procedure runs.
struct CellState {
  std::int32_t x = 0, y = 0;
  Cell* self = nullptr;  // the cell in the world
  Cell copy = 0;         // the word as read, modified by rules 1 to 8
  const HotMaterial* hot = nullptr;
  const Material* mat = nullptr;
  std::array<Cell*, 6> nbr;  // neighbours by direction; null outside the world
  bool changed = false;      // charge cleared, or conduction moved the temperature
  bool keep_awake = false;   // visit again next step without a redraw

  std::int16_t temp() const { return cell::temp(copy); }
  void set_temp(std::int16_t t) { copy = cell::with_temp(copy, t); }
  qv_hex::CellPos neighbour_pos(int k) const { return qv_hex::neighbour(x, y, k); }
};

// Loads the cell at (x, y) of the Frame's own chunk and its neighbours.
CellState load_cell(const Frame& f, std::int32_t x, std::int32_t y);

// ---------------------------------------------------------------------------
// 4. The rules, in the order they run. A rule returning `Done` has rewritten
//    the cell (transformed, reacted or moved) and ended the procedure.
// ---------------------------------------------------------------------------
enum class Flow : bool { Next, Done };

// The whole procedure for the cell at (x, y) of the Frame's own chunk; skips
// cells carrying the step's stamp and Void cells.
void update_cell(Frame& f, std::int32_t x, std::int32_t y);

void charge(CellState& s);
Flow lifetime(Frame& f, CellState& s);
void heat_source(CellState& s);
void electric_output(Frame& f, const CellState& s);
void conduction(Frame& f, CellState& s);
void ambient_relaxation(CellState& s);
Flow transitions(Frame& f, CellState& s);
Flow reactions(Frame& f, CellState& s);
Flow movement(Frame& f, CellState& s);
void write_back(Frame& f, CellState& s);

// Replaces the cell by a fresh cell of m at the copy's temperature and wakes
// its neighbourhood.
void transform(Frame& f, CellState& s, MaterialId m);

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
bool can_enter(int mode, Phase target, float target_density, MaterialId target_id, MaterialId mover,
               float density);

Flow move_gas(Frame& f, CellState& s);
Flow move_liquid(Frame& f, CellState& s);
Flow move_powder(Frame& f, CellState& s);

// ---------------------------------------------------------------------------
// 6. The per-chunk update
// ---------------------------------------------------------------------------

// Updates chunk c with its 16 work rectangles and returns the events it
// raised, in the order raised. `hot` is the step's hot_table (or null).
std::vector<Event> update_chunk(const View& view, std::size_t c, std::uint64_t tick, std::uint64_t seed,
                                const TileRects& work, const HotMaterial* hot = nullptr);

}  // namespace qv_sim::rules
