// The HUD's status and message texts for hand-built game states, byte for
// byte, and the help text.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "hud/hud_fixtures.hpp"
#include "qv_game/hud.hpp"

namespace {

using hud::Vec2;
using namespace hud_test;

constexpr Vec2 OUTSIDE{-50.0f, -50.0f};  // left of and below the grid

// A 2 x 2 chunk world (128 x 128 cells) with its gravity centre at (93.6, 61.5).
struct HudState {
  qv_sim::World cells = qv_sim::World::create(table(), 2, 2, {93.6f, 61.5f}, 7);
  sim::Conquest conquest{};
  units::Director director{};
  player::Player player{};
  body::Health health{.hp = 100.0f, .max_hp = 100.0f, .armor = 0.0f, .heat_tolerance = 600.0f};

  // Without a measured frame rate (fps left empty) the header shows fps 0. The Catalyst block is
  // filled only when with_catalyst is set.
  hud::StatusInputs inputs(bool with_catalyst, Vec2 cursor = OUTSIDE, bool show_codex = false,
                           std::optional<double> fps = std::nullopt) {
    hud::StatusInputs in{.cells = cells,
                         .materials = table()->materials,
                         .planet_radius = 200.0f,
                         .show_codex = show_codex,
                         .cursor = cursor,
                         .conquest = conquest,
                         .director = director,
                         .fps = fps};
    if (with_catalyst) in.catalyst.emplace(player, health);
    return in;
  }
};

// The 22 in "Codex 0/22" is the size of the fixture table: twenty required materials plus the two
// long names. A fresh Player shows Tier 1 with a Crucible capacity of 400.
TEST(HudText, AFreshCatalystOnAnUnscannedPlanet) {
  HudState s;
  // No frame measured yet, nothing in the Crucible, no conquest scan, the
  // cursor off the grid: no cursor line and no empty line for it.
  EXPECT_EQ(hud::status_text(s.inputs(true)),
            "QUORVANTIS  fps 0  sim 0.00 ms  active chunks 0/4\n"
            "Integrity 100/100   Energy 100/100   Tier 1 (0 / 1500)   Mass x1.00\n"
            "Heat tolerance 600 K   Armor 0%\n"
            "\n"
            "CRUCIBLE 0/400\n"
            "\n"
            "Codex 0/22 (Tab)\n"
            "\n"
            "Threat 0.0/5   Human kills 0   Native kills 0\n"
            "Xenomass 0 cells   Colony destroyed 0%   Core converted 0.0%\n");
}

// Without a Catalyst every line from Integrity through the Codex is dropped, and show_codex has no
// effect. 59.6 rounds to fps 60 and 1.234 ms to 1.23.
TEST(HudText, WithoutASingleCatalystOnlyTheWorldLinesShow) {
  HudState s;
  s.cells.step_ms = 1.234f;
  s.cells.active_chunks = 3;
  EXPECT_EQ(hud::status_text(s.inputs(false, OUTSIDE, true, 59.6)),
            "QUORVANTIS  fps 60  sim 1.23 ms  active chunks 3/4\n"
            "\n"
            "Threat 0.0/5   Human kills 0   Native kills 0\n"
            "Xenomass 0 cells   Colony destroyed 0%   Core converted 0.0%\n");
}

TEST(HudText, TopTierDestroyedAndHiddenInSmoke) {
  HudState s;
  s.player.tier = 4;
  s.player.absorbed_total = 61234;
  s.player.energy = 37.4f;
  s.player.max_energy = 260.0f;
  s.player.mass_factor = 1.456f;
  s.player.hidden = true;
  s.health = {.hp = -5.0f, .max_hp = 340.0f, .armor = 0.35f, .heat_tolerance = 1600.0f};
  const std::string text = hud::status_text(s.inputs(true));
  EXPECT_NE(text.find("\nIntegrity 0/340   Energy 37/260   Tier 5 (61234 / max)   Mass x1.46   [hidden in smoke]\n"
                      "Heat tolerance 1600 K   Armor 35%\n"
                      "\n"
                      "CRUCIBLE 0/24000\n"),
            std::string::npos)
      << text;
}

// Only the first twelve stacks are listed, but all thirteen are counted. The counts sum to 200296,
// and adding 4294967295 wraps the 32-bit total to 200296 - 1 = 200295. The zero-based selected
// index 2 marks the third row with ">". Temperatures round to whole kelvin (612.7 to 613). A
// 16-character name, a six-digit count or a two-digit index pushes the rest of its row right
// instead of being cut.
TEST(HudText, TheCrucibleListsTwelveStacksAndCountsThemAll) {
  HudState s;
  s.player.tier = 2;
  s.player.selected = 2;
  s.player.last_reaction = "Water + Lava";
  s.player.stacks = {
      {WATER, 12, 300.0f},          {OBSIDIAN, 7, 1450.4f}, {STEAM, 250, 612.7f}, {RUBBLE, 99999, 288.0f},
      {ASH, 100000, 290.2f},        {STEEL, 1, 12.3f},      {CONCRETE, 2, 0.0f},  {CIRCUIT, 3, 290.0f},
      {XENOMASS, 4, 310.0f},        {LAVA, 5, 1800.0f},     {ACID, 6, 295.0f},    {FLESH, 7, 310.0f},
      {SMOKE, 4294967295u, 400.0f},  // not listed; the total wraps at 32 bits
  };
  const std::string text = hud::status_text(s.inputs(true));
  EXPECT_NE(text.find("\n\nCRUCIBLE 200295/3500\n"
                      " 1 Water             12    300 K\n"
                      " 2 ObsidianShards     7   1450 K\n"
                      ">3 SuperheatedSteam   250    613 K\n"
                      " 4 Rubble         99999    288 K\n"
                      " 5 Ash            100000    290 K\n"
                      " 6 Steel              1     12 K\n"
                      " 7 Concrete           2      0 K\n"
                      " 8 Circuit            3    290 K\n"
                      " 9 Xenomass           4    310 K\n"
                      " 10 Lava               5   1800 K\n"
                      " 11 Acid               6    295 K\n"
                      " 12 Flesh              7    310 K\n"
                      "  last reaction: Water + Lava\n"
                      "\n"
                      "Codex 0/22 (Tab)\n"),
            std::string::npos)
      << text;
}

// Materials are listed in id order (Air 1 through ObsidianShards 20), five per line. The full view
// heads the list with "CODEX n/22"; the folded view keeps to a single "(Tab)" line. An empty codex
// in the full view is just the header.
TEST(HudText, TheCodexInGroupsOfFiveOrOnOneLine) {
  struct Case {
    std::set<MaterialId> codex;
    bool full;
    const char* expected;  // from the line after the Crucible to the threat line
  };
  const Case cases[] = {
      {{ACID, AIR, FIRE, WATER, STEEL, XENOMASS, OBSIDIAN},
       true,
       "\nCODEX 7/22\n  Air, Fire, Water, Acid, Steel\n  Xenomass, ObsidianShards\n\nThreat"},
      {{ACID, AIR, FIRE, WATER, STEEL, XENOMASS, OBSIDIAN}, false, "\nCodex 7/22 (Tab)\n\nThreat"},
      {{AIR, FIRE, WATER, ACID, STEEL}, true, "\nCODEX 5/22\n  Air, Fire, Water, Acid, Steel\n\nThreat"},
      {{}, true, "\nCODEX 0/22\n\nThreat"},
  };
  for (const Case& c : cases) {
    HudState s;
    s.player.codex = c.codex;
    const std::string text = hud::status_text(s.inputs(true, OUTSIDE, c.full));
    EXPECT_NE(text.find(std::string("CRUCIBLE 0/400\n") + c.expected), std::string::npos) << text;
  }
}

TEST(HudText, ThreatConquestAndTheCellUnderTheCursor) {
  HudState s;
  s.director.threat = 4.26f;
  s.director.human_kills = 12;
  s.director.native_kills = 3;
  s.conquest = {.xenomass = 1234, .core_initial = 1000, .core = 950, .human_initial = 120, .human = 30};
  s.cells.set(10, 20, qv_sim::cell::make(WATER, 1234));
  // Inside cell (10, 20), whose centre is (42, 62): 50.9 from the gravity
  // centre gives depth 74.55 %, the cell's centre 74.2 %.
  const Vec2 cursor{42.7f, 61.5f};
  // Threat 4.26 shows as 4.3. Colony destroyed is (120 - 30) / 120 = 75%, and core converted is
  // (1000 - 950) / 1000 = 5.0%. Without a Catalyst the cursor line follows the conquest lines
  // after a blank line.
  EXPECT_EQ(hud::status_text(s.inputs(false, cursor)),
            "QUORVANTIS  fps 0  sim 0.00 ms  active chunks 0/4\n"
            "\n"
            "Threat 4.3/5   Human kills 12   Native kills 3\n"
            "Xenomass 1234 cells   Colony destroyed 75%   Core converted 5.0%\n"
            "\n"
            "Cursor: Water  1234 K  depth 75%\n");

  // Depth is clamped to 0..100 %; each edge of the grid is outside.
  const Vec2 far_out{4.0f * 127.0f + 2.0f, 3.0f * 126.0f + 2.0f};  // cell (127, 126), 524 from the centre
  // Cells are 4 wide and 3 tall, so (510, 380) falls in cell (127, 126). That untouched cell reads
  // Vacuum at 290 K. Depth is 1 - distance / radius: 524 / 200 gives a negative value, which is
  // clamped to 0%, and the gravity centre itself gives 100%.
  EXPECT_NE(hud::status_text(s.inputs(false, far_out)).find("\nCursor: Vacuum  290 K  depth 0%\n"),
            std::string::npos);
  EXPECT_NE(hud::status_text(s.inputs(false, {93.6f, 61.5f})).find("depth 100%\n"), std::string::npos);
  // Each point lies just past one edge of the 128 x 128 cell grid (x beyond 512, y beyond 384, or
  // negative), so none gets a cursor line.
  for (const Vec2 edge : {Vec2{-1.0f, 62.0f}, Vec2{42.0f, -1.5f}, Vec2{4.0f * 128.0f + 2.5f, 62.0f},
                          Vec2{42.0f, 3.0f * 128.0f + 2.0f}}) {
    EXPECT_EQ(hud::status_text(s.inputs(false, edge)).find("Cursor"), std::string::npos) << edge.x << " " << edge.y;
  }
}

// With no outcome banner, no lance and no messages, the text is empty. A Won or Lost banner is
// followed by a blank line.
TEST(HudText, MessagesUnderTheBannerAndTheLanceCountdown) {
  units::Director director;
  sim::Messages messages;
  EXPECT_EQ(hud::message_text(sim::Outcome::Playing, director, messages), "");

  messages.push("First.");
  messages.push("Second.");
  // A countdown of 150 shows as 2.5s, and one of 1 shows as 0.0s, consistent with 60 counts per
  // second shown to one decimal.
  director.lance = units::Lance{.countdown = 150};
  EXPECT_EQ(hud::message_text(sim::Outcome::Won, director, messages),
            "PLANET CONSUMED\nPress Enter for the next planet\n\nORBITAL LANCE IN 2.5s\nFirst.\nSecond.\n");

  director.lance = units::Lance{.countdown = 1};
  EXPECT_EQ(hud::message_text(sim::Outcome::Playing, director, messages), "ORBITAL LANCE IN 0.0s\nFirst.\nSecond.\n");

  EXPECT_EQ(hud::message_text(sim::Outcome::Lost, units::Director{}, sim::Messages{}),
            "CATALYST DESTROYED\nPress Enter to try a new planet\n\n");
}

// The help text is 245 bytes in three lines, with the last line not ending in a line break.
TEST(HudText, TheHelpTextIsThreeLinesOf245Bytes) {
  EXPECT_EQ(hud::HELP_TEXT.size(), 245u);
  EXPECT_EQ(std::count(hud::HELP_TEXT.begin(), hud::HELP_TEXT.end(), '\n'), 2);
  EXPECT_NE(hud::HELP_TEXT.back(), '\n');
}

}  // namespace
