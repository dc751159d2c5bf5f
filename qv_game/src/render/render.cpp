/*
 * Turns the world's cell chunks into RGBA images and keeps one sprite per chunk near the camera,
 * at a coarse or full level of detail. Each frame the cache is reset on a planet change or a
 * temperature-view toggle, far chunks are evicted, chunks needing an image are chosen and capped
 * nearest first, buffers are taken from a pool, filled in parallel, and swapped into existing
 * images or turned into new sprites. Pixel buffers cycle between images and BufferPool rather than
 * being reallocated.
 */
#include "qv_game/render.hpp"

#include <algorithm>
#include <cmath>

#include "qv_game/camera.hpp"
#include "qv_game/input.hpp"
#include "qv_game/sim.hpp"
#include "tasks/tasks.hpp"

namespace render {

namespace cell = qv_sim::cell;
using qv_matter::Phase;

// ---------------------------------------------------------------- colours

namespace {

// One colour stop of the temperature palette, with channels on a 0..255 scale.
struct Stop {
  float r, g, b;
};
// Deep blue at 150 K through cyan, yellow and orange to white at 1950 K.
constexpr Stop PALETTE[5] = {
    {20.0f, 30.0f, 120.0f}, {40.0f, 160.0f, 200.0f},  {240.0f, 220.0f, 60.0f},
    {255.0f, 80.0f, 20.0f}, {255.0f, 255.0f, 255.0f},
};

// Clamps to 0..255, then truncates to an integer channel.
std::uint32_t channel(float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f)); }

// Maps 150..1950 K onto 0..1. Four times that picks one of four segments and the blend within it;
// i is capped at 3 so the top end uses the last segment fully. For example, 600 K gives x 0.25, s
// 1, i 1 and f 0: exactly the second stop.
Rgba temperature_color(float t, Phase phase) {
  const float x = std::clamp((t - 150.0f) / 1800.0f, 0.0f, 1.0f);
  const float s = 4.0f * x;
  const int i = std::min(static_cast<int>(s), 3);
  const float f = s - static_cast<float>(i);
  const Stop& lo = PALETTE[i];
  const Stop& hi = PALETTE[i + 1];
  const float r = lo.r * (1.0f - f) + hi.r * f;
  const float g = lo.g * (1.0f - f) + hi.g * f;
  const float b = lo.b * (1.0f - f) + hi.b * f;
  // Gas stays see-through so the ground behind an atmosphere still reads.
  return pack(channel(r), channel(g), channel(b), phase == Phase::Gas ? 120u : 255u);
}

// Inlined into the fill loops, which call it once per cell.
[[gnu::always_inline]] inline Rgba color_of(Cell c, const Material* materials, bool temperature_view) {
  const Material& m = materials[cell::material(c)];
  // Void cells are fully transparent in both views.
  if (m.phase == Phase::Void) return 0;
  const float t = static_cast<float>(cell::temp(c));
  if (temperature_view) return temperature_color(t, m.phase);

  // shade 0..255 scales the base colour by 1 - color_variation up to 1 + color_variation. With a
  // variation of 0.1, shade 255 brightens by 10%.
  const float k = (static_cast<float>(cell::shade(c)) / 255.0f - 0.5f) * 2.0f * m.color_variation + 1.0f;
  float r = static_cast<float>(m.color.r) * k;
  float g = static_cast<float>(m.color.g) * k;
  float b = static_cast<float>(m.color.b) * k;
  float a = static_cast<float>(m.color.a);

  if (t > 750.0f) {
    // Hot matter blends toward red-orange, then yellow-white, and shows even
    // when its own colour is transparent.
    const float h = std::min((t - 750.0f) / 1500.0f, 1.0f);
    // h ramps from 0 at 750 K to 1 at 2250 K, and w, the weight of the glow colour, is 1.6 h
    // capped at 0.85. For example, 1125 K gives h 0.25, w 0.4 and a glow of (255, 112.5, 32.5).
    const float w = std::min(1.6f * h, 0.85f);
    r = 255.0f * w + (1.0f - w) * r;
    g = (70.0f + 170.0f * h) * w + (1.0f - w) * g;
    b = (20.0f + 200.0f * (h * h)) * w + (1.0f - w) * b;
    a = std::max(a, 140.0f + 115.0f * h);
  }
  if (cell::charged(c)) {
    // Charged cells turn pale blue over whatever colour came before. Blue always reaches 255 and
    // is clamped by channel.
    r = 0.3f * r + 180.0f;
    g = 0.3f * g + 220.0f;
    b = 0.3f * b + 255.0f;
    a = 255.0f;
  }
  return pack(channel(r), channel(g), channel(b), channel(a));
}

}  // namespace

Rgba cell_color(Cell c, std::span<const Material> materials, bool temperature_view) {
  // Public form of color_of for a single cell.
  return color_of(c, materials.data(), temperature_view);
}

// ------------------------------------------------------------ pixel fill

namespace {

// Writes the four bytes of c into one pixel, lowest byte first.
inline void put(std::uint8_t* px, Rgba c) {
  px[0] = static_cast<std::uint8_t>(c);
  px[1] = static_cast<std::uint8_t>(c >> 8);
  px[2] = static_cast<std::uint8_t>(c >> 16);
  px[3] = static_cast<std::uint8_t>(c >> 24);
}

// Bytes in one row of a full-detail image.
constexpr std::size_t FULL_ROW = std::size_t{FULL_W} * 4;

// The pixels no stamp reaches: half of the top and bottom rows, and two
// pixels at either end of the others (the odd rows' half-cell lean).
void clear_unstamped(std::uint8_t* out) {
  // fill_full calls this first. Stamps never reach these bytes, so a recycled buffer would
  // otherwise keep its old pixels there.
  std::fill_n(out, FULL_ROW, std::uint8_t{0});
  std::fill_n(out + (FULL_H - 1) * FULL_ROW, FULL_ROW, std::uint8_t{0});
  for (std::int32_t y = 1; y < FULL_H - 1; ++y) {
    std::uint8_t* row = out + std::size_t(y) * FULL_ROW;
    std::fill_n(row, 8, std::uint8_t{0});
    std::fill_n(row + FULL_ROW - 8, 8, std::uint8_t{0});
  }
}

}  // namespace

void fill_coarse(ChunkSpan cells, std::span<const Material> materials, bool temperature_view,
                 std::span<std::uint8_t, COARSE_BYTES> out) {
  const Material* mats = materials.data();
  for (std::int32_t r = 0; r < 64; ++r) {
    // Coarse images use one pixel per cell. Cell row 0 is written to the last image row, so the
    // image's top is the chunk's highest row.
    std::uint8_t* line = out.data() + std::size_t(63 - r) * COARSE_W * 4;
    const Cell* src = cells.data() + std::size_t(r) * 64;
    for (std::int32_t c = 0; c < 64; ++c) put(line + c * 4, color_of(src[c], mats, temperature_view));
  }
}

void fill_full(ChunkSpan cells, std::span<const Material> materials, bool temperature_view,
               std::span<std::uint8_t, FULL_BYTES> out) {
  const Material* mats = materials.data();
  clear_unstamped(out.data());
  for (std::int32_t r = 0; r < 64; ++r) {
    // y is the image row holding the stamp's bottom; each cell row sits three image rows above the
    // one before, so r 0 stamps rows 189..192 and r 63 rows 0..3.
    const std::int32_t y = 192 - 3 * r;
    // The four image rows of this cell row, top first.
    std::uint8_t* top = out.data() + std::size_t(y - 3) * FULL_ROW;
    std::uint8_t* upper = top + FULL_ROW;
    std::uint8_t* lower = upper + FULL_ROW;
    std::uint8_t* bottom = lower + FULL_ROW;
    const Cell* src = cells.data() + std::size_t(r) * 64;
    // Odd cell rows lean two pixels right, the half-cell offset of the hex layout.
    const std::int32_t shift = 2 * (r & 1);
    for (std::int32_t c = 0; c < 64; ++c) {
      // An invisible cell stamps zeros: the same as leaving a zeroed buffer
      // alone, and it lets recycled buffers skip the clear. A colour with
      // alpha 0 may still carry red, green and blue; they are dropped too.
      const Rgba shown = color_of(src[c], mats, temperature_view);
      const Rgba col = alpha(shown) != 0 ? shown : 0u;
      // Byte offset of the stamp's leftmost pixel: four pixels per cell column, plus the lean.
      const std::size_t x = std::size_t(4 * c + shift) * 4;
      // Each stamp is 2, 4, 4 and 2 pixels wide. A row's top line is the next row's bottom line,
      // and the two-pixel lean interleaves their pairs without overlap: row 0, column 0 takes
      // pixels 1 and 2, and row 1 then takes 3 and 4.
      put(bottom + x + 4, col);
      put(bottom + x + 8, col);
      put(lower + x, col);
      put(lower + x + 4, col);
      put(lower + x + 8, col);
      put(lower + x + 12, col);
      put(upper + x, col);
      put(upper + x + 4, col);
      put(upper + x + 8, col);
      put(upper + x + 12, col);
      put(top + x + 4, col);
      put(top + x + 8, col);
    }
  }
}

void fill_chunk(const qv_sim::World& world, std::size_t chunk, bool coarse, bool temperature_view,
                std::span<std::uint8_t> out) {
  // Reads one chunk's CHUNK_CELLS cells from its own pointer. out must hold at least the byte
  // count of the chosen detail level.
  const ChunkSpan cells(world.chunk_ptrs[chunk], qv_sim::CHUNK_CELLS);
  const std::span<const Material> materials(world.materials->materials);
  if (coarse) {
    fill_coarse(cells, materials, temperature_view, out.first<COARSE_BYTES>());
  } else {
    fill_full(cells, materials, temperature_view, out.first<FULL_BYTES>());
  }
}

std::vector<std::uint8_t> chunk_pixels(const qv_sim::World& world, std::size_t chunk, bool coarse,
                                       bool temperature_view) {
  // Allocates a fresh buffer of the right size rather than drawing on a pool.
  std::vector<std::uint8_t> px(buffer_bytes(coarse));
  fill_chunk(world, chunk, coarse, temperature_view, px);
  return px;
}

void fill_chunks(const qv_sim::World& world, std::span<const Candidate> candidates, bool coarse,
                 bool temperature_view, std::span<std::vector<std::uint8_t>> buffers) {
  // Each task fills only buffers[i], the buffer paired with candidates[i], and only reads the
  // world.
  tasks::for_each_index(candidates.size(), [&](std::size_t i) {
    fill_chunk(world, candidates[i].chunk, coarse, temperature_view, buffers[i]);
  });
}

std::vector<std::uint8_t> BufferPool::take(bool coarse) {
  auto& list = coarse ? coarse_ : full_;
  // An empty pool allocates. A reused buffer still holds old pixels, which the fill functions
  // write over.
  if (list.empty()) return std::vector<std::uint8_t>(buffer_bytes(coarse));
  std::vector<std::uint8_t> b = std::move(list.back());
  list.pop_back();
  return b;
}

void BufferPool::give(std::vector<std::uint8_t>&& buffer) {
  // The byte size decides which pool gets a buffer. Buffers of any other size, or beyond
  // MAX_REBUILDS in a pool, are freed, and the argument is left empty either way.
  auto* list = buffer.size() == COARSE_BYTES ? &coarse_ : buffer.size() == FULL_BYTES ? &full_ : nullptr;
  if (list != nullptr && list->size() < MAX_REBUILDS) list->push_back(std::move(buffer));
  buffer = {};
}

// ------------------------------------------------------------- selection

ChunkRange chunk_range(Vec2 cam, float view_r, std::int32_t chunks_w, std::int32_t chunks_h) {
  // Clamp in float first so a camera far off the grid cannot overflow the
  // conversion to int.
  auto lo = [](float v, std::int32_t n) {
    // The low bound is floored, then clamped to 0..n. A view wholly past the far edge gives n,
    // past every valid index.
    return static_cast<std::int32_t>(std::clamp(std::floor(v), 0.0f, static_cast<float>(n)));
  };
  auto hi = [](float v, std::int32_t n) {
    // The high bound is ceiled, then clamped to -1..n-1. For example, cam.x -1000 with view_r 100
    // gives col0 0 and col1 -1: an empty range.
    return static_cast<std::int32_t>(std::clamp(std::ceil(v), -1.0f, static_cast<float>(n - 1)));
  };
  ChunkRange r;
  // Chunks are 256 world units wide and 192 tall.
  r.col0 = lo((cam.x - view_r) / 256.0f, chunks_w);
  r.col1 = hi((cam.x + view_r) / 256.0f, chunks_w);
  r.row0 = lo((cam.y - view_r) / 192.0f, chunks_h);
  r.row1 = hi((cam.y + view_r) / 192.0f, chunks_h);
  return r;
}

void cap_candidates(std::vector<Candidate>& candidates, qv_sim::World& world) {
  // The stable sort keeps candidates at equal distance in their selection order, so the nearest
  // chunks are rebuilt first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.dist < b.dist; });
  if (candidates.size() <= MAX_REBUILDS) return;
  // Candidates past MAX_REBUILDS are dropped for this frame with their redraw flag set.
  for (std::size_t i = MAX_REBUILDS; i < candidates.size(); ++i) world.dirty[candidates[i].chunk].redraw.store(1);
  candidates.resize(MAX_REBUILDS);
}

// ------------------------------------------------------ per-frame system

namespace {

struct CameraView {
  Vec2 pos;
  // With no projection found, zoom stays 1 and full detail is used.
  float zoom = 1.0f;
  bool coarse = false;
};

// The single MainCamera's position and zoom; none without exactly one.
std::optional<CameraView> main_camera(engine::World& world) {
  // A missing MainCamera, or more than one, gives no view.
  auto cam = world.query<const camera::MainCamera, const engine::Transform>().single();
  if (!cam) return std::nullopt;
  const auto& [entity, main, transform] = *cam;
  CameraView v;
  v.pos = Vec2{transform.translation.x, transform.translation.y};
  if (const auto* p = world.get<const engine::OrthographicProjection>(entity)) {
    v.zoom = p->scale;
    v.coarse = use_coarse(true, p->scale);
  }
  return v;
}

void drop(engine::World& world, ChunkSprite& sprite) {
  // The despawn goes through commands and the image handle is released.
  world.commands().despawn(sprite.entity);
  sprite.image = {};
}

void invalidate(engine::World& world, ChunkCache& cache, std::uint32_t planet_number, bool temperature_view) {
  // A new planet number or a toggle of the temperature view makes every cached image stale, so all
  // sprites are dropped.
  if (cache.generation == planet_number && cache.temperature_view == temperature_view) return;
  for (auto& [k, sprite] : cache.chunks) drop(world, sprite);
  cache.chunks.clear();
  cache.generation = planet_number;
  cache.temperature_view = temperature_view;
}

void evict(engine::World& world, ChunkCache& cache, Vec2 cam, float limit, std::int32_t chunks_w) {
  for (auto it = cache.chunks.begin(); it != cache.chunks.end();) {
    // Chunks whose centre lies farther than limit from the camera lose their sprite.
    if (distance(chunk_centre(it->first, chunks_w), cam) > limit) {
      drop(world, it->second);
      it = cache.chunks.erase(it);
    } else {
      ++it;
    }
  }
}

// A new image and sprite for chunk k, centred on the image's area, whose
// lower-left corner is the chunk origin.
ChunkSprite create_sprite(engine::World& world, std::uint32_t k, std::int32_t chunks_w, bool coarse,
                          std::vector<std::uint8_t>&& pixels) {
  const engine::Vec2 size = sprite_size(coarse);
  // Pixel dimensions depend on the detail level, while sprite_size gives the size in world units.
  const auto pw = static_cast<std::uint32_t>(coarse ? COARSE_W : FULL_W);
  const auto ph = static_cast<std::uint32_t>(coarse ? COARSE_H : FULL_H);
  engine::ImageHandle image = world.resource<engine::Images>().add(engine::Image::rgba8(pw, ph, std::move(pixels)));
  const Vec2 o = chunk_origin(k, chunks_w);
  engine::Sprite sprite;
  sprite.image = image;
  sprite.color = engine::WHITE;
  sprite.custom_size = size;
  // Sprites are positioned by their centre, so the transform adds half the size to the chunk
  // origin.
  const engine::Entity e =
      world.commands().spawn(std::move(sprite),
                             engine::Transform::from_xyz(o.x + size.x / 2.0f, o.y + size.y / 2.0f, 0.0f));
  return ChunkSprite{std::move(image), e, coarse};
}

void apply(engine::World& world, ChunkCache& cache, std::span<const Candidate> candidates,
           std::span<std::vector<std::uint8_t>> buffers, std::int32_t chunks_w, bool coarse) {
  auto& images = world.resource<engine::Images>();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::uint32_t k = candidates[i].chunk;
    auto it = cache.chunks.find(k);
    // A cached chunk at the same detail level keeps its sprite; only its image data changes.
    if (it != cache.chunks.end() && it->second.coarse == coarse) {
      // Same size: the texture is updated in place and the old pixels are
      // kept for the next rebuild. An image someone removed stays missing.
      if (engine::Image* img = images.get_mut(it->second.image)) std::swap(img->data, buffers[i]);
      // After the swap, the buffer holds the old pixels, or the new ones if the image was missing,
      // and either way returns to the pool.
      cache.spare.give(std::move(buffers[i]));
      continue;
    }
    // A chunk cached at the other detail level is dropped and replaced, and the new image takes
    // ownership of the buffer.
    if (it != cache.chunks.end()) {
      drop(world, it->second);
      cache.chunks.erase(it);
    }
    cache.chunks.emplace(k, create_sprite(world, k, chunks_w, coarse, std::move(buffers[i])));
  }
}

}  // namespace

void update_chunks_in(engine::World& world, qv_sim::World& cells, std::uint32_t planet_number) {
  ChunkCache& cache = world.init_resource<ChunkCache>();
  const auto* view = world.get_resource<input::DebugView>();
  // Without a DebugView resource the normal colours are used.
  const bool temperature_view = view != nullptr && view->show_temperature;
  invalidate(world, cache, planet_number, temperature_view);

  const engine::Window* window = world.get_resource<engine::Window>();
  const std::optional<CameraView> cam = main_camera(world);
  // Without a window or a single camera the cache is still invalidated, but nothing is evicted or
  // rebuilt.
  if (window == nullptr || !cam) return;

  // The view radius comes from the window size and zoom, and eviction uses a larger radius derived
  // from it.
  const float r = view_radius(window->width(), window->height(), cam->zoom);
  evict(world, cache, cam->pos, evict_radius(r), cells.chunks_w);

  std::vector<Candidate> candidates = select_candidates(cells, cam->pos, r, [&](std::uint32_t k) {
    auto it = cache.chunks.find(k);
    // A chunk with no sprite, or one at the wrong detail level, needs an image.
    return it == cache.chunks.end() || it->second.coarse != cam->coarse;
  });
  cap_candidates(candidates, cells);
  if (candidates.empty()) return;

  std::vector<std::vector<std::uint8_t>> buffers;
  buffers.reserve(candidates.size());
  // One pool buffer per candidate, at the camera's detail level, in candidate order.
  for (std::size_t i = 0; i < candidates.size(); ++i) buffers.push_back(cache.spare.take(cam->coarse));
  fill_chunks(cells, candidates, cam->coarse, temperature_view, buffers);
  apply(world, cache, candidates, buffers, cells.chunks_w, cam->coarse);
}

void RenderPlugin::build(engine::App& app) const {
  // The ChunkCache resource exists before update_chunks and debug_overlay run each frame in
  // Update.
  app.init_resource<ChunkCache>().add_systems<update_chunks, debug_overlay>(engine::Stage::Update);
}

// Forwards the planet's cells and planet number to update_chunks_in.
void update_chunks(engine::World& world, engine::ResMut<sim::Sim> sim) {
  // Images, sprites, the window and the camera: this one needs the world.
  update_chunks_in(world, sim->planet.world, sim->planet_number);
}

}  // namespace render
