#pragma once
// The SDL side of the framework, private to it: the window, its renderer,
// the textures standing for images and text, and the buffers a frame's
// drawing reuses. Held in the World as the resource Graphics.

#include <SDL.h>
#include <SDL_ttf.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/ecs.hpp"
#include "engine/input.hpp"
#include "engine/render.hpp"

namespace engine::detail {

struct SdlDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
template <class T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;

// Holds one reference on SDL's video subsystem and on SDL_ttf.
class SdlSession {
 public:
  SdlSession() = default;
  static std::optional<SdlSession> open(std::string* error);
  SdlSession(SdlSession&& o) noexcept : active_(std::exchange(o.active_, false)) {}
  SdlSession& operator=(SdlSession&& o) noexcept;
  ~SdlSession();

 private:
  bool active_ = false;
};

// The texture holds the image inside a transparent border (see draw.cpp).
struct ImageTexture {
  SdlPtr<SDL_Texture> texture;
  std::uint32_t generation = 0;
  std::uint32_t width = 0;  // the image's size
  std::uint32_t height = 0;
};

// A rendered text surface as kept for drawing: a texture and the parts of it
// to copy (the inked ones, or the whole); or, to blend it straight into a
// software renderer's frame, its ink row by row.
struct TextImage {
  SdlPtr<SDL_Texture> texture;
  std::vector<SDL_Rect> inked;
  // Blending in place: per row with ink, the run of pixels from its first to
  // its last inked one, and the coverage of all runs one after another.
  struct Run {
    int y = 0;
    int x = 0;
    int length = 0;
    std::uint32_t first = 0;  // index of its first pixel's coverage
  };
  std::vector<Run> runs;
  std::vector<std::uint8_t> coverage;
  bool in_place = false;  // holds runs rather than a texture
  int width = 0;          // the surface's size; 0 for nothing to draw
  int height = 0;
};

// One line of a text node, rendered on its own (see text.cpp).
struct TextLine {
  std::string text;
  TextImage image;
};

// A text node as last drawn: its lines, or (for a text whose lines would
// overlap, or when lines are not cached) the whole text in one image.
struct TextTexture {
  std::string value;
  int pixel_size = 0;
  bool per_line = false;  // laid out by lines (which may have fallen back to whole)
  bool in_place = false;  // images made to be blended in place where they can be
  bool whole = false;     // `image` holds the whole text
  TextImage image;
  std::vector<TextLine> lines;
  int line_skip = 0;
  int width = 0;
  int height = -1;  // measured only for a node placed from the bottom; -1 until then
  bool seen = false;
};

// A text colour as the renderer applies it: colour and alpha modulation.
struct Tint {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

// Blending text in place: on the software renderer, the frame is the window's
// surface, and a text image's ink can be blended straight into it with the
// renderer's own arithmetic instead of being copied from a texture (see
// text_in_place.cpp). Whether that arithmetic is the renderer's is tried once
// for each kind of tint (colour and alpha modulation each on or off).
struct InPlaceBlending {
  std::uint32_t format = 0;                            // the frame's pixel format the tries were made for
  std::int8_t same_as_renderer[4] = {-1, -1, -1, -1};  // by kind of tint: -1 not tried yet, 0 no, 1 yes
};

struct SpriteItem {
  float z;
  std::uint32_t index;  // entity slot: ties on depth keep slot order
  std::uint32_t image_slot;
  const Sprite* sprite;
  const Transform* transform;
  Vec2 size;
  // Unrolled sprites: their world extent, their cuts in Graphics::cuts, and
  // which of their sides a tile of the same row or column meets or overlaps
  // (bit 2 axis + 0 for the low side, + 1 for the high side).
  bool upright = false;
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  std::uint32_t cuts_begin = 0, cuts_end = 0;
  std::uint32_t met = 0;
};

// A line along which an upright sprite is drawn in pieces: x = at (axis 0)
// or y = at (axis 1), in world units.
struct SpriteCut {
  std::uint32_t item;  // into Graphics::sprite_items
  std::uint32_t axis;
  float at;
  friend bool operator<(const SpriteCut& l, const SpriteCut& r) {
    return l.item != r.item ? l.item < r.item : l.axis != r.axis ? l.axis < r.axis : l.at < r.at;
  }
  friend bool operator==(const SpriteCut&, const SpriteCut&) = default;
};

// An upright sprite as a tile along one axis: its depth, its extent across
// and along. Sorted by (depth, across, start), the tiles of one row (or
// column) come together in order; the order is packed into two integers.
struct TileKey {
  std::uint64_t depth_across0, across1_lo;
  float lo, hi;
  std::uint32_t item;
  bool shared = false;  // another has the same depth and extent across
  std::uint32_t across1() const { return static_cast<std::uint32_t>(across1_lo >> 32); }
  bool same_line(const TileKey& o) const { return depth_across0 == o.depth_across0 && across1() == o.across1(); }
  friend bool operator<(const TileKey& l, const TileKey& r) {
    return l.depth_across0 != r.depth_across0 ? l.depth_across0 < r.depth_across0 : l.across1_lo < r.across1_lo;
  }
};

// Where an upright sprite's pieces begin and end along one axis: a world
// coordinate and the texture's texel coordinate there.
struct PieceStop {
  float at;
  float texel;
};

// Members are destroyed in reverse order: textures and fonts before the
// renderer, the renderer before the window, the window before SDL itself.
struct Graphics {
  SdlSession session;
  SdlPtr<SDL_Window> window;
  SdlPtr<SDL_Renderer> renderer;
  bool software = false;  // SDL's software renderer (see draw.cpp)

  std::vector<ImageTexture> images;  // by image store slot
  std::optional<std::string> font_path;
  std::map<int, SdlPtr<TTF_Font>> fonts;                 // by pixel size
  std::unordered_map<std::uint64_t, TextTexture> texts;  // by entity bits
  InPlaceBlending in_place;

  // Reused every frame.
  std::vector<SpriteItem> sprite_items;
  std::vector<TileKey> tile_keys[2];  // rows, columns
  std::vector<std::uint32_t> tile_table;
  std::vector<SpriteCut> cuts, line_cuts;
  std::vector<PieceStop> stops_x, stops_y;
  std::vector<SDL_FPoint> piece_corners;
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  std::vector<SDL_FPoint> points;

  bool capture_requested = false;
  std::optional<Frame> captured;

  // Frame pacing (see present): on for a real window, off headless, where
  // tests step with chosen frame times and nobody watches.
  bool pace = false;
  std::optional<std::chrono::steady_clock::time_point> last_present;
};

// Sprites and text nodes alike are skipped while their Visibility is Hidden.
inline bool hidden(World& world, Entity e) {
  const Visibility* v = world.get<Visibility>(e);
  return v != nullptr && *v == Visibility::Hidden;
}

// Window size and scale factor from SDL.
void refresh_window_size(const Graphics& g, Window& window);

// Presents the frame. When presenting does not wait for the display (no
// vsync: a software renderer, Xvfb) and g.pace is set, then waits out the
// rest of the display's refresh interval, so an idle game does not draw
// frames nobody sees as fast as it can.
void present(Graphics& g);

// The text node pass of a frame.
void draw_texts(World& world, Graphics& g, const Window& window, RenderStats& stats);
// Blending text in place (text_in_place.cpp).
//
// The frame to blend text into, after every queued drawing has landed in it;
// none unless the renderer is the software one drawing into the window.
SDL_Surface* in_place_frame(Graphics& g);
// Whether text tinted so blends in place into `frame` exactly as the renderer
// copies a texture of it (tried once per kind of tint and frame format).
bool blends_in_place(InPlaceBlending& state, const SDL_Surface& frame, Tint tint);
// The image of a rendered white text surface for blending in place; false
// (the image untouched) for a surface that is not white ARGB8888 coverage.
bool coverage_of(const SDL_Surface& surface, TextImage& image);
// A tint as blending in place applies it, for one pixel format: for each
// byte of a pixel, the alpha modulation and the colour (0 and 0 for a byte
// that is no channel).
struct InkBlend {
  std::uint8_t alpha[4];
  std::uint8_t colour[4];
};
InkBlend ink_blend(Tint tint, const SDL_PixelFormat& format);
// Blends the image, its top-left corner at (x, y), into the frame, clipped to
// the frame.
void blend_in_place(SDL_Surface& frame, const TextImage& image, const InkBlend& blend, int x, int y);

// The monospace font's file as a UTF-8 path, which SDL_ttf opens on every
// system; none when there is none. One body per system (font_*.cpp).
std::optional<std::string> find_monospace_font();

}  // namespace engine::detail
