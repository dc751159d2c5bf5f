#pragma once
// Projectiles: flying shots that dig, deposit their matter or hit bodies of another faction.

#include "engine/engine.hpp"

namespace projectile {

struct ProjectilePlugin {
  void build(engine::App& app) const;
};

}  // namespace projectile
