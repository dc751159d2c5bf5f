// What a unit senses and where it goes: its stream and stagger, the line of
// sight, turret power, the target search, the goal and the steering.
#include <cassert>
#include <cmath>

#include "qv_game/units.hpp"

namespace units {

namespace {

using qv_matter::Phase;

// Checked at compile time so a kind's reach can stand for its body radius.
constexpr bool reach_is_radius() {
  for (std::size_t k = 0; k < UNIT_KIND_COUNT; ++k)
    if (BEHAVIOUR[k].reach != KINDS[k].radius) return false;
  return true;
}
static_assert(reach_is_radius(), "a kind's reach is its body radius");

// Only Powder and Solid cells block sight.
bool blocks_sight(Phase p) { return p == Phase::Powder || p == Phase::Solid; }

Vec2 dir(Vec2 v) { return geom::normalize_or_zero(v); }

}  // namespace

// ------------------------------------------------------------ stream, stagger

qv_sim::Rng unit_stream(engine::Entity unit, std::uint64_t tick) {
  using qv_sim::sm;
  // The unit's bits, salted and mixed with the tick, give one stream per unit per tick. The | 1
  // makes the state odd, so it is never zero.
  return qv_sim::Rng{sm(sm(sm(unit.to_bits() ^ UNIT_STREAM_SALT) ^ tick)) | 1};
}

// A unit acts once every STAGGER ticks, and adding its index spreads units across those ticks.
bool staggered(engine::Entity unit, std::uint64_t tick) { return (tick + unit.index) % STAGGER == 0; }

bool draw_below(std::uint64_t output, float threshold) {
  // Compares the top 32 bits of output, so threshold is on a 0..2^32 scale: 2^31 passes about half
  // the draws.
  return static_cast<float>(static_cast<std::uint32_t>(output >> 32)) < threshold;
}

Frame frame_at(Vec2 p, Vec2 gravity_centre) {
  const Vec2 down = dir(gravity_centre - p);
  // tangent is down turned a quarter turn. At the gravity centre itself all three axes are zero.
  return Frame{down, -down, Vec2{-down.y, down.x}};
}

// ------------------------------------------------------------ line of sight

bool line_of_sight(const qv_sim::World& world, std::span<const qv_matter::Material> materials, Vec2 p, Vec2 q) {
  const Vec2 delta = q - p;
  // Samples about every 3 units; with fewer than 2 samples the points count as visible.
  const std::int32_t n = geom::trunc_i32(geom::length(delta) / 3.0f);
  if (n < 2) return true;
  const float steps = static_cast<float>(n);
  // Only interior samples are tested, so the cells under p and q themselves never block.
  for (std::int32_t j = 1; j < n; ++j) {
    const Vec2 s = p + delta * static_cast<float>(j) / steps;
    const qv_hex::CellPos c = qv_hex::world_to_cell(s.x, s.y);
    // A sample leaving the world blocks sight.
    if (!world.in_world(c.col, c.row)) return false;
    if (blocks_sight(materials[qv_sim::cell::material(world.at(c.col, c.row))].phase)) return false;
  }
  return true;
}

// ------------------------------------------------------------ turret power

namespace {

std::uint64_t cell_key(qv_hex::CellPos c) {
  // col fills the high 32 bits and row the low, so distinct cells give distinct keys.
  return (std::uint64_t{static_cast<std::uint32_t>(c.col)} << 32) | static_cast<std::uint32_t>(c.row);
}

}  // namespace

// An open-addressed set over the cells of one search: a slot belongs to the
// current search when its mark equals mark_, so nothing is cleared between
// searches.
bool CircuitSearch::known(qv_hex::CellPos c) const {
  const std::uint64_t key = cell_key(c);
  // Probes from the hashed slot until it reaches a slot not marked for this search, which ends the
  // chain.
  for (std::size_t i = qv_sim::sm(key) & (SLOTS - 1);; i = (i + 1) & (SLOTS - 1)) {
    if (marks_[i] != mark_) return false;
    if (keys_[i] == key) return true;
  }
}

void CircuitSearch::add(qv_hex::CellPos c) {
  const std::uint64_t key = cell_key(c);
  std::size_t i = qv_sim::sm(key) & (SLOTS - 1);
  while (marks_[i] == mark_) i = (i + 1) & (SLOTS - 1);
  marks_[i] = mark_;
  keys_[i] = key;
  list_.push_back(c);
}

bool CircuitSearch::powered(const qv_sim::World& world, qv_matter::MaterialId circuit, qv_matter::MaterialId battery,
                            const PowerLink& link) {
  const auto holds = [&](qv_hex::CellPos c, qv_matter::MaterialId m) {
    return world.in_world(c.col, c.row) && qv_sim::cell::material(world.at(c.col, c.row)) == m;
  };
  // Both ends of the link must still hold circuit and battery respectively.
  if (!holds(link.circuit, circuit) || !holds(link.battery, battery)) return false;

  if (++mark_ == 0) {  // the marks wrapped: forget every old search once
    std::fill(marks_.begin(), marks_.end(), 0u);
    mark_ = 1;
  }
  list_.clear();
  add(link.circuit);
  // Breadth-first walk over connected circuit cells from link.circuit; it gives up once MAX_CELLS
  // cells are listed.
  for (std::size_t next = 0; next < list_.size() && list_.size() < MAX_CELLS; ++next) {
    const qv_hex::CellPos c = list_[next];
    for (int d = 0; d < qv_hex::DIR_COUNT; ++d) {
      const qv_hex::CellPos n = qv_hex::neighbour(c.col, c.row, d);
      if (!world.in_world(n.col, n.row)) continue;
      const qv_matter::MaterialId m = qv_sim::cell::material(world.at(n.col, n.row));
      // A Battery cell is never listed, so it needs no look-up.
      if (m == battery) return true;
      if (m == circuit && !known(n)) add(n);
    }
  }
  return false;
}

// ------------------------------------------------------------ target search

const TargetEntry* search_target(std::span<const TargetEntry> targets, const sim::Sim& sim, sim::Outcome outcome,
                                 engine::Entity self, Vec2 p, body::Faction faction, float sight) {
  const bool human = faction == body::Faction::Human;
  const qv_sim::World& world = sim.planet.world;
  const std::span<const qv_matter::Material> materials = sim.materials->materials;
  const TargetEntry* found = nullptr;
  float found_d = 0.0f;
  for (const TargetEntry& e : targets) {
    // Own faction and self are never targets, and neither is the player once the round is lost.
    if (e.faction == faction || e.entity == self) continue;
    if (e.is_player && outcome == sim::Outcome::Lost) continue;
    // Hiding only affects human searchers: they see a hidden player only within HIDDEN_SIGHT times
    // their sight.
    const float seen = human && e.is_player && e.hidden ? HIDDEN_SIGHT * sight : sight;
    const float d = geom::distance(e.position, p);
    // The nearest entry wins; a later entry at the same distance as the current best replaces it.
    if (d > seen || (found != nullptr && d > found_d)) continue;
    // The costly test last: only an entry that would win is looked at.
    if (human && !line_of_sight(world, materials, p, e.position)) continue;
    found = &e;
    found_d = d;
  }
  return found;
}

// ------------------------------------------------------------ goal, steering

Goal choose_goal(const KindBehaviour& row, const Unit& unit, Vec2 p, Vec2 tangent, const TargetEntry* seen) {
  if (seen == nullptr) {
    // Without a target, the unit returns home when beyond HOME_RANGE, else patrols along the
    // tangent in patrol_dir; both at IDLE_FACTOR.
    if (geom::distance(p, unit.home) > HOME_RANGE) return Goal{unit.home, IDLE_FACTOR};
    return Goal{p + PATROL_LEAD * unit.patrol_dir * tangent, IDLE_FACTOR};
  }
  const Vec2 q = seen->position;
  if (row.approach == Approach::Flee) return Goal{p + FLEE_DISTANCE * dir(p - q), 1.0f};
  // Ranged kinds hold position inside HOLD_SHARE of their range unless their approach is Press.
  if (row.range > 0.0f && geom::distance(q, p) < HOLD_SHARE * row.range && row.approach != Approach::Press)
    return Goal{std::nullopt, 1.0f};
  return Goal{q, 1.0f};
}

Vec2 flier_thrust(const KindBehaviour& row, Vec2 p, Vec2 home, Vec2 velocity, const Goal& goal) {
  // Past the leash, the flier heads home at double speed, ignoring the goal and damping.
  if (row.leash > 0.0f && geom::distance(p, home) > row.leash) return 2.0f * row.speed * dir(home - p);
  const Vec2 damping = -FLIER_DAMPING * velocity;
  // With no goal point there is only damping, so the flier slows.
  if (!goal.point) return damping;
  return damping + 2.0f * row.speed * goal.factor * dir(*goal.point - p);
}

Vec2 walker_thrust(const KindBehaviour& row, const body::Body& body, Vec2 p, Vec2 tangent, const Goal& goal) {
  float side = 0.0f;  // +0 counts as ahead, -0 as behind
  // Only which side of the goal lies along the tangent matters. With no goal point, side stays 0
  // and the thrust is zero.
  if (goal.point) side = std::signbit(geom::dot(tangent, *goal.point - p)) ? -1.0f : 1.0f;
  // Off the ground and out of liquid, thrust is scaled by AIR_GRIP.
  const float grip = body.grounded || body.in_liquid ? 1.0f : AIR_GRIP;
  return side * row.speed * goal.factor * grip * tangent;
}

bool maybe_jump(body::Body& body, const Frame& frame, const Goal& goal, qv_sim::Rng& rng) {
  // Only a grounded unit with a goal point, moving slower than JUMP_STUCK_SPEED along the tangent,
  // counts as stuck.
  if (!goal.point || !body.grounded || !(std::fabs(geom::dot(frame.tangent, body.velocity)) < JUMP_STUCK_SPEED))
    return false;
  // The draw decides whether to jump; true is returned for a stuck unit whether or not it jumped.
  if (draw_below(rng.next(), JUMP_BELOW)) body.velocity = body.velocity + JUMP_SPEED * frame.up;
  return true;
}

// ------------------------------------------------------------ the pass's lists

namespace {
constexpr std::uint32_t NONE = 0xFFFFFFFFu;
}

void AiPass::begin() {
  targets.clear();
  melee.clear();
  contact = false;
}

void AiPass::index() {
  // Clears slots left over from the previous pass, then maps each target's entity index to its
  // position in targets.
  for (std::uint32_t& slot : by_slot_) slot = NONE;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::uint32_t slot = targets[i].entity.index;
    // Grows to fit the largest index, filling new slots with NONE.
    if (slot >= by_slot_.size()) by_slot_.resize(std::size_t{slot} + 1, NONE);
    by_slot_[slot] = static_cast<std::uint32_t>(i);
  }
}

const TargetEntry* AiPass::find(engine::Entity entity) const {
  // Valid only after index() has run over the current targets.
  if (entity.index >= by_slot_.size() || by_slot_[entity.index] == NONE) return nullptr;
  const TargetEntry& e = targets[by_slot_[entity.index]];
  return e.entity == entity ? &e : nullptr;  // a reused slot is another entity
}

}  // namespace units
