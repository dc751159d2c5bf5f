// UI text nodes in the system's monospace font. Text is rendered white and
// tinted when drawn. Each line of a node keeps its own image, so a text that
// changes every frame (a frame-rate figure in a long status text) costs the
// rendering of its changed lines only; a node that disappears frees its
// images. An image is a texture of which only the inked parts are drawn, or
// on the software renderer the ink itself, blended straight into the frame
// (text_in_place.cpp). The pixels are those of SDL_ttf's wrapped rendering of
// the whole text copied from one texture, which remains as the other way
// (TextRasterisation).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/log.hpp"
#include "graphics.hpp"

namespace engine::detail {

namespace {

// Looked up once per process: fontconfig's scan is slow.
const std::optional<std::string>& monospace_path() {
  static const std::optional<std::string> path = [] {
    auto p = find_monospace_font();
    if (!p) logger("engine")->error("no monospace font found; text nodes are not drawn");
    return p;
  }();
  return path;
}

TTF_Font* font(Graphics& g, int pixel_size) {
  auto it = g.fonts.find(pixel_size);
  if (it != g.fonts.end()) return it->second.get();
  const auto& path = monospace_path();
  TTF_Font* f = path ? TTF_OpenFont(path->c_str(), pixel_size) : nullptr;
  if (path && !f) logger("engine")->error("cannot open font {}: {}", *path, TTF_GetError());
  g.fonts.emplace(pixel_size, SdlPtr<TTF_Font>(f));  // a failure is remembered too
  return f;
}

constexpr SDL_Color WHITE_TEXT{255, 255, 255, 255};

// The rectangles of a blended text surface that hold every pixel with any
// alpha: each run of columns with ink, cut down to the rows its ink spans
// (roughly a word's box). A fully transparent pixel leaves what it is drawn
// over unchanged, so drawing only these shows the same pixels as drawing the
// whole surface, for much less blending: a line's box is mostly empty, and
// blending dominates a software renderer's cost of text. (Merging runs
// across narrow gaps to save draw calls measured slower.)
std::vector<SDL_Rect> inked_parts(const SDL_Surface* surface) {
  const SDL_PixelFormat* format = surface->format;
  if (format->BytesPerPixel != 4 || format->Amask == 0) return {SDL_Rect{0, 0, surface->w, surface->h}};
  const auto* pixels = static_cast<const std::uint8_t*>(surface->pixels);
  const auto inked = [&](int x, int y) {
    std::uint32_t p;
    std::memcpy(&p, pixels + std::size_t(y) * std::size_t(surface->pitch) + std::size_t(x) * 4, 4);
    return (p & format->Amask) != 0;
  };
  // Per column, the first and last inked row (last < 0: none).
  const std::size_t w = std::size_t(surface->w);
  std::vector<int> first(w, surface->h), last(w, -1);
  for (int y = 0; y < surface->h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      if (inked(static_cast<int>(x), y)) {
        first[x] = std::min(first[x], y);
        last[x] = y;
      }
  std::vector<SDL_Rect> parts;
  for (std::size_t x = 0; x < w;) {
    if (last[x] < 0) {
      ++x;
      continue;
    }
    const std::size_t begin = x;
    int top = first[x], bottom = last[x];
    for (; x < w && last[x] >= 0; ++x) {
      top = std::min(top, first[x]);
      bottom = std::max(bottom, last[x]);
    }
    parts.push_back({static_cast<int>(begin), top, static_cast<int>(x - begin), bottom - top + 1});
  }
  return parts;
}

// Keeps a rendered surface as an image and frees it: its ink to blend in
// place, or else a blended texture of which every part (or only the inked
// parts) is drawn. Nothing to draw (a size of 0) when SDL_ttf had nothing to
// render, as for an empty or zero-width text.
void keep(Graphics& g, SDL_Surface* surface, bool in_place, bool inked_only, TextImage& image) {
  image = TextImage{};
  if (!surface) return;
  if (!in_place || !coverage_of(*surface, image)) {
    image.texture.reset(SDL_CreateTextureFromSurface(g.renderer.get(), surface));
    if (image.texture) SDL_SetTextureBlendMode(image.texture.get(), SDL_BLENDMODE_BLEND);
    image.inked = inked_only ? inked_parts(surface) : std::vector{SDL_Rect{0, 0, surface->w, surface->h}};
    image.width = surface->w;
    image.height = surface->h;
  }
  SDL_FreeSurface(surface);
}

void render_whole(Graphics& g, TTF_Font* f, TextTexture& cache, RenderStats& stats) {
  cache.whole = true;
  // Wrap length 0: lines break only at line breaks.
  keep(g, TTF_RenderUTF8_Blended_Wrapped(f, cache.value.c_str(), WHITE_TEXT, 0), cache.in_place, false, cache.image);
  cache.width = cache.image.width;
  cache.height = cache.image.height;
  ++stats.text_renders;
}

// The lines of `value` as SDL_ttf's wrapped rendering sees them with wrap
// length 0: split at every '\n', with no empty line after a final one.
template <class F>
void for_each_line(std::string_view value, F&& f) {
  std::size_t begin = 0;
  while (begin < value.size()) {
    const std::size_t end = std::min(value.find('\n', begin), value.size());
    f(value.substr(begin, end - begin));
    begin = end + 1;
  }
}

// Lays the text out line by line, keeping every line image whose text is
// unchanged (wherever the line has moved) and rendering only new lines.
//
// The wrapped rendering places line i at i * line skip inside one surface as
// wide as the widest line, each line rendered exactly as it would be alone;
// drawing the lines one by one at those offsets therefore shows the same
// pixels, as long as no line is taller than the line skip (its glyphs would
// then share pixels with the next line's). Such a text is rendered whole.
void render_lines(Graphics& g, TTF_Font* f, TextTexture& cache, RenderStats& stats) {
  std::vector<TextLine> old = std::move(cache.lines);
  std::vector<bool> taken(old.size(), false);
  cache.lines.clear();
  cache.lines.reserve(old.size());
  cache.image = TextImage{};
  cache.whole = false;
  cache.line_skip = TTF_FontLineSkip(f);
  bool overlaps = false;
  for_each_line(cache.value, [&](std::string_view text) {
    const std::size_t i = cache.lines.size();
    std::size_t found = old.size();
    if (i < old.size() && !taken[i] && old[i].text == text) found = i;
    for (std::size_t k = 0; found == old.size() && k < old.size(); ++k)
      if (!taken[k] && old[k].text == text) found = k;
    if (found < old.size()) {
      taken[found] = true;
      cache.lines.push_back(std::move(old[found]));
    } else {
      TextLine line;
      line.text = text;
      if (!text.empty()) {
        keep(g, TTF_RenderUTF8_Blended(f, line.text.c_str(), WHITE_TEXT), cache.in_place, true, line.image);
        ++stats.text_renders;
      }
      cache.lines.push_back(std::move(line));
    }
    overlaps = overlaps || cache.lines.back().image.height > cache.line_skip;
  });
  if (overlaps) return render_whole(g, f, cache, stats);

  // One line: as wide as SDL_ttf measures the whole text, a final line break
  // included. Several: as wide as the widest line.
  if (cache.lines.size() == 1) {
    int w = 0, h = 0;
    cache.width = TTF_SizeUTF8(f, cache.value.c_str(), &w, &h) == 0 ? w : 0;
  } else {
    cache.width = 0;
    for (const TextLine& line : cache.lines) cache.width = std::max(cache.width, line.image.width);
  }
  cache.height = -1;
}

// The whole text's height, as the wrapped rendering makes its surface: the
// taller of the line skip and the whole text's extent for the first line,
// one line skip for each further line.
int lines_height(TTF_Font* f, const TextTexture& cache) {
  int w = 0, h = 0;
  if (cache.lines.empty() || TTF_SizeUTF8(f, cache.value.c_str(), &w, &h) != 0) return 0;
  return std::max(h, cache.line_skip) + cache.line_skip * (static_cast<int>(cache.lines.size()) - 1);
}

// The node's top-left corner in physical pixels.
SDL_FPoint place(const Node& node, const Window& window, int w, int h) {
  const float sf = window.scale_factor;
  const float pw = static_cast<float>(window.physical_width);
  const float ph = static_cast<float>(window.physical_height);
  float x = 0.f, y = 0.f;
  if (node.left) x = *node.left * sf;
  else if (node.right) x = pw - *node.right * sf - static_cast<float>(w);
  if (node.top) y = *node.top * sf;
  else if (node.bottom) y = ph - *node.bottom * sf - static_cast<float>(h);
  return {x, y};
}

Tint tint_of(const Color& color) { return {to_u8(color.r), to_u8(color.g), to_u8(color.b), to_u8(color.a)}; }

// How one node's images are drawn: tinted copies of their textures, or
// blended into `frame` (when there is one) with `blend`.
struct Drawing {
  Tint tint;
  SDL_Surface* frame = nullptr;
  InkBlend blend{};
};

// Draws an image with its top-left corner at `at`; false when it has nothing
// to draw. Blended in place, the corner is cut to whole pixels as the
// software renderer cuts a copy's.
bool draw_image(Graphics& g, const TextImage& image, const Drawing& d, SDL_FPoint at) {
  if (image.in_place) {
    if (!d.frame) return false;  // never so: a node's images follow its way of drawing
    blend_in_place(*d.frame, image, d.blend, static_cast<int>(at.x), static_cast<int>(at.y));
    return true;
  }
  if (!image.texture) return false;
  SDL_SetTextureColorMod(image.texture.get(), d.tint.r, d.tint.g, d.tint.b);
  SDL_SetTextureAlphaMod(image.texture.get(), d.tint.a);
  for (const SDL_Rect& part : image.inked) {
    const SDL_FRect dst{at.x + static_cast<float>(part.x), at.y + static_cast<float>(part.y),
                        static_cast<float>(part.w), static_cast<float>(part.h)};
    SDL_RenderCopyF(g.renderer.get(), image.texture.get(), &part, &dst);
  }
  return true;
}

// Draws one node from its cache; false when there was nothing to draw.
bool draw_node(Graphics& g, TTF_Font* f, TextTexture& cache, const Drawing& d, const Node& node,
               const Window& window) {
  if (cache.whole) return draw_image(g, cache.image, d, place(node, window, cache.width, cache.height));
  if (cache.width <= 0) return false;
  // Only a node placed from the bottom needs the height, which costs a
  // measure of the whole text.
  const bool from_bottom = !node.top && node.bottom;
  if (from_bottom && cache.height < 0) cache.height = lines_height(f, cache);
  SDL_FPoint at = place(node, window, cache.width, from_bottom ? cache.height : 0);
  const float top = at.y;
  bool drawn = false;
  for (std::size_t i = 0; i < cache.lines.size(); ++i) {
    at.y = top + static_cast<float>(static_cast<int>(i) * cache.line_skip);
    drawn = draw_image(g, cache.lines[i].image, d, at) || drawn;
  }
  return drawn;
}

}  // namespace

void draw_texts(World& world, Graphics& g, const Window& window, RenderStats& stats) {
  stats.texts = stats.texts_in_place = 0;
  const TextRasterisation* settings = world.get_resource<TextRasterisation>();
  const bool per_line = settings == nullptr || settings->per_line;
  const bool in_place_wanted = g.software && (settings == nullptr || settings->in_place);
  for (auto& [key, cache] : g.texts) cache.seen = false;
  for (auto [e, text, node] : world.query<const Text, const Node>()) {
    if (hidden(world, e)) continue;
    if (text.value.empty()) continue;
    const int pixel_size = std::max(1, static_cast<int>(std::lround(text.font_size * window.scale_factor)));
    TTF_Font* f = font(g, pixel_size);
    if (!f) continue;
    Drawing d{.tint = tint_of(text.color)};
    // Everything drawn so far lands in the frame before this node blends into it.
    d.frame = in_place_wanted ? in_place_frame(g) : nullptr;
    if (d.frame && !blends_in_place(g.in_place, *d.frame, d.tint)) d.frame = nullptr;
    const bool in_place = d.frame != nullptr;
    if (in_place) d.blend = ink_blend(d.tint, *d.frame->format);
    TextTexture& cache = g.texts[e.to_bits()];
    cache.seen = true;
    // Lines of another size, or made for the other way of drawing, are of no use.
    if (cache.pixel_size != pixel_size || cache.in_place != in_place) cache.lines.clear();
    if (cache.pixel_size != pixel_size || cache.value != text.value || cache.per_line != per_line ||
        cache.in_place != in_place) {
      cache.value = text.value;
      cache.pixel_size = pixel_size;
      cache.per_line = per_line;
      cache.in_place = in_place;
      if (per_line) render_lines(g, f, cache, stats);
      else render_whole(g, f, cache, stats);
    }
    if (draw_node(g, f, cache, d, node, window)) {
      ++stats.texts;
      if (in_place) ++stats.texts_in_place;
    }
  }
  std::erase_if(g.texts, [](const auto& kv) { return !kv.second.seen; });
}

}  // namespace engine::detail
