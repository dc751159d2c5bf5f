#pragma once
// Bodies: every creature of the game, the Catalyst and each hostile unit, is
// a disc that falls toward the planet's centre, floats and slows in liquids,
// is bent by gravity wells and repulsors, and collides with the cell world.
// Bodies never collide with each other. Projectiles are not bodies.
//
// Every entity with a Body also has a Transform (x, y: the world position;
// the depth is the spawner's), Health, Faction and GameEntity.

#include <cstdint>

#include "engine/engine.hpp"
#include "geom/geom.hpp"

namespace body {

using geom::Vec2;

// Component: motion and contact state. Written every fixed step by physics.
struct Body {
  Vec2 velocity{};        // world units per second
  Vec2 thrust{};          // self-propulsion for this tick, set before physics; physics never clears it
  Vec2 contact_normal{};  // push-out direction of the last collision moving into a surface; kept otherwise
  float radius = 0.0f;    // world units
  float mass = 1.0f;      // divides field pulls; below 0.5 counts as 0.5
  float gravity_scale = 1.0f;  // planet gravity is 200 x this toward the centre; 0 for fliers and turrets
  float air_drag = 0.0f;       // per second, outside liquids
  float liquid_drag = 0.0f;    // per second, centre in a liquid
  float impact_speed = 0.0f;   // largest speed into a surface in the last tick; 0 when none
  bool pass_through = false;   // moves through cells without collision
  bool grounded = false;       // last tick touched a surface whose normal points up
  bool in_liquid = false;      // at the start of the last tick the centre was in a Liquid cell
};

// Component: integrity and what hurts it.
struct Health {
  float hp = 0.0f;              // at 0 or below the body dies
  float max_hp = 0.0f;
  float armor = 0.0f;           // share of hazard and projectile damage removed
  float heat_tolerance = 0.0f;  // kelvin; heat hurts only above it
  bool organic = false;         // toxins hurt; remains become Flesh
  bool mechanical = false;      // charged cells hurt more
};

// Component: the side a body (or a shot) is on.
enum class Faction : std::uint8_t { Catalyst = 0, Human = 1, Native = 2 };

// physics in GameSet::Physics and hazards in GameSet::Hazards; nothing else.
struct BodyPlugin {
  void build(engine::App& app) const;
};

// The module's systems, in the order they are registered.
void physics();
void hazards();

}  // namespace body
