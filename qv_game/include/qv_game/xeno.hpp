#pragma once
// Xeno nodes: planting, growth of Xenomass around them, and their loss.

#include "engine/engine.hpp"

namespace xeno {

struct XenoPlugin {
  void build(engine::App& app) const;
};

// The module's systems, in the order they are registered.
void spread();
void draw_nodes();

}  // namespace xeno
