#pragma once
// Projectiles: flying shots that dig, deposit their matter or hit bodies of another faction.

#include "engine/engine.hpp"

namespace projectile {

struct ProjectilePlugin {
  void build(engine::App& app) const;
};

// The module's systems, in the order they are registered.
void step_projectiles();
void draw_projectiles();

}  // namespace projectile
