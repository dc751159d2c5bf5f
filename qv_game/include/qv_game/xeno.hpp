#pragma once
// Xeno nodes: planting, growth of Xenomass around them, and their loss.
//
// A node is planted by the Catalyst's infest ability. Planting turns the
// ground around the point into Xenomass at once; from then on the node grows
// Xenomass at random within its reach (only into soft natural ground next to
// Xenomass, never into open air or liquid), feeds the Catalyst energy, and
// dies when the cell it is anchored to stops being Xenomass. The Xenomass it
// made stays when it dies.
//
// Contents
//   1. Node and the constants
//   2. XenoPlugin, spawn_node, the systems
//   3. The plain functions the systems are made of
//
// Everything runs on the calling thread and allocates nothing. Growth draws
// only from the node's own stream (its entity id and the tick), so a planet
// grows the same way on every run.

#include <cstdint>

#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "qv_game/player.hpp"
#include "qv_game/sim.hpp"
#include "qv_hex/hex.hpp"
#include "qv_sim/rng.hpp"

namespace xeno {

// ---------------------------------------------------------------------------
// 1. Node and the constants
// ---------------------------------------------------------------------------

inline constexpr float NEAR_CORE_MARGIN = 300.0f;  // beyond Planet::core_radius
inline constexpr float PLANT_RADIUS = 14.0f;
inline constexpr float START_REACH = 16.0f;
inline constexpr float MAX_REACH = 170.0f;
inline constexpr float MAX_REACH_NEAR_CORE = 520.0f;
inline constexpr float GROWTH_PER_STEP = 0.15f;     // reach gained on every even tick
inline constexpr std::uint64_t ANCHOR_PERIOD = 30;  // ticks between anchor checks
inline constexpr std::uint32_t ATTEMPTS = 16;       // growth attempts per even tick
inline constexpr std::uint32_t ATTEMPTS_NEAR_CORE = 64;
inline constexpr std::uint64_t STREAM_SALT = 0x86E6B7951C608613ull;
inline constexpr float ENERGY_PER_NODE = 0.015f;  // Catalyst energy per node per tick
inline constexpr float NODE_DEPTH = 2.0f;
inline constexpr std::uint32_t CIRCLE_SEGMENTS = 32;
inline constexpr float DOT_RADIUS = 6.0f;  // the drawn dot
inline constexpr engine::Color DOT_COLOR = engine::Color::srgb(0.9f, 0.3f, 1.0f, 1.0f);
inline constexpr engine::Color REACH_COLOR = engine::Color::srgb(0.7f, 0.2f, 1.0f, 0.15f);
inline constexpr std::string_view NODE_LOST_MESSAGE = "A Xenomass node has been destroyed!";

// Component. A node entity also has a Transform (the planting point, depth 2)
// and sim::GameEntity.
struct Node {
  float reach = START_REACH;    // world units; cells are converted within it. Only grows.
  float max_reach = MAX_REACH;  // MAX_REACH_NEAR_CORE for a node near the core
  qv_hex::CellPos anchor{};     // the cell nearest the planting point; lost Xenomass here kills the node
  bool near_core = false;       // planted closer than core_radius + 300 to the planet's centre
  friend bool operator==(const Node&, const Node&) = default;
};

// ---------------------------------------------------------------------------
// 2. XenoPlugin, spawn_node, the systems
// ---------------------------------------------------------------------------

// spread in the fixed step's GameSet::Post; draw_nodes per frame.
struct XenoPlugin {
  void build(engine::App& app) const;
};

// Plants a node at world point (x, y): the cells change at once (see plant),
// the node entity arrives when `commands` are applied. A point outside the
// world changes nothing, yet its node is made; it dies at the next anchor check.
void spawn_node(engine::Commands& commands, sim::Sim& sim, float x, float y);

// Fixed step, after the world step, with t = World::tick: every node counts
// toward the Catalyst's energy; on ticks divisible by 30 a node whose anchor
// lost its Xenomass is despawned with NODE_LOST_MESSAGE; on even ticks the
// living nodes grow.
void spread(engine::ResMut<sim::Sim> sim, engine::ResMut<sim::Messages> messages,
            engine::Query<const engine::Transform, Node> nodes, engine::Query<player::Player> catalyst,
            engine::Commands& commands);

// Per frame: a dot and the reach of every node.
void draw_nodes(engine::Query<const engine::Transform, const Node> nodes, engine::ResMut<engine::Shapes> shapes);

// ---------------------------------------------------------------------------
// 3. The plain functions
// ---------------------------------------------------------------------------

// Powder or Solid; none of Metal, Glass, Human; one of Earth, Ice, Stone,
// Sand, Mud, Crystal, Salt, Organic; hardness below 220.
bool soft_natural(const qv_matter::Material& m);

// Whether growth (or planting) of a node may take a cell of material `id`:
// never Xenomass; soft natural matter; CoreMatter only for a node near the core.
bool infestable(const sim::Sim& sim, qv_matter::MaterialId id, bool near_core);

// The cell changes of planting at (x, y) and the node they make. In scan
// order (rows, then columns, ascending), every cell within 14 units whose
// phase is Void, Gas or Liquid, or that is infestable for the new node,
// receives Xenomass; then the cell nearest the point does, whatever it held.
Node plant(sim::Sim& sim, float x, float y);

// Whether the node's anchor is outside the world or no longer Xenomass.
bool anchor_lost(const sim::Sim& sim, const Node& node);

// The node's random stream at tick t: sm(sm(sm(entity ^ salt) ^ t)) | 1,
// where `entity` is the node entity's 64-bit id.
qv_sim::Rng growth_stream(std::uint64_t entity, std::uint64_t tick);

// A uniform draw in [0, 1): the top 24 bits of one output, times 2^-24.
float unit_draw(qv_sim::Rng& rng);

// One growth step of the node at `at`: reach grows by 0.15 up to max_reach,
// then 16 (64 near the core) random points within the new reach; the cell
// nearest each receives Xenomass when it is in the world, infestable, and
// has a Xenomass neighbour.
void grow(sim::Sim& sim, Node& node, geom::Vec2 at, std::uint64_t entity, std::uint64_t tick);

// The node pass of spread, for this tick: checks anchors, queues despawns,
// pushes the message, grows. Returns how many nodes there were, the ones
// destroyed now included (each feeds the Catalyst this tick).
std::uint32_t tend_nodes(sim::Sim& sim, sim::Messages& messages, engine::Query<const engine::Transform, Node>& nodes,
                         engine::Commands& commands);

// The Catalyst's energy after a tick fed by `nodes` nodes:
// min(energy + 0.015 x nodes, max_energy).
float fed_energy(float energy, float max_energy, std::uint32_t nodes);

}  // namespace xeno
