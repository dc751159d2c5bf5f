#pragma once
// Input state, refreshed from SDL's events at the start of every frame.
//
//   Keyboard  physical keys (SDL scancodes): held, and pressed this frame
//   Mouse     buttons held / pressed this frame, the frame's vertical wheel sum
//   Window    the primary window: title, sizes, scale factor, cursor
//
// "Pressed" holds for exactly the one frame in which the key went down; the
// press and the wheel sum are forgotten at the end of that frame. Tests inject
// input by calling press / release / scroll or setting the cursor between two
// App::update calls; the next frame sees it exactly as if SDL had reported it.

#include <SDL_scancode.h>

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/math.hpp"

namespace engine {

class Keyboard {
 public:
  bool held(SDL_Scancode key) const { return held_.test(key); }
  bool pressed(SDL_Scancode key) const { return pressed_.test(key); }

  void press(SDL_Scancode key);  // also pressed this frame unless already held
  void release(SDL_Scancode key) { held_.reset(key); }
  void release_all() { held_.reset(); }
  void end_frame() { pressed_.reset(); }

 private:
  std::bitset<SDL_NUM_SCANCODES> held_;
  std::bitset<SDL_NUM_SCANCODES> pressed_;
};

enum class MouseButton : std::uint8_t { Left, Middle, Right, X1, X2 };

class Mouse {
 public:
  bool held(MouseButton b) const { return held_.test(bit(b)); }
  bool pressed(MouseButton b) const { return pressed_.test(bit(b)); }
  // Sum of this frame's vertical wheel movement, in SDL's units (notches);
  // positive away from the user.
  float wheel_y() const { return wheel_y_; }

  void press(MouseButton b);
  void release(MouseButton b) { held_.reset(bit(b)); }
  void scroll(float amount) { wheel_y_ += amount; }
  void end_frame();

 private:
  static std::size_t bit(MouseButton b) { return static_cast<std::size_t>(b); }
  std::bitset<5> held_;
  std::bitset<5> pressed_;
  float wheel_y_ = 0.f;
};

// The primary window. Logical sizes are physical pixels divided by the scale factor.
struct Window {
  std::string title{};
  std::uint32_t physical_width = 0;
  std::uint32_t physical_height = 0;
  float scale_factor = 1.f;
  // In physical pixels from the top-left corner; none while outside the window.
  std::optional<Vec2> cursor_physical{};

  float width() const { return static_cast<float>(physical_width) / scale_factor; }
  float height() const { return static_cast<float>(physical_height) / scale_factor; }
  Vec2 logical_size() const { return {width(), height()}; }
};

}  // namespace engine
