#pragma once
// Hostile units: kinds and spawning, behaviour, actions and weapons, deaths and the threat director.

#include "engine/engine.hpp"

namespace units {

struct UnitsPlugin {
  void build(engine::App& app) const;
};

}  // namespace units
