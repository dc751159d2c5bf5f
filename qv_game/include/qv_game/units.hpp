#pragma once
// Hostile units: the thirteen kinds, spawning, drawing, and (in later steps)
// behaviour, deaths and the threat director.
//
// Contents
//   1. UnitKind and the per-kind table
//   2. Unit, Director, Lance
//   3. Spawning         - one unit; a fresh planet's whole population
//   4. Drawing
//   5. UnitsPlugin and its systems
//
// Every kind reads the same table row by row; nothing branches on a kind.
// A unit entity carries a Transform (depth 3), Body, Health, Faction, Unit
// and GameEntity.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "qv_game/body.hpp"
#include "qv_game/sim.hpp"
#include "qv_gen/planet.hpp"
#include "qv_hex/hex.hpp"

namespace units {

using geom::Vec2;

// ---------------------------------------------------------------------------
// 1. UnitKind and the per-kind table
// ---------------------------------------------------------------------------

// Indexes every per-kind table. 0-8 are Human, 9-12 Native.
enum class UnitKind : std::uint8_t {
  Colonist = 0,     // unarmed; flees
  Miner = 1,        // digs near home; weak melee
  Trooper = 2,      // rifle bolts
  Builder = 3,      // Concrete barricades toward the Catalyst
  Flamer = 4,       // Fire shots
  CryoTrooper = 5,  // CryoGas shots
  Drone = 6,        // flies; Spark shots
  Mech = 7,         // armoured; Plasma shots
  Turret = 8,       // stationary; bolts while powered
  Burrower = 9,     // tunnels; melee
  Ember = 10,       // flies; drops Fire; melee
  AcidSpitter = 11, // Acid shots and drips; melee
  Giant = 12,       // flies; Lava and Plasma shots; strong melee
};
inline constexpr std::size_t UNIT_KIND_COUNT = 13;

constexpr std::size_t kind_index(UnitKind kind) { return std::to_underlying(kind); }

// What a kind is born with, and how it is drawn.
struct KindTraits {
  float radius;          // world units
  float mass;
  float gravity_scale;   // 0 for fliers, turrets and the burrower
  float air_drag;        // per second
  bool organic;          // mechanical is its opposite
  float hit_points;      // hp and max_hp at spawn
  float heat_tolerance;  // kelvin
  float armor;
  bool pass_through;     // moves through cells
  body::Faction faction;
  engine::Color color;   // sRGB; a turret's while powered
};

inline constexpr float UNIT_LIQUID_DRAG = 4.0f;
inline constexpr float UNIT_DEPTH = 3.0f;

namespace detail {
constexpr body::Faction H = body::Faction::Human;
constexpr body::Faction N = body::Faction::Native;
}  // namespace detail

// clang-format off
inline constexpr std::array<KindTraits, UNIT_KIND_COUNT> KINDS = {{
  //  radius mass  grav  air   organic  hp      heat    armor pass   faction     colour
    { 5.0f,  1.0f, 1.0f, 0.3f, true,    20.0f,  380.0f, 0.0f, false, detail::H, {0.9f, 0.85f, 0.7f, 1.0f}},
    { 5.0f,  1.0f, 1.0f, 0.3f, true,    30.0f,  380.0f, 0.0f, false, detail::H, {0.95f, 0.75f, 0.2f, 1.0f}},
    { 5.0f,  1.0f, 1.0f, 0.3f, true,    40.0f,  380.0f, 0.0f, false, detail::H, {0.3f, 0.6f, 1.0f, 1.0f}},
    { 5.0f,  1.0f, 1.0f, 0.3f, true,    35.0f,  380.0f, 0.0f, false, detail::H, {1.0f, 0.6f, 0.2f, 1.0f}},
    { 6.0f,  1.0f, 1.0f, 0.3f, true,    55.0f,  380.0f, 0.0f, false, detail::H, {1.0f, 0.3f, 0.1f, 1.0f}},
    { 6.0f,  1.0f, 1.0f, 0.3f, true,    55.0f,  380.0f, 0.0f, false, detail::H, {0.6f, 0.95f, 1.0f, 1.0f}},
    { 4.0f,  1.0f, 0.0f, 2.0f, false,   15.0f,  380.0f, 0.0f, false, detail::H, {0.8f, 0.8f, 0.9f, 1.0f}},
    {12.0f,  6.0f, 1.0f, 0.3f, false,  400.0f,  700.0f, 0.5f, false, detail::H, {0.5f, 0.55f, 0.65f, 1.0f}},
    { 6.0f,  1.0f, 0.0f, 2.0f, false,  120.0f,  700.0f, 0.0f, false, detail::H, {0.2f, 1.0f, 0.4f, 1.0f}},
    {10.0f,  1.0f, 0.0f, 2.0f, true,   160.0f,  900.0f, 0.0f, true,  detail::N, {0.6f, 0.45f, 0.35f, 1.0f}},
    { 3.0f,  1.0f, 0.0f, 2.0f, true,     8.0f, 1400.0f, 0.0f, false, detail::N, {1.0f, 0.7f, 0.1f, 1.0f}},
    { 6.0f,  1.0f, 1.0f, 0.3f, true,    60.0f,  380.0f, 0.0f, false, detail::N, {0.6f, 1.0f, 0.1f, 1.0f}},
    {30.0f,  1.0f, 0.0f, 2.0f, true,  2500.0f, 1700.0f, 0.0f, false, detail::N, {1.0f, 0.85f, 0.3f, 1.0f}},
}};
// clang-format on

// Any unit whose link has lost its power (only turrets have a link).
inline constexpr engine::Color UNPOWERED_COLOR{0.3f, 0.4f, 0.3f, 1.0f};
inline constexpr engine::Color HEALTH_BAR_COLOR{1.0f, 0.2f, 0.2f, 1.0f};

constexpr const KindTraits& traits(UnitKind kind) { return KINDS[kind_index(kind)]; }

// ---------------------------------------------------------------------------
// 2. Unit, Director, Lance
// ---------------------------------------------------------------------------

// The two cells that power a turret: the end of its Circuit line on the roof
// and a cell of its Battery block.
struct PowerLink {
  qv_hex::CellPos circuit{};
  qv_hex::CellPos battery{};
  friend bool operator==(const PowerLink&, const PowerLink&) = default;
};

// Component: a hostile unit's kind and behaviour state.
struct Unit {
  Vec2 home{};                          // anchor of patrol, digging and the Giant's leash
  std::optional<engine::Entity> target{};  // the body it is after
  Vec2 last_seen{};                     // the target's position when last found
  std::optional<PowerLink> link{};      // turrets only
  std::uint32_t cooldown = 0;           // ticks until it may fire again
  float patrol_dir = 1.0f;              // +1 or -1 along the surface tangent; 0 for turrets
  std::uint32_t shots = 0;              // shots fired
  bool has_target = false;              // the last staggered search found one
  bool active = true;                   // a turret only while powered
  UnitKind kind = UnitKind::Colonist;
};

// The pending orbital strike.
struct Lance {
  std::uint32_t countdown = 180;  // ticks until the strike
  float angle = 0.0f;             // the Catalyst's angle about the centre at the charge, [0, 2 pi)
};

// Resource: the threat director. Its defaults are each planet's start.
struct Director {
  std::uint64_t contact_ticks = 0;  // ticks a Human unit had the Catalyst as its target
  std::optional<Lance> lance{};
  float threat = 0.0f;              // at most 5
  std::uint32_t human_kills = 0;    // within 500 of the Catalyst
  std::uint32_t native_kills = 0;   // within 500 of the Catalyst
  float wave_timer = 20.0f;         // seconds
  float lance_timer = 30.0f;        // seconds; runs only while threat >= 4.5
  float native_timer = 30.0f;       // seconds
  std::int32_t announced_level = 0;
};

// ---------------------------------------------------------------------------
// 3. Spawning
// ---------------------------------------------------------------------------

// +1 when x, truncated toward zero to a saturated int32 (NaN as 0), is even;
// -1 when it is odd.
float patrol_dir(float x);

// The components of a new unit.
struct UnitBundle {
  engine::Transform transform{};
  body::Body body{};
  body::Health health{};
  body::Faction faction = body::Faction::Human;
  Unit unit{};
};

// A unit of `kind` at `at` with its home, exactly as its table row says.
UnitBundle unit_bundle(UnitKind kind, Vec2 at, Vec2 home);
// A turret standing on its site: a Turret row with mass 50, air drag 0.3, the
// site's power link and no patrol.
UnitBundle turret_bundle(const qv_gen::Turret& site);

// Queues one unit (the bundle of unit_bundle plus GameEntity).
void spawn_unit(engine::Commands& commands, UnitKind kind, float x, float y, float home_x, float home_y);

inline constexpr std::array<UnitKind, 7> GARRISON = {UnitKind::Colonist, UnitKind::Colonist, UnitKind::Colonist,
                                                     UnitKind::Colonist, UnitKind::Trooper,  UnitKind::Trooper,
                                                     UnitKind::Builder};
inline constexpr float GARRISON_SPACING = 30.0f;  // along the town's tangent
inline constexpr float GARRISON_LIFT = 6.0f;      // out from the town centre
inline constexpr float EMBER_SPACING = 6.0f;      // along the world x axis
inline constexpr std::string_view LANDING_MESSAGE = "The Catalyst has landed. Consume. Combine. Conquer.";

// A fresh planet's population, queued in creation order: the Catalyst at the
// landing point; per town its garrison of seven along the town's tangent, two
// miners at the mine and a turret per site; per nest its natives (four
// Embers in a row for a volcanic nest). Resets the director and posts the
// landing message.
void populate(engine::Commands& commands, const qv_gen::Planet& planet, Director& director, sim::Messages& messages);

// ---------------------------------------------------------------------------
// 4. Drawing
// ---------------------------------------------------------------------------

// One unit at `position`: its outline in the kind's colour, a small inner
// circle while it has a target, and a health bar once hurt.
void draw_unit(engine::Shapes& shapes, Vec2 position, const body::Body& body, const Unit& unit,
               const body::Health& health);

// ---------------------------------------------------------------------------
// 5. UnitsPlugin and its systems
// ---------------------------------------------------------------------------

// Registers, in this order: Director; spawn_run and draw_units per frame;
// ai in GameSet::Act; deaths -> director in GameSet::Post.
struct UnitsPlugin {
  void build(engine::App& app) const;
};

// Fixed step: sensing, targeting, moving and fighting.
void ai();
// Fixed step, after the world step: the dead are removed and counted.
void deaths();
// Fixed step, after deaths: the threat level and what answers it.
void director();
// Per frame: while Spawned is clear, sets it and populates the planet.
void spawn_run(engine::Res<sim::Sim> sim, engine::ResMut<sim::Spawned> spawned, engine::ResMut<Director> director,
               engine::ResMut<sim::Messages> messages, engine::Commands& commands);
// Per frame: draw_unit for every unit.
void draw_units(engine::ResMut<engine::Shapes> shapes,
                engine::Query<const engine::Transform, const body::Body, const Unit, const body::Health> units);

}  // namespace units
