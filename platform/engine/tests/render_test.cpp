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

}  // namespace
