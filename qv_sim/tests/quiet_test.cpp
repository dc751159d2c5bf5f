// The quiet look settles most cells without the full procedure. It must leave
// exactly what the full procedure leaves: the same cells, the same marks, the
// same events, and the same random state for every cell after it. Each world
// here is updated twice, once as the step does it and once with the look
// turned off for every material, and the two outcomes compared.
//
// The soups mix uniform blocks (where the look settles cells) with single
// cells of every kind, at temperatures on either side of each threshold of
// the table, some charged, some with a life count, over four chunks so the
// chunk edges and seams take part, with and without a gravity well; calm
// soups of tile-sized blocks show the marks settled cells leave.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "../src/rules.hpp"
#include "mixed_world.hpp"
#include "qv_sim/rng.hpp"
#include "qv_sim/world.hpp"

namespace qv_sim {
namespace {

const test::MixedMaterials& mats() {
  static const test::MixedMaterials m = test::mixed_materials();
  return m;
}

// Temperatures either side of the table's thresholds, and ordinary ones.
constexpr std::array<std::int16_t, 22> TEMPS{0,   250, 271, 272, 274, 275, 284, 285, 290,  295,  296,
                                             359, 361, 373, 375, 519, 521, 601, 899, 1400, 1901, 6000};

// A soup of `side` x `side` blocks; a calm one has only uniform blocks at
// 287 K, uncharged, so whole tiles are settled by the look alone.
World soup(std::uint64_t seed, bool well, std::int32_t side = 4, bool calm = false) {
  const test::MixedMaterials& m = mats();
  const MaterialId kinds[] = {m.vacuum, m.air,  m.fire,     m.stone, m.sand,    m.water,  m.ice,     m.steam,
                              m.oil,    m.lava, m.obsidian, m.smoke, m.methane, m.copper, m.battery, m.acid};
  constexpr std::size_t n_kinds = sizeof(kinds) / sizeof(kinds[0]);
  World w = World::create(m.table, 2, 2, Vec2{256.0f, 192.0f}, seed);
  w.fill_parallel([&](std::size_t c, std::span<Cell, CHUNK_CELLS> cells) {
    Rng rng{sm(seed * 31 + c) | 1};
    for (std::int32_t by = 0; by < CHUNK; by += side) {
      for (std::int32_t bx = 0; bx < CHUNK; bx += side) {
        // A uniform block, mostly near ambient, or a block of singles.
        const bool block = calm || rng.uniform(9) < 7;
        const MaterialId bm = kinds[rng.uniform(n_kinds - 1)];
        const std::int16_t bt = calm || rng.coin() ? std::int16_t{287} : TEMPS[rng.uniform(TEMPS.size() - 1)];
        for (std::int32_t ly = by; ly < by + side; ++ly) {
          for (std::int32_t lx = bx; lx < bx + side; ++lx) {
            const MaterialId id = block ? bm : kinds[rng.uniform(n_kinds - 1)];
            const std::int16_t t =
                block ? static_cast<std::int16_t>(bt + (calm ? 0 : static_cast<std::int16_t>(rng.uniform(8))))
                      : TEMPS[rng.uniform(TEMPS.size() - 1)];
            const std::uint8_t flags = !calm && rng.uniform(9) == 0 ? FLAG_CHARGED : 0;
            const std::uint8_t life = static_cast<std::uint8_t>(rng.uniform(12));
            cells[local_index(lx, ly)] = cell::make(id, t, 0, flags, static_cast<std::uint8_t>(rng.draw32()), life);
          }
        }
      }
    }
  });
  if (well) {
    w.fields.push_back(Field{300.0f, 150.0f, 120.0f, 40.0f, 5});
    w.field_chunks[1] = 1;
    w.field_chunks[3] = 1;
  }
  return w;
}

struct Outcome {
  std::vector<Cell> cells;
  std::vector<TileRect> dirty;
  std::vector<std::uint8_t> redraw;
  std::vector<Event> events;
};

// Two rounds over the four chunks, every tile in the work, as two steps
// would visit them (without the swap and serial phase, which do not differ).
Outcome run(World& w, const std::vector<rules::HotMaterial>& hot) {
  TileRects all{};
  for (std::size_t t = 0; t < TILES; ++t) {
    const std::int32_t tx = static_cast<std::int32_t>(t % 4) * TILE, ty = static_cast<std::int32_t>(t / 4) * TILE;
    all[t] = TileRect{tx, ty, tx + TILE - 1, ty + TILE - 1};
  }
  Outcome o;
  for (std::uint64_t tick = 1; tick <= 2; ++tick) {
    const View v = w.view(static_cast<std::uint8_t>(tick + 1));
    for (std::size_t c = 0; c < w.chunk_count(); ++c) {
      for (const Event& e : rules::update_chunk(v, c, tick, w.seed, all, hot.data())) o.events.push_back(e);
    }
  }
  for (std::size_t c = 0; c < w.chunk_count(); ++c) {
    o.cells.insert(o.cells.end(), w.chunk_ptrs[c], w.chunk_ptrs[c] + CHUNK_CELLS);
    for (const AtomicTileRect& r : w.dirty[c].tiles) o.dirty.push_back(r.load());
    o.redraw.push_back(w.dirty[c].redraw.load());
  }
  return o;
}

void expect_same(const Outcome& a, const Outcome& b) {
  ASSERT_EQ(a.cells.size(), b.cells.size());
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    ASSERT_EQ(a.cells[i], b.cells[i]) << "cell " << i % CHUNK_CELLS << " of chunk " << i / CHUNK_CELLS;
  }
  EXPECT_EQ(a.dirty, b.dirty);
  EXPECT_EQ(a.redraw, b.redraw);
  ASSERT_EQ(a.events.size(), b.events.size());
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    EXPECT_EQ(a.events[i].kind, b.events[i].kind);
    EXPECT_EQ(a.events[i].x, b.events[i].x);
    EXPECT_EQ(a.events[i].y, b.events[i].y);
  }
}

TEST(QuietLook, LeavesWhatTheFullProcedureLeaves) {
  const std::vector<rules::HotMaterial> hot = rules::hot_table(*mats().table);
  std::vector<rules::HotMaterial> full_only = hot;
  for (rules::HotMaterial& h : full_only) h.more_rules |= rules::NEVER_QUIET;

  for (std::uint64_t seed = 1; seed <= 24; ++seed) {
    for (const bool well : {false, true}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (well ? " with a well" : ""));
      World quick = soup(seed, well), full = soup(seed, well);
      expect_same(run(quick, hot), run(full, full_only));
    }
  }
  // Tile-sized blocks: the marks of settled cells show in whole tiles.
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(testing::Message() << "calm seed " << seed);
    World quick = soup(seed, false, TILE, true), full = soup(seed, false, TILE, true);
    expect_same(run(quick, hot), run(full, full_only));
  }
}

}  // namespace
}  // namespace qv_sim
