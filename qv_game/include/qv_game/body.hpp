#pragma once
// Bodies: every creature of the game, the Catalyst and each hostile unit, is
// a disc that falls toward the planet's centre, floats and slows in liquids,
// is bent by gravity wells and repulsors, and collides with the cell world.
// Bodies never collide with each other. Projectiles are not bodies.
//
// Every entity with a Body also has a Transform (x, y: the world position;
// the depth is the spawner's), Health, Faction and GameEntity.
//
// Contents
//   1. Components        - Body, Health, Faction
//   2. Plugin, systems   - physics (GameSet::Physics), hazards (GameSet::Hazards)
//   3. One body's step   - the physics of one body against the cell world
//   4. One body's hazard - what the ground around a body does to it
//
// Both systems read the world as the previous tick left it (the world step
// runs later in the fixed step), change no cell, run whatever the Outcome,
// and allocate nothing: their scans read the chunk arrays directly.

#include <cstdint>

#include "engine/engine.hpp"
#include "geom/geom.hpp"

namespace qv_sim {
class World;
}
namespace qv_matter {
struct Material;
struct MaterialTable;
}  // namespace qv_matter
namespace sim {
struct Sim;
}

namespace body {

using geom::Vec2;

// ---------------------------------------------------------------------------
// 1. Components
// ---------------------------------------------------------------------------

// Component: motion and contact state. Written every fixed step by physics.
struct Body {
  Vec2 velocity{};             // world units per second
  Vec2 thrust{};               // self-propulsion for this tick, set before physics; physics never clears it
  Vec2 contact_normal{};       // push-out direction of the last collision moving into a surface; kept otherwise
  float radius = 0.0f;         // world units
  float mass = 1.0f;           // divides field pulls; below 0.5 counts as 0.5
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
  float hp = 0.0f;  // at 0 or below the body dies
  float max_hp = 0.0f;
  float armor = 0.0f;           // share of hazard and projectile damage removed
  float heat_tolerance = 0.0f;  // kelvin; heat hurts only above it
  bool organic = false;         // toxins hurt; remains become Flesh
  bool mechanical = false;      // charged cells hurt more
};

// Component: the side a body (or a shot) is on.
enum class Faction : std::uint8_t { Catalyst = 0, Human = 1, Native = 2 };

// ---------------------------------------------------------------------------
// 2. Plugin and systems
// ---------------------------------------------------------------------------

// physics in GameSet::Physics and hazards in GameSet::Hazards; nothing else.
struct BodyPlugin {
  void build(engine::App& app) const;
};

// Fixed step: moves every (Transform, Body) with step_body, in query order.
void physics(engine::Res<sim::Sim> sim, engine::Query<engine::Transform, Body> bodies);
// Fixed step, after physics: hurts every (Transform, Body, Health) with
// apply_hazards, small bodies on alternate ticks (see hazard_skipped).
void hazards(engine::Res<sim::Sim> sim, engine::Query<const engine::Transform, Body, Health> bodies);

// ---------------------------------------------------------------------------
// 3. One body's step
// ---------------------------------------------------------------------------

inline constexpr float DT = 1.0f / 60.0f;  // the fixed step, 0.016666668 s
inline constexpr float GRAVITY = 200.0f;
inline constexpr float FIELD_PULL = 500.0f;
inline constexpr float MIN_MASS = 0.5f;
inline constexpr float BUOYANCY = 0.8f;  // share of planet gravity a liquid cancels
inline constexpr float SPEED_CAP = 1500.0f;
inline constexpr float COLLISION_MARGIN = 2.2f;  // added to the radius for the cell scan
inline constexpr float MAX_PUSH = 4.0f;          // largest push-out per sub-step
inline constexpr float RESTITUTION = 1.1f;       // the normal speed comes back at a tenth
inline constexpr float TANGENTIAL_FRICTION = 0.08f;
inline constexpr float GROUNDED_THRESHOLD = 0.4f;  // normal . up above this is ground
inline constexpr float NEAR_CONTACT = 0.001f;      // closer to a cell centre than this pushes up
inline constexpr int MAX_SUBSTEPS = 16;

// Sub-steps of a tick at `speed`, each moving at most 2 units: 1..16, and
// 13 at the speed cap.
int substep_count(float speed);

// Moves one body at `position` through one fixed step and returns its new
// position. Writes velocity, contact_normal, impact_speed, grounded and
// in_liquid; reads the rest. Uses only the world and the body's own state.
Vec2 step_body(const qv_sim::World& world, const qv_matter::MaterialTable& materials, Body& body, Vec2 position);

// ---------------------------------------------------------------------------
// 4. One body's hazards
// ---------------------------------------------------------------------------

inline constexpr float SAMPLE_MARGIN = 3.0f;
inline constexpr float SMALL_RADIUS = 10.0f;   // below: sampled every second tick, twice the damage
inline constexpr float COLD_START = 200.0f;    // kelvin
inline constexpr float COLD_DAMAGE = 0.002f;   // per kelvin below COLD_START
inline constexpr float HEAT_DAMAGE = 0.0009f;  // per kelvin above the body's tolerance
inline constexpr float ACID_DAMAGE = 1.5f;     // at a share of 1
inline constexpr float TOXIN_DAMAGE = 0.4f;    // at a share of 1, organic bodies only
inline constexpr float CHARGE_DAMAGE_MECHANICAL = 2.0f;
inline constexpr float CHARGE_DAMAGE_OTHER = 0.6f;
inline constexpr float FREEZE_BELOW = 150.0f;  // kelvin
inline constexpr float FREEZE_SLOW = 0.9f;     // velocity factor per sampled tick

// The cells around one body, summed up. The defaults are what a sample of no
// cell at all gives.
struct HazardSample {
  float hottest = 0.0f;    // kelvin
  float coldest = 290.0f;  // kelvin
  float acid = 0.0f;       // share of sampled cells tagged Acid
  float toxin = 0.0f;      // share tagged Toxin
  bool charged = false;    // some sampled cell is charged
  friend bool operator==(const HazardSample&, const HazardSample&) = default;
};

// Whether the k-th body of this tick's walk (k counts every body, skipped or
// not) sits this tick out: small bodies are sampled on alternate ticks.
bool hazard_skipped(float radius, std::uint64_t k, std::uint64_t tick);

// The non-Void cells inside the world whose centres lie within radius + 3 of p.
HazardSample sample_hazards(const qv_sim::World& world, const qv_matter::MaterialTable& materials, Vec2 p,
                            float radius);

// The damage of one sample before armour, doubled for small bodies.
float hazard_damage(const HazardSample& sample, float radius, const Health& health);

// One sampled tick for one body: hp loses the armoured damage (0 included),
// and deep cold slows the body.
void apply_hazards(const qv_sim::World& world, const qv_matter::MaterialTable& materials, Vec2 position, Body& body,
                   Health& health);

}  // namespace body
