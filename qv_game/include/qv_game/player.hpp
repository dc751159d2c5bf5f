#pragma once
// The Catalyst: the player's body. Its own state is the component Player:
// the Crucible (a list of Stacks), the size tier, energy, the selected stack,
// the codex and a few values control derives every tick.
//
// Contents
//   1. Stack, Player and the per-tier tables
//   2. Control          - the Crucible's contents as physical behaviour, the
//                         dash, slot selection and cycling, energy
//   3. Growth           - the tier that absorbed_total has reached
//   4. Observing and drawing
//   5. Spawning         - the Catalyst of a fresh planet
//   6. PlayerPlugin and its systems
//   7. Absorbing and emitting - pulling cells into the Crucible, firing them out
//   8. Crucible chemistry - transitions, damage and reactions of stored matter
//   9. Abilities        - wells, repulsors, vacuum, mixing, heating, shedding,
//                         infesting
//  10. Ramming and death
//
// Every player system works on the single entity with Player and does
// nothing in a step where there is none or more than one. The systems are
// thin adaptors over the plain functions of sections 2-5, which take their
// inputs explicitly. All arithmetic is 32-bit float in the order written.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "qv_game/body.hpp"
#include "qv_game/input.hpp"
#include "qv_game/sim.hpp"
#include "qv_matter/material_table.hpp"
#include "qv_sim/world.hpp"

namespace xeno {
struct Node;  // xeno.hpp builds on this header
}  // namespace xeno

namespace player {

using geom::Vec2;
using qv_matter::Material;
using qv_matter::MaterialId;

// ---------------------------------------------------------------------------
// 1. Stack, Player and the per-tier tables
// ---------------------------------------------------------------------------

// One kind of matter in the Crucible, at one temperature for the whole stack.
struct Stack {
  MaterialId material = 0;
  std::uint32_t count = 0;   // cells stored
  float temperature = 0.0f;  // kelvin
  friend bool operator==(const Stack&, const Stack&) = default;
};

inline constexpr std::size_t TIER_COUNT = 5;
// Indexed by Player::tier. The player is shown tier + 1.
inline constexpr std::array<std::uint32_t, TIER_COUNT> CRUCIBLE_CAPACITY = {400, 1200, 3500, 9000, 24000};
inline constexpr std::array<std::uint64_t, TIER_COUNT> TIER_THRESHOLDS = {0, 1500, 6000, 20000, 60000};
inline constexpr std::array<float, TIER_COUNT> TIER_RADIUS = {12.0f, 20.0f, 32.0f, 52.0f, 80.0f};

// Component on the Catalyst's entity; the defaults are its values at spawn.
struct Player {
  // The Crucible in insertion order; one stack per material.
  std::vector<Stack> stacks{};
  std::optional<std::string> last_reaction{};  // "{} + {}" of the last Crucible reaction
  std::uint32_t tier = 0;                      // 0..4; never decreases on a planet
  std::uint64_t absorbed_total = 0;            // every cell ever absorbed here; only grows
  std::uint32_t selected = 0;                  // the stack emitted, heated and cooled
  std::set<MaterialId> codex{};                // seen under the cursor or obtained
  float energy = 100.0f;
  float max_energy = 100.0f;
  float dash_cooldown = 0.0f;  // seconds until the next dash; may be negative
  float mass_factor = 1.0f;    // 1 + 0.6 x stored mass / capacity, every tick
  bool hidden = false;         // enough smoke inside to conceal the Catalyst
};

// The sum of every stack's count, in wrapping 32-bit arithmetic.
std::uint32_t stored_total(const Player& player);

// ---------------------------------------------------------------------------
// 2. Control
// ---------------------------------------------------------------------------
inline constexpr float TICK_SECONDS = 1.0f / 60.0f;
inline constexpr float THRUST = 520.0f;  // per unit of movement direction
inline constexpr float DASH_SPEED = 450.0f;
inline constexpr float DASH_ENERGY = 10.0f;
inline constexpr float DASH_COOLDOWN = 0.5f;  // seconds
inline constexpr float ENERGY_REGEN = 0.03f;  // per tick

// What the Crucible's contents amount to, each fraction taken against the
// current tier's capacity (not against the stored total).
struct CrucibleMix {
  float mass_factor = 1.0f;
  float fire = 0.0f;    // Fire
  float gas = 0.0f;     // Steam or Air
  float hard = 0.0f;    // Metal, Stone or Obsidian
  float water = 0.0f;   // Water
  float plasma = 0.0f;  // Plasma
  float smoke = 0.0f;   // Smoke
};
// `materials` is indexed by material id and must hold every stack's material.
CrucibleMix crucible_mix(const Player& player, std::span<const Material> materials);

// The held movement direction turned so that +y points from the gravity
// centre to the Catalyst (W pushes away from the planet, D to its right).
// (0, 0) at the centre itself; unchanged with north_up.
Vec2 movement_direction(Vec2 move_dir, Vec2 position, Vec2 gravity_centre, bool north_up);

// One tick of control for the Catalyst at `position`. While the round is
// Lost only the thrust is zeroed and every latch stays set. Otherwise it
// writes mass, thrust, gravity scale, liquid drag, armour and concealment,
// dashes (taking the dash latch), applies the select and then the cycle
// request (taking both), and regenerates energy.
void steer(sim::Outcome outcome, std::span<const Material> materials, Vec2 gravity_centre, bool north_up,
           input::PlayerInput& in, Vec2 position, body::Body& body, body::Health& health, Player& player);

// ---------------------------------------------------------------------------
// 3. Growth
// ---------------------------------------------------------------------------

// The highest tier whose threshold absorbed_total has reached.
std::uint32_t tier_for(std::uint64_t absorbed_total);

// Raises the tier to tier_for(absorbed_total) when that is higher: the new
// radius, +60 max integrity and a full heal, +250 K heat tolerance, +40
// max energy (once per growth, however many tiers it spans), and the message
// "The Catalyst grows. Size tier {}." naming the tier as the player counts.
// Returns whether the Catalyst grew. Called after each absorbing tick.
bool grow(Player& player, body::Body& body, body::Health& health, sim::Messages& messages);

// ---------------------------------------------------------------------------
// 4. Observing and drawing
// ---------------------------------------------------------------------------

// Adds the material of the cell under `cursor` to the codex, unless the cell
// lies outside the world or its material is of the Void phase.
void observe_cell(const qv_sim::World& cells, std::span<const Material> materials, Vec2 cursor, Player& player);

inline constexpr engine::Color BODY_COLOR{0.75f, 0.25f, 1.0f, 1.0f};
inline constexpr engine::Color INTEGRITY_COLOR{1.0f, 0.4f, 0.9f, 1.0f};
inline constexpr engine::Color AIM_COLOR{1.0f, 1.0f, 1.0f, 0.6f};
inline constexpr engine::Color CONE_COLOR{0.8f, 0.4f, 1.0f, 0.4f};
inline constexpr float HIDDEN_ALPHA = 0.4f;

// The Catalyst at `position` as outlines: its body, an inner circle that
// shrinks with its integrity (never below 5 %), a short aim line toward the
// cursor and, while absorbing, the two edges of the absorb cone.
void draw_catalyst(engine::Shapes& shapes, Vec2 position, const body::Body& body, const body::Health& health,
                   const Player& player, const input::PlayerInput& in);

// ---------------------------------------------------------------------------
// 5. Spawning
// ---------------------------------------------------------------------------
inline constexpr float CATALYST_DEPTH = 5.0f;

// Queues the Catalyst at `at` with its spawn values: tier 0 body and health,
// an empty Crucible, full energy, Faction::Catalyst and GameEntity.
engine::Entity spawn_catalyst(engine::Commands& commands, Vec2 at);

// ---------------------------------------------------------------------------
// 6. PlayerPlugin and its systems
// ---------------------------------------------------------------------------

// Inserts Candidates (absorbing's reused buffer) and registers:
//   fixed step, GameSet::Act:  control -> absorb_emit -> abilities -> crucible_tick
//   fixed step, GameSet::Post: ramming -> death
//   per frame:                 draw_player, observe
struct PlayerPlugin {
  void build(engine::App& app) const;
};

// The single Catalyst: a system that works on it asks for a query including
// Player and acts only when `.single()` finds exactly one.
using Catalyst = engine::Query<const engine::Transform, body::Body, body::Health, Player>;

// Fixed step: steer on Sim, Outcome, DebugView and PlayerInput.
void control(engine::Res<sim::Sim> sim, engine::Res<sim::Outcome> outcome, engine::Res<input::DebugView> view,
             engine::ResMut<input::PlayerInput> in, Catalyst catalyst);
struct Candidates;
// Fixed step: absorb_cells while the absorb button is held, then emit_cells
// while the emit button is held; nothing while the round is Lost.
void absorb_emit(engine::ResMut<sim::Sim> sim, engine::Res<sim::Outcome> outcome, engine::Res<input::PlayerInput> in,
                 engine::ResMut<sim::Messages> messages, engine::ResMut<Candidates> candidates, Catalyst catalyst,
                 engine::Commands& commands);
// Fixed step: use_abilities on the single Catalyst.
void abilities(engine::ResMut<sim::Sim> sim, engine::Res<sim::Outcome> outcome, engine::ResMut<input::PlayerInput> in,
               engine::ResMut<sim::Messages> messages,
               engine::Query<const engine::Transform, const body::Body, body::Health, Player> catalyst,
               engine::Commands& commands);
// Fixed step: brew on the single Catalyst.
void crucible_tick(engine::Res<sim::Sim> sim, engine::ResMut<sim::Messages> messages,
                   engine::Query<body::Health, Player> catalyst);
// Fixed step, after the world step: ram on the single Catalyst.
void ramming(engine::ResMut<sim::Sim> sim,
             engine::Query<const engine::Transform, const body::Body, const Player> catalyst);
// Fixed step, after ramming: die for the single Catalyst, toward the xeno
// nodes (entities with xeno::Node and without Player).
using Nodes = engine::Query<const engine::Transform, const xeno::Node>;
void death(engine::ResMut<sim::Sim> sim, engine::ResMut<sim::Outcome> outcome, engine::ResMut<sim::Messages> messages,
           engine::Query<engine::Transform, body::Body, body::Health, Player> catalyst, Nodes nodes);
// Per frame: observe_cell at the cursor.
void observe(engine::Res<sim::Sim> sim, engine::Res<input::PlayerInput> in, engine::Query<Player> catalyst);
// Per frame: draw_catalyst.
void draw_player(engine::ResMut<engine::Shapes> shapes, engine::Res<input::PlayerInput> in,
                 engine::Query<const engine::Transform, const body::Body, const body::Health, const Player> catalyst);

// The position of the single entity with Player; none when there is not
// exactly one. What the camera and units follow.
std::optional<Vec2> catalyst_position(engine::Query<const Player, const engine::Transform>& catalyst);
std::optional<Vec2> catalyst_position(engine::World& world);

// ---------------------------------------------------------------------------
// 7. Absorbing and emitting
// ---------------------------------------------------------------------------
inline constexpr float ABSORB_REACH = 48.0f;     // beyond the body's radius
inline constexpr float ABSORB_NEAR = 4.0f;       // beyond the radius: taken from behind too
inline constexpr float ABSORB_CONE_COS = 0.77f;  // about 39.6 degrees either side of the aim
inline constexpr float ABSORB_ENERGY = 0.04f;    // gained per cell
inline constexpr std::int16_t LEFT_BEHIND_TEMP = 290;
inline constexpr float SHOT_ENERGY = 0.02f;
inline constexpr float SHOT_SPEED = 380.0f;
inline constexpr float GAS_SHOT_SPEED = 260.0f;
inline constexpr std::uint32_t SHOT_LIFE = 120;
inline constexpr std::uint32_t GAS_SHOT_LIFE = 25;
inline constexpr float SHOT_DAMAGE = 0.5f;
inline constexpr float SHOT_MUZZLE = 5.0f;  // spawn distance beyond the radius
inline constexpr float SHOT_DEPTH = 1.0f;
inline constexpr float RECOIL = 4.0f;  // per emitting tick, divided by mass_factor

// Cells absorbed and shots fired per tick at `tier`.
constexpr std::uint32_t absorb_limit(std::uint32_t tier) { return 6 * tier + 6; }
constexpr std::uint32_t shot_limit(std::uint32_t tier) { return 2 * tier + 3; }

// A cell that may be absorbed this tick.
struct Candidate {
  float distance = 0.0f;  // from the Catalyst's position to the cell's centre
  std::int32_t column = 0;
  std::int32_t row = 0;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Resource: the candidate list, kept between ticks only so that its buffer
// is reused. It holds the last absorbing tick's candidates, in the order of
// gather_candidates as far as that tick's walk went.
struct Candidates {
  std::vector<Candidate> list;
};

// The unit vector from `position` toward `cursor`; (1, 0) when the cursor
// sits on the position.
Vec2 aim_direction(Vec2 position, Vec2 cursor);

// Fills `out` with the cells within radius + 48 of `position` that may be
// absorbed (absorbable, not Void, not `air`), those farther than radius + 4
// only inside the cone around `aim`, nearest first; equal distances keep the
// scan order, lower row first, then lower column. Reads cells straight from
// the chunks and allocates only when `out` must grow.
void gather_candidates(const qv_sim::World& cells, std::span<const Material> materials, MaterialId air, Vec2 position,
                       float radius, Vec2 aim, std::vector<Candidate>& out);

// Whether a cell of `hardness` resists attempt `attempt` of the walk at world
// tick `tick`: hardness / 290 > ((attempt x 7919 + tick x 31) mod 1000) / 1000.
bool resists(std::uint8_t hardness, std::uint64_t attempt, std::uint64_t tick);

// The integrity a cell costs when absorbed: its heat above the tolerance,
// acid and charge, less the armour's share.
float absorb_damage(const Material& material, qv_sim::Cell cell, const body::Health& health);

// Adds one cell at `temperature` to the first stack of `material`, mixing the
// temperatures by count, or appends a new stack.
void store_cell(Player& player, MaterialId material, float temperature);

// One absorbing tick for the Catalyst at `position`, unless the Crucible is
// full (then nothing at all happens, growth included): walks the candidates
// in the order of gather_candidates (ordering only as many as it reaches)
// and takes those that do not resist, up to the tier's limit or the capacity,
// each hurting, known to the codex, stored, counted, paying energy and
// leaving Air (inside the atmosphere) or Vacuum at 290 K; then grows.
// Returns the cells absorbed.
std::uint32_t absorb_cells(sim::Sim& sim, Vec2 position, Vec2 aim, body::Body& body, body::Health& health,
                           Player& player, sim::Messages& messages, std::vector<Candidate>& candidates);

// What a cell of `material` flies as when it leaves the Crucible: a Solid
// as its debris (MetalDust if Metal, else Snow if Ice, else Sand if Crystal
// or Glass, else Flesh if Organic, else Rubble); anything else as itself.
MaterialId debris(const sim::Sim& sim, MaterialId material);

// The angle, in radians, a shot turns from the aim at world tick `tick`
// with `stored` cells left in the Crucible; within 0.12 either way.
float spread_offset(std::uint64_t tick, std::uint32_t stored);

// A stack temperature as a payload carries it: clamped to 0..32767 and
// truncated.
std::int16_t payload_temperature(float kelvin);

// One emitting tick, when the Crucible holds a stack: up to the tier's
// limit of shots from the selected stack while energy lasts, each queued as
// a projectile entity through `commands`; an emptied stack is removed at once
// and the selection clamped, so the next shot comes from the stack now at
// the selected index. Then the recoil, also when no shot left. Returns the
// shots fired.
std::uint32_t emit_cells(const sim::Sim& sim, Vec2 position, Vec2 aim, body::Body& body, Player& player,
                         engine::Commands& commands);
// 8. Crucible chemistry
// ---------------------------------------------------------------------------
inline constexpr std::uint64_t BREW_PERIOD = 20;  // ticks between two chemistry passes
inline constexpr float BREW_MIX_RATE = 0.05f;
inline constexpr float MIX_ABILITY_RATE = 1.0f;
inline constexpr std::string_view NOTHING_REACTS = "Nothing in the Crucible reacts.";

// ceil(v) as a count: NaN and anything at or below 0 give 0, anything past
// the 32-bit range gives its largest value.
std::uint32_t ceil_count(float v);

// n cells of `material` at temperature t join the Crucible: the codex learns
// the material; the first stack of it takes them (temperatures weighted by
// count), or a new stack is appended.
void store(Player& player, MaterialId material, std::uint32_t n, float t);

// Drops the emptied stacks, keeping the others' order, and clamps selected to
// the last stack (0 for an empty Crucible).
void remove_empty(Player& player);

// One chemistry pass when `tick` is a multiple of 20 and the Crucible holds
// anything: each stack (those appended meanwhile included) relaxes toward
// 290 K and makes at most one transition, judged on its temperature from
// before relaxing; then heat above 900 K and Acid hurt the Catalyst; then the
// stacks mix at rate 0.05.
void brew(const qv_matter::MaterialTable& materials, std::uint64_t tick, Player& player, body::Health& health,
          sim::Messages& messages);

// Lets every pair of stacks (i < j, those present on entry) react once, in
// pair order, with ceil(max(p, 0.3) x min(counts) x rate) cells; reactions of
// p below 0.005 never run here. Explosions hurt through armour and are
// announced; the last pair that reacted names last_reaction. At rate 1 or
// more, a call where nothing reacted says so. Emptied stacks go at the end.
void mix(const qv_matter::MaterialTable& materials, Player& player, body::Health& health, float rate,
         sim::Messages& messages);

// ---------------------------------------------------------------------------
// 9. Abilities
// ---------------------------------------------------------------------------
inline constexpr float WELL_ENERGY = 25.0f;
inline constexpr float VACUUM_ENERGY = 15.0f;
inline constexpr float TEMPER_ENERGY = 0.05f;  // heating or cooling, per tick
inline constexpr float TEMPER_STEP = 15.0f;    // kelvin per tick
inline constexpr float TEMPER_MIN = 20.0f;
inline constexpr float TEMPER_MAX = 6000.0f;
inline constexpr std::uint32_t SHED_CELLS = 25;  // per tick at most
inline constexpr float INFEST_ENERGY = 40.0f;
inline constexpr std::uint32_t INFEST_CELLS = 150;
inline constexpr qv_sim::Field WELL{0.0f, 0.0f, 150.0f, 2.5f, 240};
inline constexpr qv_sim::Field REPULSOR{0.0f, 0.0f, 130.0f, -2.5f, 150};

// The index of the stack with the largest count, the last of equals.
// The Crucible must not be empty.
std::size_t largest_stack(const Player& player);

// One tick of the seven abilities for the Catalyst at `position`, in order:
// gravity well, repulsor, vacuum (at the cursor), mix, heat or cool, shed,
// infest. Takes the latches it answers; while the round is Lost it does
// nothing and every latch stays set.
void use_abilities(sim::Sim& sim, sim::Outcome outcome, input::PlayerInput& in, sim::Messages& messages,
                   engine::Commands& commands, Vec2 position, const body::Body& body, body::Health& health,
                   Player& player);

// ---------------------------------------------------------------------------
// 10. Ramming and death
// ---------------------------------------------------------------------------
inline constexpr float RAM_SPEED = 260.0f;  // least impact speed that breaks anything
inline constexpr std::uint8_t RAM_HARDEST = 249;
inline constexpr float MOLTEN_SHARE = 0.3f;    // molten fraction above which rammed cells heat
inline constexpr std::int32_t RAM_HEAT = 400;  // kelvin
inline constexpr std::uint32_t SPILL_STACKS = 4;
inline constexpr std::uint32_t SPILL_CELLS = 60;  // per spilled stack
inline constexpr float REFORM_GAP = 30.0f;        // beyond the radius, outward from the node
inline constexpr std::string_view REFORM_MESSAGE = "The Catalyst reforms at a Xenomass node.";
inline constexpr std::string_view LOST_MESSAGE =
    "The Catalyst is destroyed. No node remains. Press Enter for a new seed.";

// Breaks the soft ground on the contact side within radius + 7 of the
// Catalyst at `position`, after an impact of at least 260: solids below the
// impact's power become Rubble; with the Crucible more than 30 % molten,
// every broken cell (powders too) is heated by 400 K.
void ram(sim::Sim& sim, Vec2 position, const body::Body& body, const Player& player);

// Where the Catalyst comes back: of `nodes` the nearest to `position`, the
// first of equals; none when the list is empty.
std::optional<Vec2> nearest_node(std::span<const Vec2> nodes, Vec2 position);

// The Catalyst at `position` with integrity at or below 0 while the round is
// played: its first four stacks spill (60 cells each at most), the rest is
// lost; it reforms at rest and whole beside the nearest node, or the round
// is Lost. Nothing happens otherwise.
void die(sim::Sim& sim, sim::Outcome& outcome, sim::Messages& messages, std::span<const Vec2> nodes, Vec2& position,
         body::Body& body, body::Health& health, Player& player);

}  // namespace player
