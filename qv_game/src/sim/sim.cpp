/*
 * Builds and runs one planet of the game. Sim::create reads materials.ron and reactions.ron, loads
 * them into a shared material table, resolves the named materials the game depends on, and then
 * generates the planet from a seed. SimPlugin registers the round's resources (Outcome, Spawned,
 * Messages, Conquest) and its systems. Each fixed tick steps the world, and every SCAN_PERIOD
 * ticks the material counts are tallied and passed to record_scan, which tracks conquest and
 * declares the win. Each frame ages the message list and, once a round is over, rebuilds the Sim
 * from the next seed when Enter is pressed. deposit and material_at read and edit the world around
 * a point.
 */
#include "qv_game/sim.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "os/os.hpp"
#include "qv_hex/hex.hpp"
#include "qv_sim/world.hpp"

namespace sim {

namespace {

// ---------------------------------------------------------------------------
// Reading the data files

// Accepts exactly the well-formed UTF-8 sequences: no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
  // Bytes are read unsigned so lead bytes compare against the 0x80..0xF4 ranges below instead of
  // going negative.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // len is the whole sequence length, and lo/hi narrow the second byte for the lead bytes where
    // overlong forms, surrogates or code points past U+10FFFF would start. For example, E0 80 80
    // fails because after E0 the second byte must be at least A0.
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // 0x80..0xC1 (a stray continuation byte or an overlong two-byte lead) and 0xF5..0xFF never
      // begin a sequence.
      return false;
    }
    // A sequence cut off by the end of the text is rejected before any byte past the end is read.
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    // Bytes after the second only need to be continuation bytes (10xxxxxx).
    for (std::size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Larger than any data file of ours: a file past it is refused unread.
constexpr std::size_t MAX_DATA_FILE = std::size_t{256} << 20;

// Read errors name the path, then the reason.
std::unexpected<std::string> read_error(const std::filesystem::path& path, std::string_view reason) {
  return std::unexpected(fmt::format("{}: {}", path.string(), reason));
}

// The whole file as UTF-8 text, or "{path}: {reason}". Only regular files
// are read: a FIFO would block the start-up and a device such as /dev/zero
// never ends.
std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
  auto text = os::read_file(path, MAX_DATA_FILE);
  // Errors from os::read_file come back prefixed with the path.
  if (!text) return read_error(path, text.error());
  // Worded as glibc words EILSEQ, whichever C library the game runs on.
  if (!valid_utf8(*text)) return read_error(path, "Invalid or incomplete multibyte or wide character");
  return text;
}

// ---------------------------------------------------------------------------
// The materials game code names, in lookup order.

struct Named {
  // name is looked up in the table's by_name map; field is the Sim member its id is written to.
  std::string_view name;
  MaterialId Sim::*field;
};

// create fails on the first of these names missing from the table, so this order decides which
// name the error reports.
constexpr std::array<Named, 18> NAMED{{
    {"Vacuum", &Sim::vacuum},
    {"Air", &Sim::air},
    {"Fire", &Sim::fire},
    {"Plasma", &Sim::plasma},
    {"Spark", &Sim::spark},
    {"Lava", &Sim::lava},
    {"Acid", &Sim::acid},
    {"CryoGas", &Sim::cryo_gas},
    {"Rubble", &Sim::rubble},
    {"MetalDust", &Sim::metal_dust},
    {"Snow", &Sim::snow},
    {"Sand", &Sim::sand},
    {"Flesh", &Sim::flesh},
    {"Concrete", &Sim::concrete},
    {"Circuit", &Sim::circuit},
    {"Battery", &Sim::battery},
    {"Xenomass", &Sim::xenomass},
    {"CoreMatter", &Sim::core_matter},
}};

// Only Void or Gas cells are overwritten by deposit; liquids, powders and solids are left in
// place.
bool free_for_deposit(const Material& m) {
  return m.phase == qv_matter::Phase::Void || m.phase == qv_matter::Phase::Gas;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sim

std::expected<Sim, std::string> Sim::create(const Config& config, std::uint64_t seed) {
  // Both files are read and the table loaded before the planet is generated, so a bad or missing
  // asset fails without paying for generation.
  auto materials_text = read_text(config.assets / "materials.ron");
  if (!materials_text) return std::unexpected(std::move(materials_text.error()));
  auto reactions_text = read_text(config.assets / "reactions.ron");
  if (!reactions_text) return std::unexpected(std::move(reactions_text.error()));

  auto table = MaterialTable::load(*materials_text, *reactions_text);
  if (!table) return std::unexpected(std::move(table.error()));
  // The table is shared, read-only, between the generator and the Sim that keeps it.
  std::shared_ptr<const MaterialTable> shared = std::move(*table);

  // Ids are held here because the Sim itself only exists once the planet is made.
  std::array<MaterialId, NAMED.size()> ids{};
  for (std::size_t i = 0; i < NAMED.size(); ++i) {
    auto it = shared->by_name.find(std::string(NAMED[i].name));
    if (it == shared->by_name.end()) return std::unexpected(fmt::format("game needs material '{}'", NAMED[i].name));
    ids[i] = it->second;
  }

  // Only generation is timed; the duration is logged through format_duration.
  const auto started = std::chrono::steady_clock::now();
  auto planet = qv_gen::generate(shared, seed, config.size);
  if (!planet) return std::unexpected(std::move(planet.error()));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  engine::logger("quorvantis::sim")
      ->info("generated {} planet (seed {}) in {}", qv_gen::name(config.size), seed,
             format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)));

  Sim made{std::move(*planet), std::move(shared)};
  // Writes each resolved id through its member pointer, in NAMED order.
  for (std::size_t i = 0; i < NAMED.size(); ++i) made.*(NAMED[i].field) = ids[i];
  // The first planet is number 0; restart numbers each later one from the current Sim.
  made.planet_number = 0;
  return made;
}

const Material* material_at(const qv_sim::World& world, const MaterialTable& materials, geom::Vec2 p) {
  const qv_hex::CellPos c = qv_hex::world_to_cell(p.x, p.y);
  // Positions outside the world give nullptr, not a material.
  if (!world.in_world(c.col, c.row)) return nullptr;
  return &materials.materials[qv_sim::cell::material(world.at(c.col, c.row))];
}

const Material* Sim::material_at(float x, float y) const {
  return sim::material_at(planet.world, *materials, {x, y});
}

// Fills up to count free cells in growing hex rings around (x, y), nearest ring first, and returns
// how many it placed. A count of 0 places nothing, and no more than 61 cells are ever considered,
// so the result never exceeds 61.
std::uint32_t Sim::deposit(float x, float y, MaterialId material, std::uint32_t count, std::int16_t temp) {
  constexpr int RINGS = 5;  // rings 0..4: 1 + 6 + 12 + 18 + 24 cells
  qv_sim::World& w = planet.world;
  // Breadth-first order makes each ring a contiguous run of this list, so the
  // list doubles as the visited set. Ring 4 is not expanded: ring 5 is never
  // filled, so it need not be recorded.
  std::array<qv_hex::CellPos, 61> cells;
  std::size_t known = 1;
  cells[0] = qv_hex::world_to_cell(x, y);
  std::uint32_t placed = 0;
  std::size_t ring_begin = 0;
  for (int ring = 0; ring < RINGS; ++ring) {
    const std::size_t ring_end = known;
    for (std::size_t i = ring_begin; i < ring_end; ++i) {
      // Stops as soon as enough cells are placed, before expanding further.
      if (placed >= count) return placed;
      const qv_hex::CellPos p = cells[i];
      // Cells outside the world are neither filled nor counted but still expand, so the rings
      // continue past the world's edge.
      if (w.in_world(p.col, p.row)) {
        const MaterialId here = qv_sim::cell::material(w.at(p.col, p.row));
        // A cell already holding the material is skipped and not counted, so a repeated deposit
        // fills cells further out instead of repainting the same ones.
        if (here != material && free_for_deposit(materials->materials[here])) {
          w.place_with_temp(p.col, p.row, material, temp);
          ++placed;
        }
      }
      if (ring + 1 == RINGS) continue;
      for (int dir = 0; dir < qv_hex::DIR_COUNT; ++dir) {
        const qv_hex::CellPos q = qv_hex::neighbour(p.col, p.row, dir);
        // A neighbour is appended only if it is not already listed. Neighbouring ring cells share
        // many neighbours, and this check drops the repeats.
        if (std::find(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(known), q) ==
            cells.begin() + static_cast<std::ptrdiff_t>(known))
          cells[known++] = q;
      }
    }
    // The next ring is exactly the cells appended while walking this one.
    ring_begin = ring_end;
  }
  return placed;
}

// ---------------------------------------------------------------------------
// Round state

std::string_view name(GameSet set) {
  switch (set) {
    case GameSet::Act: return "Act";
    case GameSet::Projectiles: return "Projectiles";
    case GameSet::Physics: return "Physics";
    case GameSet::Hazards: return "Hazards";
    case GameSet::Sim: return "Sim";
    case GameSet::Post: return "Post";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

// ---------------------------------------------------------------------------
// Messages

namespace {
// Linear scan; the list holds at most MAX_MESSAGES entries.
bool listed(const std::vector<Messages::Entry>& entries, std::string_view text) {
  return std::any_of(entries.begin(), entries.end(), [&](const Messages::Entry& e) { return e.text == text; });
}

void append(std::vector<Messages::Entry>& entries, std::string&& text) {
  // Each new message starts with MESSAGE_SECONDS to live.
  entries.push_back(Messages::Entry{std::move(text), MESSAGE_SECONDS});
  // Past the cap, the oldest entry, at the front, is dropped.
  if (entries.size() > MAX_MESSAGES) entries.erase(entries.begin());
}
}  // namespace

void Messages::push(std::string&& text) {
  // A text already listed is not added again, and its remaining time is not refreshed.
  if (!listed(entries, text)) append(entries, std::move(text));
}

// Checked before the copy, so a repeated message allocates nothing.
void Messages::push(std::string_view text) {
  if (!listed(entries, text)) append(entries, std::string(text));
}

// ---------------------------------------------------------------------------
// SimPlugin and its systems

void SimPlugin::build(engine::App& app) const {
  // Resources are initialised before the systems that take them are added. The six GameSets are
  // configured under FixedUpdate in the order listed, step_sim and scan_conquest join the Sim set,
  // and message ageing and restart run every Update.
  app.init_resource<Outcome>()
      .init_resource<Spawned>()
      .init_resource<Messages>()
      .init_resource<Conquest>()
      .configure_sets(engine::Stage::FixedUpdate, {GameSet::Act, GameSet::Projectiles, GameSet::Physics,
                                                   GameSet::Hazards, GameSet::Sim, GameSet::Post})
      .add_systems<step_sim, scan_conquest>(engine::Stage::FixedUpdate, GameSet::Sim)
      .add_systems<tick_messages, restart>(engine::Stage::Update);
}

void step_sim(engine::ResMut<Sim> sim) { sim->planet.world.step(); }

void scan_conquest(engine::Res<Sim> sim, engine::ResMut<Conquest> conquest, engine::ResMut<Outcome> outcome,
                   engine::ResMut<Messages> messages) {
  // Scans only on ticks whose remainder by SCAN_PERIOD is 1, e.g. with a period of 30 on ticks 1,
  // 31, 61; material_counts is only taken on those ticks.
  if (sim->planet.world.tick % SCAN_PERIOD != 1) return;
  const std::vector<std::uint64_t> counts = sim->planet.world.material_counts();
  record_scan(tally(*sim, counts), *conquest, *outcome, *messages);
}

void restart(engine::Res<engine::Keyboard> keys, engine::Res<Config> config, engine::ResMut<Sim> current,
             engine::ResMut<Outcome> outcome, engine::ResMut<Spawned> spawned, engine::ResMut<Conquest> conquest,
             engine::ResMut<Messages> messages, engine::Query<const GameEntity> entities,
             engine::Commands& commands) {
  // Acts only after a round has ended and while Enter is pressed.
  if (*outcome == Outcome::Playing || !keys->pressed(SDL_SCANCODE_RETURN)) return;
  const std::uint64_t seed = current->planet.seed + 1;  // wraps to 0
  auto next = Sim::create(*config, seed);
  if (!next) {
    // The old planet plays on (or stays over); a later Enter tries again.
    messages->push(fmt::format("failed to generate planet: {}", next.error()));
    return;
  }
  // Numbered from the old Sim before the move below overwrites it.
  next->planet_number = current->planet_number + 1;
  *current = std::move(*next);
  // Every entity tagged GameEntity belongs to the old planet and is despawned through commands.
  for (auto [entity, marker] : entities) commands.despawn(entity);
  *outcome = Outcome::Playing;
  *conquest = Conquest{};
  *spawned = Spawned{};
  messages->push(fmt::format("A new seed falls toward planet #{}.", seed));
}

void tick_messages(engine::Res<engine::VirtualTime> time, engine::ResMut<Messages> messages) {
  // Every entry is aged by the same virtual-time delta of this frame.
  const float dt = time->delta_secs();
  for (Messages::Entry& e : messages->entries) e.left -= dt;
  // Written as !(left > 0) so an entry whose time became NaN is also dropped.
  std::erase_if(messages->entries, [](const Messages::Entry& e) { return !(e.left > 0.0f); });
}

// ---------------------------------------------------------------------------
// Helpers

std::string format_duration(std::chrono::nanoseconds elapsed) {
  // A negative duration is shown as 0.00ns.
  const std::uint64_t ns = elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(elapsed.count());
  std::uint64_t unit = 1;
  std::string_view suffix = "ns";
  // Picks the largest unit the value reaches, e.g. 1,234,567 ns is shown in ms.
  if (ns >= 1'000'000'000) {
    unit = 1'000'000'000, suffix = "s";
  } else if (ns >= 1'000'000) {
    unit = 1'000'000, suffix = "ms";
  } else if (ns >= 1'000) {
    unit = 1'000, suffix = "\u00B5s";
  }
  // Under a microsecond the count is already whole: 999 ns gives 999.00ns.
  if (unit == 1) return fmt::format("{}.00ns", ns);
  // Hundredths of the unit, rounded half to even.
  const std::uint64_t hundredth = unit / 100;
  // q counts hundredths of the unit. For 1,234,567 ns, hundredth = 10,000, so q = 123 and r =
  // 4,567, which rounds down to 1.23ms. 1,235,000 ns gives q = 123 and r = 5,000, a tie, and the
  // odd q rounds up to 1.24ms.
  std::uint64_t q = ns / hundredth;
  const std::uint64_t r = ns % hundredth;
  if (2 * r > hundredth || (2 * r == hundredth && (q & 1) != 0)) ++q;
  // {:02} keeps the leading zero, so q = 105 prints as 1.05.
  return fmt::format("{}.{:02}{}", q / 100, q % 100, suffix);
}

// Sums the per-material counts by tag and phase: human gets every Human-tagged material, and
// matter gets every Liquid, Powder or Solid one.
Tally tally(const Sim& sim, std::span<const std::uint64_t> counts) {
  Tally t;
  const auto& materials = sim.materials->materials;
  // Ids beyond either the counts or the table are ignored.
  const std::size_t n = std::min(counts.size(), materials.size());
  for (std::size_t id = 0; id < n; ++id) {
    const Material& m = materials[id];
    if (m.has(qv_matter::Tag::Human)) t.human += counts[id];
    if (m.phase == qv_matter::Phase::Liquid || m.phase == qv_matter::Phase::Powder ||
        m.phase == qv_matter::Phase::Solid)
      t.matter += counts[id];
  }
  // xenomass and core keep Tally's defaults when their id lies past the counts.
  if (sim.xenomass < counts.size()) t.xenomass = counts[sim.xenomass];
  if (sim.core_matter < counts.size()) t.core = counts[sim.core_matter];
  // matter is never left at 0; a world with none tallies as 1.
  if (t.matter == 0) t.matter = 1;
  return t;
}

bool core_consumed(std::uint64_t core, std::uint64_t core_initial) {
  // core_initial is at least 1 once record_scan has set it.
  const float ratio = static_cast<float>(core) / static_cast<float>(core_initial);
  // Won once at least 90% of the starting core is gone; e.g. 50 left of 1000 gives a ratio of
  // 0.05, and 0.95 >= 0.9.
  return 1.0f - ratio >= 0.9f;
}

void record_scan(const Tally& t, Conquest& conquest, Outcome& outcome, Messages& messages) {
  conquest.xenomass = t.xenomass;
  conquest.core = t.core;
  conquest.human = t.human;
  // The first scan after a reset captures the starting values. The max with 1 keeps core_initial
  // non-zero, so later scans never capture again until Conquest is reset.
  if (conquest.core_initial == 0) {
    conquest.core_initial = std::max<std::uint64_t>(t.core, 1);
    conquest.human_initial = std::max<std::uint64_t>(t.human, 1);
    conquest.matter_initial = t.matter;
  }
  // Only a Playing round can be won, so the win message is pushed once per round.
  if (outcome == Outcome::Playing && core_consumed(t.core, conquest.core_initial)) {
    outcome = Outcome::Won;
    messages.push(WIN_MESSAGE);
  }
}

}  // namespace sim
