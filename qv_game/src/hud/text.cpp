// The status and message texts, built from game state every frame. Floats
// print with fmt's fixed forms ("{:.0f}" rounds to nearest); names are never
// cut, so a long one pushes the rest of its row right.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "qv_game/hud.hpp"
#include "qv_hex/hex.hpp"

namespace hud {

namespace {

// Stacks beyond this count get no row.
constexpr std::size_t CRUCIBLE_ROWS = 12;
// The number of codex names per line when the codex is open.
constexpr std::size_t CODEX_GROUP = 5;

// Formats straight onto the end of out; fmt::format_string checks the format against the arguments
// at compile time.
template <class... Args>
void append(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

// A name from the table; ids always come from it, so a missing one is only guarded against.
std::string_view name_of(std::span<const qv_matter::Material> materials, qv_matter::MaterialId id) {
  return id < materials.size() ? std::string_view(materials[id].name) : std::string_view();
}

void append_frame_line(std::string& out, const StatusInputs& in) {
  append(out, "QUORVANTIS  fps {:.0f}  sim {:.2f} ms  active chunks {}/{}\n", in.fps.value_or(0.0), in.cells.step_ms,
         in.cells.active_chunks, in.cells.chunk_count());
}

void append_vitals(std::string& out, const player::Player& p, const body::Health& health) {
  // Tiers are shown counting from 1, and that same number indexes the next threshold. Tier 0 shows
  // as 1 with TIER_THRESHOLDS[1] as its goal, and the last tier shows "max".
  const std::uint32_t shown_tier = p.tier + 1;
  const std::string next = shown_tier < player::TIER_COUNT ? fmt::format("{}", player::TIER_THRESHOLDS[shown_tier])
                                                           : std::string("max");
  // Written so that a NaN shows as 0, as a negative does.
  const float integrity = health.hp > 0.0f ? health.hp : 0.0f;
  append(out, "Integrity {:.0f}/{:.0f}   Energy {:.0f}/{:.0f}   Tier {} ({} / {})   Mass x{:.2f}{}\n", integrity,
         health.max_hp, p.energy, p.max_energy, shown_tier, p.absorbed_total, next, p.mass_factor,
         p.hidden ? "   [hidden in smoke]" : "");
  append(out, "Heat tolerance {:.0f} K   Armor {:.0f}%\n", health.heat_tolerance, health.armor * 100.0f);
}

void append_crucible(std::string& out, const player::Player& p, std::span<const qv_matter::Material> materials) {
  // Clamped so that a tier past the table still indexes CRUCIBLE_CAPACITY within range.
  const std::size_t tier = std::min<std::size_t>(p.tier, player::TIER_COUNT - 1);
  append(out, "\nCRUCIBLE {}/{}\n", player::stored_total(p), player::CRUCIBLE_CAPACITY[tier]);
  const std::size_t rows = std::min(p.stacks.size(), CRUCIBLE_ROWS);
  for (std::size_t i = 0; i < rows; ++i) {
    const player::Stack& s = p.stacks[i];
    // A ">" marks the selected stack and rows are numbered from 1. {:<14} pads names to 14
    // columns, and counts and temperatures are right-aligned in 5.
    append(out, "{}{} {:<14} {:>5}  {:>5.0f} K\n", i == p.selected ? ">" : " ", i + 1, name_of(materials, s.material),
           s.count, s.temperature);
  }
  if (p.last_reaction) append(out, "  last reaction: {}\n", *p.last_reaction);
}

void append_codex(std::string& out, const player::Player& p, std::span<const qv_matter::Material> materials,
                  bool show_codex) {
  if (!show_codex) {
    // While the codex is closed, only its count and the Tab hint are shown.
    append(out, "\nCodex {}/{} (Tab)\n", p.codex.size(), materials.size());
    return;
  }
  append(out, "\nCODEX {}/{}\n", p.codex.size(), materials.size());
  std::size_t in_group = 0;
  for (const qv_matter::MaterialId id : p.codex) {  // a std::set: ascending ids
    out += in_group == 0 ? "  " : ", ";
    out += name_of(materials, id);
    // With seven ids, five go on the first line and two on the second, and the line after the loop
    // closes the second.
    if (++in_group == CODEX_GROUP) {
      out += '\n';
      in_group = 0;
    }
  }
  if (in_group != 0) out += '\n';
}

// 100 x (1 - left / initial) in 32-bit floats; 0 before the first count.
float lost_percent(std::uint64_t left, std::uint64_t initial) {
  // An initial of 0 would make the division give NaN or infinity.
  if (initial == 0) return 0.0f;
  // For example, 750 left of 1000 prints 25.0. Counts above 2^24 lose precision in the float
  // conversion.
  return (1.0f - static_cast<float>(left) / static_cast<float>(initial)) * 100.0f;
}

void append_threat_and_conquest(std::string& out, const StatusInputs& in) {
  append(out, "\nThreat {:.1f}/5   Human kills {}   Native kills {}\n", in.director.threat, in.director.human_kills,
         in.director.native_kills);
  append(out, "Xenomass {} cells   Colony destroyed {:.0f}%   Core converted {:.1f}%\n", in.conquest.xenomass,
         lost_percent(in.conquest.human, in.conquest.human_initial),
         lost_percent(in.conquest.core, in.conquest.core_initial));
}

void append_cursor(std::string& out, const StatusInputs& in) {
  const qv_hex::CellPos c = qv_hex::world_to_cell(in.cursor.x, in.cursor.y);
  // When the cursor is outside the world, the cursor line is left out.
  if (!in.cells.in_world(c.col, c.row)) return;
  const qv_sim::Cell cell = in.cells.at(c.col, c.row);
  // From the cursor's own point, not the cell's centre.
  const float depth =
      std::clamp(1.0f - geom::distance(in.cursor, in.cells.gravity_centre) / in.planet_radius, 0.0f, 1.0f) * 100.0f;
  append(out, "\nCursor: {}  {} K  depth {:.0f}%\n", name_of(in.materials, qv_sim::cell::material(cell)),
         qv_sim::cell::temp(cell), depth);
}

}  // namespace

// The sections come in a fixed order. The catalyst's three sections appear only when one is given,
// and the cursor line only when the cursor lies inside the world.
std::string status_text(const StatusInputs& in) {
  std::string out;
  append_frame_line(out, in);
  if (in.catalyst) {
    const player::Player& p = in.catalyst->player;
    append_vitals(out, p, in.catalyst->health);
    append_crucible(out, p, in.materials);
    append_codex(out, p, in.materials, in.show_codex);
  }
  append_threat_and_conquest(out, in);
  append_cursor(out, in);
  return out;
}

std::string message_text(sim::Outcome outcome, const units::Director& director, const sim::Messages& messages) {
  std::string out;
  // A headline goes first and is set off by a blank line.
  if (outcome == sim::Outcome::Won) out += "PLANET CONSUMED\nPress Enter for the next planet\n\n";
  if (outcome == sim::Outcome::Lost) out += "CATALYST DESTROYED\nPress Enter to try a new planet\n\n";
  if (director.lance)
    append(out, "ORBITAL LANCE IN {:.1f}s\n", static_cast<float>(director.lance->countdown) / 60.0f);
  for (const sim::Messages::Entry& e : messages.entries) {
    // Each message goes on its own line, in stored order.
    out += e.text;
    out += '\n';
  }
  return out;
}

}  // namespace hud
