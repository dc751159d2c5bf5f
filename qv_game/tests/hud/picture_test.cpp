// The HUD as the player sees it, headless at 1280 x 720: the status text at
// the top left, the messages at the top right, the help at the bottom left;
// after F3 the status and help regions show the game view and the messages
// remain; and the same pixels whichever way the text nodes are drawn. Time is
// paused, so frames differ only by what the HUD draws. The frames are kept
// under the build directory's test-artefacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "headless.hpp"
#include "picture.hpp"
#include "qv_game/app.hpp"
#include "qv_game/hud.hpp"

namespace {

using game_test::FRAME;

// Where two frames differ, sorted into the three nodes' corners.
struct Box {
  std::uint32_t min_x = UINT32_MAX, min_y = UINT32_MAX, max_x = 0, max_y = 0;
  std::size_t pixels = 0;
  void add(std::uint32_t x, std::uint32_t y) {
    min_x = std::min(min_x, x), min_y = std::min(min_y, y), max_x = std::max(max_x, x), max_y = std::max(max_y, y);
    ++pixels;
  }
};
struct Regions {
  Box status, message, help;
};

bool same_pixel(const engine::Frame& a, const engine::Frame& b, std::uint32_t x, std::uint32_t y) {
  return std::equal(a.at(x, y), a.at(x, y) + 4, b.at(x, y));
}

Regions differences(const engine::Frame& a, const engine::Frame& b) {
  Regions r;
  for (std::uint32_t y = 0; y < a.height; ++y)
    for (std::uint32_t x = 0; x < a.width; ++x) {
      if (same_pixel(a, b, x, y)) continue;
      if (y >= 600) r.help.add(x, y);
      else if (x >= 660 && y < 100) r.message.add(x, y);
      else r.status.add(x, y);
    }
  return r;
}

engine::App small_planet_app() {
  sim::Config config;
  config.assets = QV_SOURCE_ASSETS;
  config.size = qv_gen::PlanetSize::Small;
  auto made = sim::Sim::create(config, config.seed);
  EXPECT_TRUE(made.has_value()) << made.error();
  engine::App app = app::build_app(config, std::move(*made), app::AppOptions{true});
  for (int i = 0; i < 5; ++i) app.update(FRAME);  // the Catalyst lands and posts its message
  app.world().resource<engine::VirtualTime>().paused = true;
  for (int i = 0; i < 5; ++i) app.update(FRAME);  // the chunk images in view
  return app;
}

std::vector<std::string> hud_texts(engine::World& ecs) {
  std::vector<std::string> texts;
  for (auto [e, text, node] : ecs.query<const engine::Text, const engine::Node>()) texts.push_back(text.value);
  return texts;
}

TEST(HudPicture, StatusMessagesAndHelpInTheirCornersAndF3) {
  engine::App app = small_planet_app();
  engine::World& ecs = app.world();

  const engine::Frame shown = engine::render_frame(app, FRAME);
  ecs.resource<engine::Keyboard>().press(SDL_SCANCODE_F3);
  const engine::Frame f3 = engine::render_frame(app, FRAME);
  ASSERT_TRUE(ecs.resource<input::DebugView>().hide_hud);
  for (auto [e, vis, marker] : ecs.query<engine::Visibility, const hud::MessageText>())
    vis = engine::Visibility::Hidden;
  const engine::Frame bare = engine::render_frame(app, FRAME);
  game_test::PngWriter::write(game_test::artefact("hud_shown.png"), shown);
  game_test::PngWriter::write(game_test::artefact("hud_f3.png"), f3);
  ASSERT_EQ(shown.width, 1280u);
  ASSERT_EQ(shown.height, 720u);

  // Every HUD node against the bare game view.
  const Regions hud = differences(shown, bare);
  ASSERT_GT(hud.status.pixels, 2000u);
  EXPECT_GE(hud.status.min_x, 10u);
  EXPECT_LE(hud.status.min_x, 13u);
  EXPECT_GE(hud.status.min_y, 8u);
  EXPECT_LE(hud.status.min_y, 14u);
  ASSERT_GT(hud.message.pixels, 200u);
  // Right-aligned 14 from the edge; a one-line text is measured with its
  // final line break, which leaves up to two character cells of 11 pixels.
  EXPECT_LT(hud.message.max_x, 1280u - 14u);
  EXPECT_GE(hud.message.max_x, 1280u - 14u - 24u);
  EXPECT_GE(hud.message.min_y, 8u);
  EXPECT_LE(hud.message.min_y, 14u);
  ASSERT_GT(hud.help.pixels, 1000u);
  EXPECT_GE(hud.help.min_x, 10u);
  EXPECT_LE(hud.help.min_x, 13u);
  EXPECT_LT(hud.help.max_y, 720u - 8u);
  EXPECT_GE(hud.help.max_y, 720u - 8u - 10u);

  // After F3 only the messages are left over the game view, unchanged.
  const Regions left = differences(f3, bare);
  EXPECT_EQ(left.status.pixels, 0u);
  EXPECT_EQ(left.help.pixels, 0u);
  EXPECT_EQ(left.message.pixels, hud.message.pixels);
  std::size_t moved = 0;
  for (std::uint32_t y = 0; y < 100; ++y)
    for (std::uint32_t x = 660; x < shown.width; ++x) moved += !same_pixel(shown, f3, x, y);
  EXPECT_EQ(moved, 0u);
}

// The HUD's own fonts, tints and texts over the game view: blended in place,
// every pixel as copied from textures, line by line or whole.
TEST(HudPicture, TheSamePixelsBlendedInPlaceAsCopiedFromTextures) {
  engine::App app = small_planet_app();
  engine::World& ecs = app.world();
  const auto frame = [&](engine::TextRasterisation how) {
    ecs.insert_resource(how);
    return engine::render_frame(app, FRAME);
  };
  const engine::Frame in_place = frame({.per_line = true, .in_place = true});
  const std::vector<std::string> texts = hud_texts(ecs);
  ASSERT_EQ(ecs.resource<engine::RenderStats>().texts_in_place, 3u);
  const engine::Frame lines = frame({.per_line = true, .in_place = false});
  ASSERT_EQ(hud_texts(ecs), texts);  // the frame rate and step time held still
  ASSERT_EQ(ecs.resource<engine::RenderStats>().texts_in_place, 0u);
  const engine::Frame whole = frame({.per_line = false, .in_place = false});
  ASSERT_EQ(hud_texts(ecs), texts);
  ASSERT_EQ(in_place.width, 1280u);
  EXPECT_TRUE(in_place.rgba == lines.rgba);
  EXPECT_TRUE(in_place.rgba == whole.rgba);
}

}  // namespace
