#pragma once
// The Catalyst: its Crucible, control, absorbing and emitting, abilities, chemistry, ramming and death.

#include "engine/engine.hpp"

namespace player {

struct PlayerPlugin {
  void build(engine::App& app) const;
};

// The module's systems, in the order they are registered.
void control();
void absorb_emit();
void abilities();
void crucible_tick();
void ramming();
void death();
void observe();
void draw_player();

}  // namespace player
