// One frame's drawing: upload changed images, clear, sprites back to front as
// textured quads (SDL_RenderGeometry, so they turn with the camera), shape
// outlines, text nodes, then present. Every buffer lives in Graphics and is
// reused, so a steady frame allocates nothing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "engine/app.hpp"
#include "engine/diagnostics.hpp"
#include "engine/log.hpp"
#include "engine/plugins.hpp"
#include "graphics.hpp"

namespace engine {

namespace {

using detail::Graphics;

// World point -> physical pixel for the frame's camera.
struct View {
  float cx, cy;      // camera position
  float a, b, d, e;  // rotation by -roll, divided by the scale, times the scale factor
  float ox, oy;      // the viewport origin in physical pixels

  View(const Transform& cam, const OrthographicProjection& proj, const Window& window) {
    const float k = window.scale_factor / proj.scale;
    const float c = std::cos(cam.roll);
    const float s = std::sin(cam.roll);
    cx = cam.translation.x;
    cy = cam.translation.y;
    a = k * c;
    b = k * s;
    d = k * s;
    e = -k * c;
    ox = proj.viewport_origin.x * static_cast<float>(window.physical_width);
    oy = proj.viewport_origin.y * static_cast<float>(window.physical_height);
  }
  SDL_FPoint operator()(float x, float y) const {
    const float dx = x - cx;
    const float dy = y - cy;
    return {ox + a * dx + b * dy, oy + d * dx + e * dy};
  }
};

SDL_Color sdl_color(Color c) { return {to_u8(c.r), to_u8(c.g), to_u8(c.b), to_u8(c.a)}; }

// Brings every image's texture in step with the store: new or resized images
// get a new texture, changed pixels of the same size are uploaded in place.
void sync_images(Graphics& g, Images& images, RenderStats& stats) {
  images.collect_garbage();
  auto slots = images.slots();
  if (g.images.size() < slots.size()) g.images.resize(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Images::Slot& slot = slots[i];
    detail::ImageTexture& tex = g.images[i];
    if (!slot.image) {
      tex.texture.reset();
      continue;
    }
    const Image& im = *slot.image;
    const bool fits = tex.texture && tex.generation == slot.generation && tex.width == im.width &&
                      tex.height == im.height;
    if (fits && !slot.changed) continue;
    slot.changed = false;
    if (im.width == 0 || im.height == 0 || im.data.size() != std::size_t{im.width} * im.height * 4) {
      logger("engine")->warn("image {} not uploaded: {}x{} with {} bytes", i, im.width, im.height, im.data.size());
      tex.texture.reset();
      continue;
    }
    if (!fits) {
      tex.texture.reset(SDL_CreateTexture(g.renderer.get(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                          static_cast<int>(im.width), static_cast<int>(im.height)));
      if (!tex.texture) continue;
      SDL_SetTextureBlendMode(tex.texture.get(), SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(tex.texture.get(), SDL_ScaleModeNearest);
      tex.generation = slot.generation;
      tex.width = im.width;
      tex.height = im.height;
      ++stats.textures_created;
    } else {
      ++stats.textures_updated;
    }
    SDL_UpdateTexture(tex.texture.get(), nullptr, im.data.data(), static_cast<int>(im.width * 4));
  }
}

void collect_sprites(World& world, Graphics& g, const Transform& cam, const OrthographicProjection& proj) {
  g.sprite_items.clear();
  auto& images = world.resource<Images>();
  for (auto [e, sprite, tf] : world.query<const Sprite, const Transform>()) {
    const float depth = cam.translation.z - tf.translation.z;
    if (depth < proj.near || depth > proj.far) continue;
    if (detail::hidden(world, e)) continue;
    const Image* im = images.get(sprite.image);
    if (!im || !g.images[sprite.image.slot()].texture) continue;
    const Vec2 size =
        sprite.custom_size.value_or(Vec2{static_cast<float>(im->width), static_cast<float>(im->height)});
    g.sprite_items.push_back({tf.translation.z, e.index, sprite.image.slot(), &sprite, &tf, size});
  }
  std::sort(g.sprite_items.begin(), g.sprite_items.end(),
            [](const auto& l, const auto& r) { return l.z != r.z ? l.z < r.z : l.index < r.index; });
}

void flush_quads(Graphics& g, SDL_Texture* texture) {
  const std::size_t quads = g.vertices.size() / 4;
  if (quads == 0) return;
  while (g.indices.size() < quads * 6) {
    const int base = static_cast<int>(g.indices.size() / 6) * 4;
    for (int k : {0, 1, 2, 0, 2, 3}) g.indices.push_back(base + k);
  }
  SDL_RenderGeometry(g.renderer.get(), texture, g.vertices.data(), static_cast<int>(g.vertices.size()),
                     g.indices.data(), static_cast<int>(quads * 6));
  g.vertices.clear();
}

// Consecutive sprites of one image share a draw call.
void draw_sprites(Graphics& g, const View& view) {
  std::uint32_t batch_slot = 0;
  for (const detail::SpriteItem& it : g.sprite_items) {
    if (!g.vertices.empty() && it.image_slot != batch_slot) flush_quads(g, g.images[batch_slot].texture.get());
    batch_slot = it.image_slot;
    const float hx = it.size.x * 0.5f;
    const float hy = it.size.y * 0.5f;
    const float c = std::cos(it.transform->roll);
    const float s = std::sin(it.transform->roll);
    const SDL_Color col = sdl_color(it.sprite->color);
    // Top-left, top-right, bottom-right, bottom-left: image row 0 is the top.
    const float corners[4][4] = {{-hx, hy, 0.f, 0.f}, {hx, hy, 1.f, 0.f}, {hx, -hy, 1.f, 1.f}, {-hx, -hy, 0.f, 1.f}};
    for (const auto& k : corners) {
      const float wx = it.transform->translation.x + c * k[0] - s * k[1];
      const float wy = it.transform->translation.y + s * k[0] + c * k[1];
      g.vertices.push_back({view(wx, wy), col, {k[2], k[3]}});
    }
  }
  if (!g.vertices.empty()) flush_quads(g, g.images[batch_slot].texture.get());
}

// One polyline call per shape; shapes wholly off the window are skipped,
// since SDL rasterises before it clips.
void draw_shapes(Graphics& g, const Shapes& shapes, const View& view, const Window& window) {
  const float w = static_cast<float>(window.physical_width);
  const float h = static_cast<float>(window.physical_height);
  const auto pts = shapes.points();
  for (const Shapes::Polyline& line : shapes.polylines()) {
    g.points.clear();
    constexpr float BIG = std::numeric_limits<float>::max();
    float min_x = BIG, min_y = BIG, max_x = -BIG, max_y = -BIG;
    for (std::uint32_t i = 0; i < line.count; ++i) {
      const SDL_FPoint p = view(pts[line.first + i].x, pts[line.first + i].y);
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
      g.points.push_back(p);
    }
    if (max_x < -1.f || max_y < -1.f || min_x > w + 1.f || min_y > h + 1.f) continue;
    const SDL_Color c = sdl_color(line.color);
    SDL_SetRenderDrawColor(g.renderer.get(), c.r, c.g, c.b, c.a);
    SDL_RenderDrawLinesF(g.renderer.get(), g.points.data(), static_cast<int>(g.points.size()));
  }
}

Frame read_pixels(Graphics& g) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(g.renderer.get(), &w, &h);
  Frame f{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  f.rgba.resize(std::size_t(w) * h * 4);
  if (SDL_RenderReadPixels(g.renderer.get(), nullptr, SDL_PIXELFORMAT_RGBA32, f.rgba.data(), w * 4) != 0) {
    logger("engine")->warn("frame read-back failed: {}", SDL_GetError());
    f = {};
  }
  return f;
}

void draw_frame(World& world) {
  Shapes& shapes = world.resource<Shapes>();
  Graphics* g = world.get_resource<Graphics>();
  if (!g) return shapes.clear();
  RenderStats& stats = world.resource<RenderStats>();
  const Window& window = world.resource<Window>();
  sync_images(*g, world.resource<Images>(), stats);

  const SDL_Color clear = sdl_color(world.resource<ClearColor>().color);
  SDL_SetRenderDrawColor(g->renderer.get(), clear.r, clear.g, clear.b, clear.a);
  SDL_RenderClear(g->renderer.get());

  stats.sprites = stats.shapes = 0;
  auto cameras = world.query<const Transform, const OrthographicProjection>().with<Camera2d>();
  if (auto it = cameras.begin(); it != cameras.end()) {
    auto [e, cam, proj] = *it;
    if (proj.scale > 0.f && std::isfinite(proj.scale)) {
      const View view(cam, proj, window);
      collect_sprites(world, *g, cam, proj);
      draw_sprites(*g, view);
      draw_shapes(*g, shapes, view, window);
      stats.sprites = static_cast<std::uint32_t>(g->sprite_items.size());
      stats.shapes = static_cast<std::uint32_t>(shapes.count());
    }
  }
  if (auto* times = world.get_resource<SystemTimes>()) {
    // The queued sprites are rasterised first: text drawn in place flushes
    // them, and their cost is drawing, not text.
    SDL_RenderFlush(g->renderer.get());
    const auto started = std::chrono::steady_clock::now();
    detail::draw_texts(world, *g, window, stats);
    times->add("engine::draw_texts", std::chrono::steady_clock::now() - started);
  } else {
    detail::draw_texts(world, *g, window, stats);
  }

  if (g->capture_requested) {
    g->capture_requested = false;
    g->captured = read_pixels(*g);
  }
  detail::present(*g);
  shapes.clear();
}

}  // namespace

void RenderPlugin::build(App& app) const {
  app.init_resource<ClearColor>().init_resource<Images>().init_resource<Shapes>().init_resource<RenderStats>();
  app.add_systems(Stage::Render, {system<draw_frame>("engine::draw_frame")});
}

Frame render_frame(App& app, std::chrono::nanoseconds dt) {
  if (auto* g = app.world().get_resource<Graphics>()) g->capture_requested = true;
  app.update(dt);
  auto* g = app.world().get_resource<Graphics>();
  if (!g || !g->captured) return {};
  Frame f = std::move(*g->captured);
  g->captured.reset();
  return f;
}

}  // namespace engine
