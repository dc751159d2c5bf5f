// UI text nodes in the system's monospace font. Text is rendered white into
// textures and tinted when drawn. Each line of a node keeps its own texture,
// so a text that changes every frame (a frame-rate figure in a long status
// text) costs the rendering of its changed lines only, and only the inked
// parts of a line are drawn; a node that disappears frees its textures. The
// pixels are those of SDL_ttf's wrapped rendering of the whole text, which
// remains as the other way (TextRasterisation).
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

// Renders a surface into a blended texture and frees it; none (and a size
// of 0) when SDL_ttf had nothing to draw, as for an empty or zero-width text.
SdlPtr<SDL_Texture> to_texture(Graphics& g, SDL_Surface* surface, int& width, int& height) {
  width = height = 0;
  if (!surface) return nullptr;
  SdlPtr<SDL_Texture> texture(SDL_CreateTextureFromSurface(g.renderer.get(), surface));
  width = surface->w;
  height = surface->h;
  SDL_FreeSurface(surface);
  if (texture) SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  return texture;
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

void render_whole(Graphics& g, TTF_Font* f, TextTexture& cache, RenderStats& stats) {
  cache.whole = true;
  // Wrap length 0: lines break only at line breaks.
  cache.texture =
      to_texture(g, TTF_RenderUTF8_Blended_Wrapped(f, cache.value.c_str(), WHITE_TEXT, 0), cache.width, cache.height);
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

// Lays the text out line by line, keeping every line texture whose text is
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
  cache.texture.reset();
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
        SDL_Surface* surface = TTF_RenderUTF8_Blended(f, line.text.c_str(), WHITE_TEXT);
        if (surface) line.inked = inked_parts(surface);
        line.texture = to_texture(g, surface, line.width, line.height);
        ++stats.text_renders;
      }
      cache.lines.push_back(std::move(line));
    }
    overlaps = overlaps || cache.lines.back().height > cache.line_skip;
  });
  if (overlaps) return render_whole(g, f, cache, stats);

  // One line: as wide as SDL_ttf measures the whole text, a final line break
  // included. Several: as wide as the widest line.
  if (cache.lines.size() == 1) {
    int w = 0, h = 0;
    cache.width = TTF_SizeUTF8(f, cache.value.c_str(), &w, &h) == 0 ? w : 0;
  } else {
    cache.width = 0;
    for (const TextLine& line : cache.lines) cache.width = std::max(cache.width, line.width);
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

void tint(SDL_Texture* texture, const Color& color) {
  SDL_SetTextureColorMod(texture, to_u8(color.r), to_u8(color.g), to_u8(color.b));
  SDL_SetTextureAlphaMod(texture, to_u8(color.a));
}

void draw_texture(Graphics& g, SDL_Texture* texture, const Color& color, SDL_FPoint at, int w, int h) {
  tint(texture, color);
  const SDL_FRect dst{at.x, at.y, static_cast<float>(w), static_cast<float>(h)};
  SDL_RenderCopyF(g.renderer.get(), texture, nullptr, &dst);
}

// Draws one node from its cache; false when there was nothing to draw.
bool draw_node(Graphics& g, TTF_Font* f, TextTexture& cache, const Text& text, const Node& node,
               const Window& window) {
  if (cache.whole) {
    if (!cache.texture) return false;
    draw_texture(g, cache.texture.get(), text.color, place(node, window, cache.width, cache.height), cache.width,
                 cache.height);
    return true;
  }
  if (cache.width <= 0) return false;
  // Only a node placed from the bottom needs the height, which costs a
  // measure of the whole text.
  const bool from_bottom = !node.top && node.bottom;
  if (from_bottom && cache.height < 0) cache.height = lines_height(f, cache);
  SDL_FPoint at = place(node, window, cache.width, from_bottom ? cache.height : 0);
  const float top = at.y;
  bool drawn = false;
  for (std::size_t i = 0; i < cache.lines.size(); ++i) {
    const TextLine& line = cache.lines[i];
    if (!line.texture) continue;
    at.y = top + static_cast<float>(static_cast<int>(i) * cache.line_skip);
    tint(line.texture.get(), text.color);
    for (const SDL_Rect& part : line.inked) {
      const SDL_FRect dst{at.x + static_cast<float>(part.x), at.y + static_cast<float>(part.y),
                          static_cast<float>(part.w), static_cast<float>(part.h)};
      SDL_RenderCopyF(g.renderer.get(), line.texture.get(), &part, &dst);
    }
    drawn = true;
  }
  return drawn;
}

}  // namespace

void draw_texts(World& world, Graphics& g, const Window& window, RenderStats& stats) {
  stats.texts = 0;
  const TextRasterisation* settings = world.get_resource<TextRasterisation>();
  const bool per_line = settings == nullptr || settings->per_line;
  for (auto& [key, cache] : g.texts) cache.seen = false;
  for (auto [e, text, node] : world.query<const Text, const Node>()) {
    if (hidden(world, e)) continue;
    if (text.value.empty()) continue;
    const int pixel_size = std::max(1, static_cast<int>(std::lround(text.font_size * window.scale_factor)));
    TTF_Font* f = font(g, pixel_size);
    if (!f) continue;
    TextTexture& cache = g.texts[e.to_bits()];
    cache.seen = true;
    if (cache.pixel_size != pixel_size) cache.lines.clear();  // lines of another size are of no use
    if (cache.pixel_size != pixel_size || cache.value != text.value || cache.per_line != per_line) {
      cache.value = text.value;
      cache.pixel_size = pixel_size;
      cache.per_line = per_line;
      if (per_line) render_lines(g, f, cache, stats);
      else render_whole(g, f, cache, stats);
    }
    if (draw_node(g, f, cache, text, node, window)) ++stats.texts;
  }
  std::erase_if(g.texts, [](const auto& kv) { return !kv.second.seen; });
}

}  // namespace engine::detail
