#pragma once
// The HUD: status, messages and help as text nodes.

#include "engine/engine.hpp"

namespace hud {

struct HudPlugin {
  void build(engine::App& app) const;
};

}  // namespace hud
