#pragma once
// The planet's cell automaton state.
//
// Contents
//   1. The cell word           - one uint64 per cell and its field accessors
//   2. Dirty state             - TileRect, ChunkDirty
//   3. Field, Event            - gravity wells/repulsors, queued sparks/explosions
//   4. Ctx                     - one worker's scratch state
//   5. View                    - the borrowed view workers and edits write through
//   6. World                   - the store, its creation, edits and the step
//
// Threading: every World operation takes the world exclusively (material_counts
// too, though it is const: it brings the world's count cache up to date). The
// gravity table build, fill_parallel, material_counts and the step's four
// checkerboard passes fan out on the task pool internally. Cells are plain
// memory; only the dirty rectangles and redraw bytes are atomics.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "geom/geom.hpp"
#include "qv_hex/hex.hpp"
#include "qv_matter/material_table.hpp"
#include "qv_sim/rng.hpp"

namespace qv_sim {

using qv_matter::MaterialId;
using qv_matter::MaterialTable;

inline constexpr std::int32_t CHUNK = 64;          // cells per chunk side
inline constexpr std::size_t CHUNK_CELLS = 4096;   // 64 x 64, row by row
inline constexpr std::int32_t TILE = 16;           // cells per tile side
inline constexpr std::size_t TILES = 16;           // 4 x 4 tiles per chunk
inline constexpr std::int16_t DEFAULT_TEMP = 290;  // kelvin
inline constexpr std::uint64_t NO_CHUNK = 0xFFFFFFFFFFFFFFFFull;

using geom::Vec2;

namespace rules {
struct HotMaterial;  // the step's packed per-material record (src/rules.hpp)
}

// ---------------------------------------------------------------------------
// 1. The cell word
//   bits  0-15 material   16-31 temperature (int16 kelvin)   32-39 stamp
//        40-47 flags (bit 0: charged)   48-55 shade   56-63 life
// ---------------------------------------------------------------------------
using Cell = std::uint64_t;

inline constexpr std::uint8_t FLAG_CHARGED = 1;

namespace cell {
constexpr MaterialId material(Cell c) { return static_cast<MaterialId>(c & 0xFFFF); }
constexpr std::int16_t temp(Cell c) { return static_cast<std::int16_t>((c >> 16) & 0xFFFF); }
constexpr std::uint8_t stamp(Cell c) { return static_cast<std::uint8_t>(c >> 32); }
constexpr std::uint8_t flags(Cell c) { return static_cast<std::uint8_t>(c >> 40); }
constexpr std::uint8_t shade(Cell c) { return static_cast<std::uint8_t>(c >> 48); }
constexpr std::uint8_t life(Cell c) { return static_cast<std::uint8_t>(c >> 56); }
constexpr bool charged(Cell c) { return (flags(c) & FLAG_CHARGED) != 0; }

constexpr Cell make(MaterialId m, std::int16_t t, std::uint8_t stamp = 0, std::uint8_t flags = 0,
                    std::uint8_t shade = 0, std::uint8_t life = 0) {
  return Cell{m} | (Cell{static_cast<std::uint16_t>(t)} << 16) | (Cell{stamp} << 32) | (Cell{flags} << 40) |
         (Cell{shade} << 48) | (Cell{life} << 56);
}
constexpr Cell with_material(Cell c, MaterialId m) { return (c & ~Cell{0xFFFF}) | m; }
constexpr Cell with_temp(Cell c, std::int16_t t) {
  return (c & ~(Cell{0xFFFF} << 16)) | (Cell{static_cast<std::uint16_t>(t)} << 16);
}
constexpr Cell with_stamp(Cell c, std::uint8_t s) { return (c & ~(Cell{0xFF} << 32)) | (Cell{s} << 32); }
constexpr Cell with_flags(Cell c, std::uint8_t f) { return (c & ~(Cell{0xFF} << 40)) | (Cell{f} << 40); }
constexpr Cell with_life(Cell c, std::uint8_t l) { return (c & ~(Cell{0xFF} << 56)) | (Cell{l} << 56); }
}  // namespace cell

// A fresh cell of material `m` at temperature `t`, drawn from `rng`: life from
// the material's lifetime (one draw) or 10 for a Liquid or 0; the material's
// base_temp wins over `t`; shade from the next draw; flags 0.
Cell fresh_cell(const MaterialTable& table, MaterialId m, std::int16_t t, std::uint8_t stamp, Rng& rng);

// Index of cell (column, row) inside its chunk.
constexpr std::size_t local_index(std::int32_t column, std::int32_t row) {
  return static_cast<std::size_t>((row & 63) * 64 + (column & 63));
}

// ---------------------------------------------------------------------------
// 2. Dirty state
// ---------------------------------------------------------------------------

// Chunk-local inclusive rectangle; empty when max < min. Empty value is
// (64, 64, -1, -1), so growing it by a box yields the box.
struct TileRect {
  std::int32_t min_x = 64, min_y = 64, max_x = -1, max_y = -1;

  bool empty() const { return max_x < min_x || max_y < min_y; }
  void grow(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    if (x0 < min_x) min_x = x0;
    if (y0 < min_y) min_y = y0;
    if (x1 > max_x) max_x = x1;
    if (y1 > max_y) max_y = y1;
  }
  friend bool operator==(const TileRect&, const TileRect&) = default;
};
using TileRects = std::array<TileRect, TILES>;

// A TileRect whose bounds are grown with atomic fetch-min / fetch-max by
// concurrent workers, and swapped out whole by the step.
struct AtomicTileRect {
  std::atomic<std::int32_t> min_x{64}, min_y{64}, max_x{-1}, max_y{-1};

  void grow(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
  void grow(const TileRect& r) { grow(r.min_x, r.min_y, r.max_x, r.max_y); }
  TileRect load() const;
  // Exchanges every bound with the empty value and returns the old rectangle.
  TileRect take();
};

struct ChunkDirty {
  std::array<AtomicTileRect, TILES> tiles;
  std::atomic<std::uint8_t> redraw{1};  // the world only stores 1; the renderer swaps to 0
};

// One "possibly dirty" bit per chunk, 64 chunks a word: bit i % 64 of word
// i / 64 is set whenever chunk i's dirty rectangles may hold a box, so the
// step's swap visits only flagged chunks and a sleeping planet costs a scan
// of these words. Whoever grows a ChunkDirty's rectangles sets the bit
// afterwards (View::mark, merge_own, the rules' publish, wake_all); a bit
// left set over empty rectangles costs a look and nothing else.
using DirtyBits = std::atomic<std::uint64_t>;

// Sets chunk i's bit unless it is already set. Relaxed load first: most
// marks land in chunks flagged earlier in the same step.
inline void flag_dirty(DirtyBits* bits, std::size_t i) {
  if (bits == nullptr) return;
  DirtyBits& word = bits[i >> 6];
  const std::uint64_t bit = std::uint64_t{1} << (i & 63);
  if ((word.load(std::memory_order_relaxed) & bit) == 0) word.fetch_or(bit, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// 3. Field, Event
// ---------------------------------------------------------------------------

// A gravity well (strength > 0) or repulsor (strength < 0). Game code appends
// these to World::fields; the step counts ttl down and removes them at 0.
struct Field {
  float x = 0.0f, y = 0.0f;  // centre, world units
  float radius = 0.0f;       // reach, world units
  float strength = 0.0f;
  std::uint32_t ttl = 0;  // steps left
};

inline constexpr std::uint8_t EVENT_SPARK = 0;
inline constexpr std::uint8_t EVENT_EXPLOSION = 1;

struct Event {
  std::uint8_t kind = EVENT_SPARK;
  std::uint8_t radius = 0;        // explosions: radius in cells
  std::uint16_t spark_power = 0;  // sparks: most cells charged
  std::int32_t x = 0, y = 0;      // cell
  float explosion_power = 0.0f;   // explosions

  // The event of a reaction's blast going off at cell (x, y).
  static Event blast(std::int32_t x, std::int32_t y, const qv_matter::Explosion& ex) {
    return {EVENT_EXPLOSION, ex.radius, 0, x, y, ex.power};
  }
};

// ---------------------------------------------------------------------------
// 4. Ctx: one worker's scratch state
// ---------------------------------------------------------------------------
struct Ctx {
  Rng rng;
  std::uint64_t own_chunk = NO_CHUNK;  // NO_CHUNK for serial work
  TileRects own_tiles{};               // private rectangles of own_chunk
  bool self_wake = false;
  std::vector<Event> events;

  static Ctx serial(Rng rng) { return Ctx{rng, NO_CHUNK, {}, false, {}}; }
};

// ---------------------------------------------------------------------------
// 5. View: a cheap, copyable borrowed view of a World
// ---------------------------------------------------------------------------
using GravChunk = std::array<qv_hex::GravInfo, CHUNK_CELLS>;

struct View {
  const MaterialTable* materials = nullptr;
  Cell* const* chunk_ptrs = nullptr;
  const GravChunk* grav = nullptr;
  ChunkDirty* dirty = nullptr;
  const std::uint8_t* field_chunks = nullptr;
  std::span<const Field> fields;
  Vec2 gravity_centre;
  std::int32_t chunks_w = 0, width = 0, height = 0;
  std::uint8_t stamp = 0;           // the current step's stamp; 0 outside a step
  DirtyBits* dirty_bits = nullptr;  // World::dirty_bits; null flags nothing

  bool in_world(std::int32_t x, std::int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::size_t chunk_index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>((y >> 6) * chunks_w + (x >> 6));
  }
  // Unchecked: the caller has tested in_world.
  Cell& at(std::int32_t x, std::int32_t y) const { return chunk_ptrs[chunk_index(x, y)][local_index(x, y)]; }

  // Marks the inclusive cell box dirty for the next step and, with `wake`,
  // for redraw. Boxes in ctx's own chunk grow its private rectangles; other
  // chunks are grown atomically.
  void mark(Ctx& ctx, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, bool wake) const;
  void mark3(Ctx& ctx, std::int32_t x, std::int32_t y) const;      // 3x3 with wake
  void mark_cell(Ctx& ctx, std::int32_t x, std::int32_t y) const;  // the cell, no wake
  // Publishes ctx's private rectangles (and self-wake) into its own chunk.
  void merge_own(Ctx& ctx) const;

  // A fresh cell drawn from ctx's stream, carrying this view's stamp.
  Cell fresh(Ctx& ctx, MaterialId m, std::int16_t t) const { return fresh_cell(*materials, m, t, stamp, ctx.rng); }

  // Movement (cell movement rules).
  qv_hex::GravInfo grav_at(std::int32_t x, std::int32_t y) const;
  struct Moved {
    bool moved = false;
    std::int32_t x = 0, y = 0;
  };
  Moved try_move(Ctx& ctx, std::int32_t x, std::int32_t y, Cell& origin, Cell mover, float density, int dir,
                 int mode) const;

  // Sparks and explosions; one at a time, in order (the step's walks of
  // sparks on several threads keep to cells no other walk touches).
  void spark(Ctx& ctx, std::int32_t x, std::int32_t y, std::uint16_t power) const;
  void explode(Ctx& ctx, std::int32_t x, std::int32_t y, std::uint8_t radius, float power) const;
};

// ---------------------------------------------------------------------------
// 6. World
// ---------------------------------------------------------------------------

// Allocation of the per-cell arrays: large blocks are 2 MiB aligned and
// offered to the kernel as huge pages, which cuts page faults at creation and
// TLB misses in the step. Defined in world.cpp.
void* allocate_cells(std::size_t bytes);
void free_cells(void* p) noexcept;

// Leaves value-less elements as allocated instead of zeroing them, so the
// big per-cell arrays are not written by one serial memset: creation first
// touches their pages in parallel, one huge page per job, and the fills
// write them once.
template <class T>
struct UninitAllocator : std::allocator<T> {
  using value_type = T;
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(allocate_cells(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { free_cells(p); }

  template <class U>
  void construct(U*) noexcept {
    static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
  template <class U>
  friend bool operator==(const UninitAllocator&, const UninitAllocator<U>&) noexcept {
    return true;
  }
};

using ChunkCells = std::array<Cell, CHUNK_CELLS>;

class World {
 public:
  std::vector<Field> fields;
  std::vector<ChunkCells, UninitAllocator<ChunkCells>> chunks;
  std::vector<Cell*> chunk_ptrs;
  std::vector<GravChunk, UninitAllocator<GravChunk>> grav;
  std::vector<ChunkDirty> dirty;
  // Possibly-dirty bits of `dirty`, (chunks + 63) / 64 words (see DirtyBits).
  std::vector<DirtyBits> dirty_bits;
  std::vector<TileRects> work;
  // The step's own bookkeeping: bit i of word i / 64 is set while chunk i's
  // `work` entry may hold a rectangle, so a sleeping chunk's work is never
  // read again. Empty (or mis-sized) means "read them all".
  std::vector<std::uint64_t> work_bits;
  std::vector<std::uint8_t> field_chunks;
  // Chunks whose cells may have changed since material_counts last counted
  // them, one bit per chunk laid out like dirty_bits. Every write of the
  // step and of the edits is marked, and every mark sets a possibly-dirty
  // bit, so the count takes those bits: the step's swap ORs the bits it
  // clears in here, and material_counts reads the ones still set. Only
  // writes that bypass marking (whole-chunk fills, generation's stamps)
  // set bits here themselves, through fill_parallel and touch.
  mutable std::vector<std::uint64_t> count_bits;  // material_counts clears it
  std::shared_ptr<const MaterialTable> materials;
  Vec2 gravity_centre;
  std::uint64_t seed = 0;
  std::uint64_t tick = 0;
  std::uint64_t active_chunks = 0;
  float step_ms = 0.0f;
  std::uint64_t cell_counter = 0;
  std::int32_t chunks_w = 0, chunks_h = 0;
  std::int32_t width = 0, height = 0;

  // (`World::new`.) All Vacuum at 290 K, gravity rankings toward the centre
  // built in parallel, nothing dirty, every redraw flag set.
  static World create(std::shared_ptr<const MaterialTable> materials, std::int32_t chunks_w, std::int32_t chunks_h,
                      Vec2 gravity_centre, std::uint64_t seed);
  // The world create makes, then fill_parallel(fill), but without writing
  // the Vacuum first: fill must write every cell of the chunk it is given.
  // A generated planet's cells are then written once.
  static World create_filled(std::shared_ptr<const MaterialTable> materials, std::int32_t chunks_w,
                             std::int32_t chunks_h, Vec2 gravity_centre, std::uint64_t seed,
                             const std::function<void(std::size_t, std::span<Cell, CHUNK_CELLS>)>& fill);

  World(World&&) noexcept = default;
  World& operator=(World&&) noexcept = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  std::size_t chunk_count() const { return chunk_ptrs.size(); }
  bool in_world(std::int32_t x, std::int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::size_t chunk_index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>((y >> 6) * chunks_w + (x >> 6));
  }
  // Unchecked reads; test in_world first.
  Cell at(std::int32_t x, std::int32_t y) const { return chunk_ptrs[chunk_index(x, y)][local_index(x, y)]; }

  // A view for the world's own code, carrying `stamp`.
  View view(std::uint8_t stamp = 0);

  // Calls f(chunk index, the chunk's cells) once per chunk, concurrently on
  // the task pool. f may touch only the array it is given. Marks nothing.
  // A material id outside the table in the result aborts the process.
  void fill_parallel(const std::function<void(std::size_t, std::span<Cell, CHUNK_CELLS>)>& f);
  // Every tile of every chunk wholly dirty, every redraw flag set.
  void wake_all();
  // A fresh cell from the cell stream (raises cell_counter), stamp 0.
  Cell new_cell(MaterialId m, std::int16_t temp);
  // Cells per material over the whole world, Void included. Kept per chunk
  // between calls: only chunks written since their last count (count_bits,
  // dirty_bits) are read again, so the cost follows what changed.
  std::vector<std::uint64_t> material_counts() const;
  // The same counts from every cell of the world, ignoring the cache.
  std::vector<std::uint64_t> recount_materials() const;
  // Notes that chunk i's cells were written without marking, so the next
  // material_counts reads it again. Unchecked index.
  void touch(std::size_t i) { count_bits[i >> 6] |= std::uint64_t{1} << (i & 63); }

  // Editing operations for game code; positions out of the world are ignored.
  // A word or material id outside the table aborts the process: the step
  // reads its per-material tables unchecked.
  void set(std::int32_t column, std::int32_t row, Cell word);
  void place(std::int32_t column, std::int32_t row, MaterialId m);
  void place_with_temp(std::int32_t column, std::int32_t row, MaterialId m, std::int16_t temp);
  void vacuum(float x, float y);
  void explode(std::int32_t column, std::int32_t row);

  // Advances the world by one tick.
  void step();

 private:
  World() = default;
  // Everything of create but the cells, which are left unwritten.
  static World unfilled(std::shared_ptr<const MaterialTable> materials, std::int32_t chunks_w, std::int32_t chunks_h,
                        Vec2 gravity_centre, std::uint64_t seed);

  // The rules' packed records of `materials`, built by the first step with
  // work and again only once `materials` points at another table (a shared
  // table is never changed in place; holding it keeps its address from being
  // reused). A table's pair scan costs n squared, far too much for a step.
  std::shared_ptr<const std::vector<rules::HotMaterial>> hot_;
  std::shared_ptr<const MaterialTable> hot_for_;
  // Whether the sparks and blasts of hot_for_ stay near their chunk, so
  // the sparks' walks may run on the task pool.
  bool events_local_ = false;
  // Sparks the passes raised in the last step.
  std::size_t sparks_ = 0;
  // The step's chunk -> update job lookup, all "none" between steps.
  std::vector<std::uint32_t> job_of_chunk_;

  // material_counts' cache: per chunk, the cells of each material present
  // in it (a chunk holds 4096 cells, so 16 bits count them), as of the
  // chunk's last count; and their sum over all chunks, by material id.
  // Empty until the first count, which reads every chunk.
  struct ChunkCount {
    MaterialId material;
    std::uint16_t cells;
  };
  mutable std::vector<std::vector<ChunkCount>> chunk_counts_;
  mutable std::vector<std::uint64_t> count_totals_;
};

}  // namespace qv_sim
