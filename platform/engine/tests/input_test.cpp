// Input: presses last exactly one frame, the wheel sums per frame, and SDL's
// events reach Keyboard, Mouse, Window and AppExit.
#include "engine/input.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "headless.hpp"

namespace {

using engine::MouseButton;
using engine::Stage;
using engine::World;
using engine_test::FRAME;

// What the PreUpdate stage saw, frame by frame.
struct Seen {
  // One entry per update, recorded from PreUpdate.
  std::vector<bool> pressed, held, mouse_pressed, mouse_held;
  std::vector<float> wheel;
};
// Events pushed before an update show up here in that same update, so input is collected before
// PreUpdate systems run.
void observe(World& w) {
  auto& s = w.resource<Seen>();
  const auto& k = w.resource<engine::Keyboard>();
  const auto& m = w.resource<engine::Mouse>();
  s.pressed.push_back(k.pressed(SDL_SCANCODE_SPACE));
  s.held.push_back(k.held(SDL_SCANCODE_SPACE));
  s.mouse_pressed.push_back(m.pressed(MouseButton::Right));
  s.mouse_held.push_back(m.held(MouseButton::Right));
  s.wheel.push_back(m.wheel_y());
}

engine::App observed() {
  engine::App app = engine_test::headless_app();
  app.init_resource<Seen>().add_systems<observe>(Stage::PreUpdate);
  return app;
}

void push_key(Uint32 type, SDL_Scancode code, bool repeat = false) {
  SDL_Event ev{};
  ev.type = type;
  ev.key.keysym.scancode = code;
  ev.key.repeat = repeat ? 1 : 0;
  // The state is set to match the event type, so each pushed key event is consistent.
  ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  // Fails if SDL's queue rejects the event; ASSERT in a helper aborts only the helper.
  ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

void push_button(Uint32 type, Uint8 button) {
  SDL_Event ev{};
  ev.type = type;
  ev.button.button = button;
  ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

void push_wheel(float y) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEWHEEL;
  // The engine sums preciseY: pushing 1 and 2.5 reads 3.5, where y alone would give 1 + 2 = 3.
  ev.wheel.preciseY = y;
  ev.wheel.y = static_cast<Sint32>(y);
  ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

using B = std::vector<bool>;

TEST(Input, KeyEventIsPressedInExactlyOneFrame) {
  engine::App app = observed();
  app.update(FRAME);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
  app.update(FRAME);
  // A repeat keeps the key held but is not a new press.
  push_key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, true);  // auto-repeat is no new press
  app.update(FRAME);
  app.update(FRAME);
  push_key(SDL_KEYUP, SDL_SCANCODE_SPACE);
  app.update(FRAME);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_SPACE);  // down and up within one frame
  // Down and up in one frame: the expected trace is pressed that frame but not held.
  push_key(SDL_KEYUP, SDL_SCANCODE_SPACE);
  app.update(FRAME);
  app.update(FRAME);
  const auto& s = app.world().resource<Seen>();
  // The frames run as: idle, down, repeat, held, up, tap, idle.
  EXPECT_EQ(s.pressed, (B{false, true, false, false, false, true, false}));
  EXPECT_EQ(s.held, (B{false, true, true, true, false, false, false}));
}

TEST(Input, InjectedPressBehavesLikeAnEvent) {
  engine::App app = observed();
  auto& keys = app.world().resource<engine::Keyboard>();
  auto& mouse = app.world().resource<engine::Mouse>();
  keys.press(SDL_SCANCODE_SPACE);
  mouse.press(MouseButton::Right);
  app.update(FRAME);
  // The key is already held, so this press is not reported as pressed again.
  keys.press(SDL_SCANCODE_SPACE);  // still held: not pressed again
  app.update(FRAME);
  keys.release(SDL_SCANCODE_SPACE);
  mouse.release(MouseButton::Right);
  app.update(FRAME);
  const auto& s = app.world().resource<Seen>();
  EXPECT_EQ(s.pressed, (B{true, false, false}));
  EXPECT_EQ(s.held, (B{true, true, false}));
  EXPECT_EQ(s.mouse_pressed, (B{true, false, false}));
  EXPECT_EQ(s.mouse_held, (B{true, true, false}));
}

TEST(Input, MouseButtonsAndWheelFromEvents) {
  engine::App app = observed();
  push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
  push_wheel(1.f);
  push_wheel(2.5f);
  app.update(FRAME);
  push_wheel(-1.f);
  app.update(FRAME);
  push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
  app.update(FRAME);
  // Injected scroll is counted like a wheel event for that frame only.
  app.world().resource<engine::Mouse>().scroll(0.5f);
  app.update(FRAME);
  const auto& s = app.world().resource<Seen>();
  EXPECT_EQ(s.mouse_pressed, (B{true, false, false, false}));
  EXPECT_EQ(s.mouse_held, (B{true, true, false, false}));
  // Wheel totals are per frame: 1 + 2.5, then -1, then 0 with no events, then the injected 0.5.
  EXPECT_EQ(s.wheel, (std::vector<float>{3.5f, -1.f, 0.f, 0.5f}));
}

TEST(Input, CursorInPhysicalPixelsUntilItLeaves) {
  engine::App app = engine_test::headless_app(160, 120);
  const auto& window = app.world().resource<engine::Window>();
  EXPECT_EQ(window.title, "engine test");
  EXPECT_EQ(window.physical_width, 160u);
  EXPECT_EQ(window.width(), 160.f);
  // At scale 1, logical and physical pixels match, so the motion position is read back unchanged.
  EXPECT_EQ(window.scale_factor, 1.f);

  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.x = 30;
  ev.motion.y = 40;
  SDL_PushEvent(&ev);
  app.update(FRAME);
  ASSERT_TRUE(window.cursor_physical);
  EXPECT_EQ(*window.cursor_physical, (engine::Vec2{30.f, 40.f}));

  ev = {};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = SDL_WINDOWEVENT_LEAVE;
  SDL_PushEvent(&ev);
  app.update(FRAME);
  // Leaving the window clears the cursor position.
  EXPECT_FALSE(window.cursor_physical);
}

TEST(Input, WindowCloseEndsTheLoopWithStatusZero) {
  // Both a quit event and a window-close event are tried, each on a fresh app.
  for (Uint8 kind : {Uint8{0}, Uint8{1}}) {
    engine::App app = engine_test::headless_app();
    app.update(FRAME);
    SDL_Event ev{};
    if (kind == 0) {
      ev.type = SDL_QUIT;
    } else {
      ev.type = SDL_WINDOWEVENT;
      ev.window.event = SDL_WINDOWEVENT_CLOSE;
    }
    SDL_PushEvent(&ev);
    // run() returns 0 when the window is closed, and exits rather than looping forever.
    EXPECT_EQ(app.run(), 0);
  }
}

}  // namespace
