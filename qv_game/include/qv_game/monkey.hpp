#pragma once
// The monkey: seeded random hands on the keyboard and the mouse, for long
// unattended runs of the whole game (the monkey test, scripts/monkey and the
// soak of the real binary).
//
// Each frame, in the First stage right after the framework has read SDL's
// events, it holds and lets go of the held controls (W A S D, both buttons,
// Z C X), taps the one-shot keys now and then (dash, Q E R V F, the digits,
// [ ], the view switches, Enter), moves the cursor to random pixels of the
// window (sometimes out of it) and turns the wheel. The game then reads all
// of it through input::gather exactly as it reads a person's input.
//
// Everything it does is drawn from its own xorshift64* stream seeded by the
// seed alone, so a headless run of fixed frames is the same run every time.
// The wheel sweeps between targets within a band of net turns, so the
// camera's zoom covers the whole useful range (full and coarse chunk
// images) without ever showing the whole planet; its first two targets are
// the ends of the band, reached within the first half minute, so that a long
// run has seen its widest views (and their memory) by its first minute.
//
// The binary installs it only when QUORVANTIS_MONKEY names a seed (see
// seed_from_env); without that variable the game never sees it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "qv_sim/rng.hpp"

namespace monkey {

inline constexpr std::string_view SEED_VARIABLE = "QUORVANTIS_MONKEY";
inline constexpr float WHEEL_LOW = -12.0f;  // net wheel: zoomed out to about 2.8
inline constexpr float WHEEL_HIGH = 10.0f;  // zoomed in to about 0.17

// Resource: the monkey's stream and what it is holding.
struct Monkey {
  qv_sim::Rng rng{};
  std::uint64_t frames = 0;
  float wheel = 0.0f;        // sum of every wheel turn so far
  float target = WHEEL_LOW;  // where the wheel is turning to
  std::uint32_t sweeps = 0;  // targets reached
  // The one-shot key tapped last frame, let go of in this one.
  std::optional<SDL_Scancode> tapped{};

  static Monkey seeded(std::uint64_t seed) { return Monkey{qv_sim::Rng{qv_sim::sm(seed ^ 0x4D4F4E4B4559ull) | 1}}; }
};

// Inserts Monkey and adds act to the First stage, after the framework's
// event reading. Add it after the game's plugins.
struct MonkeyPlugin {
  std::uint64_t seed = 0;
  void build(engine::App& app) const;
};

// First stage: one frame of the monkey's hands.
void act(engine::ResMut<Monkey> monkey, engine::ResMut<engine::Keyboard> keys, engine::ResMut<engine::Mouse> mouse,
         engine::ResMut<engine::Window> window);

// The seed in QUORVANTIS_MONKEY (unsigned decimal); none when the variable
// is unset or is not a number.
std::optional<std::uint64_t> seed_from_env();
// The same for any text.
std::optional<std::uint64_t> parse_seed(std::string_view text);

}  // namespace monkey
