// Input gathering on the real framework, headless: the binding table,
// latches, slot choice, cycling, wheel, view switches and the cursor.

#include "qv_game/input.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>

#include "headless.hpp"

namespace {

using engine::MouseButton;
using input::DebugView;
using input::PlayerInput;

using game_test::FRAME;

struct InputApp : ::testing::Test {
  engine::App app = [] {
    engine::App a;
    a.add_plugins(game_test::headless_defaults("input test"), input::InputPlugin{});
    return a;
  }();

  engine::Keyboard& keys() { return app.world().resource<engine::Keyboard>(); }
  engine::Mouse& mouse() { return app.world().resource<engine::Mouse>(); }
  engine::Window& window() { return app.world().resource<engine::Window>(); }
  PlayerInput& in() { return app.world().resource<PlayerInput>(); }
  DebugView& view() { return app.world().resource<DebugView>(); }

  void frame() { app.update(FRAME); }
  // One frame in which these keys go down; they are let go afterwards.
  void tap(std::initializer_list<SDL_Scancode> codes) {
    for (SDL_Scancode c : codes) keys().press(c);
    frame();
    for (SDL_Scancode c : codes) keys().release(c);
  }
  engine::Entity spawn_camera(float x, float y, float scale) {
    return app.world().spawn(engine::Camera2d{}, engine::Transform::from_xyz(x, y, 100.0f),
                             engine::OrthographicProjection{scale});
  }
};

TEST_F(InputApp, MovementFromHeldKeys) {
  struct Case {
    std::initializer_list<SDL_Scancode> held;
    float x, y;
  };
  const float d = 0.70710677f;
  const Case cases[] = {
      {{}, 0.0f, 0.0f},
      {{SDL_SCANCODE_W}, 0.0f, 1.0f},
      {{SDL_SCANCODE_S}, 0.0f, -1.0f},
      {{SDL_SCANCODE_A}, -1.0f, 0.0f},
      {{SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_D}, 1.0f, 0.0f},
      {{SDL_SCANCODE_W, SDL_SCANCODE_D}, d, d},
      {{SDL_SCANCODE_S, SDL_SCANCODE_A}, -d, -d},
      {{SDL_SCANCODE_A, SDL_SCANCODE_D}, 0.0f, 0.0f},
      {{SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT}, 0.0f, 0.0f},  // arrows are not bound
  };
  for (const Case& c : cases) {
    keys().release_all();
    for (SDL_Scancode k : c.held) keys().press(k);
    frame();
    EXPECT_EQ(in().move_dir.x, c.x);
    EXPECT_EQ(in().move_dir.y, c.y);
  }
}

TEST_F(InputApp, HeldStatesAreOverwrittenEachFrame) {
  mouse().press(MouseButton::Left);
  keys().press(SDL_SCANCODE_Z);
  keys().press(SDL_SCANCODE_X);
  frame();
  EXPECT_TRUE(in().absorb);
  EXPECT_FALSE(in().emit);
  EXPECT_TRUE(in().heat);
  EXPECT_FALSE(in().cool);
  EXPECT_TRUE(in().shed);
  frame();  // still held
  EXPECT_TRUE(in().absorb);
  EXPECT_TRUE(in().heat);
  mouse().release(MouseButton::Left);
  mouse().press(MouseButton::Right);
  keys().release_all();
  keys().press(SDL_SCANCODE_C);
  frame();
  EXPECT_FALSE(in().absorb);
  EXPECT_TRUE(in().emit);
  EXPECT_FALSE(in().heat);
  EXPECT_TRUE(in().cool);
  EXPECT_FALSE(in().shed);
}

TEST_F(InputApp, LatchesStayUntilTheirConsumerClearsThem) {
  struct Case {
    SDL_Scancode key;
    bool PlayerInput::*latch;
  };
  const Case cases[] = {
      {SDL_SCANCODE_LSHIFT, &PlayerInput::dash}, {SDL_SCANCODE_SPACE, &PlayerInput::dash},
      {SDL_SCANCODE_Q, &PlayerInput::mix},       {SDL_SCANCODE_E, &PlayerInput::gravity_well},
      {SDL_SCANCODE_R, &PlayerInput::repulsor},  {SDL_SCANCODE_V, &PlayerInput::vacuum},
      {SDL_SCANCODE_F, &PlayerInput::infest},
  };
  for (const Case& c : cases) {
    in() = PlayerInput{};
    tap({c.key});
    EXPECT_TRUE(in().*c.latch) << c.key;
    frame();
    frame();  // frames without a consumer keep it
    EXPECT_TRUE(in().*c.latch) << c.key;
    in().*c.latch = false;  // the consumer takes it
    frame();
    EXPECT_FALSE(in().*c.latch) << c.key;
    // Held down is not pressed again.
    keys().press(c.key);
    frame();
    in().*c.latch = false;
    frame();
    EXPECT_FALSE(in().*c.latch) << c.key;
    keys().release_all();
  }
  // Only its own key sets a latch, and Right Shift does not dash.
  in() = PlayerInput{};
  tap({SDL_SCANCODE_RSHIFT, SDL_SCANCODE_W});
  EXPECT_FALSE(in().dash || in().mix || in().gravity_well || in().repulsor || in().vacuum || in().infest);
}

TEST_F(InputApp, OneDashRequestFromBothKeysOrRepeatedPresses) {
  tap({SDL_SCANCODE_LSHIFT, SDL_SCANCODE_SPACE});
  EXPECT_TRUE(in().dash);
  tap({SDL_SCANCODE_SPACE});  // a second press before the consumer acts
  EXPECT_TRUE(in().dash);
  in().dash = false;  // one consumption takes both presses
  frame();
  EXPECT_FALSE(in().dash);
}

TEST_F(InputApp, SlotChoiceHighestDigitWinsAndStaysPending) {
  tap({SDL_SCANCODE_3, SDL_SCANCODE_6});
  EXPECT_EQ(in().select, std::optional<std::uint8_t>{5});
  frame();
  EXPECT_EQ(in().select, std::optional<std::uint8_t>{5});
  tap({SDL_SCANCODE_1});
  EXPECT_EQ(in().select, std::optional<std::uint8_t>{0});
  tap({SDL_SCANCODE_8});
  EXPECT_EQ(in().select, std::optional<std::uint8_t>{7});
  in().select.reset();
  tap({SDL_SCANCODE_9, SDL_SCANCODE_0});  // not bound
  EXPECT_FALSE(in().select.has_value());
}

TEST_F(InputApp, CycleCountsNetPresses) {
  tap({SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET});
  EXPECT_EQ(in().cycle, 0);
  tap({SDL_SCANCODE_RIGHTBRACKET});
  tap({SDL_SCANCODE_RIGHTBRACKET});
  EXPECT_EQ(in().cycle, 2);
  tap({SDL_SCANCODE_LEFTBRACKET});
  EXPECT_EQ(in().cycle, 1);
  in().cycle = 0;  // the consumer applies it
  tap({SDL_SCANCODE_LEFTBRACKET});
  EXPECT_EQ(in().cycle, -1);
}

TEST_F(InputApp, WheelAccumulatesUntilApplied) {
  mouse().scroll(1.0f);
  mouse().scroll(0.5f);
  frame();
  EXPECT_EQ(in().zoom, 1.5f);
  frame();  // no wheel this frame
  EXPECT_EQ(in().zoom, 1.5f);
  mouse().scroll(-3.0f);
  frame();
  EXPECT_EQ(in().zoom, -1.5f);
  in().zoom = 0.0f;
  frame();
  EXPECT_EQ(in().zoom, 0.0f);
}

TEST_F(InputApp, ViewSwitchesFlipOnEachPress) {
  struct Case {
    SDL_Scancode key;
    bool DebugView::*field;
  };
  const Case cases[] = {
      {SDL_SCANCODE_F1, &DebugView::show_chunks}, {SDL_SCANCODE_F2, &DebugView::show_temperature},
      {SDL_SCANCODE_F3, &DebugView::hide_hud},    {SDL_SCANCODE_TAB, &DebugView::show_codex},
      {SDL_SCANCODE_T, &DebugView::north_up},
  };
  for (const Case& c : cases) {
    view() = DebugView{};
    tap({c.key});
    EXPECT_TRUE(view().*c.field) << c.key;
    frame();  // no press, no flip
    EXPECT_TRUE(view().*c.field) << c.key;
    tap({c.key});
    EXPECT_FALSE(view().*c.field) << c.key;
    // The other four never moved.
    int on = view().show_chunks + view().show_temperature + view().hide_hud + view().show_codex + view().north_up;
    EXPECT_EQ(on, 0);
  }
  tap({SDL_SCANCODE_F1});
  keys().press(SDL_SCANCODE_F1);  // held over frames: one flip per press
  frame();
  frame();
  EXPECT_FALSE(view().show_chunks);
}

TEST_F(InputApp, CursorNeedsOneCameraAndTheCursorInside) {
  frame();
  // No camera yet: stays (0, 0).
  window().cursor_physical = engine::Vec2{150.0f, 25.0f};
  frame();
  EXPECT_EQ(in().cursor_world, (engine::Vec2{0.0f, 0.0f}));

  spawn_camera(1000.0f, 500.0f, 2.0f);
  frame();
  const auto expect =
      engine::viewport_to_world(engine::Transform::from_xyz(1000.0f, 500.0f, 100.0f),
                                engine::OrthographicProjection{2.0f}, window().logical_size(),
                                engine::Vec2{150.0f / window().scale_factor, 25.0f / window().scale_factor});
  ASSERT_TRUE(expect.has_value());
  EXPECT_EQ(in().cursor_world, *expect);
  // Right of the centre and above it on screen: larger x, larger y.
  EXPECT_GT(in().cursor_world.x, 1000.0f);
  EXPECT_GT(in().cursor_world.y, 500.0f);

  // Leaving the window keeps the last position.
  window().cursor_physical.reset();
  frame();
  EXPECT_EQ(in().cursor_world, *expect);
  // A position on the far edge counts as outside.
  window().cursor_physical = engine::Vec2{static_cast<float>(window().physical_width), 10.0f};
  frame();
  EXPECT_EQ(in().cursor_world, *expect);

  // A second camera blocks every update.
  spawn_camera(0.0f, 0.0f, 1.0f);
  window().cursor_physical = engine::Vec2{10.0f, 10.0f};
  frame();
  EXPECT_EQ(in().cursor_world, *expect);
}

}  // namespace
