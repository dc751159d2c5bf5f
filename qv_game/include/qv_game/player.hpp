#pragma once
// The Catalyst: its Crucible, control, absorbing and emitting, abilities, chemistry, ramming and death.

#include "engine/engine.hpp"

namespace player {

struct PlayerPlugin {
  void build(engine::App& app) const;
};

}  // namespace player
