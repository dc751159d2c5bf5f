#pragma once
// Hostile units: kinds and spawning, behaviour, actions and weapons, deaths and the threat director.

#include "engine/engine.hpp"

namespace units {

struct UnitsPlugin {
  void build(engine::App& app) const;
};

// The module's systems, in the order they are registered.
void ai();
void deaths();
void director();
void spawn_run();
void draw_units();

}  // namespace units
