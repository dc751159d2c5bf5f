#pragma once
// Drawing the cell field: cell colours, chunk pixel buffers and the choice of
// which chunk images to rebuild each frame.
//
// Contents
//   1. cell_color          - one cell word to one packed RGBA8 colour
//   2. Chunk pixel buffers - the coarse 64x64 and full 258x193 images
//   3. Rebuild selection   - view radius, candidates, nearest-first cap
//   4. ChunkCache, RenderPlugin and the per-frame systems
//
// Threading: cell_color and the fill functions are pure and run on the task
// pool's workers, one chunk per job; each job writes only its own buffer and
// reads cells and the shared material table. select_candidates and
// cap_candidates run on the calling thread and touch the world only through
// its atomic redraw bytes.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/engine.hpp"
#include "qv_game/input.hpp"
#include "qv_game/sim.hpp"
#include "qv_matter/material_table.hpp"
#include "qv_sim/world.hpp"

namespace render {

using qv_matter::Material;
using qv_sim::Cell;
using qv_sim::Vec2;

// ---------------------------------------------------------------------------
// 1. cell_color
// ---------------------------------------------------------------------------

// Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31: stored little-endian
// it is one RGBA8 pixel. 0 is transparent and never drawn.
using Rgba = std::uint32_t;

constexpr Rgba pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}
constexpr std::uint8_t alpha(Rgba c) { return static_cast<std::uint8_t>(c >> 24); }

// The colour of one cell. The normal view shows the material's colour varied
// by the cell's shade, with a glow above 750 K and a flash when charged; the
// temperature view maps the temperature onto a five-stop palette. A cell of a
// Void-phase material is 0 in both. The cell's material must index
// `materials`. Pure: safe from any thread.
Rgba cell_color(Cell cell, std::span<const Material> materials, bool temperature_view);

// ---------------------------------------------------------------------------
// 2. Chunk pixel buffers
//
// RGBA8, rows from the top of the image down. Coarse: one pixel per cell,
// cell (c, r) at pixel (c, 63 - r). Full: one pixel per world unit, each cell
// stamped as a 12-pixel hexagon whose rows are, from the top,
//   y      X+1 X+2
//   y-1  X X+1 X+2 X+3
//   y-2  X X+1 X+2 X+3
//   y-3    X+1 X+2
// with X = 4c + 2 (r mod 2) and y = 192 - 3r. The stamps never overlap and
// tile the chunk's hexagon layout; neighbouring chunks' images meet without
// gaps in the 2 x 1 units by which the full image overhangs its chunk.
// ---------------------------------------------------------------------------
inline constexpr std::int32_t COARSE_W = 64, COARSE_H = 64;
inline constexpr std::int32_t FULL_W = 258, FULL_H = 193;
inline constexpr std::size_t COARSE_BYTES = std::size_t{COARSE_W} * COARSE_H * 4;  // 16384
inline constexpr std::size_t FULL_BYTES = std::size_t{FULL_W} * FULL_H * 4;        // 199176

inline constexpr std::size_t MAX_REBUILDS = 160;  // chunk images rebuilt per frame

// Sprite sizes in world units: the coarse image is stretched over the chunk,
// the full one is 2 units wider (odd rows lean right) and 1 taller.
inline constexpr float COARSE_SPRITE_W = 256.0f, COARSE_SPRITE_H = 192.0f;
inline constexpr float FULL_SPRITE_W = 258.0f, FULL_SPRITE_H = 193.0f;

// A chunk sprite's custom size. Neighbouring full images overlap by those
// 2 x 1 units, where one's stamps fill the other's transparent pixels; the
// engine draws the shared strip of such tiles from the same corners, so it
// shows each cell once.
inline engine::Vec2 sprite_size(bool coarse) {
  return coarse ? engine::Vec2{COARSE_SPRITE_W, COARSE_SPRITE_H} : engine::Vec2{FULL_SPRITE_W, FULL_SPRITE_H};
}

using ChunkSpan = std::span<const Cell, qv_sim::CHUNK_CELLS>;

// Both write every byte of `out`, so a recycled buffer needs no clearing:
// pixels outside every stamp, and the stamps of cells whose colour has alpha
// 0, come out transparent, as in a zeroed buffer stamped with the visible
// cells only.
void fill_coarse(ChunkSpan cells, std::span<const Material> materials, bool temperature_view,
                 std::span<std::uint8_t, COARSE_BYTES> out);
void fill_full(ChunkSpan cells, std::span<const Material> materials, bool temperature_view,
               std::span<std::uint8_t, FULL_BYTES> out);

inline constexpr std::size_t buffer_bytes(bool coarse) { return coarse ? COARSE_BYTES : FULL_BYTES; }

// Fills chunk k of the world into `out`, which must hold buffer_bytes(coarse).
void fill_chunk(const qv_sim::World& world, std::size_t chunk, bool coarse, bool temperature_view,
                std::span<std::uint8_t> out);
// The same into a fresh buffer.
std::vector<std::uint8_t> chunk_pixels(const qv_sim::World& world, std::size_t chunk, bool coarse,
                                       bool temperature_view);

struct Candidate {
  std::uint32_t chunk = 0;
  float dist = 0.0f;  // chunk centre to camera, world units
};

// buffers[i] <- the pixels of candidates[i], one job per chunk on the task
// pool. Each buffer must already hold buffer_bytes(coarse).
void fill_chunks(const qv_sim::World& world, std::span<const Candidate> candidates, bool coarse,
                 bool temperature_view, std::span<std::vector<std::uint8_t>> buffers);

// Pixel buffers kept between frames: an image updated in place hands its old
// buffer back, so a steady frame allocates (and page-faults) nothing.
class BufferPool {
 public:
  std::vector<std::uint8_t> take(bool coarse);
  // Keeps a buffer of either size, up to MAX_REBUILDS of each; others are freed.
  void give(std::vector<std::uint8_t>&& buffer);
  std::size_t size() const { return coarse_.size() + full_.size(); }

 private:
  std::vector<std::vector<std::uint8_t>> coarse_, full_;
};

// ---------------------------------------------------------------------------
// 3. Rebuild selection
// ---------------------------------------------------------------------------
inline constexpr float COARSE_ABOVE_SCALE = 1.8f;  // a scale of exactly 1.8 is still full
inline constexpr float VIEW_MARGIN = 200.0f;
inline constexpr float SELECT_MARGIN = 160.0f;  // half a chunk's diagonal

// Coarse images only for an orthographic projection zoomed out beyond 1.8.
constexpr bool use_coarse(bool orthographic, float scale) { return orthographic && scale > COARSE_ABOVE_SCALE; }

// A circle around the camera that holds the whole window at any roll, plus a
// margin: hypot(w, h) / 2 * zoom + 200, from the window's logical size.
inline float view_radius(float logical_w, float logical_h, float zoom) {
  return std::hypot(logical_w, logical_h) * 0.5f * zoom + VIEW_MARGIN;
}
// Cached images further than this from the camera are dropped.
inline float evict_radius(float view_r) { return 1.3f * view_r + 400.0f; }

inline Vec2 chunk_origin(std::uint32_t chunk, std::int32_t chunks_w) {
  const auto w = static_cast<std::uint32_t>(chunks_w);
  return Vec2{256.0f * static_cast<float>(chunk % w), 192.0f * static_cast<float>(chunk / w)};
}
inline Vec2 chunk_centre(std::uint32_t chunk, std::int32_t chunks_w) {
  const Vec2 o = chunk_origin(chunk, chunks_w);
  return Vec2{o.x + 128.0f, o.y + 96.0f};
}
using geom::distance;

// Inclusive chunk column/row range around the camera, clamped to the grid.
struct ChunkRange {
  std::int32_t col0 = 0, col1 = -1, row0 = 0, row1 = -1;
  bool empty() const { return col1 < col0 || row1 < row0; }
};
ChunkRange chunk_range(Vec2 cam, float view_r, std::int32_t chunks_w, std::int32_t chunks_h);

// Visits the chunks of the range rows first, columns ascending, and keeps
// those whose centre lies within view_r + 160 and that either need a new image
// (needs_image(k)) or had their redraw byte set. The byte of every visited
// chunk in that circle is taken (swapped to 0); chunks outside it keep theirs.
template <class NeedsImage>
std::vector<Candidate> select_candidates(qv_sim::World& world, Vec2 cam, float view_r,
                                         const NeedsImage& needs_image) {
  std::vector<Candidate> out;
  const ChunkRange range = chunk_range(cam, view_r, world.chunks_w, world.chunks_h);
  if (range.empty()) return out;
  const float select_r = view_r + SELECT_MARGIN;
  for (std::int32_t row = range.row0; row <= range.row1; ++row) {
    for (std::int32_t col = range.col0; col <= range.col1; ++col) {
      const auto k = static_cast<std::uint32_t>(row * world.chunks_w + col);
      const float d = distance(chunk_centre(k, world.chunks_w), cam);
      if (!(d <= select_r)) continue;
      const bool needs = needs_image(k);
      const std::uint8_t was = world.dirty[k].redraw.exchange(0);
      if (was != 0 || needs) out.push_back(Candidate{k, d});
    }
  }
  return out;
}

// Nearest first (stable, so equal distances keep row-then-column order), at
// most MAX_REBUILDS kept; the redraw byte of every one dropped is set again so
// a later frame picks it up.
void cap_candidates(std::vector<Candidate>& candidates, qv_sim::World& world);

// ---------------------------------------------------------------------------
// 4. ChunkCache, RenderPlugin and the per-frame systems
// ---------------------------------------------------------------------------

// One chunk's image and the sprite entity showing it. Chunk sprites are not
// game entities: they survive a restart and are dropped by the planet-number
// check instead.
struct ChunkSprite {
  engine::ImageHandle image{};
  engine::Entity entity{};
  bool coarse = false;  // 64x64 when true, 258x193 otherwise
};

struct ChunkCache {
  std::unordered_map<std::uint32_t, ChunkSprite> chunks{};
  std::uint32_t generation = 0;   // the planet number the images belong to
  bool temperature_view = false;  // the view they were made in
  BufferPool spare{};             // buffers handed back by in-place updates
};

// Inserts ChunkCache unless present; adds update_chunks and debug_overlay to
// the per-frame update stage.
struct RenderPlugin {
  void build(engine::App& app) const;
};

// Per-frame system: keeps ChunkCache in step with the world, the camera and
// the view mode (see update_chunks_in).
void update_chunks(engine::World& world, engine::ResMut<sim::Sim> sim);
// Per-frame system: with DebugView.show_chunks (F1), a faint outline around
// every chunk that has an image and a red one around each of its tile
// rectangles that the next world step will process (chunk_outlines).
void debug_overlay(engine::Res<input::DebugView> view, engine::Res<sim::Sim> sim, engine::Res<ChunkCache> cache,
                   engine::ResMut<engine::Shapes> shapes);

// One rectangle outline of the overlay, axis-aligned in world units.
struct Outline {
  engine::Vec2 centre{};
  engine::Vec2 size{};
  engine::Color color{};
};
inline constexpr engine::Color CHUNK_OUTLINE{1.0f, 1.0f, 1.0f, 0.08f};
inline constexpr engine::Color TILE_OUTLINE{1.0f, 0.3f, 0.2f, 0.7f};

// Appends chunk k's outlines: the chunk frame, then each non-empty pending
// tile rectangle in tile order, widened to enclose its cells' hexagons.
void chunk_outlines(const qv_sim::World& cells, std::uint32_t k, std::vector<Outline>& out);
// debug_overlay on explicit inputs: with show_chunks, every cached chunk's
// outlines as rectangles; otherwise nothing.
void draw_overlay(bool show_chunks, const ChunkCache& cache, const qv_sim::World& cells, engine::Shapes& shapes);

// update_chunks on an explicit cell world and planet number:
//   1. a new planet or a toggled temperature view drops every image;
//   2. without exactly one window and one MainCamera, nothing more;
//   3. images beyond 1.3 R + 400 of the camera are dropped;
//   4. chunks within R + 160 that changed, lack an image or have the wrong
//      resolution are rebuilt, at most 160, nearest first, filled in parallel;
//   5. same-resolution images are updated in place, others get a new image
//      and a sprite covering its image's area (lower-left corner at the
//      chunk origin) at depth 0.
// Reads DebugView, the window and the camera; writes ChunkCache, Images and
// the redraw bytes; spawns and despawns through deferred commands.
void update_chunks_in(engine::World& world, qv_sim::World& cells, std::uint32_t planet_number);

}  // namespace render
