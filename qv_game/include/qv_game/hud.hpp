#pragma once
// The HUD: status, messages and help as text nodes.

#include "engine/engine.hpp"

namespace hud {

struct HudPlugin {
  void build(engine::App& app) const;
};

// The module's systems, in the order they are registered.
void setup();
void update();

}  // namespace hud
