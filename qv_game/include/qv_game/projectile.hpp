#pragma once
// Projectiles: small shots that fall toward the planet's centre, hit bodies of
// other factions, stop at the ground and leave their matter in the world. A
// shot carries a payload (some cells of one material) or is a plain bolt;
// bolts with dig power break the cell they strike.
//
// Every projectile entity has a Transform (x, y: the world position; the
// spawners give it depth 1), Projectile and GameEntity, and no Body, Health
// or Faction: shots never hit each other. Only other modules spawn them.
//
// Contents
//   1. Projectile, Payload   - the component and the matter it carries
//   2. The target snapshot   - the bodies one run of step_projectiles sees
//   3. One shot, one tick    - fly and draw_projectile, the logic under the
//                              systems, on explicit state
//   4. ProjectilePlugin and its two systems
//
// All arithmetic is in 32-bit floats, in the order written.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "qv_game/body.hpp"
#include "qv_matter/material_table.hpp"

namespace sim {
struct Sim;
}

namespace projectile {

using geom::Vec2;

// ---------------------------------------------------------------------------
// 1. Projectile, Payload
// ---------------------------------------------------------------------------

// Matter carried by a shot: `count` cells of `material` at `temperature`.
struct Payload {
  qv_matter::MaterialId material = 0;
  std::uint16_t count = 0;
  std::int16_t temperature = 0;  // kelvin
};

// Component.
struct Projectile {
  std::optional<Payload> payload{};                 // none for a bolt
  Vec2 velocity{};                                  // world units per second
  std::uint32_t life = 0;                           // ticks left; a tick that starts at 1 or 0 is the last
  float damage = 0.0f;                              // dealt to the first hostile body hit, before armour
  float gravity_scale = 0.0f;                       // planet gravity is 200 x this toward the centre
  body::Faction faction = body::Faction::Catalyst;  // the shooter's side, never hit
  std::uint8_t dig_power = 0;                       // bolts break Powder / Solid cells softer than this; 0 never digs
};

inline constexpr float DT = 0.016666668f;             // the fixed step, 1/60 s
inline constexpr float GRAVITY = 200.0f;              // world units per second squared at scale 1
inline constexpr float MAX_SUBSTEP = 3.0f;            // world units: nothing thin is skipped
inline constexpr float HIT_MARGIN = 3.0f;             // added to a body's radius
inline constexpr std::int16_t DUG_POWDER_TEMP = 290;  // kelvin of the Air or Vacuum a bolt leaves

// How a payload and a bolt are drawn.
inline constexpr float PAYLOAD_RADIUS = 1.5f;
inline constexpr std::uint32_t PAYLOAD_SEGMENTS = 32;
inline constexpr float STREAK_LENGTH = 6.0f;
inline constexpr engine::Color BOLT_COLOR = engine::Color::srgb(1.0f, 0.95f, 0.6f);

// ---------------------------------------------------------------------------
// 2. The target snapshot
// ---------------------------------------------------------------------------

// One body as every shot of a run sees it: where it stood when the run began.
struct Target {
  engine::Entity entity{};
  Vec2 position{};
  float radius = 0.0f;
  body::Faction faction = body::Faction::Catalyst;
  body::Health* health = nullptr;  // hits land here at once
};

// Resource: the bodies of one step_projectiles run, in query order, kept
// between runs only so that its buffers are reused. Bodies hurt or killed
// during the run stay in it. The Health pointers hold only while the run
// lasts (no entity changes until its commands are applied).
//
// A coarse grid over the world rectangle indexes the records so that a shot
// tests only the bodies near it; each bucket lists, in record order, every
// record whose reach might cover a point of the bucket, so the first hostile
// record in a bucket that covers the point is the first in the whole list.
class TargetSnapshot {
 public:
  static constexpr float BUCKET = 64.0f;  // world units per grid bucket side

  // Starts a run over a world of `columns` x `rows` cells: no records.
  void clear(std::int32_t columns, std::int32_t rows);
  void add(const Target& target) {
    records_.push_back(target);
    indexed_ = false;
  }
  // Builds the grid over the records added since clear; until then
  // first_hit scans them all.
  void index();

  std::span<const Target> records() const { return records_; }

  // The first record, in order, of another faction than `shooter` whose
  // position lies closer to p than its radius + 3 (strictly); null if none.
  // The same answer as scanning every record.
  const Target* first_hit(Vec2 p, body::Faction shooter) const;

 private:
  struct Span {
    std::int32_t x0, y0, x1, y1;  // inclusive bucket range; empty when x1 < x0
  };
  Span buckets_of(const Target& t) const;
  std::int32_t bucket_x(float x) const;
  std::int32_t bucket_y(float y) const;

  std::vector<Target> records_;
  std::int32_t grid_w_ = 1, grid_h_ = 1;
  std::vector<std::uint32_t> starts_;  // grid_w_ * grid_h_ + 1 offsets into items_
  std::vector<std::uint32_t> items_;   // record indices, bucket by bucket
  std::vector<std::uint32_t> cursor_;  // where index() writes next, per bucket
  bool indexed_ = false;
};

// The plain scan over every record that first_hit must agree with.
const Target* first_hit_by_scan(std::span<const Target> targets, Vec2 p, body::Faction shooter);

// ---------------------------------------------------------------------------
// 3. One shot, one tick
// ---------------------------------------------------------------------------

// What one tick did to a shot.
struct Flight {
  bool done = false;           // impacted or expired: its payload is deposited, despawn it
  Vec2 end{};                  // where it flies on from, or where it impacted or expired
  std::uint32_t substeps = 0;  // sub-steps taken, the last one included
};

// Sub-steps for a velocity: max(ceil(|v dt| / 3), 1), with no upper limit.
std::uint32_t substep_count(Vec2 velocity);

// Moves one shot starting at `position` through one tick at world tick
// `tick` (the count of completed world steps): gravity, life, then sub-steps
// of at most 3 units. In each sub-step the first hostile target in reach is
// hit (health lowered by (1 - armour) x damage) and the shot impacts at the
// point before; a cell outside the world, or one that stops it, makes it
// impact there too. A payload stops at Powder and Solid, and (unless it is a
// Gas) at any Liquid but its own material. A bolt stops at Powder and Solid
// and on an even tick digs a cell softer than its dig power: Solid becomes
// Rubble, Powder becomes Air inside the atmosphere radius or Vacuum beyond,
// at 290 K. Without an impact a shot whose life was above 1 flies on, else it
// expires where it got to. Impact and expiry deposit the payload through
// Sim::deposit. Writes `shot`'s velocity and life, never the position.
Flight fly(sim::Sim& sim, const TargetSnapshot& targets, std::uint64_t tick, Vec2 position, Projectile& shot);

// A payload as a circle of radius 1.5 (32 segments) in its material's colour;
// a bolt as a 6-unit streak trailing its flight, a point when it stands still.
void draw_projectile(const qv_matter::MaterialTable& materials, Vec2 position, const Projectile& shot,
                     engine::Shapes& shapes);

// ---------------------------------------------------------------------------
// 4. ProjectilePlugin and its systems
// ---------------------------------------------------------------------------

// Inserts TargetSnapshot; step_projectiles in the fixed step's
// GameSet::Projectiles, draw_projectiles in the per-frame update stage.
struct ProjectilePlugin {
  void build(engine::App& app) const;
};

// The bodies a run can hit (a projectile is never one) and the shots it flies.
using Bodies = engine::Query<const engine::Transform, const body::Body, const body::Faction, body::Health>;
using Shots = engine::Query<engine::Transform, Projectile>;

// Fixed step, every outcome: snapshots the bodies in query order, flies every
// projectile in query order and queues the despawn of those done.
void step_projectiles(engine::ResMut<sim::Sim> sim, engine::ResMut<TargetSnapshot> targets, Bodies bodies,
                      Shots shots, engine::Commands& commands);
// Per frame: draws every projectile.
void draw_projectiles(engine::Res<sim::Sim> sim, engine::ResMut<engine::Shapes> shapes,
                      engine::Query<const engine::Transform, const Projectile> shots);

// The snapshot of step_projectiles: every body of `bodies` that is not a
// projectile, in query order, indexed over a world of `columns` x `rows` cells.
void snapshot_targets(Bodies& bodies, std::int32_t columns, std::int32_t rows, TargetSnapshot& out);

}  // namespace projectile
