// Camera maths, the image store's in-place updates, and one rendered scene
// read back pixel by pixel.
#include "engine/render.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "headless.hpp"

namespace {

using engine::Color;
using engine::Frame;
using engine::Image;
using engine::Vec2;
using engine_test::FRAME;

constexpr float PI = std::numbers::pi_v<float>;

// ---------------------------------------------------------------------------
// viewport_to_world

TEST(Viewport, ToWorldAtScalesAndRolls) {
  struct Case {
    float scale, roll;
    Vec2 point;     // logical pixels in an 800 x 600 window
    Vec2 expected;  // camera at (100, 50)
  };
  const Case cases[] = {
      {1.f, 0.f, {400, 300}, {100, 50}},       // the centre is the camera
      {1.f, 0.f, {0, 0}, {-300, 350}},         // top-left: left and up
      {0.5f, 0.f, {800, 600}, {300, -100}},    // smaller scale shows less
      {2.f, 0.f, {410, 290}, {120, 70}},       // y grows downward on screen
      {2.f, PI / 2, {410, 300}, {100, 70}},    // rolled a quarter: screen right is world up
      {1.f, PI, {400, 310}, {100, 60}},        // upside down
      {0.6f, -PI / 2, {400, 250}, {130, 50}},  // rolled back a quarter: screen up is world +x
  };
  for (const Case& c : cases) {
    const engine::Transform cam{{100.f, 50.f, 100.f}, c.roll};
    const engine::OrthographicProjection proj{.scale = c.scale};
    const auto w = engine::viewport_to_world(cam, proj, {800, 600}, c.point);
    ASSERT_TRUE(w);
    EXPECT_NEAR(w->x, c.expected.x, 1e-3) << c.scale << " " << c.roll;
    EXPECT_NEAR(w->y, c.expected.y, 1e-3) << c.scale << " " << c.roll;
    const auto back = engine::world_to_viewport(cam, proj, {800, 600}, *w);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->x, c.point.x, 1e-3);
    EXPECT_NEAR(back->y, c.point.y, 1e-3);
  }
}

TEST(Viewport, FailsWithoutAreaOrScale) {
  const engine::Transform cam;
  EXPECT_FALSE(engine::viewport_to_world(cam, {}, {0, 600}, {1, 1}));
  EXPECT_FALSE(engine::viewport_to_world(cam, {.scale = 0.f}, {800, 600}, {1, 1}));
  const auto origin = engine::viewport_to_world(cam, {.viewport_origin = {0.f, 0.f}}, {800, 600}, {0, 0});
  EXPECT_EQ(*origin, (Vec2{0, 0}));
}

// ---------------------------------------------------------------------------
// Pixel helpers

using Rgba = std::array<int, 4>;

Image solid(std::uint32_t w, std::uint32_t h, Rgba c) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t i = 0; i < w * h; ++i)
    for (int k : c) px.push_back(static_cast<std::uint8_t>(k));
  return Image::rgba8(w, h, std::move(px));
}

Image quadrants() {
  const Rgba colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (int k : colours[(y / 8) * 2 + x / 8]) px.push_back(static_cast<std::uint8_t>(k));
  return Image::rgba8(16, 16, std::move(px));
}

Rgba pixel(const Frame& f, std::uint32_t x, std::uint32_t y) {
  const auto* p = f.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

bool close(Rgba a, Rgba b, int tol) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tol) return false;
  return true;
}

// Lines are one pixel wide; allow the rasteriser a pixel either way.
bool near_pixel(const Frame& f, int x, int y, Rgba c, int tol = 2) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (close(pixel(f, x + dx, y + dy), c, tol)) return true;
  return false;
}

constexpr Rgba CLEAR{3, 3, 8, 255};  // sRGB (0.01, 0.01, 0.03)

engine::Entity spawn_camera(engine::World& w, float roll, float scale) {
  return w.spawn(engine::Camera2d{}, engine::Transform{{1000.f, 500.f, 100.f}, roll},
                 engine::OrthographicProjection{.scale = scale});
}

// ---------------------------------------------------------------------------
// Images

TEST(Images, SameSizeUpdatesTheTextureInPlace) {
  engine::App app = engine_test::headless_app(32, 32);
  auto& w = app.world();
  w.insert_resource(engine::ClearColor{Color::srgb(0.01f, 0.01f, 0.03f)});
  spawn_camera(w, 0.f, 1.f);
  auto& images = w.resource<engine::Images>();
  const engine::ImageHandle h = images.add(solid(2, 2, {255, 0, 0, 255}));
  const engine::Entity sprite =
      w.spawn(engine::Sprite{.image = h, .custom_size = Vec2{32, 32}}, engine::Transform::from_xyz(1000, 500, 0));
  const auto& stats = w.resource<engine::RenderStats>();

  Frame f = engine::render_frame(app, FRAME);
  EXPECT_EQ(pixel(f, 16, 16), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(stats.textures_created, 1u);

  images.get_mut(h)->data = solid(2, 2, {0, 255, 0, 255}).data;
  f = engine::render_frame(app, FRAME);
  EXPECT_EQ(pixel(f, 16, 16), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(stats.textures_created, 1u);
  EXPECT_EQ(stats.textures_updated, 1u);

  app.update(FRAME);  // nothing changed: nothing uploaded
  EXPECT_EQ(stats.textures_updated, 1u);

  *images.get_mut(h) = solid(4, 4, {0, 0, 255, 255});  // a new size needs a new texture
  f = engine::render_frame(app, FRAME);
  EXPECT_EQ(pixel(f, 16, 16), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(stats.textures_created, 2u);

  images.remove(h);
  EXPECT_EQ(images.get_mut(h), nullptr);  // later updates are dropped
  f = engine::render_frame(app, FRAME);
  EXPECT_EQ(pixel(f, 16, 16), CLEAR);
  EXPECT_EQ(stats.sprites, 0u);
  w.despawn(sprite);
}

TEST(Images, LastHandleDroppedFreesTheImage) {
  engine::App app = engine_test::headless_app(32, 32);
  auto& w = app.world();
  auto& images = w.resource<engine::Images>();
  engine::ImageHandle h = images.add(solid(1, 1, {1, 2, 3, 4}));
  const engine::Entity e = w.spawn(engine::Sprite{.image = h}, engine::Transform{});
  h = {};
  app.update(FRAME);
  EXPECT_EQ(images.size(), 1u);  // the sprite still holds it
  w.despawn(e);
  app.update(FRAME);
  EXPECT_EQ(images.size(), 0u);
  const engine::ImageHandle again = images.add(solid(1, 1, {5, 6, 7, 8}));
  EXPECT_EQ(again.slot(), 0u);  // the slot is reused
  EXPECT_EQ(images.get(again)->data[0], 5);
}

// ---------------------------------------------------------------------------
// One scene: a 160 x 120 window, the camera at (1000, 500) rolled a quarter
// turn at scale 0.5. A world offset (dx, dy) from the camera lands on screen
// at (80 + 2 dy, 60 + 2 dx).

void draw_test_shapes(engine::ResMut<engine::Shapes> s) {
  s->line({980, 470}, {980, 530}, Color::srgb(0, 1, 0));      // screen y 20, x 20..140
  s->circle({1000, 525}, 10, Color::srgb(1, 0.5f, 0));        // centre (130, 60), radius 20
  s->rect({990, 475}, {10, 10}, Color::srgb(0, 0, 1, 0.5f));  // screen x 20..40, y 30..50
}

TEST(Scene, SpritesShapesAndTextLandWhereTheyBelong) {
  engine::App app = engine_test::headless_app(160, 120);
  auto& w = app.world();
  w.insert_resource(engine::ClearColor{Color::srgb(0.01f, 0.01f, 0.03f)});
  spawn_camera(w, PI / 2, 0.5f);
  auto& images = w.resource<engine::Images>();

  // Four quadrants: top-left red, top-right green, bottom-left blue, bottom-right
  // white. 16 x 16 rather than 2 x 2: SDL 2.26's software rasteriser spreads a
  // turned texture's coordinates over texels 0..n-1, shifting a tiny image's
  // quadrant edges by up to a third.
  const engine::ImageHandle quad = images.add(quadrants());
  const engine::ImageHandle white = images.add(solid(1, 1, {255, 255, 255, 255}));
  // 20 x 10 world units at offset (10, 0): screen x 70..90, y 60..100.
  w.spawn(engine::Sprite{.image = quad, .custom_size = Vec2{20, 10}}, engine::Transform::from_xyz(1010, 500, 1));
  // Behind it though spawned later, tinted yellow: screen 50..110 both ways.
  w.spawn(engine::Sprite{.image = white, .color = Color::srgb(1, 1, 0), .custom_size = Vec2{30, 30}},
          engine::Transform::from_xyz(1010, 500, 0));
  // Hidden, and beyond the far plane: neither drawn.
  w.spawn(engine::Sprite{.image = white, .custom_size = Vec2{500, 500}}, engine::Transform::from_xyz(1000, 500, 5),
          engine::Visibility::Hidden);
  w.spawn(engine::Sprite{.image = white, .custom_size = Vec2{500, 500}},
          engine::Transform::from_xyz(1000, 500, -2000));

  // Text: bottom-left corner shown, top-right hidden.
  w.spawn(engine::Text{.value = "HH\nHH", .font_size = 12, .color = Color::srgb(1, 0, 1)},
          engine::Node{.left = 2.f, .bottom = 2.f});
  w.spawn(engine::Text{.value = "hidden", .font_size = 12}, engine::Node{.top = 2.f, .right = 2.f},
          engine::Visibility::Hidden);

  // Shapes go in every frame; a system that draws them is the normal way.
  app.add_systems<draw_test_shapes>(engine::Stage::Update);

  const Frame f = engine::render_frame(app, FRAME);
  ASSERT_EQ(f.width, 160u);
  ASSERT_EQ(f.height, 120u);
  const auto& stats = w.resource<engine::RenderStats>();
  EXPECT_EQ(stats.sprites, 2u);
  EXPECT_EQ(stats.shapes, 3u);
  EXPECT_EQ(stats.texts, 1u);

  EXPECT_EQ(pixel(f, 5, 5), CLEAR);
  // The image's corners, turned with the camera.
  EXPECT_EQ(pixel(f, 85, 70), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 85, 90), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(f, 75, 70), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(f, 75, 90), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(f, 82, 77), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 77, 83), (Rgba{255, 255, 255, 255}));
  // The tinted sprite shows only around the one in front of it.
  EXPECT_EQ(pixel(f, 55, 105), (Rgba{255, 255, 0, 255}));
  EXPECT_EQ(pixel(f, 65, 80), (Rgba{255, 255, 0, 255}));
  EXPECT_EQ(pixel(f, 45, 80), CLEAR);

  EXPECT_TRUE(near_pixel(f, 80, 20, {0, 255, 0, 255}));
  EXPECT_TRUE(near_pixel(f, 30, 20, {0, 255, 0, 255}));
  EXPECT_EQ(pixel(f, 80, 25), CLEAR);
  EXPECT_TRUE(near_pixel(f, 150, 60, {255, 128, 0, 255}));
  EXPECT_TRUE(near_pixel(f, 130, 80, {255, 128, 0, 255}));
  EXPECT_EQ(pixel(f, 130, 60), CLEAR);
  // Half-transparent blue over the clear colour.
  EXPECT_TRUE(near_pixel(f, 20, 40, {2, 2, 131, 255}, 3));
  EXPECT_TRUE(near_pixel(f, 30, 50, {2, 2, 131, 255}, 3));
  EXPECT_EQ(pixel(f, 30, 40), CLEAR);

  // Glyph pixels in the text's corner, none where the hidden node would be.
  int magenta = 0, elsewhere = 0;
  for (std::uint32_t y = 0; y < 120; ++y)
    for (std::uint32_t x = 0; x < 160; ++x) {
      const Rgba p = pixel(f, x, y);
      if (p[0] > 150 && p[1] < 80 && p[2] > 150) (x < 30 && y > 80 ? magenta : elsewhere)++;
    }
  EXPECT_GT(magenta, 20);
  EXPECT_EQ(elsewhere, 0);
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 100; x < 160; ++x) ASSERT_EQ(pixel(f, x, y), CLEAR) << x << "," << y;

  // Shapes last one frame.
  EXPECT_EQ(w.resource<engine::Shapes>().count(), 0u);
}

// ---------------------------------------------------------------------------
// Tiles: a grid of translucent sprites that meet edge to edge, and one big
// sprite, at rolls and zooms where SDL's software renderer would leave seams
// between quads, blend their shared edges twice or drop a big triangle.
// Every pixel over them shows the colour blended once.

constexpr Rgba HAZE{200, 120, 40, 120};

// SDL rounds a blend one level apart between its blits and its triangles.
bool once_over_clear(Rgba p) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(p[k] - (HAZE[k] * HAZE[3] + CLEAR[k] * (255 - HAZE[3])) / 255) > 1) return false;
  return true;
}

// Pixels of the frame whose centre lies inside [lo, hi] by more than
// `margin` world units and that do not show the haze once.
int wrong_pixels(const Frame& f, const engine::Transform& cam, const engine::OrthographicProjection& proj, Vec2 lo,
                 Vec2 hi, float margin, int& inside) {
  int wrong = 0;
  inside = 0;
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const Vec2 p = *engine::viewport_to_world(cam, proj,
                                                {static_cast<float>(f.width), static_cast<float>(f.height)},
                                                {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
      if (p.x < lo.x + margin || p.y < lo.y + margin || p.x > hi.x - margin || p.y > hi.y - margin) continue;
      ++inside;
      wrong += !once_over_clear(pixel(f, x, y));
    }
  return wrong;
}

TEST(Tiles, MeetWithoutSeamOrDoubledEdgeAtAnyRollAndZoom) {
  engine::App app = engine_test::headless_app(160, 120);
  auto& w = app.world();
  w.insert_resource(engine::ClearColor{Color::srgb(0.01f, 0.01f, 0.03f)});
  const engine::Entity cam = spawn_camera(w, 0.f, 1.f);
  const engine::ImageHandle haze = w.resource<engine::Images>().add(solid(64, 48, HAZE));
  // 7 x 6 tiles of 64 x 48 units, the camera off their corners.
  const Vec2 lo{1000.f - 3.3f * 64.f, 500.f - 2.9f * 48.f};
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 7; ++i)
      w.spawn(engine::Sprite{.image = haze, .custom_size = Vec2{64, 48}},
              engine::Transform::from_xyz(lo.x + 64.f * static_cast<float>(i) + 32.f,
                                          lo.y + 48.f * static_cast<float>(j) + 24.f, 0));
  const Vec2 hi{lo.x + 7 * 64.f, lo.y + 6 * 48.f};
  for (float roll : {0.f, 0.3f, 1.1f, 2.5f, -2.f})
    for (float scale : {0.23f, 0.5f, 0.77f, 1.f, 1.3f}) {
      w.get<engine::Transform>(cam)->roll = roll;
      w.get<engine::OrthographicProjection>(cam)->scale = scale;
      const Frame f = engine::render_frame(app, FRAME);
      int inside = 0;
      EXPECT_EQ(wrong_pixels(f, *w.get<engine::Transform>(cam), *w.get<engine::OrthographicProjection>(cam), lo, hi,
                             2.f * scale, inside),
                0)
          << "roll " << roll << " scale " << scale;
      EXPECT_GT(inside, 1000) << "roll " << roll << " scale " << scale;
    }
}

TEST(Tiles, ABigSpriteIsDrawnWholeAtAnyRoll) {
  engine::App app = engine_test::headless_app(160, 120);
  auto& w = app.world();
  w.insert_resource(engine::ClearColor{Color::srgb(0.01f, 0.01f, 0.03f)});
  const engine::Entity cam = spawn_camera(w, 0.f, 0.1f);
  w.spawn(engine::Sprite{.image = w.resource<engine::Images>().add(solid(256, 192, HAZE))},
          engine::Transform::from_xyz(1000, 500, 0));
  for (float roll : {0.f, 0.3f, 1.1f, 2.5f, -2.f}) {
    w.get<engine::Transform>(cam)->roll = roll;
    const Frame f = engine::render_frame(app, FRAME);
    int inside = 0;
    // 2560 x 1920 pixels on the window: all of it covered.
    EXPECT_EQ(wrong_pixels(f, *w.get<engine::Transform>(cam), *w.get<engine::OrthographicProjection>(cam), {872, 404},
                           {1128, 596}, 0.f, inside),
              0)
        << "roll " << roll;
    EXPECT_EQ(inside, 160 * 120);
  }
}

}  // namespace
