#pragma once
// Bodies: Body, Health and Faction, movement against the cell world (physics) and the environmental hazards.

#include "engine/engine.hpp"

namespace body {

struct BodyPlugin {
  void build(engine::App& app) const;
};

}  // namespace body
