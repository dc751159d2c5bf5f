#pragma once
// Hostile units: the thirteen kinds, spawning, drawing, deaths, the threat
// director and (in a later step) behaviour.
//
// Contents
//   1. UnitKind and the per-kind table
//   2. Unit, Director, Lance
//   3. Spawning         - one unit; a fresh planet's whole population
//   4. Drawing
//   5. Deaths           - remains and the kills counted near the Catalyst
//   6. The director     - threat, announcements, waves, the lance, natives
//   7. UnitsPlugin and its systems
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

#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "qv_game/body.hpp"
#include "qv_game/player.hpp"
#include "qv_game/sim.hpp"
#include "qv_gen/planet.hpp"
#include "qv_hex/hex.hpp"
#include "qv_sim/rng.hpp"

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
    "Colonial security is hunting the Catalyst.",
    "Threat level 2: flame and cryo squads deployed.",
    "Threat level 3: drone swarms incoming.",
    "Threat level 4: heavy mechs dropped from orbit.",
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
inline constexpr std::array<UnitKind, 7> WAVE_4 = {UnitKind::Mech,   UnitKind::Mech,       UnitKind::Drone,
                                                   UnitKind::Drone,  UnitKind::Drone,      UnitKind::Flamer,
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

// Fixed step: sensing, targeting, moving and fighting.
void ai();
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

}  // namespace units
