// One frame's drawing: upload changed images, clear, sprites back to front as
// textured quads (SDL_RenderGeometry, so they turn with the camera), shape
// outlines, text nodes, then present. Every buffer lives in Graphics and is
// reused, so a steady frame allocates nothing.
//
// Sprites are drawn so that SDL 2.26's software renderer (SDL_render_sw.c,
// SDL_triangle.c) shows tiles without seams, doubled borders or holes, and
// hardware renderers get the same geometry. That rasteriser
//   - truncates each vertex to a whole pixel and each texture coordinate to a
//     whole texel, and fills pixel centres by the top-left rule, so triangles
//     that share both corners of an edge meet without gap or overlap;
//   - spreads a triangle's texel range lo..hi over it as lo..hi-1, so a quad
//     shows its last texel column and row nowhere and stretches the rest;
//   - multiplies the third vertex's texel coordinates by the triangle's area
//     in 32 bits, which overflows for big quads (a chunk image's below a
//     scale of about 0.155): the triangle comes out garbled or not at all;
//   - draws two triangles that form an upright rectangle as a scaled blit,
//     whose edges are rounded apart from its neighbours'.
// So a quad is cut at whole texels into pieces at most SPLIT_PX long on the
// window, and each piece goes as two triangles of their own (no shared
// indices), each ending on the piece's texel-origin corner; that renderer
// gets the far texture coordinates one texel further, which it takes back.
// Only while the world is upright on the window does that renderer get its
// pieces as blits, on purpose: corners on whole pixels, so they meet exactly,
// at a fraction of the triangles' cost.
//
// Tiles: upright sprites of one depth whose rows (same bottom and top) or
// columns (same left and right) overlap, as chunk images overhang their
// neighbours. Each is cut where its neighbour's edge falls inside it, so the
// shared strip is drawn by both from the same world corners: the same pixels,
// sampled at the same texel positions, one image's texels showing where the
// other's are transparent. Corners come from world coordinates alone, so
// tiles that meet share their edge pixels exactly too.
//
// A pixel centre can lie exactly on an edge; the pieces on one side of it
// own the pixel and sample their texel coordinate there, which on a far edge
// is the texel beyond. So every texture has a transparent border texel all
// round (beyond an image's edge there is nothing), and a tile that another
// meets at its near edge (left or top in the image) gets a thin transparent
// margin piece outside that edge: whichever side owns the edge's pixels,
// the image that begins there shows its first texel in them.
//
// Hardware interpolates exact coordinates, but where a pixel centre falls on
// a texel edge inside a shared strip, the two images round it each their own
// way; so it reads every piece a sixteenth of a pixel further along its
// texels, off the edge (see HARD_SHIFT_PX).
#include <algorithm>
#include <bit>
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
  float unit;        // world units per physical pixel
  bool unrolled;     // world axes along the window's
  float width, height;  // the window in physical pixels

  View(const Transform& cam, const OrthographicProjection& proj, const Window& window) {
    const float k = window.scale_factor / proj.scale;
    unit = proj.scale / window.scale_factor;
    const float c = std::cos(cam.roll);
    const float s = std::sin(cam.roll);
    cx = cam.translation.x;
    cy = cam.translation.y;
    a = k * c;
    b = k * s;
    d = k * s;
    e = -k * c;
    unrolled = s == 0.f;
    width = static_cast<float>(window.physical_width);
    height = static_cast<float>(window.physical_height);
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

// A texture holds its image inside a transparent border one texel wide.
constexpr int BORDER = 1;
void clear_border(SDL_Texture* texture, std::uint32_t w, std::uint32_t h) {
  const int tw = static_cast<int>(w) + 2 * BORDER, th = static_cast<int>(h) + 2 * BORDER;
  const std::vector<std::uint8_t> zeros(std::size_t(std::max(tw, th)) * 4, 0);
  for (const SDL_Rect& r :
       {SDL_Rect{0, 0, tw, 1}, SDL_Rect{0, th - 1, tw, 1}, SDL_Rect{0, 0, 1, th}, SDL_Rect{tw - 1, 0, 1, th}})
    SDL_UpdateTexture(texture, &r, zeros.data(), r.h == 1 ? tw * 4 : 4);
}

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
                                          static_cast<int>(im.width) + 2 * BORDER,
                                          static_cast<int>(im.height) + 2 * BORDER));
      if (!tex.texture) continue;
      clear_border(tex.texture.get(), im.width, im.height);
      SDL_SetTextureBlendMode(tex.texture.get(), SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(tex.texture.get(), SDL_ScaleModeNearest);
      tex.generation = slot.generation;
      tex.width = im.width;
      tex.height = im.height;
      ++stats.textures_created;
    } else {
      ++stats.textures_updated;
    }
    const SDL_Rect area{BORDER, BORDER, static_cast<int>(im.width), static_cast<int>(im.height)};
    SDL_UpdateTexture(tex.texture.get(), &area, im.data.data(), static_cast<int>(im.width * 4));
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
    if (!(std::isfinite(size.x) && std::isfinite(size.y) && size.x != 0.f && size.y != 0.f)) continue;
    detail::SpriteItem it{tf.translation.z, e.index, sprite.image.slot(), &sprite, &tf, size};
    if (tf.roll == 0.f) {
      const float hx = size.x * 0.5f, hy = size.y * 0.5f;
      it.upright = true;
      it.x0 = std::min(tf.translation.x - hx, tf.translation.x + hx);
      it.x1 = std::max(tf.translation.x - hx, tf.translation.x + hx);
      it.y0 = std::min(tf.translation.y - hy, tf.translation.y + hy);
      it.y1 = std::max(tf.translation.y - hy, tf.translation.y + hy);
    }
    g.sprite_items.push_back(it);
  }
  std::sort(g.sprite_items.begin(), g.sprite_items.end(),
            [](const auto& l, const auto& r) { return l.z != r.z ? l.z < r.z : l.index < r.index; });
}

// A float's bits as an unsigned number in the float's order (-0 as +0).
std::uint64_t ordered(float f) {
  const auto u = std::bit_cast<std::uint32_t>(f + 0.f);
  return (u & 0x80000000u) != 0 ? ~u : u | 0x80000000u;
}

// Most sprites share their row with none: a hash table over (depth, extent
// across) keeps only the keys of rows that hold two or more, so only those
// are sorted.
void keep_shared_lines(Graphics& g, std::vector<detail::TileKey>& keys) {
  if (keys.size() < 2) return keys.clear();
  auto& table = g.tile_table;  // key index + 1; 0 is empty
  table.assign(std::bit_ceil(2 * keys.size()), 0);
  const std::size_t mask = table.size() - 1;
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    const std::uint64_t h = (keys[i].depth_across0 ^ (std::uint64_t{keys[i].across1()} << 17)) * 0x9E3779B97F4A7C15u;
    for (std::size_t slot = h >> 40;; ++slot) {
      std::uint32_t& cell = table[slot & mask];
      if (cell == 0) {
        cell = i + 1;
        break;
      }
      if (keys[cell - 1].same_line(keys[i])) {
        keys[cell - 1].shared = keys[i].shared = true;
        break;
      }
    }
  }
  std::erase_if(keys, [](const detail::TileKey& k) { return !k.shared; });
}

// Tiles along a row (axis 0) or a column (axis 1): within one depth and the
// same extent across, neighbours that meet or overlap are marked on the
// sides where they do, and overlapping ones are cut where the next one along
// begins and where the previous one ends. Leaves the line's keys sorted.
void cut_tiles_along(Graphics& g, std::uint32_t axis) {
  auto& items = g.sprite_items;
  auto& keys = g.tile_keys[axis];
  keys.clear();
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    const detail::SpriteItem& it = items[i];
    if (!it.upright) continue;
    const float a0 = axis == 0 ? it.y0 : it.x0, a1 = axis == 0 ? it.y1 : it.x1;
    const float lo = axis == 0 ? it.x0 : it.y0, hi = axis == 0 ? it.x1 : it.y1;
    keys.push_back({ordered(it.z) << 32 | ordered(a0), ordered(a1) << 32 | ordered(lo), lo, hi, i});
  }
  keep_shared_lines(g, keys);
  std::sort(keys.begin(), keys.end());
  for (std::size_t k = 1; k < keys.size(); ++k) {
    const detail::TileKey& a = keys[k - 1];
    const detail::TileKey& b = keys[k];
    if (!a.same_line(b) || !(b.lo <= a.hi)) continue;
    items[a.item].met |= 2u << (2 * axis);
    items[b.item].met |= 1u << (2 * axis);
    if (a.lo < b.lo && b.lo < a.hi) g.cuts.push_back({a.item, axis, b.lo});
    if (b.lo < a.hi && a.hi < b.hi) g.cuts.push_back({b.item, axis, a.hi});
  }
}

// Sorts the cuts and gives every sprite its range of them.
void index_cuts(Graphics& g) {
  std::sort(g.cuts.begin(), g.cuts.end());
  g.cuts.erase(std::unique(g.cuts.begin(), g.cuts.end()), g.cuts.end());
  std::uint32_t c = 0;
  for (std::uint32_t i = 0; i < g.sprite_items.size(); ++i) {
    g.sprite_items[i].cuts_begin = c;
    while (c < g.cuts.size() && g.cuts[c].item == i) ++c;
    g.sprite_items[i].cuts_end = c;
  }
}

// Tiles of one column draw the strip where they overlap each from its own
// x stops, so these must be the same: every tile of a column takes the x
// cuts and the x sides met of all of them, and every tile of a row the y
// ones. (A neighbour that is not drawn, say off the window, leaves no cut in
// one tile of a column but the other one may still have it.)
void share_cuts(Graphics& g) {
  auto& items = g.sprite_items;
  const std::size_t own = g.cuts.size();
  for (std::uint32_t axis : {0u, 1u}) {
    const auto& keys = g.tile_keys[1 - axis];
    const std::uint32_t sides = 3u << (2 * axis);
    for (std::size_t r = 0, end = 0; r < keys.size(); r = end) {
      std::uint32_t met = 0;
      g.line_cuts.clear();
      for (end = r; end < keys.size() && keys[end].same_line(keys[r]); ++end) {
        const detail::SpriteItem& it = items[keys[end].item];
        met |= it.met & sides;
        for (std::uint32_t c = it.cuts_begin; c < it.cuts_end; ++c)
          if (g.cuts[c].axis == axis) g.line_cuts.push_back(g.cuts[c]);
      }
      if (end - r < 2 || (met == 0 && g.line_cuts.empty())) continue;
      for (std::size_t k = r; k < end; ++k) {
        detail::SpriteItem& it = items[keys[k].item];
        it.met |= met;
        for (const detail::SpriteCut& c : g.line_cuts) g.cuts.push_back({keys[k].item, axis, c.at});
      }
    }
  }
  if (g.cuts.size() != own) index_cuts(g);
}

void cut_tiles(Graphics& g) {
  g.cuts.clear();
  for (detail::SpriteItem& it : g.sprite_items) it.met = 0;
  cut_tiles_along(g, 0);
  cut_tiles_along(g, 1);
  index_cuts(g);
  share_cuts(g);
}

void flush_triangles(Graphics& g, SDL_Texture* texture) {
  if (g.indices.empty()) return;
  SDL_RenderGeometry(g.renderer.get(), texture, g.vertices.data(), static_cast<int>(g.vertices.size()),
                     g.indices.data(), static_cast<int>(g.indices.size()));
  g.vertices.clear();
  g.indices.clear();
}

// One quad: pUV is the corner at texture texel coordinates (u, v), counted
// in texels of the bordered texture (tw x th).
struct Piece {
  SDL_FPoint p00, p10, p11, p01;
  float u0, u1, v0, v1;
};

// The software renderer truncates texture coordinates (texel t is given half
// a texel in), and its rasteriser takes one texel off the far ones (given one
// texel further). Hardware interpolates the exact coordinates.
float soft_coord(float t, float n) { return std::min((std::round(t) + 0.5f) / n, 1.f); }
float hard_coord(float t, float n) { return t / n; }

// Hardware samples the texel under each pixel centre. Where a centre falls
// on a texel edge, two images drawing a shared strip may round it apart
// (each its own way, a hole or a doubled cell), so their coordinates are
// read as if the centre were HARD_SHIFT_PX further on, the same for every
// piece: off the edge by more than a GPU's 1/256 texel precision even at
// the closest zoom. (At a piece's far edge that reads the texel beyond; the
// margin of the tile that begins there covers it.)
constexpr float HARD_SHIFT_PX = 1.f / 16.f;
float texels_per_px(float texels, SDL_FPoint a, SDL_FPoint b) {
  const float len = std::hypot(b.x - a.x, b.y - a.y);
  return len > 0.f ? texels / len : 0.f;
}

// Two triangles of their own, each ending on the texel-origin corner: its
// coordinates are the ones the software rasteriser scales by the area.
void push_triangles(Graphics& g, const Piece& q, SDL_Color col, float tw, float th) {
  float a0, a1, b0, b1;
  if (g.software) {
    a0 = soft_coord(q.u0, tw);
    a1 = soft_coord(q.u1 + 1.f, tw);
    b0 = soft_coord(q.v0, th);
    b1 = soft_coord(q.v1 + 1.f, th);
  } else {
    const float du = HARD_SHIFT_PX * texels_per_px(q.u1 - q.u0, q.p00, q.p10);
    const float dv = HARD_SHIFT_PX * texels_per_px(q.v1 - q.v0, q.p00, q.p01);
    a0 = hard_coord(q.u0 + du, tw);
    a1 = hard_coord(q.u1 + du, tw);
    b0 = hard_coord(q.v0 + dv, th);
    b1 = hard_coord(q.v1 + dv, th);
  }
  for (const SDL_Vertex& v :
       {SDL_Vertex{q.p10, col, {a1, b0}}, SDL_Vertex{q.p11, col, {a1, b1}}, SDL_Vertex{q.p00, col, {a0, b0}},
        SDL_Vertex{q.p11, col, {a1, b1}}, SDL_Vertex{q.p01, col, {a0, b1}}, SDL_Vertex{q.p00, col, {a0, b0}}}) {
    g.indices.push_back(static_cast<int>(g.vertices.size()));
    g.vertices.push_back(v);
  }
}

// On the software renderer with the world upright on screen: corners on
// whole pixels and two triangles sharing the top-left to bottom-right
// diagonal, which SDL draws as a scaled blit of the piece's texels: the same
// pixels and the same blend as the triangles, several times faster.
void push_blit(Graphics& g, const Piece& q, SDL_Color col, float tw, float th) {
  const auto whole = [](SDL_FPoint p) { return SDL_FPoint{std::floor(p.x), std::floor(p.y)}; };
  const SDL_Vertex corner[4] = {{whole(q.p00), col, {soft_coord(q.u0, tw), soft_coord(q.v0, th)}},
                                {whole(q.p10), col, {soft_coord(q.u1, tw), soft_coord(q.v0, th)}},
                                {whole(q.p11), col, {soft_coord(q.u1, tw), soft_coord(q.v1, th)}},
                                {whole(q.p01), col, {soft_coord(q.u0, tw), soft_coord(q.v1, th)}}};
  int tl = 0;
  for (int i = 1; i < 4; ++i)
    if (corner[i].position.x <= corner[tl].position.x && corner[i].position.y <= corner[tl].position.y) tl = i;
  const int base = static_cast<int>(g.vertices.size());
  for (const SDL_Vertex& v : corner) g.vertices.push_back(v);
  for (int k : {0, 1, 2, 0, 2, 3}) g.indices.push_back(base + (tl + k) % 4);
}

// Pieces wholly off the window are left out: they would cover no pixel, and
// the software renderer sets up every triangle it is given.
bool off_window(const View& view, const Piece& q) {
  const auto all = [&](auto&& outside) {
    return outside(q.p00) && outside(q.p10) && outside(q.p11) && outside(q.p01);
  };
  return all([](SDL_FPoint p) { return p.x < 0.f; }) || all([&](SDL_FPoint p) { return p.x > view.width; }) ||
         all([](SDL_FPoint p) { return p.y < 0.f; }) || all([&](SDL_FPoint p) { return p.y > view.height; });
}

// A piece unless it is off the window, in its texels' order: as triangles,
// or as a blit on the software renderer when it is upright on the window.
void push_piece(Graphics& g, const View& view, Piece q, SDL_Color col, float tw, float th, bool upright) {
  if (off_window(view, q)) return;
  if (q.u1 < q.u0) {
    std::swap(q.u0, q.u1);
    std::swap(q.p00, q.p10);
    std::swap(q.p01, q.p11);
  }
  if (q.v1 < q.v0) {
    std::swap(q.v0, q.v1);
    std::swap(q.p00, q.p01);
    std::swap(q.p10, q.p11);
  }
  if (g.software && view.unrolled && upright) return push_blit(g, q, col, tw, th);
  push_triangles(g, q, col, tw, th);
}

constexpr float MARGIN_PX = 3.f;   // wide enough that whole-pixel corners keep it a strip
constexpr float SPLIT_PX = 128.f;  // the longest piece, in pixels on the window

// The sorted (world coordinate, texture texel) stops of an upright sprite
// along one axis: its edges and cuts, and a margin beyond its near edge when
// a tile meets it there (`met`: bit 0 the low side, bit 1 the high side).
// `t0` is the world coordinate of the image's texel 0 edge, `k` texels per
// unit (negative where texels run against the axis).
void stops(std::vector<detail::PieceStop>& out, float lo, float hi, const detail::SpriteCut* cut,
           const detail::SpriteCut* cut_end, float t0, float k, std::uint32_t met, const View& view) {
  out.clear();
  const float border = static_cast<float>(BORDER);
  const auto texel = [&](float w) { return (w - t0) * k + border; };
  // Long pieces are split at whole texels into lengths of at most SPLIT_PX:
  // the software rasteriser walks each triangle's whole bounding box, which
  // for a long thin piece at an angle is nearly all outside it. Neighbours
  // that share stops split them alike.
  const float px_per_texel = 1.f / (view.unit * std::abs(k));
  const auto add = [&](float at) {
    const detail::PieceStop next{at, texel(at)};
    if (!out.empty()) {
      const detail::PieceStop prev = out.back();
      const float span = next.texel - prev.texel;
      const float parts = std::ceil(std::abs(span) * px_per_texel / SPLIT_PX);
      for (float j = 1.f; j < parts; ++j) {
        const float t = prev.texel + std::round(span * j / parts);
        out.push_back({t0 + (t - border) / k, t});
      }
    }
    out.push_back(next);
  };
  add(lo);
  for (; cut != cut_end; ++cut) add(cut->at);
  add(hi);
  const float margin = MARGIN_PX * view.unit;
  if (k > 0 && (met & 1u) != 0) out.insert(out.begin(), detail::PieceStop{lo - margin, 0.f});
  if (k < 0 && (met & 2u) != 0) out.push_back({hi + margin, 0.f});
}

// A tile in pieces between its cuts, plus its margins; the pieces' corners
// are world points shared with every neighbour that has them.
void push_tile(Graphics& g, const View& view, const detail::SpriteItem& it, SDL_Color col, std::uint32_t w,
               std::uint32_t h) {
  const auto* cuts = g.cuts.data();
  const auto* y_cuts =
      std::find_if(cuts + it.cuts_begin, cuts + it.cuts_end, [](const detail::SpriteCut& c) { return c.axis == 1; });
  const Vec3& t = it.transform->translation;
  const float kx = static_cast<float>(w) / it.size.x, ky = -static_cast<float>(h) / it.size.y;
  stops(g.stops_x, it.x0, it.x1, cuts + it.cuts_begin, y_cuts, t.x - it.size.x * 0.5f, kx, it.met, view);
  stops(g.stops_y, it.y0, it.y1, y_cuts, cuts + it.cuts_end, t.y + it.size.y * 0.5f, ky, it.met >> 2, view);
  const std::size_t nx = g.stops_x.size(), ny = g.stops_y.size();
  g.piece_corners.clear();
  for (const detail::PieceStop& y : g.stops_y)
    for (const detail::PieceStop& x : g.stops_x) g.piece_corners.push_back(view(x.at, y.at));
  const float tw = static_cast<float>(w + 2 * BORDER), th = static_cast<float>(h + 2 * BORDER);
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    for (std::size_t i = 0; i + 1 < nx; ++i) {
      const SDL_FPoint* row0 = &g.piece_corners[j * nx];
      const SDL_FPoint* row1 = row0 + nx;
      const detail::PieceStop *x0 = &g.stops_x[i], *y0 = &g.stops_y[j];
      push_piece(g, view,
                 {row0[i], row0[i + 1], row1[i + 1], row1[i], x0[0].texel, x0[1].texel, y0[0].texel, y0[1].texel},
                 col, tw, th, true);
    }
  }
}

// Any other sprite: a quad about its centre (an unrolled one's corners are
// exact, the same as push_tile's), split like a tile at whole texels into
// pieces at most SPLIT_PX long on the window.
void push_quad(Graphics& g, const View& view, const detail::SpriteItem& it, SDL_Color col, std::uint32_t w,
               std::uint32_t h) {
  const float hx = it.size.x * 0.5f;
  const float hy = it.size.y * 0.5f;
  const float c = std::cos(it.transform->roll);
  const float s = std::sin(it.transform->roll);
  const auto corner = [&](float x, float y) {
    return view(it.transform->translation.x + c * x - s * y, it.transform->translation.y + s * x + c * y);
  };
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const auto parts = [&](float units, float texels) {
    return std::clamp(std::ceil(std::abs(units) / view.unit / SPLIT_PX), 1.f, texels);
  };
  const float nx = parts(it.size.x, fw), ny = parts(it.size.y, fh);
  const float b = static_cast<float>(BORDER);
  for (float j = 0.f; j < ny; ++j) {
    // Image row 0 is the top.
    const float t0 = std::round(fh * j / ny), t1 = std::round(fh * (j + 1.f) / ny);
    const float y0 = hy - it.size.y * (t0 / fh), y1 = hy - it.size.y * (t1 / fh);
    for (float i = 0.f; i < nx; ++i) {
      const float s0 = std::round(fw * i / nx), s1 = std::round(fw * (i + 1.f) / nx);
      const float x0 = -hx + it.size.x * (s0 / fw), x1 = -hx + it.size.x * (s1 / fw);
      push_piece(g, view,
                 {corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1), b + s0, b + s1, b + t0, b + t1},
                 col, fw + 2.f * b, fh + 2.f * b, it.upright);
    }
  }
}

// Consecutive sprites of one image share a draw call.
void draw_sprites(Graphics& g, const View& view) {
  cut_tiles(g);
  std::uint32_t batch_slot = 0;
  for (const detail::SpriteItem& it : g.sprite_items) {
    if (!g.vertices.empty() && it.image_slot != batch_slot) flush_triangles(g, g.images[batch_slot].texture.get());
    batch_slot = it.image_slot;
    const detail::ImageTexture& tex = g.images[it.image_slot];
    const SDL_Color col = sdl_color(it.sprite->color);
    if (it.met != 0) push_tile(g, view, it, col, tex.width, tex.height);
    else push_quad(g, view, it, col, tex.width, tex.height);
  }
  if (!g.vertices.empty()) flush_triangles(g, g.images[batch_slot].texture.get());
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
