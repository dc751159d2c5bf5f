#include "qv_game/monkey.hpp"

#include <array>
#include <cstdlib>
#include <variant>

namespace monkey {

namespace {

using engine::MouseButton;
using Control = std::variant<SDL_Scancode, MouseButton>;

// A control the monkey holds down for a while: each frame it goes down with
// `on` and comes up with `off` (so it stays down about 1 / off frames).
struct Held {
  Control control;
  float on;
  float off;
};

// clang-format off
constexpr std::array<Held, 10> HELD = {{
    {SDL_SCANCODE_W, 1.0f / 40, 1.0f / 25},
    {SDL_SCANCODE_A, 1.0f / 40, 1.0f / 25},
    {SDL_SCANCODE_S, 1.0f / 50, 1.0f / 25},
    {SDL_SCANCODE_D, 1.0f / 40, 1.0f / 25},
    {MouseButton::Left, 1.0f / 40, 1.0f / 60},   // long absorbs, so it grows
    {MouseButton::Right, 1.0f / 60, 1.0f / 40},
    {SDL_SCANCODE_Z, 1.0f / 200, 1.0f / 40},
    {SDL_SCANCODE_C, 1.0f / 200, 1.0f / 40},
    {SDL_SCANCODE_X, 1.0f / 400, 1.0f / 30},     // shedding empties the Crucible fast
    {MouseButton::Middle, 1.0f / 600, 1.0f / 30},  // bound to nothing
}};

// A key tapped (down for one frame) with this chance per frame.
struct Tap {
  SDL_Scancode key;
  float chance;
};

constexpr std::array<Tap, 23> TAPS = {{
    {SDL_SCANCODE_LSHIFT, 1.0f / 150}, {SDL_SCANCODE_SPACE, 1.0f / 150}, {SDL_SCANCODE_RSHIFT, 1.0f / 600},
    {SDL_SCANCODE_Q, 1.0f / 300},      {SDL_SCANCODE_E, 1.0f / 400},     {SDL_SCANCODE_R, 1.0f / 400},
    {SDL_SCANCODE_V, 1.0f / 400},      {SDL_SCANCODE_F, 1.0f / 300},
    {SDL_SCANCODE_1, 1.0f / 800},      {SDL_SCANCODE_2, 1.0f / 800},     {SDL_SCANCODE_3, 1.0f / 800},
    {SDL_SCANCODE_4, 1.0f / 800},      {SDL_SCANCODE_5, 1.0f / 800},     {SDL_SCANCODE_6, 1.0f / 800},
    {SDL_SCANCODE_7, 1.0f / 800},      {SDL_SCANCODE_8, 1.0f / 800},
    {SDL_SCANCODE_RIGHTBRACKET, 1.0f / 300}, {SDL_SCANCODE_LEFTBRACKET, 1.0f / 300},
    {SDL_SCANCODE_F1, 1.0f / 1500},    {SDL_SCANCODE_F2, 1.0f / 1500},   {SDL_SCANCODE_F3, 1.0f / 1500},
    {SDL_SCANCODE_TAB, 1.0f / 1000},   {SDL_SCANCODE_T, 1.0f / 1500},
}};
// clang-format on

constexpr float ENTER_CHANCE = 1.0f / 200;  // acts only after a win or a loss
constexpr float CURSOR_MOVE = 1.0f / 20;
constexpr float CURSOR_OUTSIDE = 1.0f / 10;  // of the moves
constexpr float WHEEL_TURN = 1.0f / 12;      // a notch while sweeping
constexpr float WHEEL_REST = 1.0f / 240;     // leaving a target for the next

bool is_held(Control c, const engine::Keyboard& keys, const engine::Mouse& mouse) {
  if (const auto* key = std::get_if<SDL_Scancode>(&c)) return keys.held(*key);
  return mouse.held(std::get<MouseButton>(c));
}

void set_held(Control c, bool down, engine::Keyboard& keys, engine::Mouse& mouse) {
  if (const auto* key = std::get_if<SDL_Scancode>(&c)) {
    if (down) keys.press(*key);
    else keys.release(*key);
    return;
  }
  const MouseButton b = std::get<MouseButton>(c);
  if (down) mouse.press(b);
  else mouse.release(b);
}

// A uniform float in [0, n) from one draw.
float uniform_below(qv_sim::Rng& rng, std::uint32_t n) {
  return static_cast<float>(rng.draw32()) * (1.0f / 4294967296.0f) * static_cast<float>(n);
}

}  // namespace

void MonkeyPlugin::build(engine::App& app) const {
  app.insert_resource(Monkey::seeded(seed));
  app.add_systems<act>(engine::Stage::First);
}

void act(engine::ResMut<Monkey> monkey, engine::ResMut<engine::Keyboard> keys, engine::ResMut<engine::Mouse> mouse,
         engine::ResMut<engine::Window> window) {
  qv_sim::Rng& rng = monkey->rng;
  if (monkey->tapped) keys->release(*monkey->tapped);
  monkey->tapped.reset();

  for (const Held& h : HELD) {
    const bool down = is_held(h.control, *keys, *mouse);
    if (rng.chance(down ? h.off : h.on)) set_held(h.control, !down, *keys, *mouse);
  }

  for (const Tap& t : TAPS) {
    if (!rng.chance(t.chance)) continue;
    keys->press(t.key);
    monkey->tapped = t.key;
    break;  // one a frame, like fingers
  }
  if (!monkey->tapped && rng.chance(ENTER_CHANCE)) {
    keys->press(SDL_SCANCODE_RETURN);
    monkey->tapped = SDL_SCANCODE_RETURN;
  }

  if (rng.chance(CURSOR_MOVE)) {
    if (rng.chance(CURSOR_OUTSIDE) || window->physical_width == 0 || window->physical_height == 0) {
      window->cursor_physical.reset();
    } else {
      const float x = uniform_below(rng, window->physical_width);
      const float y = uniform_below(rng, window->physical_height);
      window->cursor_physical = engine::Vec2{x, y};
    }
  }

  if (monkey->wheel != monkey->target) {
    if (rng.chance(WHEEL_TURN)) {
      const float turn = monkey->target > monkey->wheel ? 1.0f : -1.0f;
      monkey->wheel += turn;
      mouse->scroll(turn);
    }
  } else if (monkey->sweeps == 0 || rng.chance(WHEEL_REST)) {
    // Both ends first, then anywhere in the band.
    monkey->target = monkey->sweeps == 0
                         ? WHEEL_HIGH
                         : WHEEL_LOW +
                               static_cast<float>(rng.uniform(static_cast<std::uint32_t>(WHEEL_HIGH - WHEEL_LOW)));
    ++monkey->sweeps;
  }
  ++monkey->frames;
}

std::optional<std::uint64_t> parse_seed(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> seed_from_env() {
  const char* value = std::getenv(SEED_VARIABLE.data());
  if (value == nullptr) return std::nullopt;
  return parse_seed(value);
}

}  // namespace monkey
