// The orbital lance: its timeline from the charge to the strike and the next
// charge, and what the beam does to the ground it passes through.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_game/units.hpp"
#include "units/planets.hpp"

namespace {

using namespace units_test;

bool posted(const sim::Messages& messages, std::string_view text) {
  for (const auto& e : messages.entries)
    if (e.text == text) return true;
  return false;
}

// The first angle from `from` whose ground passes `test`.
template <class Test>
float find_angle(const qv_gen::Planet& planet, float from, Test&& test) {
  for (float a = from; a < from + geom::TAU; a += 0.005f)
    if (test(planet.surface_at(a))) return a;
  ADD_FAILURE() << "no such ground";
  return from;
}

TEST(LanceTimeline, ChargeCountdownStrikeAndTheNextChargeFortySecondsLater) {
  sim::Sim game = make_sim();
  qv_gen::Planet& planet = game.planet;
  const Vec2 c = planet.centre();
  const Vec2 p = above_ground(planet, -1.2f, 100.0f);
  const float aim = geom::atan2(p.y - c.y, p.x - c.x) + geom::TAU;  // negative: taken from 2 pi
  const Vec2 top = c + planet.atmosphere_radius * heading(aim);     // where the beam starts
  const qv_hex::CellPos top_cell = qv_hex::world_to_cell(top.x, top.y);
  ASSERT_NE(material_at(planet.world, top_cell), game.plasma);

  units::Director d;
  d.contact_ticks = 18000;  // threat 5
  d.wave_timer = 1e9f;
  d.native_timer = 1e9f;
  engine::World ecs;
  sim::Messages messages;

  std::vector<int> charges;
  int strike = -1;
  std::vector<std::optional<std::uint32_t>> countdown(4501);
  std::vector<float> lance_timer(4501);
  for (int n = 1; n <= 4500; ++n) {
    ++planet.world.tick;
    messages.entries.clear();
    const bool pending = d.lance.has_value();
    // Untouched until the strike, burnt ever after.
    EXPECT_EQ(material_at(planet.world, top_cell) == game.plasma, strike > 0) << n;
    units::direct(ecs.commands(), game, d, sim::Conquest{}, sim::Outcome::Playing, messages, p, {});
    if (d.lance) countdown[n] = d.lance->countdown;
    lance_timer[n] = d.lance_timer;
    if (posted(messages, "ORBITAL LANCE CHARGING - MOVE!")) {
      charges.push_back(n);
      ASSERT_TRUE(d.lance.has_value());
      EXPECT_EQ(d.lance->angle, aim);
    }
    if (pending && !d.lance) {
      EXPECT_EQ(strike, -1) << "a second strike at " << n;
      strike = n;
    }
  }
  EXPECT_EQ(d.threat, 5.0f);

  // 30 s to the first charge; 180 at the charge and 179 the same tick.
  ASSERT_EQ(charges.size(), 2u);
  const int first = charges[0];
  EXPECT_NEAR(first, 1800, 1);
  EXPECT_GT(lance_timer[first - 1], 0.0f);
  EXPECT_LE(lance_timer[first], 0.0f);
  for (int k = 0; k < 180; ++k) {
    ASSERT_TRUE(countdown[first + k].has_value()) << k;
    EXPECT_EQ(*countdown[first + k], static_cast<std::uint32_t>(179 - k)) << k;
    EXPECT_LE(lance_timer[first + k], 0.0f) << k;  // not rearmed by the charge
  }
  // The strike: 180 ticks after the charge, the beam from the sky, the timer
  // rearmed at 40 s and the next charge when it runs out.
  EXPECT_EQ(strike, first + 180);
  EXPECT_FALSE(countdown[strike].has_value());
  EXPECT_EQ(lance_timer[strike], 40.0f);
  EXPECT_EQ(material_at(planet.world, top_cell), game.plasma);
  EXPECT_NEAR(charges[1] - strike, 2400, 1);
  EXPECT_EQ(countdown[charges[1]], 179u);
}

TEST(LanceTimeline, APendingLanceStrikesWhateverTheThreatButOnlyHighThreatRearmsIt) {
  sim::Sim game = make_sim();
  units::Director d;
  d.lance = units::Lance{2, 0.5f};
  d.lance_timer = -3.0f;
  d.wave_timer = 1e9f;
  d.native_timer = 1e9f;
  engine::World ecs;
  sim::Messages messages;
  const Vec2 p = above_ground(game.planet, 0.5f, 100.0f);
  auto tick = [&] {
    units::direct(ecs.commands(), game, d, sim::Conquest{}, sim::Outcome::Playing, messages, p, {});
  };
  tick();
  tick();
  ASSERT_TRUE(d.lance.has_value());
  EXPECT_EQ(d.lance->countdown, 0u);
  EXPECT_EQ(d.lance_timer, -3.0f);  // threat 0: the timer stands
  tick();
  EXPECT_FALSE(d.lance.has_value());
  EXPECT_EQ(d.lance_timer, 40.0f);
  for (int i = 0; i < 100; ++i) tick();
  EXPECT_EQ(d.lance_timer, 40.0f);
  EXPECT_TRUE(messages.entries.empty());
}

// The beam's base points r = atmosphere, atmosphere - 3, ... above 80 below
// the ground, and the cells of its five lines at each.
std::vector<qv_hex::CellPos> beam_cells(const qv_gen::Planet& planet, float angle) {
  const Vec2 c = planet.centre();
  const Vec2 side{geom::sin(angle), -geom::cos(angle)};
  const float bottom = planet.surface_at(angle) - 80.0f;
  std::vector<qv_hex::CellPos> out;
  for (int i = 0;; ++i) {
    const float r = planet.atmosphere_radius - 3.0f * static_cast<float>(i);
    if (!(r > bottom)) break;
    for (const float k : {8.0f, 4.0f, 0.0f, -4.0f, -8.0f}) {
      const Vec2 q = c + r * heading(angle) + k * side;
      out.push_back(qv_hex::world_to_cell(q.x, q.y));
    }
  }
  return out;
}

TEST(LanceBeam, EverythingButCoreMatterAlongItsFiveLinesBecomesPlasma) {
  sim::Sim game = make_sim();
  qv_gen::Planet& planet = game.planet;
  const qv_matter::MaterialTable& table = *game.materials;
  const float angle = find_angle(planet, 0.3f, [&](float s) { return s > planet.sea_level + 30.0f; });
  const std::vector<qv_hex::CellPos> cells = beam_cells(planet, angle);
  ASSERT_GT(cells.size(), 50u);
  // In its way: CoreMatter in the sky and deep down, and a pool of Water.
  const qv_hex::CellPos high = cells[5 * 4], deep = cells[cells.size() - 1];
  planet.world.place(high.col, high.row, game.core_matter);
  planet.world.place(deep.col, deep.row, game.core_matter);
  for (std::size_t i = 60; i < 70; ++i) planet.world.place(cells[i].col, cells[i].row, table.by_name.at("Water"));
  std::vector<qv_sim::MaterialId> before;
  for (const auto& cell : cells) before.push_back(material_at(planet.world, cell));
  const Vec2 below = planet.centre() + (planet.surface_at(angle) - 100.0f) * heading(angle);
  const qv_sim::MaterialId under = material_at(planet.world, below);

  units::strike_lance(game, angle);

  const Vec2 impact = planet.centre() + planet.surface_at(angle) * heading(angle);
  std::set<qv_matter::Phase> burnt;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const qv_sim::MaterialId now = material_at(planet.world, cells[i]);
    if (before[i] == game.core_matter) {
      EXPECT_EQ(now, game.core_matter) << i;
      continue;
    }
    // The blast at the ground reshapes what the beam left there.
    if (geom::distance(qv_hex::cell_center(cells[i].col, cells[i].row), impact) < 48.0f) continue;
    EXPECT_EQ(now, game.plasma) << i;
    burnt.insert(table.materials[before[i]].phase);
  }
  EXPECT_EQ(material_at(planet.world, high), game.core_matter);
  EXPECT_EQ(material_at(planet.world, deep), game.core_matter);
  EXPECT_TRUE(burnt.contains(qv_matter::Phase::Gas));
  EXPECT_TRUE(burnt.contains(qv_matter::Phase::Liquid));
  EXPECT_TRUE(burnt.contains(qv_matter::Phase::Solid));
  EXPECT_EQ(material_at(planet.world, below), under);  // 20 below the beam's end
}

TEST(LanceBeam, GroundFarAboveTheAtmosphereGetsOnlyTheBlast) {
  struct Case {
    float atmosphere_below_ground;
    std::size_t beam_cells;                           // changed beyond the blast
  } cases[] = {{100.0f, 0}, {80.0f, 0}, {79.0f, 5}};  // one row of five, 79 below the ground
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atmosphere_below_ground);
    sim::Sim game = make_sim();
    qv_gen::Planet& planet = game.planet;
    const float angle = find_angle(planet, 1.0f, [&](float s) { return s > planet.sea_level + 30.0f; });
    const float ground = planet.surface_at(angle);
    planet.atmosphere_radius = ground - c.atmosphere_below_ground;
    qv_sim::World& w = planet.world;
    std::vector<qv_sim::Cell> before;
    for (std::int32_t row = 0; row < w.height; ++row)
      for (std::int32_t col = 0; col < w.width; ++col) before.push_back(w.at(col, row));

    units::strike_lance(game, angle);

    const Vec2 impact = planet.centre() + ground * heading(angle);
    std::size_t blast = 0, beam = 0;
    std::size_t i = 0;
    for (std::int32_t row = 0; row < w.height; ++row)
      for (std::int32_t col = 0; col < w.width; ++col, ++i) {
        if (w.at(col, row) == before[i]) continue;
        if (geom::distance(qv_hex::cell_center(col, row), impact) <= 44.0f) {
          ++blast;
        } else {
          ++beam;
          EXPECT_EQ(qv_sim::cell::material(w.at(col, row)), game.plasma);
        }
      }
    EXPECT_GT(blast, 20u);
    EXPECT_EQ(beam, c.beam_cells);
  }
}

}  // namespace
