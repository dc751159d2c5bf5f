// The cell store: creation, fresh cells, dirty marking, whole-world fills and
// counts.
//
// Threading: create, fill_parallel, wake_all and material_counts fan out one
// job per chunk (or per slice of chunks) on the task pool and return when all
// are done. Marking may run on any worker: rectangles of chunks other than the
// worker's own are grown with atomic fetch-min / fetch-max only.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "os/os.hpp"
#include "qv_hex/grav_row.hpp"
#include "qv_sim/world.hpp"
#include "sim_detail.hpp"
#include "tasks/tasks.hpp"

namespace qv_sim {

// ------------------------------------------------------------ allocation

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
}

void* allocate_cells(std::size_t bytes) {
  // Small worlds (tests) take ordinary memory; huge-page rounding would
  // waste most of a 2 MiB page on them.
  const bool small = bytes < 16 * HUGE_PAGE;
  const std::size_t rounded = small ? std::max<std::size_t>(bytes, 1)
                                    : (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  void* p = os::allocate_aligned(rounded, small ? alignof(std::max_align_t) : HUGE_PAGE, !small);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void free_cells(void* p) noexcept { os::free_aligned(p); }

namespace {

// Takes the first-touch page faults of a fresh block: one write per small
// page, which also covers a block the kernel did not back by huge pages.
void touch_pages(void* block, std::size_t bytes) {
  constexpr std::size_t SMALL_PAGE = 4096;
  auto* const base = static_cast<unsigned char*>(block);
  for (std::size_t at = 0; at < bytes; at += SMALL_PAGE) base[at] = 0;
}

}  // namespace

// ------------------------------------------------------------ fresh cells

Cell fresh_cell(const MaterialTable& table, MaterialId m, std::int16_t t, std::uint8_t stamp, Rng& rng) {
  const qv_matter::Material& mat = detail::material(table, m);
  std::uint8_t life = 0;
  if (mat.lifetime.ticks != 0) {
    life = static_cast<std::uint8_t>(mat.lifetime.ticks - rng.uniform(mat.lifetime.variance));
  } else if (mat.phase == qv_matter::Phase::Liquid) {
    life = 10;
  }
  const std::int16_t temp = mat.base_temp.value_or(t);
  const auto shade = static_cast<std::uint8_t>(rng.draw32() & 0xFF);
  return cell::make(m, temp, stamp, 0, shade, life);
}

Cell World::new_cell(MaterialId m, std::int16_t temp) {
  ++cell_counter;
  Rng rng = cell_stream(cell_counter, tick, seed);
  return fresh_cell(*materials, m, temp, 0, rng);
}

// ------------------------------------------------------- AtomicTileRect

namespace {

void fetch_min(std::atomic<std::int32_t>& a, std::int32_t v) {
  std::int32_t cur = a.load(std::memory_order_relaxed);
  while (v < cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

void fetch_max(std::atomic<std::int32_t>& a, std::int32_t v) {
  std::int32_t cur = a.load(std::memory_order_relaxed);
  while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

}  // namespace

void AtomicTileRect::grow(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  fetch_min(min_x, x0);
  fetch_min(min_y, y0);
  fetch_max(max_x, x1);
  fetch_max(max_y, y1);
}

TileRect AtomicTileRect::load() const {
  return TileRect{min_x.load(std::memory_order_relaxed), min_y.load(std::memory_order_relaxed),
                  max_x.load(std::memory_order_relaxed), max_y.load(std::memory_order_relaxed)};
}

TileRect AtomicTileRect::take() {
  const TileRect e;
  return TileRect{min_x.exchange(e.min_x, std::memory_order_relaxed),
                  min_y.exchange(e.min_y, std::memory_order_relaxed),
                  max_x.exchange(e.max_x, std::memory_order_relaxed),
                  max_y.exchange(e.max_y, std::memory_order_relaxed)};
}

// -------------------------------------------------------------- marking

void View::mark(Ctx& ctx, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, bool wake) const {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width - 1);
  y1 = std::min(y1, height - 1);
  if (x1 < x0 || y1 < y0) return;
  for (std::int32_t cy = y0 >> 6; cy <= y1 >> 6; ++cy) {
    const std::int32_t ly0 = std::max(y0 - cy * CHUNK, 0);
    const std::int32_t ly1 = std::min(y1 - cy * CHUNK, CHUNK - 1);
    for (std::int32_t cx = x0 >> 6; cx <= x1 >> 6; ++cx) {
      const std::int32_t lx0 = std::max(x0 - cx * CHUNK, 0);
      const std::int32_t lx1 = std::min(x1 - cx * CHUNK, CHUNK - 1);
      const auto i = static_cast<std::size_t>(cy) * static_cast<std::size_t>(chunks_w) + static_cast<std::size_t>(cx);
      const bool own = i == ctx.own_chunk;
      for (std::int32_t ty = ly0 >> 4; ty <= ly1 >> 4; ++ty) {
        const std::int32_t ty0 = std::max(ly0, ty * TILE);
        const std::int32_t ty1 = std::min(ly1, ty * TILE + TILE - 1);
        for (std::int32_t tx = lx0 >> 4; tx <= lx1 >> 4; ++tx) {
          const std::int32_t tx0 = std::max(lx0, tx * TILE);
          const std::int32_t tx1 = std::min(lx1, tx * TILE + TILE - 1);
          const auto t = static_cast<std::size_t>(ty * 4 + tx);
          if (own) {
            ctx.own_tiles[t].grow(tx0, ty0, tx1, ty1);
          } else {
            dirty[i].tiles[t].grow(tx0, ty0, tx1, ty1);
          }
        }
      }
      if (own) {
        ctx.self_wake = ctx.self_wake || wake;
      } else {
        flag_dirty(dirty_bits, i);
        if (wake) dirty[i].redraw.store(1, std::memory_order_relaxed);
      }
    }
  }
}

void View::mark3(Ctx& ctx, std::int32_t x, std::int32_t y) const {
  // Most marks of a chunk's update stay inside one tile of its own chunk;
  // those need no clipping and no atomics.
  // The serial work (sparks, explosions, edits) marks through the atomics,
  // but its boxes too mostly fit one tile of one chunk.
  const std::int32_t lx = x & 15, ly = y & 15;
  if (lx >= 1 && lx <= 14 && ly >= 1 && ly <= 14 && in_world(x, y)) {
    const std::int32_t cx = x & 63, cy = y & 63;
    const auto t = static_cast<std::size_t>((cy >> 4) * 4 + (cx >> 4));
    const std::size_t i = chunk_index(x, y);
    if (i == ctx.own_chunk) {
      ctx.own_tiles[t].grow(cx - 1, cy - 1, cx + 1, cy + 1);
      ctx.self_wake = true;
    } else {
      dirty[i].tiles[t].grow(cx - 1, cy - 1, cx + 1, cy + 1);
      flag_dirty(dirty_bits, i);
      dirty[i].redraw.store(1, std::memory_order_relaxed);
    }
    return;
  }
  // Wired lines run along tile-edge rows, so the serial spark marks often
  // cross a tile edge inside one chunk: split those over their tiles the
  // way mark clips them, without its general loops.
  const std::int32_t cx = x & 63, cy = y & 63;
  if (cx >= 1 && cx <= 62 && cy >= 1 && cy <= 62 && in_world(x, y)) {
    const std::size_t i = chunk_index(x, y);
    const bool own = i == ctx.own_chunk;
    detail::split3(cx, cy,
                   [&](std::int32_t tx, std::int32_t ty, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                       std::int32_t y1) {
                     const auto t = static_cast<std::size_t>(ty * 4 + tx);
                     if (own) {
                       ctx.own_tiles[t].grow(x0, y0, x1, y1);
                     } else {
                       dirty[i].tiles[t].grow(x0, y0, x1, y1);
                     }
                   });
    if (own) {
      ctx.self_wake = true;
    } else {
      flag_dirty(dirty_bits, i);
      dirty[i].redraw.store(1, std::memory_order_relaxed);
    }
    return;
  }
  mark(ctx, x - 1, y - 1, x + 1, y + 1, true);
}

void View::mark_cell(Ctx& ctx, std::int32_t x, std::int32_t y) const { mark(ctx, x, y, x, y, false); }

void View::merge_own(Ctx& ctx) const {
  if (ctx.own_chunk == NO_CHUNK) return;
  ChunkDirty& d = dirty[ctx.own_chunk];
  bool grown = false;
  for (std::size_t t = 0; t < TILES; ++t) {
    if (!ctx.own_tiles[t].empty()) {
      d.tiles[t].grow(ctx.own_tiles[t]);
      grown = true;
    }
    ctx.own_tiles[t] = TileRect{};
  }
  if (grown) flag_dirty(dirty_bits, ctx.own_chunk);
  if (ctx.self_wake) d.redraw.store(1, std::memory_order_relaxed);
  ctx.self_wake = false;
}

// ------------------------------------------------------------- creation

namespace {

// The gravity rankings of chunk i, a row of cells at a time: the dearest
// part of creating a world, so it ranks eight cells at once (classify_row).
void build_grav_chunk(World& w, std::size_t i, Vec2 centre) {
  const auto col0 = static_cast<std::int32_t>(i % static_cast<std::size_t>(w.chunks_w)) * CHUNK;
  const auto row0 = static_cast<std::int32_t>(i / static_cast<std::size_t>(w.chunks_w)) * CHUNK;
  const std::span<qv_hex::GravInfo> chunk(w.grav[i]);
  // Most chunks away from the centre see gravity from directions so close
  // that every cell ranks alike: one ranking for them all.
  // The box of the chunk's cell centres: its last row is odd, so shifted
  // furthest right.
  const qv_hex::Vec2 first = qv_hex::cell_center(col0, row0);
  const qv_hex::Vec2 last = qv_hex::cell_center(col0 + CHUNK - 1, row0 + CHUNK - 1);
  if (qv_hex::one_ranking(first.x, last.x, first.y, last.y, centre.x, centre.y)) {
    std::fill(chunk.begin(), chunk.end(), qv_hex::GravInfo::classify(centre.x - first.x, centre.y - first.y));
    return;
  }
  std::array<float, CHUNK> gx;
  for (std::int32_t y = 0; y < CHUNK; ++y) {
    const std::int32_t row = row0 + y;
    for (std::int32_t k = 0; k < CHUNK; ++k) {
      gx[static_cast<std::size_t>(k)] = centre.x - qv_hex::cell_center(col0 + k, row).x;
    }
    const float gy = centre.y - qv_hex::cell_center(col0, row).y;
    qv_hex::classify_row(gx, gy, chunk.subspan(local_index(0, y), CHUNK));
  }
}

}  // namespace

World World::unfilled(std::shared_ptr<const MaterialTable> materials, std::int32_t chunks_w, std::int32_t chunks_h,
                      Vec2 gravity_centre, std::uint64_t seed) {
  if (!materials || chunks_w < 0 || chunks_h < 0) std::abort();
  World w;
  const std::size_t n = static_cast<std::size_t>(chunks_w) * static_cast<std::size_t>(chunks_h);
  w.materials = std::move(materials);
  w.gravity_centre = gravity_centre;
  w.seed = seed;
  w.chunks_w = chunks_w;
  w.chunks_h = chunks_h;
  w.width = CHUNK * chunks_w;
  w.height = CHUNK * chunks_h;
  w.chunks.resize(n);
  w.grav.resize(n);
  w.chunk_ptrs.resize(n);
  for (std::size_t i = 0; i < n; ++i) w.chunk_ptrs[i] = w.chunks[i].data();
  w.dirty = std::vector<ChunkDirty>(n);
  w.dirty_bits = std::vector<DirtyBits>((n + 63) / 64);
  w.count_bits.assign((n + 63) / 64, 0);
  w.work.assign(n, TileRects{});
  w.field_chunks.assign(n, 0);

  // One job per huge page of cells: it takes that page's first-touch fault,
  // then ranks its chunks. Faulted later, inside the fill's uneven jobs,
  // pages were often wanted by two workers at once, and one waited; here
  // the kernel's zeroing of the cells also overlaps the ranking.
  constexpr std::size_t per_job = std::max<std::size_t>(1, HUGE_PAGE / sizeof(ChunkCells));
  tasks::for_each_index((n + per_job - 1) / per_job, [&w, n, gravity_centre](std::size_t j) {
    const std::size_t begin = j * per_job, end = std::min(n, begin + per_job);
    touch_pages(w.chunks[begin].data(), (end - begin) * sizeof(ChunkCells));
    for (std::size_t i = begin; i < end; ++i) build_grav_chunk(w, i, gravity_centre);
  });
  return w;
}

World World::create(std::shared_ptr<const MaterialTable> materials, std::int32_t chunks_w, std::int32_t chunks_h,
                    Vec2 gravity_centre, std::uint64_t seed) {
  World w = unfilled(std::move(materials), chunks_w, chunks_h, gravity_centre, seed);
  const Cell empty = cell::make(w.materials->vacuum, DEFAULT_TEMP);
  tasks::for_each_index(w.chunk_count(), [&w, empty](std::size_t i) { w.chunks[i].fill(empty); });
  return w;
}

World World::create_filled(std::shared_ptr<const MaterialTable> materials, std::int32_t chunks_w,
                           std::int32_t chunks_h, Vec2 gravity_centre, std::uint64_t seed,
                           const std::function<void(std::size_t, std::span<Cell, CHUNK_CELLS>)>& fill) {
  World w = unfilled(std::move(materials), chunks_w, chunks_h, gravity_centre, seed);
  w.fill_parallel(fill);
  return w;
}

View World::view(std::uint8_t stamp) {
  View v;
  v.materials = materials.get();
  v.chunk_ptrs = chunk_ptrs.data();
  v.grav = grav.data();
  v.dirty = dirty.data();
  v.dirty_bits = dirty_bits.data();
  v.field_chunks = field_chunks.data();
  v.fields = fields;
  v.gravity_centre = gravity_centre;
  v.chunks_w = chunks_w;
  v.width = width;
  v.height = height;
  v.stamp = stamp;
  return v;
}

// ------------------------------------------------------ whole-world work

void World::fill_parallel(const std::function<void(std::size_t, std::span<Cell, CHUNK_CELLS>)>& f) {
  const MaterialTable& table = *materials;
  tasks::for_each_index(chunk_count(), [this, &f, &table](std::size_t i) {
    f(i, std::span<Cell, CHUNK_CELLS>(chunks[i]));
    // The step indexes its per-material tables unchecked, so the filled ids
    // are checked once here, while the chunk is still in cache.
    MaterialId top = 0;
    for (const Cell c : chunks[i]) top = std::max(top, cell::material(c));
    detail::require_material(table, top);
  });
  // Fills mark nothing, but every cell may have changed.
  std::fill(count_bits.begin(), count_bits.end(), ~std::uint64_t{0});
}

void World::wake_all() {
  tasks::for_each_index(chunk_count(), [this](std::size_t i) {
    for (std::int32_t t = 0; t < static_cast<std::int32_t>(TILES); ++t) {
      const std::int32_t x0 = (t & 3) * TILE, y0 = (t >> 2) * TILE;
      dirty[i].tiles[static_cast<std::size_t>(t)].grow(x0, y0, x0 + TILE - 1, y0 + TILE - 1);
    }
    dirty[i].redraw.store(1, std::memory_order_relaxed);
  });
  // After the jobs, so the bits are set once the rectangles are grown.
  for (std::size_t i = 0; i < chunk_count(); ++i) flag_dirty(dirty_bits.data(), i);
}

namespace {

// Calls add(material, cells) for every run of one material in a chunk, in
// cell order. Worlds are mostly long runs of one material, so runs are
// counted in a register and flushed when the material changes, and a block
// of cells that all continue the run is recognised with one branch-free
// (vectorisable) OR of XORs. A material id of n_materials or more aborts.
template <class Add>
void count_runs(const Cell* cells, std::size_t n_materials, Add&& add) {
  constexpr std::size_t BLOCK = 16;
  MaterialId cur = cell::material(cells[0]);
  std::uint32_t run = 0;
  for (std::size_t b = 0; b < CHUNK_CELLS; b += BLOCK) {
    Cell diff = 0;
    for (std::size_t j = 0; j < BLOCK; ++j) diff |= cells[b + j] ^ cur;
    if (cell::material(diff) == 0) {
      run += BLOCK;
      continue;
    }
    for (std::size_t j = 0; j < BLOCK; ++j) {
      const MaterialId m = cell::material(cells[b + j]);
      if (m != cur) {
        if (cur >= n_materials) std::abort();
        add(cur, run);
        cur = m;
        run = 0;
      }
      ++run;
    }
  }
  if (cur >= n_materials) std::abort();
  add(cur, run);
}

// Jobs of recount_materials. A fixed slice count bounds the per-job lists
// (slices x materials entries) however large the world is.
constexpr std::size_t COUNT_SLICES = 1024;

}  // namespace

std::vector<std::uint64_t> World::recount_materials() const {
  const std::size_t n_materials = materials->size();
  const std::size_t n = chunk_count();
  const std::size_t slices = std::min(n, COUNT_SLICES);
  return tasks::fold(
      slices, std::vector<std::uint64_t>(n_materials, 0),
      [&](std::vector<std::uint64_t>& acc, std::size_t s) {
        const std::size_t begin = s * n / slices, end = (s + 1) * n / slices;
        for (std::size_t i = begin; i < end; ++i)
          count_runs(chunk_ptrs[i], n_materials, [&acc](MaterialId m, std::uint32_t run) { acc[m] += run; });
      },
      [](std::vector<std::uint64_t>& acc, const std::vector<std::uint64_t>& x) {
        for (std::size_t m = 0; m < acc.size(); ++m) acc[m] += x[m];
      });
}

namespace {

// One chunk's counts as its list of (material, cells), in order of first
// appearance. `dense` is scratch of at least n_materials zeros, left zeroed.
template <class Entry>
void chunk_entries(const Cell* cells, std::size_t n_materials, std::vector<std::uint32_t>& dense,
                   std::vector<MaterialId>& seen, std::vector<Entry>& out) {
  seen.clear();
  count_runs(cells, n_materials, [&](MaterialId m, std::uint32_t run) {
    if (dense[m] == 0) seen.push_back(m);
    dense[m] += run;
  });
  out.clear();
  out.reserve(seen.size());
  for (const MaterialId m : seen) {
    out.push_back(Entry{m, static_cast<std::uint16_t>(dense[m])});
    dense[m] = 0;
  }
}

}  // namespace

std::vector<std::uint64_t> World::material_counts() const {
  const std::size_t n_materials = materials->size();
  const std::size_t n = chunk_count();
  const std::size_t words = (n + 63) / 64;

  // The chunks to read: all of them the first time, else those written
  // since (marked in dirty_bits before the step's swap took the bits into
  // count_bits, or after it, and not swapped yet).
  std::vector<std::uint32_t> stale;
  if (chunk_counts_.size() != n) {
    chunk_counts_.assign(n, {});
    count_totals_.assign(n_materials, 0);
    stale.resize(n);
    for (std::size_t i = 0; i < n; ++i) stale[i] = static_cast<std::uint32_t>(i);
  } else {
    for (std::size_t b = 0; b < words; ++b) {
      std::uint64_t bits = count_bits[b] | dirty_bits[b].load(std::memory_order_relaxed);
      if (b + 1 == words && n % 64 != 0) bits &= (std::uint64_t{1} << (n % 64)) - 1;
      for (; bits != 0; bits &= bits - 1)
        stale.push_back(static_cast<std::uint32_t>(b * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }
  }
  std::fill(count_bits.begin(), count_bits.end(), std::uint64_t{0});
  if (count_totals_.size() < n_materials) count_totals_.resize(n_materials, 0);

  // Integer sums are exact, so taking a chunk's old counts out and its new
  // ones in leaves the totals a full recount would find, in any order.
  for (const std::uint32_t i : stale) {
    for (const ChunkCount& e : chunk_counts_[i]) count_totals_[e.material] -= e.cells;
  }
  tasks::for_each_range(
      stale.size(),
      [&](std::size_t begin, std::size_t end) {
        std::vector<std::uint32_t> dense(n_materials, 0);
        std::vector<MaterialId> seen;
        for (std::size_t k = begin; k < end; ++k) {
          const std::uint32_t i = stale[k];
          chunk_entries(chunk_ptrs[i], n_materials, dense, seen, chunk_counts_[i]);
        }
      },
      16);
  for (const std::uint32_t i : stale) {
    for (const ChunkCount& e : chunk_counts_[i]) count_totals_[e.material] += e.cells;
  }

  // Chunks counted under an earlier, larger table may hold ids this one
  // lacks: the full recount aborts on those, and so does this.
  for (std::size_t m = n_materials; m < count_totals_.size(); ++m) {
    if (count_totals_[m] != 0) std::abort();
  }
  return {count_totals_.begin(), count_totals_.begin() + static_cast<std::ptrdiff_t>(n_materials)};
}

}  // namespace qv_sim
