#pragma once
// Input gathering: each rendered frame turns the keyboard and mouse into the
// player's intent (PlayerInput) and the five view switches (DebugView).
//
// Held states are overwritten every frame. One-shot presses are latched: they
// stay set until the system that acts on them clears them, so a press in a
// frame without a fixed step still reaches the next fixed step, once.
//
//   latch / pending value        cleared by
//   dash, select, cycle          player::control
//   mix, gravity_well, repulsor,
//   vacuum, infest               player::abilities
//   zoom                         camera::follow
//
// Both resources live for the whole run; a restart leaves them alone.

#include <cstdint>
#include <optional>

#include "engine/engine.hpp"

namespace input {

struct PlayerInput {
  std::optional<std::uint8_t> select{};  // slot 0..7 chosen with Digit 1..8, not yet applied
  engine::Vec2 move_dir{};               // W/A/S/D, unit length or zero
  engine::Vec2 cursor_world{};           // kept when it cannot be computed
  std::int32_t cycle = 0;                // net "]" minus "[" presses not yet applied
  float zoom = 0.0f;                     // wheel amount not yet applied
  bool absorb = false;                   // left mouse button held
  bool emit = false;                     // right mouse button held
  bool heat = false;                     // Z held
  bool cool = false;                     // C held
  bool shed = false;                     // X held
  bool dash = false;                     // latched: Left Shift or Space
  bool mix = false;                      // latched: Q
  bool gravity_well = false;             // latched: E
  bool repulsor = false;                 // latched: R
  bool vacuum = false;                   // latched: V
  bool infest = false;                   // latched: F
};

struct DebugView {
  bool show_chunks = false;       // F1: chunk outlines and pending work
  bool show_temperature = false;  // F2: chunk images in temperature colours
  bool hide_hud = false;          // F3
  bool show_codex = false;        // Tab: the full codex list
  bool north_up = false;          // T: no camera roll, movement along world axes
};

// Inserts PlayerInput and DebugView (defaults) and adds gather to the
// pre-update stage.
struct InputPlugin {
  void build(engine::App& app) const;
};

// Pre-update system: samples Keyboard, Mouse, the primary Window and the
// cameras into PlayerInput and DebugView. The framework reads its events in
// the First stage, so every press shows in exactly one run of gather.
using Cameras = engine::Query<const engine::Camera2d, const engine::Transform>;
using Projections = engine::Query<const engine::OrthographicProjection>;
void gather(engine::Res<engine::Keyboard> keys, engine::Res<engine::Mouse> mouse, engine::Res<engine::Window> window,
            engine::ResMut<PlayerInput> in, engine::ResMut<DebugView> view, Cameras cameras, Projections projections);

}  // namespace input
