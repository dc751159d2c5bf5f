/*
 * Turns the keyboard, mouse and window state into the PlayerInput and DebugView resources in the
 * PreUpdate stage. Held controls are rewritten every frame. One-shot presses are latched by OR and
 * left for their consumers to clear. Zoom accumulates wheel motion until the camera consumes it.
 * The cursor's world point is refreshed only when it can be computed, and keeps its last value
 * otherwise.
 */
#include "qv_game/input.hpp"

#include <cmath>

namespace input {

namespace {

using engine::Keyboard;
using engine::Mouse;
using engine::MouseButton;

void read_movement(const Keyboard& keys, PlayerInput& in) {
  const float x = (keys.held(SDL_SCANCODE_D) ? 1.0f : 0.0f) - (keys.held(SDL_SCANCODE_A) ? 1.0f : 0.0f);
  const float y = (keys.held(SDL_SCANCODE_W) ? 1.0f : 0.0f) - (keys.held(SDL_SCANCODE_S) ? 1.0f : 0.0f);
  // Diagonals are scaled to unit length: W with D gives about (0.707, 0.707). Opposite keys cancel
  // to zero, and zero stays zero rather than being divided by.
  const float len = std::sqrt(x * x + y * y);
  in.move_dir = len > 0.0f ? engine::Vec2{x / len, y / len} : engine::Vec2{};
}

void read_held(const Keyboard& keys, const Mouse& mouse, PlayerInput& in) {
  in.absorb = mouse.held(MouseButton::Left);
  in.emit = mouse.held(MouseButton::Right);
  in.heat = keys.held(SDL_SCANCODE_Z);
  in.cool = keys.held(SDL_SCANCODE_C);
  in.shed = keys.held(SDL_SCANCODE_X);
}

// Only ORed in: the consumers clear them.
void latch_presses(const Keyboard& keys, PlayerInput& in) {
  in.dash = in.dash || keys.pressed(SDL_SCANCODE_LSHIFT) || keys.pressed(SDL_SCANCODE_SPACE);
  in.mix = in.mix || keys.pressed(SDL_SCANCODE_Q);
  in.gravity_well = in.gravity_well || keys.pressed(SDL_SCANCODE_E);
  in.repulsor = in.repulsor || keys.pressed(SDL_SCANCODE_R);
  in.vacuum = in.vacuum || keys.pressed(SDL_SCANCODE_V);
  in.infest = in.infest || keys.pressed(SDL_SCANCODE_F);
}

void read_slots(const Keyboard& keys, PlayerInput& in) {
  // Ascending, so the highest digit pressed in one frame wins.
  constexpr SDL_Scancode DIGITS[8] = {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
                                      SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8};
  for (std::uint8_t slot = 0; slot < 8; ++slot)
    if (keys.pressed(DIGITS[slot])) in.select = slot;
  // select changes only on a press. Pressing both brackets in one frame leaves cycle unchanged.
  if (keys.pressed(SDL_SCANCODE_RIGHTBRACKET)) in.cycle += 1;
  if (keys.pressed(SDL_SCANCODE_LEFTBRACKET)) in.cycle -= 1;
}

void flip_views(const Keyboard& keys, DebugView& view) {
  // Each view toggles on pressed, not held.
  if (keys.pressed(SDL_SCANCODE_F1)) view.show_chunks = !view.show_chunks;
  if (keys.pressed(SDL_SCANCODE_F2)) view.show_temperature = !view.show_temperature;
  if (keys.pressed(SDL_SCANCODE_F3)) view.hide_hud = !view.hide_hud;
  if (keys.pressed(SDL_SCANCODE_TAB)) view.show_codex = !view.show_codex;
  if (keys.pressed(SDL_SCANCODE_T)) view.north_up = !view.north_up;
}

// The world point under the cursor, with exactly one window and exactly one
// camera (of any kind) and the cursor inside the window; else none.
std::optional<engine::Vec2> cursor_in_world(const engine::Window& window, Cameras& cameras,
                                            Projections& projections) {
  if (!window.cursor_physical) return std::nullopt;
  auto cam = cameras.single();
  if (!cam) return std::nullopt;
  const engine::Vec2 p = *window.cursor_physical;
  // The upper bounds are strict, so a point exactly on the right or bottom edge counts as outside.
  if (!(p.x >= 0.0f && p.y >= 0.0f && p.x < static_cast<float>(window.physical_width) &&
        p.y < static_cast<float>(window.physical_height)))
    return std::nullopt;
  const auto& [entity, camera, transform] = *cam;
  // A camera without a projection yields no point.
  const auto projection = projections.get(entity);
  if (!projection) return std::nullopt;
  // Physical pixels divided by the scale factor give logical ones, which viewport_to_world takes
  // along with the logical size. At scale 2, (200, 100) becomes (100, 50).
  const engine::Vec2 logical{p.x / window.scale_factor, p.y / window.scale_factor};
  return engine::viewport_to_world(transform, std::get<1>(*projection), window.logical_size(), logical);
}

}  // namespace

void InputPlugin::build(engine::App& app) const {
  // Both resources are inserted here with their defaults.
  app.insert_resource(PlayerInput{}).insert_resource(DebugView{}).add_systems<gather>(engine::Stage::PreUpdate);
}

void gather(engine::Res<Keyboard> keys, engine::Res<Mouse> mouse, engine::Res<engine::Window> window,
            engine::ResMut<PlayerInput> in, engine::ResMut<DebugView> view, Cameras cameras,
            Projections projections) {
  read_movement(*keys, *in);
  read_held(*keys, *mouse, *in);
  latch_presses(*keys, *in);
  read_slots(*keys, *in);
  // Wheel motion adds up until follow_camera applies it and clears it.
  in->zoom += mouse->wheel_y();
  flip_views(*keys, *view);
  // When no point is found, cursor_world keeps its last value.
  if (auto p = cursor_in_world(*window, cameras, projections)) in->cursor_world = *p;
}

}  // namespace input
