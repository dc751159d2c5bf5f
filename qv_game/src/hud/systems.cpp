// The HUD's two systems: spawning the nodes, and refreshing them every frame.

#include <string>
#include <utility>

#include "qv_game/hud.hpp"

namespace hud {

// Spawns three text nodes, each with a marker that update finds it by: status at top left,
// messages at top right, help at bottom left. The first two start empty and are filled in by
// update.
void setup(engine::Commands& commands) {
  commands.spawn(engine::Text{.value = "", .font_size = STATUS_FONT_SIZE, .color = TEXT_COLOR},
                 engine::Node{.left = 10.0f, .top = 8.0f}, engine::Visibility::Inherited, HudText{});
  commands.spawn(engine::Text{.value = "", .font_size = MESSAGE_FONT_SIZE, .color = TEXT_COLOR},
                 engine::Node{.top = 8.0f, .right = 14.0f}, engine::Visibility::Inherited, MessageText{});
  commands.spawn(engine::Text{.value = std::string(HELP_TEXT), .font_size = HELP_FONT_SIZE, .color = HELP_COLOR},
                 engine::Node{.left = 10.0f, .bottom = 8.0f}, engine::Visibility::Inherited, HelpText{});
}

void update(engine::Res<sim::Sim> sim, engine::Res<input::DebugView> view, engine::Res<input::PlayerInput> in,
            engine::Res<sim::Messages> messages, engine::Res<sim::Conquest> conquest,
            engine::Res<units::Director> director, engine::Res<sim::Outcome> outcome,
            engine::Res<engine::Diagnostics> diagnostics,
            engine::Query<const player::Player, const body::Health> catalyst,
            engine::Query<engine::Text, engine::Visibility, const HudText> status,
            engine::Query<engine::Text, const MessageText> message,
            engine::Query<engine::Visibility, const HelpText> help) {
  // The hide_hud toggle applies to the status and help nodes. The message node's query has no
  // Visibility, so win, loss and lance messages stay shown.
  const engine::Visibility shown = view->hide_hud ? engine::Visibility::Hidden : engine::Visibility::Inherited;
  if (auto node = help.single()) std::get<1>(*node) = shown;

  auto status_node = status.single();
  // If the status node is missing, the function returns before the message text is refreshed as
  // well.
  if (!status_node) return;
  auto& [status_entity, status_text_component, status_visibility, status_marker] = *status_node;
  status_visibility = shown;  // hidden, the text is still rebuilt

  // fps is optional; until the diagnostics have a value, status_text prints 0.
  StatusInputs inputs{.cells = sim->planet.world,
                      .materials = sim->materials->materials,
                      .planet_radius = sim->planet.radius,
                      .show_codex = view->show_codex,
                      .cursor = in->cursor_world,
                      .conquest = *conquest,
                      .director = *director,
                      .fps = diagnostics->smoothed("fps")};
  // The vitals, crucible and codex sections appear only when catalyst.single() yields one entity.
  if (auto one = catalyst.single()) inputs.catalyst.emplace(std::get<1>(*one), std::get<2>(*one));
  status_text_component.value = status_text(inputs);

  if (auto node = message.single()) std::get<1>(*node).value = message_text(*outcome, *director, *messages);
}

}  // namespace hud
