// UI text nodes in the system's monospace font. A node's text is rendered
// white into a texture once and then tinted, so only a changed text or size
// costs a new texture; a node that disappears frees its texture.
#include <fontconfig/fontconfig.h>

#include <cmath>

#include "engine/log.hpp"
#include "graphics.hpp"

namespace engine::detail {

std::optional<std::string> find_monospace_font() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return std::nullopt;
  std::optional<std::string> path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
      path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return path;
}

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

void render_text(Graphics& g, TextTexture& cache, const std::string& value, int pixel_size) {
  cache.value = value;
  cache.pixel_size = pixel_size;
  cache.texture.reset();
  TTF_Font* f = font(g, pixel_size);
  if (!f) return;
  // Wrap length 0: lines break only at line breaks.
  SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(f, value.c_str(), SDL_Color{255, 255, 255, 255}, 0);
  if (!surface) return;
  cache.texture.reset(SDL_CreateTextureFromSurface(g.renderer.get(), surface));
  cache.width = surface->w;
  cache.height = surface->h;
  SDL_FreeSurface(surface);
  if (cache.texture) SDL_SetTextureBlendMode(cache.texture.get(), SDL_BLENDMODE_BLEND);
}

// The node's top-left corner in physical pixels.
SDL_FRect place(const Node& node, const Window& window, int w, int h) {
  const float sf = window.scale_factor;
  const float pw = static_cast<float>(window.physical_width);
  const float ph = static_cast<float>(window.physical_height);
  float x = 0.f, y = 0.f;
  if (node.left) x = *node.left * sf;
  else if (node.right) x = pw - *node.right * sf - static_cast<float>(w);
  if (node.top) y = *node.top * sf;
  else if (node.bottom) y = ph - *node.bottom * sf - static_cast<float>(h);
  return {x, y, static_cast<float>(w), static_cast<float>(h)};
}

}  // namespace

void draw_texts(World& world, Graphics& g, const Window& window, RenderStats& stats) {
  stats.texts = 0;
  for (auto& [key, cache] : g.texts) cache.seen = false;
  for (auto [e, text, node] : world.query<const Text, const Node>()) {
    if (hidden(world, e)) continue;
    if (text.value.empty()) continue;
    const int pixel_size = std::max(1, static_cast<int>(std::lround(text.font_size * window.scale_factor)));
    TextTexture& cache = g.texts[e.to_bits()];
    cache.seen = true;
    if (cache.pixel_size != pixel_size || cache.value != text.value) render_text(g, cache, text.value, pixel_size);
    if (!cache.texture) continue;
    SDL_SetTextureColorMod(cache.texture.get(), to_u8(text.color.r), to_u8(text.color.g), to_u8(text.color.b));
    SDL_SetTextureAlphaMod(cache.texture.get(), to_u8(text.color.a));
    const SDL_FRect dst = place(node, window, cache.width, cache.height);
    SDL_RenderCopyF(g.renderer.get(), cache.texture.get(), nullptr, &dst);
    ++stats.texts;
  }
  std::erase_if(g.texts, [](const auto& kv) { return !kv.second.seen; });
}

}  // namespace engine::detail
