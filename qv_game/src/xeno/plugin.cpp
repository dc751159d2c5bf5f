#include <algorithm>
#include <array>
#include <cmath>

#include "geom/fmath.hpp"

#include "qv_game/sim.hpp"
#include "qv_game/xeno.hpp"
#include "qv_sim/world.hpp"

namespace xeno {

using qv_matter::MaterialId;
using qv_matter::Phase;
using qv_matter::Tag;
using qv_matter::tag_bit;

namespace {

constexpr std::uint32_t FORBIDDEN_TAGS = tag_bit(Tag::Metal) | tag_bit(Tag::Glass) | tag_bit(Tag::Human);
constexpr std::uint32_t NATURAL_TAGS = tag_bit(Tag::Earth) | tag_bit(Tag::Ice) | tag_bit(Tag::Stone) |
                                       tag_bit(Tag::Sand) | tag_bit(Tag::Mud) | tag_bit(Tag::Crystal) |
                                       tag_bit(Tag::Salt) | tag_bit(Tag::Organic);
constexpr std::uint8_t SOFT_HARDNESS = 220;  // strictly below
// Every point lies within about 2.3 units of its nearest cell's centre.
constexpr float ANCHOR_SLACK = 4.0f;
constexpr qv_hex::CellPos OFF_GRID{-1, -1};

bool open_phase(Phase p) { return p == Phase::Void || p == Phase::Gas || p == Phase::Liquid; }

// Whether any of the six neighbours of an in-world cell holds Xenomass.
bool touches_xenomass(const qv_sim::World& w, qv_hex::CellPos p, MaterialId xenomass) {
  const auto& dirs = qv_hex::HEX_DIRS[qv_hex::row_parity(p.row)];
  for (const qv_hex::HexDir d : dirs) {
    const std::int32_t c = p.col + d.dc, r = p.row + d.dr;  // p is in the world: no overflow
    if (w.in_world(c, r) && qv_sim::cell::material(w.at(c, r)) == xenomass) return true;
  }
  return false;
}

// Asks for the cell's line and those of the rows above and below, where its
// neighbours lie; a hint only, so cells outside the world are skipped.
void prefetch_around(const qv_sim::World& w, qv_hex::CellPos p) {
  for (std::int32_t r = p.row - 1; r <= p.row + 1; ++r)
    if (w.in_world(p.col, r))
      __builtin_prefetch(&w.chunk_ptrs[w.chunk_index(p.col, r)][qv_sim::local_index(p.col, r)]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Plugin and systems

void XenoPlugin::build(engine::App& app) const {
  app.add_systems<spread>(engine::Stage::FixedUpdate, sim::GameSet::Post)
      .add_systems<draw_nodes>(engine::Stage::Update);
}

void spawn_node(engine::Commands& commands, sim::Sim& sim, float x, float y) {
  Node node = plant(sim, x, y);
  commands.spawn(engine::Transform::from_xyz(x, y, NODE_DEPTH), std::move(node), sim::GameEntity{});
}

void spread(engine::ResMut<sim::Sim> sim, engine::ResMut<sim::Messages> messages,
            engine::Query<const engine::Transform, Node> nodes, engine::Query<player::Player> catalyst,
            engine::Commands& commands) {
  const std::uint32_t k = tend_nodes(*sim, *messages, nodes, commands);
  // With no Catalyst, or more than one, nothing is fed.
  if (auto one = catalyst.single()) {
    player::Player& p = std::get<1>(*one);
    p.energy = fed_energy(p.energy, p.max_energy, k);
  }
}

void draw_nodes(engine::Query<const engine::Transform, const Node> nodes, engine::ResMut<engine::Shapes> shapes) {
  for (auto [entity, transform, node] : nodes) {
    const geom::Vec2 p = transform.translation.xy();
    shapes->circle(p, DOT_RADIUS, DOT_COLOR, CIRCLE_SEGMENTS);
    shapes->circle(p, node.reach, REACH_COLOR, CIRCLE_SEGMENTS);
  }
}

// ---------------------------------------------------------------------------
// Plain functions

bool soft_natural(const qv_matter::Material& m) {
  return (m.phase == Phase::Powder || m.phase == Phase::Solid) && (m.tags & FORBIDDEN_TAGS) == 0 &&
         (m.tags & NATURAL_TAGS) != 0 && m.hardness < SOFT_HARDNESS;
}

bool infestable(const sim::Sim& sim, MaterialId id, bool near_core) {
  if (id == sim.xenomass) return false;
  if (id == sim.core_matter && near_core) return true;
  return soft_natural(sim.materials->materials[id]);
}

Node plant(sim::Sim& sim, float x, float y) {
  qv_sim::World& w = sim.planet.world;
  const geom::Vec2 centre = w.gravity_centre;
  const float dx = x - centre.x, dy = y - centre.y;
  const bool near_core = std::sqrt(dx * dx + dy * dy) < sim.planet.core_radius + NEAR_CORE_MARGIN;

  // The disc's bounding box, clipped to the world: cells outside it are never
  // in the disc, and clipping keeps the loops finite for any point.
  const std::int32_t row0 = std::max(geom::floor_i32((y - PLANT_RADIUS - 2.0f) / 3.0f), 0);
  const std::int32_t row1 = std::min(geom::ceil_i32((y + PLANT_RADIUS) / 3.0f), w.height - 1);
  const std::int32_t col0 = std::max(geom::floor_i32((x - PLANT_RADIUS - 4.0f) / 4.0f), 0);
  const std::int32_t col1 = std::min(geom::ceil_i32((x + PLANT_RADIUS) / 4.0f), w.width - 1);
  const auto& materials = sim.materials->materials;
  // Each decision reads only its own cell, so converting while scanning
  // gives the same cells, in the same order, as collecting them first.
  for (std::int32_t r = row0; r <= row1; ++r) {
    for (std::int32_t c = col0; c <= col1; ++c) {
      const geom::Vec2 p = qv_hex::cell_center(c, r);
      const float ex = p.x - x, ey = p.y - y;
      if (!(std::sqrt(ex * ex + ey * ey) <= PLANT_RADIUS)) continue;
      const MaterialId id = qv_sim::cell::material(w.at(c, r));
      if (open_phase(materials[id].phase) || infestable(sim, id, near_core)) w.place(c, r, sim.xenomass);
    }
  }

  // Even a metal floor gets this one cell, so every node starts anchored.
  qv_hex::CellPos anchor = qv_hex::world_to_cell(x, y);
  // For a non-finite or astronomically distant point the nearest-cell search
  // gives up and answers (0, 0), a real cell: the node would live forever on
  // a Xenomass cell in the world's corner. Such a point gets an anchor
  // outside the world instead, like any other point off the grid.
  if (!(geom::distance(qv_hex::cell_center(anchor.col, anchor.row), {x, y}) <= ANCHOR_SLACK)) anchor = OFF_GRID;
  w.place(anchor.col, anchor.row, sim.xenomass);
  return Node{START_REACH, near_core ? MAX_REACH_NEAR_CORE : MAX_REACH, anchor, near_core};
}

bool anchor_lost(const sim::Sim& sim, const Node& node) {
  const qv_sim::World& w = sim.planet.world;
  if (!w.in_world(node.anchor.col, node.anchor.row)) return true;
  return qv_sim::cell::material(w.at(node.anchor.col, node.anchor.row)) != sim.xenomass;
}

qv_sim::Rng growth_stream(std::uint64_t entity, std::uint64_t tick) {
  using qv_sim::sm;
  return qv_sim::Rng{sm(sm(sm(entity ^ STREAM_SALT) ^ tick)) | 1};
}

float unit_draw(qv_sim::Rng& rng) {
  return static_cast<float>(rng.next() >> 40) * 0x1p-24f;  // 24 bits: exact in a float
}

void grow(sim::Sim& sim, Node& node, geom::Vec2 at, std::uint64_t entity, std::uint64_t tick) {
  node.reach = std::min(node.reach + GROWTH_PER_STEP, node.max_reach);
  qv_sim::World& w = sim.planet.world;
  const std::uint32_t attempts = node.near_core ? ATTEMPTS_NEAR_CORE : ATTEMPTS;

  // Where the attempts land depends only on the stream, not on the cells, so
  // all of them are found first and their cells fetched ahead: a grown node's
  // attempts scatter over more cells than the caches hold.
  std::array<qv_hex::CellPos, ATTEMPTS_NEAR_CORE> targets;
  qv_sim::Rng rng = growth_stream(entity, tick);
  for (std::uint32_t i = 0; i < attempts; ++i) {
    const float angle = unit_draw(rng) * geom::TAU;
    const float distance = std::sqrt(unit_draw(rng)) * node.reach;
    const float px = at.x + distance * geom::cos(angle);
    const float py = at.y + distance * geom::sin(angle);
    targets[i] = qv_hex::world_to_cell(px, py);
    prefetch_around(w, targets[i]);
  }

  const auto& materials = sim.materials->materials;
  for (std::uint32_t i = 0; i < attempts; ++i) {
    const qv_hex::CellPos p = targets[i];
    if (!w.in_world(p.col, p.row)) continue;
    const MaterialId id = qv_sim::cell::material(w.at(p.col, p.row));
    // Growth never takes Void, Gas or Liquid, whatever a table makes of CoreMatter.
    if (open_phase(materials[id].phase) || !infestable(sim, id, node.near_core)) continue;
    if (touches_xenomass(w, p, sim.xenomass)) w.place(p.col, p.row, sim.xenomass);
  }
}

std::uint32_t tend_nodes(sim::Sim& sim, sim::Messages& messages, engine::Query<const engine::Transform, Node>& nodes,
                         engine::Commands& commands) {
  const std::uint64_t t = sim.planet.world.tick;
  std::uint32_t k = 0;
  for (auto [entity, transform, node] : nodes) {
    ++k;
    if (t % ANCHOR_PERIOD == 0 && anchor_lost(sim, node)) {
      commands.despawn(entity);
      messages.push(NODE_LOST_MESSAGE);
      continue;
    }
    if (t % 2 == 0) grow(sim, node, transform.translation.xy(), entity.to_bits(), t);
  }
  return k;
}

float fed_energy(float energy, float max_energy, std::uint32_t nodes) {
  return std::min(energy + ENERGY_PER_NODE * static_cast<float>(nodes), max_energy);
}

}  // namespace xeno
