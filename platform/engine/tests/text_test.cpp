// Text nodes drawn line by line from cached line images, copied from
// textures or blended in place, show exactly the pixels of the whole text
// rendered in one piece and copied from one texture, wherever the node is
// anchored and whatever its tint; and a changed text renders only its
// changed lines again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render.hpp"
#include "headless.hpp"

namespace {

using engine::Color;
using engine::Frame;
using engine::Node;
using engine::Text;
using engine_test::FRAME;

constexpr std::uint32_t W = 320, H = 200;

// A window-filling gradient behind the text, so that any difference in how
// a pixel is blended shows.
void spawn_backdrop(engine::World& w) {
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * W + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / W);
      p[1] = static_cast<std::uint8_t>(y * 255 / H);
      p[2] = static_cast<std::uint8_t>((x + y) % 256);
      p[3] = 255;
    }
  const auto image = w.resource<engine::Images>().add(engine::Image::rgba8(W, H, std::move(px)));
  w.spawn(engine::Camera2d{}, engine::Transform::from_xyz(0, 0, 100), engine::OrthographicProjection{});
  w.spawn(engine::Sprite{.image = image}, engine::Transform::from_xyz(0, 0, 0));
}

struct TextScene {
  engine::App app = engine_test::headless_app(W, H);
  engine::Entity node{};

  TextScene(Node anchor, float size, Color color) {
    spawn_backdrop(app.world());
    node = app.world().spawn(Text{.value = "", .font_size = size, .color = color}, anchor);
  }
  Frame show(const std::string& value, engine::TextRasterisation how) {
    app.world().insert_resource(how);
    app.world().get<Text>(node)->value = value;
    return engine::render_frame(app, FRAME);
  }
  Frame show(const std::string& value, bool per_line) { return show(value, {.per_line = per_line}); }
  std::uint64_t renders() { return app.world().resource<engine::RenderStats>().text_renders; }
  std::uint32_t in_place() { return app.world().resource<engine::RenderStats>().texts_in_place; }
};

// The reference: the whole text copied from one texture.
constexpr engine::TextRasterisation WHOLE_TEXTURE{.per_line = false, .in_place = false};

struct Way {
  const char* name;
  engine::TextRasterisation how;
};
const Way WAYS[] = {
    {"lines in place", {.per_line = true, .in_place = true}},
    {"whole in place", {.per_line = false, .in_place = true}},
    {"line textures", {.per_line = true, .in_place = false}},
};

const Color HUD_COLOR = Color::srgb(0.92f, 0.90f, 1.0f, 0.95f);

// One tint of each kind the renderer blends differently: colour and alpha
// modulated, colour only, alpha only, neither (which SDL blends with an
// approximate blitter of its own, so it is drawn from textures every way).
struct Tint {
  const char* name;
  Color color;
  bool in_place;
};
const Tint TINTS[] = {
    {"HUD colour", HUD_COLOR, true},
    {"opaque green", Color::srgb(0.3f, 0.9f, 0.5f, 1.0f), true},
    {"translucent white", Color::srgb(1.0f, 1.0f, 1.0f, 0.6f), true},
    {"white", engine::WHITE, false},
};

TEST(Text, LinesShowThePixelsOfTheWholeText) {
  const std::vector<std::string> texts = {
      "single line",
      "single line, then a break\n",  // one line as wide as the break's glyph makes it
      "HH\nHH",
      "first\n\n  third, the longest line\nend\n",
      "\nleading empty line\n\n",
      "Tier 5 (60000 / max)   Mass x1.00   [hidden in smoke]\n> 1 Stone              12    300 K",
      "ÅÉÏ accents\ngjpqy_| descenders\n",
      "Ǻ above\nȘ below\nplain",  // taller than the line skip in some fonts: rendered whole
      " \n \n",                   // blanks only: nothing to see either way
  };
  struct Anchor {
    const char* name;
    Node node;
  };
  const Anchor anchors[] = {
      {"top-left", Node{.left = 10.f, .top = 8.f}},
      {"top-right", Node{.top = 8.f, .right = 14.f}},
      {"bottom-left", Node{.left = 10.f, .bottom = 8.f}},
      {"bottom-right", Node{.right = 3.f, .bottom = 5.f}},
      {"over the top-left edges", Node{.left = -9.f, .top = -5.f}},  // cut by the frame
      {"over the bottom-right edges", Node{.left = 260.f, .top = 185.f}},
  };
  for (const Anchor& a : anchors) {
    for (const float size : {12.f, 14.f, 18.f, 24.f}) {
      for (const Tint& tint : TINTS) {
        TextScene scene(a.node, size, tint.color);
        for (const std::string& text : texts) {
          const Frame whole = scene.show(text, WHOLE_TEXTURE);
          ASSERT_EQ(whole.width, W);
          // Each way's frame is built on the previous way's images.
          for (const Way& way : WAYS) {
            EXPECT_TRUE(scene.show(text, way.how).rgba == whole.rgba)
                << way.name << ", " << a.name << ", size " << size << ", " << tint.name << ": " << text;
            EXPECT_EQ(scene.in_place(), way.how.in_place && tint.in_place ? 1u : 0u) << way.name << ", " << tint.name;
          }
        }
      }
    }
  }
}

TEST(Text, ThePixelsDoNotDependOnTheTextBefore) {
  TextScene scene(Node{.left = 4.f, .bottom = 4.f}, 14.f, HUD_COLOR);
  const std::string before = "fps 59\nline two\nline three\nline four";
  const std::string after = "line zero\nfps 60\nline two\nline four\nline three";  // changed, moved, swapped
  for (const Way& way : WAYS) {
    scene.show(before, way.how);
    const Frame reused = scene.show(after, way.how);
    const Frame whole = scene.show(after, WHOLE_TEXTURE);
    EXPECT_TRUE(reused.rgba == whole.rgba) << way.name;
  }
}

TEST(Text, OnlyChangedLinesAreRenderedAgain) {
  TextScene scene(Node{.left = 4.f, .top = 4.f}, 14.f, HUD_COLOR);
  std::string text;
  for (int i = 0; i < 10; ++i) text += "line " + std::to_string(i) + "\n";
  scene.show(text, true);
  EXPECT_EQ(scene.renders(), 10u);

  scene.show(text, true);  // unchanged: nothing rendered
  EXPECT_EQ(scene.renders(), 10u);

  std::string changed = text;
  changed.replace(0, 6, "line X");  // one line differs
  scene.show(changed, true);
  EXPECT_EQ(scene.renders(), 11u);

  scene.show("new top line\n" + changed, true);  // every old line moves down one
  EXPECT_EQ(scene.renders(), 12u);

  scene.show("new top line\n\n" + changed, true);  // an empty line costs nothing
  EXPECT_EQ(scene.renders(), 12u);

  // Rendering whole: one rendering per change, of the whole text.
  scene.show(text, false);
  EXPECT_EQ(scene.renders(), 13u);
  scene.show(text, false);
  EXPECT_EQ(scene.renders(), 13u);
  scene.show(changed, false);
  EXPECT_EQ(scene.renders(), 14u);
}

}  // namespace
