#pragma once
// Hostile units: the thirteen kinds, spawning, drawing, deaths, the threat
// director, and behaviour and fighting.
//
// Contents
//   1. UnitKind and the per-kind table
//   2. Unit, Director, Lance
//   3. Spawning         - one unit; a fresh planet's whole population
//   4. Drawing
//   5. Deaths           - remains and the kills counted near the Catalyst
//   6. The director     - threat, announcements, waves, the lance, natives
//   7. UnitsPlugin and its systems
//   8. Behaviour        - the per-kind behaviour row, the target list,
//                         sensing, turret power, goals and steering
//   9. Actions, weapons - digging, building, tunnelling, dripping, melee and
//                         shots; one unit's turn
//
// Every kind reads the same table row by row; nothing branches on a kind.
// A unit entity carries a Transform (depth 3), Body, Health, Faction, Unit
// and GameEntity.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "qv_game/body.hpp"
#include "qv_game/player.hpp"
#include "qv_game/projectile.hpp"
#include "qv_game/sim.hpp"
#include "qv_gen/planet.hpp"
#include "qv_hex/hex.hpp"
#include "qv_sim/rng.hpp"
#include "qv_sim/world.hpp"

namespace units {

using geom::Vec2;

// ---------------------------------------------------------------------------
// 1. UnitKind and the per-kind table
// ---------------------------------------------------------------------------

// Indexes every per-kind table. 0-8 are Human, 9-12 Native.
enum class UnitKind : std::uint8_t {
  Colonist = 0,      // unarmed; flees
  Miner = 1,         // digs near home; weak melee
  Trooper = 2,       // rifle bolts
  Builder = 3,       // Concrete barricades toward the Catalyst
  Flamer = 4,        // Fire shots
  CryoTrooper = 5,   // CryoGas shots
  Drone = 6,         // flies; Spark shots
  Mech = 7,          // armoured; Plasma shots
  Turret = 8,        // stationary; bolts while powered
  Burrower = 9,      // tunnels; melee
  Ember = 10,        // flies; drops Fire; melee
  AcidSpitter = 11,  // Acid shots and drips; melee
  Giant = 12,        // flies; Lava and Plasma shots; strong melee
};
inline constexpr std::size_t UNIT_KIND_COUNT = 13;

constexpr std::size_t kind_index(UnitKind kind) { return std::to_underlying(kind); }

// What a kind is born with, and how it is drawn.
struct KindTraits {
  float radius;  // world units
  float mass;
  float gravity_scale;   // 0 for fliers, turrets and the burrower
  float air_drag;        // per second
  bool organic;          // mechanical is its opposite
  float hit_points;      // hp and max_hp at spawn
  float heat_tolerance;  // kelvin
  float armor;
  bool pass_through;  // moves through cells
  body::Faction faction;
  engine::Color color;  // sRGB; a turret's while powered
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
  Vec2 home{};                             // anchor of patrol, digging and the Giant's leash
  std::optional<engine::Entity> target{};  // the body it is after
  Vec2 last_seen{};                        // the target's position when last found
  std::optional<PowerLink> link{};         // turrets only
  std::uint32_t cooldown = 0;              // ticks until it may fire again
  float patrol_dir = 1.0f;                 // +1 or -1 along the surface tangent; 0 for turrets
  std::uint32_t shots = 0;                 // shots fired
  bool has_target = false;                 // the last staggered search found one
  bool active = true;                      // a turret only while powered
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
  float threat = 0.0f;             // at most 5
  std::uint32_t human_kills = 0;   // within 500 of the Catalyst
  std::uint32_t native_kills = 0;  // within 500 of the Catalyst
  float wave_timer = 20.0f;        // seconds
  float lance_timer = 30.0f;       // seconds; runs only while threat >= 4.5
  float native_timer = 30.0f;      // seconds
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
// 5. Deaths
// ---------------------------------------------------------------------------

// What a dead unit leaves, by kind: Flesh cells when its Health is organic,
// MetalDust cells when it is not.
struct Remains {
  std::uint32_t flesh;
  std::uint32_t metal_dust;
};

// clang-format off
inline constexpr std::array<Remains, UNIT_KIND_COUNT> REMAINS = {{
  //  flesh  dust
    {  6,    6},  // Colonist
    {  6,    6},  // Miner
    {  6,    6},  // Trooper
    {  6,    6},  // Builder
    {  7,    6},  // Flamer
    {  7,    6},  // CryoTrooper
    {  4,    6},  // Drone
    { 14,   30},  // Mech
    {  7,    6},  // Turret
    { 12,    6},  // Burrower
    {  3,    6},  // Ember
    {  7,    6},  // AcidSpitter
    { 36,    6},  // Giant
}};
// clang-format on

inline constexpr std::int16_t REMAINS_TEMP = 300;  // kelvin
inline constexpr float NEAR_KILL_DISTANCE = 500.0f;

// Whether a death at `at` counts as the Catalyst's kill: `catalyst` is the
// single Catalyst's position (none when there is not exactly one) and lies
// less than 500 away.
bool near_catalyst(std::optional<Vec2> catalyst, Vec2 at);

// Deposits a dead unit's remains around `at` at 300 K through Sim::deposit.
// Returns the cells placed.
std::uint32_t leave_remains(sim::Sim& sim, Vec2 at, UnitKind kind, bool organic);

// One unit's death (its hp is not above 0): its remains, and a near kill
// counted by faction. The caller despawns it.
void record_death(sim::Sim& sim, Director& director, std::optional<Vec2> catalyst, Vec2 at,
                  const body::Health& health, body::Faction faction, UnitKind kind);

// ---------------------------------------------------------------------------
// 6. The director
// ---------------------------------------------------------------------------

inline constexpr float DIRECTOR_STEP = 1.0f / 60.0f;  // seconds per fixed tick
inline constexpr std::uint64_t DIRECTOR_SALT = 0xA6B897D8D30EAC80ull;
inline constexpr float MAX_THREAT = 5.0f;

// The stream of tick `tick`, drawn in this order and each only when reached:
// the dropship bit, the dropship angle, the native nest.
inline qv_sim::Rng director_stream(std::uint64_t tick, std::uint64_t planet_seed) {
  return qv_sim::Rng{qv_sim::sm(qv_sim::sm(qv_sim::sm(tick ^ DIRECTOR_SALT) ^ planet_seed)) | 1};
}

// 0.06 per near Human kill, 12 x the share of the colony's Human cells lost,
// 300 x Xenomass per cell of first-scan matter, one per minute of contact;
// at most 5 and unbounded below (a colony that built more lowers it).
float threat_level(const Director& director, const sim::Conquest& conquest);

// By level 1..4; every other level has the last text.
inline constexpr std::array<std::string_view, 5> THREAT_TEXTS = {
    "Colonial security is hunting the Catalyst.", "Threat level 2: flame and cryo squads deployed.",
    "Threat level 3: drone swarms incoming.",     "Threat level 4: heavy mechs dropped from orbit.",
    "Threat level 5: orbital lance authorized.",
};
std::string_view threat_text(std::int32_t level);

// Posts the text of floor(threat) once it exceeds announced_level and raises
// announced_level to it; a jump of several levels posts only the highest.
void announce(Director& director, sim::Messages& messages);

namespace detail {
inline constexpr std::array<UnitKind, 3> WAVE_0 = {UnitKind::Trooper, UnitKind::Trooper, UnitKind::Builder};
inline constexpr std::array<UnitKind, 4> WAVE_1 = {UnitKind::Trooper, UnitKind::Flamer, UnitKind::Builder,
                                                   UnitKind::Trooper};
inline constexpr std::array<UnitKind, 5> WAVE_2 = {UnitKind::Flamer, UnitKind::CryoTrooper, UnitKind::Trooper,
                                                   UnitKind::Drone, UnitKind::Drone};
inline constexpr std::array<UnitKind, 6> WAVE_3 = {UnitKind::Mech,  UnitKind::Flamer, UnitKind::CryoTrooper,
                                                   UnitKind::Drone, UnitKind::Drone,  UnitKind::Trooper};
inline constexpr std::array<UnitKind, 7> WAVE_4 = {UnitKind::Mech,       UnitKind::Mech,  UnitKind::Drone,
                                                   UnitKind::Drone,      UnitKind::Drone, UnitKind::Flamer,
                                                   UnitKind::CryoTrooper};
}  // namespace detail

// Wave compositions in spawn order, by tier: threat below 1, 1 to 2, ... 4
// and above.
inline constexpr std::array<std::span<const UnitKind>, 5> WAVES = {detail::WAVE_0, detail::WAVE_1, detail::WAVE_2,
                                                                   detail::WAVE_3, detail::WAVE_4};
std::span<const UnitKind> wave_for(float threat);

inline constexpr float WAVE_MIN_THREAT = 0.5f;
inline constexpr float DROPSHIP_THREAT = 2.0f;
inline constexpr float DROP_HEIGHT = 260.0f;     // above the ground, or above the Catalyst without towns
inline constexpr float DROPSHIP_SPREAD = 0.03f;  // radians either side of the Catalyst
inline constexpr float WAVE_SPACING = 12.0f;     // along the tangent, from -30
inline constexpr float WAVE_FIRST = -30.0f;
inline constexpr float WAVE_LIFT = 6.0f;
inline constexpr std::string_view DROPSHIP_MESSAGE = "Human dropship deploying a squad nearby.";

// Seconds to the next wave check: 24 - 3.5 x threat, never below 6.
float wave_interval(float threat);
// A wave comes at threat 0.5 or more while fewer than floor(25 x threat) + 30
// Human units exist.
bool wave_allowed(float threat, std::uint32_t humans);

// The Catalyst's angle about the centre, in [-pi, pi].
float catalyst_angle(Vec2 catalyst, Vec2 centre);

struct Drop {
  Vec2 at{};
  bool by_dropship = false;
};
// Where a wave lands. From threat 2 one draw decides on a dropship, which a
// second draw places 260 above the ground within 0.03 rad of the Catalyst.
// Otherwise (no draw below threat 2) the centre of the town nearest the
// Catalyst, the first of equals; without towns 260 straight above it.
Drop choose_drop(const qv_gen::Planet& planet, Vec2 catalyst, float threat, qv_sim::Rng& stream);

// The wave of `threat`: its composition spread along the tangent at the drop
// point (-30, -18, ... and 6 up), every unit homed on the Catalyst; a
// dropship is announced.
void send_wave(engine::Commands& commands, const qv_gen::Planet& planet, Vec2 catalyst, float threat,
               qv_sim::Rng& stream, sim::Messages& messages);

inline constexpr float LANCE_THREAT = 4.5f;
inline constexpr std::uint32_t LANCE_COUNTDOWN = 180;  // ticks from the charge to the strike
inline constexpr float LANCE_REARM = 40.0f;            // seconds from a strike to the next charge
inline constexpr float BEAM_DEPTH = 80.0f;             // below the ground
inline constexpr float BEAM_STEP = 3.0f;               // between the beam's base points
inline constexpr std::array<float, 5> BEAM_LINES = {8.0f, 4.0f, 0.0f, -4.0f, -8.0f};
inline constexpr std::string_view LANCE_MESSAGE = "ORBITAL LANCE CHARGING - MOVE!";

// The lance's tick at the Catalyst's angle `pa`: while threat >= 4.5 its
// timer runs and, once out with none pending, a charge aimed at `pa` is
// announced; a pending lance counts down by one per tick and strikes on the
// tick after it reached 0, rearming the timer at 40 s.
void advance_lance(sim::Sim& sim, Director& director, float pa, sim::Messages& messages);

// The strike at `angle`: Plasma in five parallel lines from the atmosphere's
// edge down to 80 below the ground (CoreMatter withstands it), then the
// explosion at the ground.
void strike_lance(sim::Sim& sim, float angle);

inline constexpr float NATIVE_PERIOD = 30.0f;  // seconds between native respawn checks
// By nest kind: how many natives a nest supports (any other kind supports
// one) and who returns to it (the cavern's Giant never does).
inline constexpr std::array<std::uint32_t, 4> NEST_CAP = {1, 4, 1, 1};
inline constexpr std::array<std::optional<UnitKind>, 4> NEST_RETURNS = {UnitKind::Burrower, UnitKind::Ember,
                                                                        UnitKind::AcidSpitter, std::nullopt};
std::uint32_t native_cap(std::span<const qv_gen::NativeSpawn> nests);

// The native timer's tick: once out, and while fewer than native_cap natives
// live, one draw picks a nest, which gets one of its creatures back.
void respawn_natives(engine::Commands& commands, const qv_gen::Planet& planet, Director& director,
                     std::uint32_t natives, qv_sim::Rng& stream);

// Living units by faction.
struct Census {
  std::uint32_t humans = 0;
  std::uint32_t natives = 0;
};

// One tick of the director: nothing at all, every timer standing, unless the
// round is being played and `catalyst` (the single Catalyst) is known.
// Otherwise the threat and its announcement, then waves, the lance and the
// natives, drawing from the tick's director stream.
void direct(engine::Commands& commands, sim::Sim& sim, Director& director, const sim::Conquest& conquest,
            sim::Outcome outcome, sim::Messages& messages, std::optional<Vec2> catalyst, Census census);

// ---------------------------------------------------------------------------
// 7. UnitsPlugin and its systems
// ---------------------------------------------------------------------------

// Registers, in this order: Director; spawn_run and draw_units per frame;
// ai in GameSet::Act; deaths -> director in GameSet::Post.
struct UnitsPlugin {
  void build(engine::App& app) const;
};

struct AiPass;
// The units ai moves: every unit that is not the Catalyst (filtered inside).
using UnitsQuery = engine::Query<const engine::Transform, body::Body, Unit, const body::Faction>;
using CatalystQuery = engine::Query<const engine::Transform, const body::Body, const player::Player>;

// Fixed step: one pass (run_pass) over every unit and the Catalyst; adds a
// contact tick to the director when a Human unit tracked the Catalyst.
void ai(engine::Commands& commands, engine::ResMut<sim::Sim> sim, engine::Res<sim::Outcome> outcome,
        engine::ResMut<Director> director, engine::ResMut<AiPass> pass, CatalystQuery catalyst, UnitsQuery units,
        engine::Query<body::Health> healths);
// The single Catalyst's position, as the director and deaths read it.
using CatalystAt = engine::Query<const player::Player, const engine::Transform>;

// Fixed step, after the world step: record_death and a despawn for every unit
// whose hp is not above 0, whatever the Outcome.
void deaths(engine::Commands& commands, engine::ResMut<sim::Sim> sim, engine::ResMut<Director> director,
            CatalystAt catalyst,
            engine::Query<const engine::Transform, const body::Health, const body::Faction, const Unit> units);
// Fixed step, after deaths: direct, with the units counted by faction.
void director(engine::Commands& commands, engine::ResMut<sim::Sim> sim, engine::ResMut<Director> director,
              engine::Res<sim::Conquest> conquest, engine::Res<sim::Outcome> outcome,
              engine::ResMut<sim::Messages> messages, CatalystAt catalyst,
              engine::Query<const Unit, const body::Faction> units);
// Per frame: while Spawned is clear, sets it and populates the planet.
void spawn_run(engine::Res<sim::Sim> sim, engine::ResMut<sim::Spawned> spawned, engine::ResMut<Director> director,
               engine::ResMut<sim::Messages> messages, engine::Commands& commands);
// Per frame: draw_unit for every unit.
void draw_units(engine::ResMut<engine::Shapes> shapes,
                engine::Query<const engine::Transform, const body::Body, const Unit, const body::Health> units);

// ---------------------------------------------------------------------------
// 8. Behaviour
// ---------------------------------------------------------------------------

// How a kind closes on the target it tracks.
enum class Approach : std::uint8_t {
  Still,  // never moves: velocity and thrust held at zero, no steering
  Flee,   // makes for a point 100 units straight away from it
  Hold,   // advances, but inside 0.6 x its range (if it has one) stops and keeps its distance
  Press,  // always advances
};

// How a kind senses, moves and fires.
struct KindBehaviour {
  std::uint32_t cooldown;  // ticks between shots
  bool flies;              // steers in two dimensions instead of walking the surface
  float reach;             // the body radius: melee reach and muzzle offset
  float melee;             // damage per tick in contact; 0 for none
  float sight;             // world units
  float range;             // firing range; 0 for kinds that never shoot
  float speed;             // world units per second, the scale of the thrust
  Approach approach;
  float leash;  // farther than this from home it turns home whatever it does; 0 for none
};

namespace detail {
constexpr Approach STILL = Approach::Still;
constexpr Approach FLEE = Approach::Flee;
constexpr Approach HOLD = Approach::Hold;
constexpr Approach PRESS = Approach::Press;
}  // namespace detail

// clang-format off
inline constexpr std::array<KindBehaviour, UNIT_KIND_COUNT> BEHAVIOUR = {{
  //  cooldown flies  reach   melee  sight   range   speed   approach       leash
    {   0,     false,  5.0f, 0.0f,  260.0f,   0.0f, 160.0f, detail::FLEE,   0.0f},  // Colonist
    {   0,     false,  5.0f, 0.15f, 220.0f,   0.0f, 140.0f, detail::HOLD,   0.0f},  // Miner
    {  24,     false,  5.0f, 0.0f,  380.0f, 320.0f, 170.0f, detail::HOLD,   0.0f},  // Trooper
    {   0,     false,  5.0f, 0.0f,  320.0f,   0.0f, 150.0f, detail::HOLD,   0.0f},  // Builder
    {   3,     false,  6.0f, 0.0f,  340.0f, 150.0f, 150.0f, detail::HOLD,   0.0f},  // Flamer
    {   3,     false,  6.0f, 0.0f,  340.0f, 170.0f, 150.0f, detail::HOLD,   0.0f},  // CryoTrooper
    {  60,     true,   4.0f, 0.0f,  420.0f, 220.0f, 260.0f, detail::HOLD,   0.0f},  // Drone
    {  90,     false, 12.0f, 0.4f,  420.0f, 280.0f,  90.0f, detail::HOLD,   0.0f},  // Mech
    {  15,     true,   6.0f, 0.0f,  450.0f, 420.0f,   0.0f, detail::STILL,  0.0f},  // Turret
    {   0,     true,  10.0f, 0.5f,  360.0f,   0.0f, 160.0f, detail::HOLD,   0.0f},  // Burrower
    {   0,     true,   3.0f, 0.1f,  280.0f,   0.0f, 240.0f, detail::HOLD,   0.0f},  // Ember
    { 120,     false,  6.0f, 0.2f,  220.0f, 110.0f,  70.0f, detail::HOLD,   0.0f},  // AcidSpitter
    {  50,     true,  30.0f, 0.8f,  500.0f, 420.0f, 120.0f, detail::PRESS, 300.0f},  // Giant
}};
// clang-format on

constexpr const KindBehaviour& behaviour(UnitKind kind) { return BEHAVIOUR[kind_index(kind)]; }

inline constexpr std::uint64_t STAGGER = 12;  // ticks between a unit's searches
inline constexpr float HIDDEN_SIGHT = 0.4f;   // of a Human unit's sight, for a hidden Catalyst
inline constexpr float HOME_RANGE = 260.0f;   // an idle unit farther from home walks back
inline constexpr float PATROL_LEAD = 60.0f;   // an idle unit's goal ahead along the tangent
inline constexpr float IDLE_FACTOR = 0.5f;    // of the speed while idle
inline constexpr float FLEE_DISTANCE = 100.0f;
inline constexpr float HOLD_SHARE = 0.6f;     // of the range: nearer than this, Hold kinds hold
inline constexpr float FLIER_DAMPING = 1.5f;  // per second of velocity
inline constexpr float AIR_GRIP = 0.25f;      // a walker's push off the ground
inline constexpr float JUMP_SPEED = 170.0f;
inline constexpr float JUMP_STUCK_SPEED = 8.0f;  // tangential speed below which a walker is stuck
// Thresholds on a draw's upper 32 bits, as floats: 0.02 and 0.08 of 2^32.
inline constexpr float PATROL_FLIP_BELOW = 85899344.0f;
inline constexpr float JUMP_BELOW = 343597376.0f;
inline constexpr std::uint64_t UNIT_STREAM_SALT = 0x98D2848E685E5BE6ull;

// One body a unit may go after, as it stood when the pass began.
struct TargetEntry {
  engine::Entity entity{};
  Vec2 position{};
  float radius = 0.0f;
  bool is_player = false;
  body::Faction faction = body::Faction::Catalyst;
  bool hidden = false;  // the Catalyst concealed by smoke; false for units
};

// The unit's random stream for tick `tick`: xorshift64* from
// sm(sm(sm(id ^ salt) ^ tick)) | 1, id the entity's 64 bits.
qv_sim::Rng unit_stream(engine::Entity unit, std::uint64_t tick);
// Whether (tick + slot index) mod 12 = 0: the ticks it searches and checks power.
bool staggered(engine::Entity unit, std::uint64_t tick);
// Whether the upper 32 bits of a draw, as a float, fall below `threshold`.
bool draw_below(std::uint64_t output, float threshold);

// The directions at a point: toward the gravity centre (zero at the centre),
// away from it, and the surface tangent (-down.y, down.x).
struct Frame {
  Vec2 down{};
  Vec2 up{};
  Vec2 tangent{};
};
Frame frame_at(Vec2 p, Vec2 gravity_centre);

// Whether Human eyes see from p to q: samples every 3 units strictly between
// them (none when they are closer than 6) and is blocked by a sample whose
// nearest cell lies outside the world or holds Powder or Solid.
bool line_of_sight(const qv_sim::World& world, std::span<const qv_matter::Material> materials, Vec2 p, Vec2 q);

// Whether a turret's link is powered: the circuit cell holds Circuit, the
// battery cell holds Battery, and a breadth-first walk over Circuit cells
// from the circuit cell (neighbours in HEX_DIRS order, expanding only while
// fewer than 2000 cells are known) meets any Battery cell. Keeps its buffers
// between searches; the work is linear in the cells walked.
class CircuitSearch {
 public:
  static constexpr std::size_t MAX_CELLS = 2000;

  bool powered(const qv_sim::World& world, qv_matter::MaterialId circuit, qv_matter::MaterialId battery,
               const PowerLink& link);

 private:
  bool known(qv_hex::CellPos c) const;
  void add(qv_hex::CellPos c);

  static constexpr std::size_t SLOTS = 8192;  // a power of two, over 4 x the cells ever known
  std::vector<qv_hex::CellPos> list_;
  std::vector<std::uint64_t> keys_ = std::vector<std::uint64_t>(SLOTS);
  std::vector<std::uint32_t> marks_ = std::vector<std::uint32_t>(SLOTS);  // slot used in search `mark_`
  std::uint32_t mark_ = 0;
};

// The entry a unit at p finds, walking the list in order: other factions
// only, never itself, never the Catalyst once the round is Lost; within
// `sight` (0.4 x that for a Human unit and the hidden Catalyst), and for a
// Human unit with a clear line of sight. The nearest wins, the later entry on
// a tie. Null when none.
const TargetEntry* search_target(std::span<const TargetEntry> targets, const sim::Sim& sim, sim::Outcome outcome,
                                 engine::Entity self, Vec2 p, body::Faction faction, float sight);

// Where a unit is headed this tick and how fast; no point when it holds.
struct Goal {
  std::optional<Vec2> point{};
  float factor = 1.0f;  // of the kind's speed
};
// The goal of a unit at p that is not Still, tracking `seen` (none: idle).
Goal choose_goal(const KindBehaviour& row, const Unit& unit, Vec2 p, Vec2 tangent, const TargetEntry* seen);

// A flier's thrust: damping plus twice its speed toward the goal; beyond its
// leash from home, twice its speed toward home instead.
Vec2 flier_thrust(const KindBehaviour& row, Vec2 p, Vec2 home, Vec2 velocity, const Goal& goal);
// A walker's thrust: its speed along the tangent toward the goal's side,
// a quarter of it off the ground and out of liquid; zero without a goal.
Vec2 walker_thrust(const KindBehaviour& row, const body::Body& body, Vec2 p, Vec2 tangent, const Goal& goal);
// A walker with a goal, grounded and almost still along the tangent, draws
// once and jumps (170 up) on 8 % of draws. Returns whether it drew.
bool maybe_jump(body::Body& body, const Frame& frame, const Goal& goal, qv_sim::Rng& rng);

// ---------------------------------------------------------------------------
// 9. Actions, weapons
// ---------------------------------------------------------------------------

// What a kind does to the world on its own beat.
enum class Action : std::uint8_t {
  None,
  Dig,        // within 200 of home: empties the soft cell ahead along its patrol side
  Barricade,  // toward the Catalyst it has just found: two rows of Concrete
  Tunnel,     // while moving: breaks the ground around it
  Deposit,    // one cell of matter at or under it
};
struct KindAction {
  Action action;
  std::uint64_t every;  // acts on ticks t with t mod every = 0
  // Deposit only: one cell of `matter` at `temp`, `below` units toward the
  // centre; with `needs_target`, only while it tracks a target.
  qv_matter::MaterialId sim::Sim::*matter = nullptr;
  std::int16_t temp = 0;
  float below = 0.0f;
  bool needs_target = false;
};

namespace detail {
constexpr KindAction IDLE{Action::None, 1};
}  // namespace detail

// clang-format off
inline constexpr std::array<KindAction, UNIT_KIND_COUNT> ACTIONS = {{
    detail::IDLE,                                              // Colonist
    {Action::Dig, 10},                                         // Miner
    detail::IDLE,                                              // Trooper
    {Action::Barricade, 240},                                  // Builder
    detail::IDLE, detail::IDLE, detail::IDLE, detail::IDLE,    // Flamer, CryoTrooper, Drone, Mech
    detail::IDLE,                                              // Turret
    {Action::Tunnel, 4},                                       // Burrower
    {Action::Deposit, 20, &sim::Sim::fire, 1100, 0.0f, true},  // Ember: Fire where it flies
    {Action::Deposit, 90, &sim::Sim::acid, 290, 4.0f, false},  // AcidSpitter: drips, target or not
    detail::IDLE,                                              // Giant
}};
// clang-format on

inline constexpr float DIG_HOME_RANGE = 200.0f;
inline constexpr std::uint8_t DIG_HARDNESS = 149;     // hardest cell a miner digs
inline constexpr float BARRICADE_RANGE = 220.0f;      // the Catalyst must be nearer than this
inline constexpr float TUNNEL_SPEED = 10.0f;          // a burrower tunnels only faster than this
inline constexpr std::uint8_t TUNNEL_HARDNESS = 219;  // hardest cell a burrower breaks
inline constexpr std::int16_t EMPTIED_TEMP = 290;     // kelvin of the Air or Vacuum left behind
inline constexpr float MELEE_MARGIN = 4.0f;           // added to both radii
inline constexpr float MUZZLE_MARGIN = 4.0f;          // added to the reach: where a shot appears
inline constexpr float SPREAD = 0.06f;                // radians either side
inline constexpr float ARC_LIFT = 0.25f;              // of the distance, for shots that fall
inline constexpr float THREAT_DAMAGE = 0.1f;          // extra shot damage per threat level
inline constexpr float SHOT_DEPTH = 1.0f;

// One weapon. The payload names one of the game's materials in Sim; null for
// a bolt.
struct Weapon {
  qv_matter::MaterialId sim::Sim::*payload;
  std::uint16_t count;
  float speed;         // world units per second
  std::uint32_t life;  // ticks
  float damage;
  float gravity_scale;
  std::uint8_t dig_power;
};
// A kind's weapons: `usual`, and `alternate` for the shot whose earlier
// count is `cycle` - 1 mod `cycle` (never when cycle is 0). Kinds that never
// shoot (range 0) have zero rows.
struct Armament {
  Weapon usual;
  Weapon alternate;
  std::uint32_t cycle;
};

namespace detail {
constexpr Weapon BOLT_4{nullptr, 0, 700.0f, 60, 4.0f, 0.0f, 60};
constexpr Weapon BOLT_5{nullptr, 0, 700.0f, 60, 5.0f, 0.0f, 60};
constexpr Weapon UNARMED{nullptr, 0, 0.0f, 0, 0.0f, 0.0f, 0};
constexpr Armament only(Weapon w) { return Armament{w, w, 0}; }
}  // namespace detail

// clang-format off
inline constexpr std::array<Armament, UNIT_KIND_COUNT> WEAPONS = {{
    detail::only(detail::UNARMED),                                                // Colonist
    detail::only(detail::UNARMED),                                                // Miner
    detail::only(detail::BOLT_4),                                                 // Trooper
    detail::only(detail::UNARMED),                                                // Builder
    detail::only({&sim::Sim::fire,     1, 260.0f, 30, 0.3f, 0.0f, 0}),            // Flamer
    detail::only({&sim::Sim::cryo_gas, 1, 240.0f, 35, 0.2f, 0.0f, 0}),            // CryoTrooper
    detail::only({&sim::Sim::spark,    1, 400.0f, 40, 2.0f, 0.0f, 0}),            // Drone
    detail::only({&sim::Sim::plasma,   3, 320.0f, 60, 8.0f, 0.2f, 0}),            // Mech
    detail::only(detail::BOLT_5),                                                 // Turret
    detail::only(detail::UNARMED),                                                // Burrower
    detail::only(detail::UNARMED),                                                // Ember
    detail::only({&sim::Sim::acid,     3, 220.0f, 90, 2.0f, 1.0f, 0}),            // AcidSpitter
    {{&sim::Sim::lava, 4, 300.0f, 90, 6.0f, 0.5f, 0},
     {&sim::Sim::plasma, 6, 300.0f, 70, 10.0f, 0.0f, 0}, 6},                      // Giant: every sixth Plasma
}};
// clang-format on

// The weapon of a kind's next shot, after `shots` earlier ones.
const Weapon& weapon_for(UnitKind kind, std::uint32_t shots);

// Empties a cell in the world: Air at 290 K when its centre lies inside the
// atmosphere, Vacuum at 290 K beyond. Ignores cells outside the world.
void empty_cell(sim::Sim& sim, qv_hex::CellPos cell);
// A miner's dig at `point`: its nearest cell, if inside the world, Powder or
// Solid and no harder than 149, is emptied. Returns whether it was.
bool dig(sim::Sim& sim, Vec2 point);
// A builder at p facing `last_seen`, nearer than 220: for i = -4..4, the
// cells nearest p + 28u + 4i w and p + 32u + 4i w (u toward it, w across)
// become Concrete where they are Void or Gas. Returns the cells placed.
std::uint32_t barricade(sim::Sim& sim, Vec2 p, Vec2 last_seen);
// A burrower at p: every Powder or Solid cell no harder than 219 whose
// centre lies within reach + 3 of p, row by row: the 1st, 5th, 9th ...
// become Rubble, the rest are emptied. Returns the cells broken.
std::uint32_t tunnel(sim::Sim& sim, Vec2 p, float reach);

// Melee damage at p: melee x (1 + 2 x clamp(1 - |p - centre| / radius, 0, 1));
// a degenerate planet (radius 0, NaN) counts as the surface, 1x.
float melee_damage(float melee, Vec2 p, Vec2 gravity_centre, float planet_radius);

// A shot as it leaves the muzzle.
struct Shot {
  Vec2 position{};
  projectile::Projectile projectile{};
};
// The shot of a unit at p (reach `reach`, `up` at p) at q with `weapon`:
// spread from the draw `output`, aimed 0.25 x d above q when the weapon's
// shots fall, damage scaled by the threat, the payload at its material's base
// temperature (else 290 K).
Shot make_shot(const sim::Sim& sim, const Weapon& weapon, float reach, Vec2 p, Vec2 q, Vec2 up, std::uint64_t output,
               float threat, body::Faction faction);
// Queues a shot: its position at depth 1, the Projectile and GameEntity.
void spawn_shot(engine::Commands& commands, const Shot& shot);

// A contact hit queued in a pass and applied after every turn.
struct MeleeHit {
  engine::Entity target{};
  float damage = 0.0f;
};
// Takes (1 - armour) x damage from each hit target that still has Health,
// in order.
void apply_melee(std::span<const MeleeHit> hits, engine::Query<body::Health>& healths);

// Resource: one pass's target list, melee list and contact flag, kept
// between passes only so that their buffers are reused.
struct AiPass {
  std::vector<TargetEntry> targets;
  std::vector<MeleeHit> melee;
  bool contact = false;  // some Human unit tracked the Catalyst this pass
  CircuitSearch circuits;

  // Empties the lists for a new pass.
  void begin();
  // Makes find() answer for the entries added since begin.
  void index();
  // The entry of `entity`, or null when it is not listed.
  const TargetEntry* find(engine::Entity entity) const;

 private:
  std::vector<std::uint32_t> by_slot_;  // entry position by slot index; NONE when absent
};

// What every turn of one pass shares.
struct PassInputs {
  std::uint64_t tick = 0;  // World.tick when the pass runs
  sim::Outcome outcome = sim::Outcome::Playing;
  float threat = 0.0f;
};

// One unit as its turn sees it.
struct Actor {
  engine::Entity entity{};
  Vec2 position{};
  body::Faction faction = body::Faction::Human;
};

// One unit's turn: cooldown, its stream, on staggered ticks power, search and
// the patrol flip; tracking and the goal, steering and the jump; its kind's
// action; then, with a target found, melee (queued in `pass`) and a shot.
// The pass's target list must be indexed.
void take_turn(sim::Sim& sim, const PassInputs& in, AiPass& pass, const Actor& self, body::Body& body, Unit& unit,
               engine::Commands& commands);

// A whole pass: the target list (every unit in order, then each Catalyst),
// every unit's turn in order, the melee applied and the contact tick counted.
void run_pass(sim::Sim& sim, sim::Outcome outcome, Director& director, AiPass& pass, CatalystQuery& catalyst,
              UnitsQuery& units, engine::Query<body::Health>& healths, engine::Commands& commands);

}  // namespace units
