#pragma once
// 2D drawing: camera, images, sprites, immediate shapes and UI text.
//
//   Color                    sRGB components in 0..1 (8-bit on screen, rounded)
//   ClearColor               resource: the colour behind everything
//   Transform                component: translation (z = depth) and roll about Z
//   Camera2d                 component marking the camera that draws the world
//   OrthographicProjection   component: scale, near / far, viewport origin
//   viewport_to_world        logical window point -> world point, and back
//   Image, ImageHandle       RGBA8 sRGB pixels; a shared handle keeps one alive
//   Images                   resource: the image store
//   Sprite                   component: an image at a size in world units, tinted
//   Shapes                   resource: circles, lines, rectangles for this frame
//   Text, Node, Visibility   components of a UI text node
//   TextRasterisation        resource: text nodes cached line by line or whole,
//                            blended in place or copied from textures
//   RenderStats              resource: what the last frame drew and uploaded
//   render_frame             steps one frame and reads its pixels back
//
// The world is drawn by the first Camera2d entity (in slot order) that also
// has a Transform and an OrthographicProjection; without one only the clear
// colour and the text are drawn. At scale 1 one world unit is one logical
// pixel; world y points up, and the camera's position sits at the viewport
// origin (the window centre by default). A camera rolled by `a` shows the
// world turned by -a, so its up direction is (-sin a, cos a) in the world.
//
// Draw order: sprites back to front (ascending z, then slot index), then this
// frame's shapes in submission order, then text nodes in slot order. Blending
// is alpha-over on the sRGB values.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/math.hpp"

namespace engine {

class App;

struct Color {
  float r = 1.f;
  float g = 1.f;
  float b = 1.f;
  float a = 1.f;

  static constexpr Color srgb(float r, float g, float b, float a = 1.f) { return {r, g, b, a}; }
  friend constexpr bool operator==(Color, Color) = default;
};
inline constexpr Color WHITE{1.f, 1.f, 1.f, 1.f};

// A colour component as an 8-bit channel: clamped to 0..1, times 255, rounded.
std::uint8_t to_u8(float component);

struct ClearColor {
  Color color = Color::srgb(0.17f, 0.17f, 0.17f);
};

// ---------------------------------------------------------------------------
// Placement and camera

struct Transform {
  Vec3 translation{};
  float roll = 0.f;  // radians, counter-clockwise about Z

  static constexpr Transform from_xyz(float x, float y, float z) { return {{x, y, z}, 0.f}; }
};

struct Camera2d {};

// Scaled to the window: one world unit per logical pixel at scale 1.
// Something at depth z is drawn while near <= camera z - z <= far.
struct OrthographicProjection {
  float scale = 1.f;
  float near = -1000.f;
  float far = 1000.f;
  Vec2 viewport_origin{0.5f, 0.5f};  // fraction of the window the camera sits at
};

// `point` is in logical pixels from the window's top-left corner. None when
// the window has no area or the scale is not a positive finite number.
std::optional<Vec2> viewport_to_world(const Transform& camera, const OrthographicProjection& projection,
                                      Vec2 window_logical_size, Vec2 point);
// The inverse: a world point's logical window position (same failures).
std::optional<Vec2> world_to_viewport(const Transform& camera, const OrthographicProjection& projection,
                                      Vec2 window_logical_size, Vec2 world);

// ---------------------------------------------------------------------------
// Images

// Rows from the top down, four bytes R, G, B, A per pixel, sRGB.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data{};  // width * height * 4 bytes

  // `data` must hold width * height * 4 bytes.
  static Image rgba8(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data);
};

// Shared ownership of an image in the store: the image (and its texture)
// goes away once the last handle is dropped. A default handle names nothing.
class ImageHandle {
 public:
  ImageHandle() = default;
  bool valid() const { return key_ != nullptr; }
  std::uint32_t slot() const { return key_ ? key_->slot : 0; }
  friend bool operator==(const ImageHandle& a, const ImageHandle& b) { return a.key_ == b.key_; }

 private:
  friend class Images;
  struct Key {
    std::uint32_t slot;
    std::uint32_t generation;
  };
  explicit ImageHandle(std::shared_ptr<const Key> key) : key_(std::move(key)) {}
  std::shared_ptr<const Key> key_;
};

class Images {
 public:
  ImageHandle add(Image image);
  const Image* get(const ImageHandle& handle) const;
  // Mutable access marks the image for upload. Replacing `data` with a buffer
  // of the same size updates the texture in place; a new size makes a new one.
  // Null when the image has been removed.
  Image* get_mut(const ImageHandle& handle);
  // Drops the pixels now, whatever handles remain; later get / get_mut give null.
  void remove(const ImageHandle& handle);
  std::size_t size() const;  // images present

  // For the renderer: visit the slots, freeing those no handle names any more.
  struct Slot {
    std::weak_ptr<const ImageHandle::Key> owner;
    std::uint32_t generation = 0;
    std::optional<Image> image;
    bool changed = false;  // pixels not yet uploaded
    bool in_use = false;   // some handle may still name the slot
  };
  std::span<Slot> slots() { return slots_; }
  void collect_garbage();

 private:
  Slot* find(const ImageHandle& handle);
  const Slot* find(const ImageHandle& handle) const;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

// Shown centred on its Transform, turned by the transform's roll; drawn
// while the entity's Visibility is not Hidden.
struct Sprite {
  ImageHandle image{};
  Color color = WHITE;                // multiplies the image's pixels
  std::optional<Vec2> custom_size{};  // world units; the image's pixel size if none
};

// ---------------------------------------------------------------------------
// Immediate shapes: outlines in world space, kept for one frame only.

class Shapes {
 public:
  void circle(Vec2 centre, float radius, Color color, std::uint32_t segments = 32);
  void line(Vec2 from, Vec2 to, Color color);
  void rect(Vec2 centre, Vec2 size, Color color);  // axis-aligned in the world

  std::size_t count() const { return shapes_.size(); }
  void clear();

  // Every shape as a polyline into points().
  struct Polyline {
    std::uint32_t first;
    std::uint32_t count;
    Color color;
  };
  std::span<const Polyline> polylines() const { return shapes_; }
  std::span<const Vec2> points() const { return points_; }

 private:
  std::vector<Vec2> points_;
  std::vector<Polyline> shapes_;
  std::vector<Vec2> unit_circle_;  // cached for the last segment count
};

// ---------------------------------------------------------------------------
// UI text nodes: an entity with Text and Node (and optionally Visibility),
// drawn in the system's monospace font.

struct Text {
  std::string value{};     // may hold line breaks
  float font_size = 20.f;  // logical pixels
  Color color = WHITE;
};

// Absolute position in logical pixels from the window's edges. Left wins over
// right and top over bottom; an unset pair counts as 0 from the left / top.
struct Node {
  std::optional<float> left{};
  std::optional<float> top{};
  std::optional<float> right{};
  std::optional<float> bottom{};
};

enum class Visibility : std::uint8_t { Inherited, Hidden, Visible };

// Resource, optional: how text nodes are rasterised and drawn. By default
// each line of a node keeps an image of its own, so a text that changes costs
// only the rendering of its changed lines; with `per_line` false a changed
// node is rendered again whole. On the software renderer the ink of an image
// is blended straight into the frame, with the renderer's own arithmetic,
// rather than copied from a texture (which blends every pixel of the copied
// rectangle, slowly); with `in_place` false, or for a tint the renderer
// blends otherwise, images are textures. A text shows the same pixels every way.
struct TextRasterisation {
  bool per_line = true;
  bool in_place = true;
};

// ---------------------------------------------------------------------------

struct RenderStats {
  std::uint64_t textures_created = 0;  // image textures since start
  std::uint64_t textures_updated = 0;  // in-place image uploads since start
  std::uint32_t sprites = 0;           // drawn in the last frame
  std::uint32_t shapes = 0;
  std::uint32_t texts = 0;
  std::uint32_t texts_in_place = 0;  // of those, blended straight into the frame
  std::uint64_t text_renders = 0;    // text lines (or whole texts) rendered since start
};

// A frame read back from the renderer: physical pixels, rows top-down, RGBA.
struct Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba{};

  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgba[(std::size_t{y} * width + x) * 4]; }
};

// Runs app.update(dt) and returns the frame it rendered (needs the window).
Frame render_frame(App& app, std::chrono::nanoseconds dt);

}  // namespace engine
