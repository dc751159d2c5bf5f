#pragma once
// Small hand-built worlds for the step, rule and movement tests.
//
// Gravity in these worlds points toward lower rows: the centre sits far
// below row 0, so every cell ranks directions 4 and 5 downhill (with a tie),
// 1 and 2 uphill, and 0 and 3 to the sides.

#include <cstdint>
#include <memory>
#include <span>

#include "../src/rules.hpp"
#include "qv_sim/world.hpp"
#include "table_fixture.hpp"

namespace qv_sim::test {

inline Vec2 far_below(std::int32_t chunks_w) { return Vec2{static_cast<float>(chunks_w) * 128.0f, -1.0e6f}; }

inline World small_world(std::shared_ptr<const MaterialTable> table, std::int32_t chunks_w = 1,
                         std::int32_t chunks_h = 1, std::uint64_t seed = 7) {
  return World::create(std::move(table), chunks_w, chunks_h, far_below(chunks_w), seed);
}

// Every cell becomes `m` at `temp`; marks nothing.
inline void fill(World& w, MaterialId m, std::int16_t temp = DEFAULT_TEMP) {
  const Cell c = cell::make(m, temp);
  w.fill_parallel([c](std::size_t, std::span<Cell, CHUNK_CELLS> cells) {
    for (Cell& x : cells) x = c;
  });
}

// Writes a cell word with the given fields (stamp 0, shade 0) and wakes it.
inline void put(World& w, std::int32_t x, std::int32_t y, MaterialId m, std::int16_t temp = DEFAULT_TEMP,
                std::uint8_t life = 0, std::uint8_t flags = 0) {
  w.set(x, y, cell::make(m, temp, 0, flags, 0, life));
}

inline bool rect_has(const TileRect& r, std::int32_t lx, std::int32_t ly) {
  return lx >= r.min_x && lx <= r.max_x && ly >= r.min_y && ly <= r.max_y;
}
inline std::size_t tile_of(std::int32_t x, std::int32_t y) {
  return static_cast<std::size_t>(((y & 63) >> 4) * 4 + ((x & 63) >> 4));
}

// Whether (x, y) is marked for the next step.
inline bool dirty_at(const World& w, std::int32_t x, std::int32_t y) {
  return rect_has(w.dirty[w.chunk_index(x, y)].tiles[tile_of(x, y)].load(), x & 63, y & 63);
}
// Whether (x, y) was in the last step's work.
inline bool worked_at(const World& w, std::int32_t x, std::int32_t y) {
  return rect_has(w.work[w.chunk_index(x, y)][tile_of(x, y)], x & 63, y & 63);
}
inline bool nothing_dirty(const World& w) {
  for (const ChunkDirty& d : w.dirty)
    for (const AtomicTileRect& r : d.tiles)
      if (!r.load().empty()) return false;
  return true;
}
// Clears every dirty rectangle and redraw flag, so a test sees only its own marks.
inline void clear_dirty(World& w) {
  for (ChunkDirty& d : w.dirty) {
    for (AtomicTileRect& r : d.tiles) r.take();
    d.redraw.store(0);
  }
}

// A one-chunk world with a hand-built Frame over it (own chunk 0, stamp 9),
// so single rules can be run on a loaded cell.
struct Probe {
  World w;
  View v;
  Ctx ctx;
  rules::Frame f;

  explicit Probe(std::shared_ptr<const MaterialTable> table, std::uint8_t stamp = 9)
      : w(small_world(std::move(table))),
        v(w.view(stamp)),
        ctx{Rng{0x9E3779B97F4A7C15ull}, 0, {}, false, {}},
        f(v, ctx) {}

  // Rebuilds the view after fields or field_chunks changed.
  void refresh() { v = w.view(v.stamp); }
  rules::CellState load(std::int32_t x, std::int32_t y) { return rules::load_cell(f, x, y); }
  // Whether (x, y) is marked privately: by the rules in the Frame's
  // rectangles, or through the view in the ctx's.
  bool own_marked(std::int32_t x, std::int32_t y) const {
    return rect_has(f.area_rect(x, y), x & 63, y & 63) || rect_has(ctx.own_tiles[tile_of(x, y)], x & 63, y & 63);
  }
};

inline std::uint8_t stamp_of_tick(std::uint64_t tick) { return static_cast<std::uint8_t>(tick % 255 + 1); }

// The plainest table that still moves: Stone stays, Sand falls.
struct StoneSand {
  std::shared_ptr<const MaterialTable> table;
  MaterialId vacuum, stone, sand;
};

inline StoneSand stone_sand() {
  TableBuilder b;
  StoneSand m{};
  m.vacuum = b.vacuum();
  m.stone = b.add("Stone", qv_matter::Phase::Solid, [](qv_matter::Material& x) { x.density = 300; });
  m.sand = b.add("Sand", qv_matter::Phase::Powder, [](qv_matter::Material& x) { x.density = 150; });
  m.table = b.build();
  return m;
}

}  // namespace qv_sim::test
