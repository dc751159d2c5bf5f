#pragma once
// The running planet and the round around it.
//
// Contents
//   1. Config, Sim          - start-up settings; the planet, its table and the
//                             materials the game names
//   2. Round state          - Outcome, Spawned, Conquest, GameEntity, GameSet
//   3. Messages             - the short list of on-screen announcements
//   4. SimPlugin, systems   - the world step, the conquest scan, restart, and
//                             the message timer
//   5. Helpers              - duration text and the conquest arithmetic, split
//                             out so they can be checked without a planet
//
// Every function here runs on the calling thread; planet generation and the
// world step spread their own work over the task pool.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "qv_gen/planet.hpp"
#include "qv_matter/material_table.hpp"

namespace sim {

using qv_matter::Material;
using qv_matter::MaterialId;
using qv_matter::MaterialTable;

// ---------------------------------------------------------------------------
// 1. Config, Sim
// ---------------------------------------------------------------------------

inline constexpr std::uint64_t DEFAULT_SEED = 24301;

// Resource. Filled once at start-up and never changed: restarts take the
// asset directory and size from here and derive their seed from the planet.
struct Config {
  std::filesystem::path assets{};  // holds materials.ron and reactions.ron, kept as found
  std::uint64_t seed = DEFAULT_SEED;
  qv_gen::PlanetSize size = qv_gen::PlanetSize::Medium;
};

// Resource: the generated planet, the table its world shares, and the ids of
// the eighteen materials game code refers to by name. Built whole by create
// and replaced whole on a restart, never rebuilt in place.
struct Sim {
  qv_gen::Planet planet;
  std::shared_ptr<const MaterialTable> materials;  // the very table the world holds
  MaterialId vacuum = 0, air = 0, fire = 0, plasma = 0, spark = 0, lava = 0, acid = 0, cryo_gas = 0, rubble = 0,
             metal_dust = 0, snow = 0, sand = 0, flesh = 0, concrete = 0, circuit = 0, battery = 0, xenomass = 0,
             core_matter = 0;
  std::uint32_t planet_number = 0;  // 0 from create; each restart adds one

  // (`Sim::new`.) Reads both data files from config.assets, loads the table,
  // looks up the eighteen names and generates the planet of `seed` at
  // config.size, logging "generated {} planet (seed {}) in {}" on
  // quorvantis::sim. Fails, logging nothing, with the first of:
  //   "{path}: {os error}"          a data file that cannot be read or is not UTF-8
  //   the table's message           MaterialTable::load
  //   "game needs material '{}'"    the first missing name, in field order
  //   the generator's message       qv_gen::generate
  static std::expected<Sim, std::string> create(const Config& config, std::uint64_t seed);

  // The material of the cell under world point (x, y); null outside the grid.
  const Material* material_at(float x, float y) const;

  // Fills free cells (Void or Gas, not already `material`) near (x, y) with
  // `material` at `temp`, nearest first: a breadth-first walk over rings 0..4
  // in HEX_DIRS order that passes through every cell, in the world or not.
  // Returns how many were placed: at most min(count, 61).
  std::uint32_t deposit(float x, float y, MaterialId material, std::uint32_t count, std::int16_t temp);
};

// Sim::material_at on an explicit world and table, for code that holds no Sim.
const Material* material_at(const qv_sim::World& world, const MaterialTable& materials, geom::Vec2 p);

// ---------------------------------------------------------------------------
// 2. Round state
// ---------------------------------------------------------------------------

// Resource.
enum class Outcome : std::uint8_t { Playing = 0, Won = 1, Lost = 2 };

// Resource: the current planet's Catalyst and hostile units exist.
struct Spawned {
  bool value = false;
};

// Resource, refreshed by every conquest scan. The *_initial counts are taken
// at a planet's first scan and are at least 1; core_initial 0 means no scan
// has run on this planet yet.
struct Conquest {
  std::uint64_t xenomass = 0;
  std::uint64_t core_initial = 0;
  std::uint64_t core = 0;
  std::uint64_t human_initial = 0;
  std::uint64_t human = 0;
  std::uint64_t matter_initial = 0;  // Liquid, Powder and Solid cells
  friend bool operator==(const Conquest&, const Conquest&) = default;
};

// Marker on every entity that belongs to the current planet; a restart
// despawns them all. Camera, HUD nodes and chunk sprites go without it.
struct GameEntity {};

// The fixed step's system sets, chained in this order.
enum class GameSet : std::uint8_t { Act = 0, Projectiles = 1, Physics = 2, Hazards = 3, Sim = 4, Post = 5 };

// "Act", "Projectiles", ...
std::string_view name(GameSet set);

// ---------------------------------------------------------------------------
// 3. Messages
// ---------------------------------------------------------------------------

inline constexpr float MESSAGE_SECONDS = 4.0f;
inline constexpr std::size_t MAX_MESSAGES = 6;

// Resource: announcements, oldest first, each with its seconds left. A text
// already listed is not added again (nor renewed); a seventh pushes out the
// oldest.
struct Messages {
  struct Entry {
    std::string text{};
    float left = MESSAGE_SECONDS;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  std::vector<Entry> entries{};

  void push(std::string&& text);
  void push(std::string_view text);
  void push(const char* text) { push(std::string_view(text)); }
};

// ---------------------------------------------------------------------------
// 4. SimPlugin and its systems
// ---------------------------------------------------------------------------

// Inserts Outcome, Spawned, Messages and Conquest; chains the GameSets in the
// fixed step; adds step_sim then scan_conquest to GameSet::Sim, and
// tick_messages and restart to the per-frame update stage.
struct SimPlugin {
  void build(engine::App& app) const;
};

inline constexpr std::uint64_t SCAN_PERIOD = 120;  // ticks between conquest scans
inline constexpr std::string_view WIN_MESSAGE = "THE CORE IS OURS. The planet is consumed.";

// Fixed step: one world step.
void step_sim(engine::ResMut<Sim> sim);
// Fixed step, after step_sim: at every world tick t with t mod 120 = 1,
// counts the world's cells into Conquest and declares the win.
void scan_conquest(engine::Res<Sim> sim, engine::ResMut<Conquest> conquest, engine::ResMut<Outcome> outcome,
                   engine::ResMut<Messages> messages);
// Per frame: after a win or a loss, a fresh Enter builds the planet of the
// current seed plus one and replaces the round; on failure only a message.
void restart(engine::Res<engine::Keyboard> keys, engine::Res<Config> config, engine::ResMut<Sim> current,
             engine::ResMut<Outcome> outcome, engine::ResMut<Spawned> spawned, engine::ResMut<Conquest> conquest,
             engine::ResMut<Messages> messages, engine::Query<const GameEntity> entities, engine::Commands& commands);
// Per frame: ages the messages by the virtual clock's step.
void tick_messages(engine::Res<engine::VirtualTime> time, engine::ResMut<Messages> messages);

// ---------------------------------------------------------------------------
// 5. Helpers
// ---------------------------------------------------------------------------

// Two decimals and a unit by magnitude: s, ms, µs or ns. Rounded to nearest,
// ties to even, keeping the unit through a carry ("1000.00ms").
std::string format_duration(std::chrono::nanoseconds elapsed);

// What one scan counts.
struct Tally {
  std::uint64_t xenomass = 0;
  std::uint64_t core = 0;
  std::uint64_t human = 0;
  std::uint64_t matter = 0;  // Liquid + Powder + Solid, at least 1
};

// Sums per-material counts (indexed by id) into a Tally.
Tally tally(const Sim& sim, std::span<const std::uint64_t> counts);

// Whether the core has fallen by at least nine tenths, in 32-bit floats.
bool core_consumed(std::uint64_t core, std::uint64_t core_initial);

// Records a scan: the counters, the first-scan counts, and the win with its
// message while the round is being played.
void record_scan(const Tally& t, Conquest& conquest, Outcome& outcome, Messages& messages);

}  // namespace sim
