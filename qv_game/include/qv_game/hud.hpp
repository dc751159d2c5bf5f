#pragma once
// The HUD: plain text over the game view in three UI text nodes.
//
// Contents
//   1. The nodes        - markers, sizes, colours, places, the help text
//   2. The texts        - the status and message texts built from game state
//   3. HudPlugin and its systems
//
// The HUD only reads game state and writes its own nodes. Both dynamic texts
// are built from scratch every frame; the HUD keeps no state of its own.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "qv_game/body.hpp"
#include "qv_game/input.hpp"
#include "qv_game/player.hpp"
#include "qv_game/sim.hpp"
#include "qv_game/units.hpp"
#include "qv_matter/material_table.hpp"
#include "qv_sim/world.hpp"

namespace hud {

using geom::Vec2;

// ---------------------------------------------------------------------------
// 1. The nodes
// ---------------------------------------------------------------------------

// Markers, each on exactly one node.
struct HudText {};      // the status text, top left
struct MessageText {};  // banners, the lance countdown and messages, top right
struct HelpText {};     // the controls, bottom left

inline constexpr float STATUS_FONT_SIZE = 14.0f;
inline constexpr float MESSAGE_FONT_SIZE = 18.0f;
inline constexpr float HELP_FONT_SIZE = 12.0f;
inline constexpr engine::Color TEXT_COLOR{0.92f, 0.90f, 1.0f, 0.95f};  // status and messages
inline constexpr engine::Color HELP_COLOR{0.80f, 0.80f, 0.90f, 0.60f};

// Three lines, no line break at the end.
inline constexpr std::string_view HELP_TEXT =
    "WASD move  Shift dash  LMB absorb  RMB emit  1-8 / [ ] select  Q mix  Z/C heat/cool\n"
    "E gravity well  R repulsor  V vacuum  F infest  X shed  Tab codex  T camera  wheel zoom\n"
    "F1 chunks  F2 temperature  F3 hide HUD  Enter new planet (after win/loss)";

// The frame-rate series: a 120-frame history smoothed by 2/121.
inline constexpr std::size_t FPS_HISTORY = 120;
inline constexpr double FPS_SMOOTHING = 2.0 / 121.0;

// ---------------------------------------------------------------------------
// 2. The texts
// ---------------------------------------------------------------------------

// The single Catalyst's state, when there is exactly one.
struct CatalystState {
  const player::Player& player;
  const body::Health& health;
};

// Everything the status text shows.
struct StatusInputs {
  const qv_sim::World& cells;                      // step figures, size, cells, gravity centre
  std::span<const qv_matter::Material> materials;  // names, indexed by id
  float planet_radius = 0.0f;
  bool show_codex = false;
  Vec2 cursor{};  // PlayerInput.cursor_world
  const sim::Conquest& conquest;
  const units::Director& director;
  std::optional<double> fps{};  // the smoothed "fps"; none before the first frame
  std::optional<CatalystState> catalyst{};
};

// The status text, line by line: frame rate and step cost; the Catalyst's
// block (integrity, energy, tier and mass, heat tolerance and armour, the
// Crucible's total and first 12 stacks, the last reaction, the codex); the
// threat; the conquest figures; and the cell under the cursor while it lies
// in the grid.
std::string status_text(const StatusInputs& in);

// The message text: the win or loss banner, the lance countdown, then every
// message, oldest first, each on its own line.
std::string message_text(sim::Outcome outcome, const units::Director& director, const sim::Messages& messages);

// ---------------------------------------------------------------------------
// 3. HudPlugin and its systems
// ---------------------------------------------------------------------------

// Adds the frame-time diagnostics (history 120, smoothing 2/121), setup at
// start-up and update every frame.
struct HudPlugin {
  void build(engine::App& app) const;
};

// Start-up: queues the status, message and help nodes, in that order.
void setup(engine::Commands& commands);

// Per frame: the help and status visibility from DebugView.hide_hud (the
// message node stays visible), then the status text and, given a single
// status node, the message text. A node that is not alone is left as it is,
// and without a single status node nothing but the help changes.
void update(engine::Res<sim::Sim> sim, engine::Res<input::DebugView> view, engine::Res<input::PlayerInput> in,
            engine::Res<sim::Messages> messages, engine::Res<sim::Conquest> conquest,
            engine::Res<units::Director> director, engine::Res<sim::Outcome> outcome,
            engine::Res<engine::Diagnostics> diagnostics,
            engine::Query<const player::Player, const body::Health> catalyst,
            engine::Query<engine::Text, engine::Visibility, const HudText> status,
            engine::Query<engine::Text, const MessageText> message,
            engine::Query<engine::Visibility, const HelpText> help);

}  // namespace hud
