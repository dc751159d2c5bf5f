// A round through the whole App: the Catalyst in a town kills its garrison
// and tears down part of it, the colony's threat rises past 1 with its
// announcement, and the next wave walks in from the nearest town centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "headless.hpp"
#include "qv_game/app.hpp"
#include "qv_game/player.hpp"
#include "qv_game/units.hpp"

namespace {

using geom::Vec2;
using units::UnitKind;

class Round : public testing::Test {
 protected:
  void SetUp() override {
    sim::Config config;
    config.assets = QV_SOURCE_ASSETS;
    config.seed = 31;
    config.size = qv_gen::PlanetSize::Small;
    auto first = sim::Sim::create(config, config.seed);
    ASSERT_TRUE(first.has_value()) << first.error();
    app_.emplace(app::build_app(config, std::move(*first), app::AppOptions{.headless = true}));
  }

  engine::World& world() { return app_->world(); }
  sim::Sim& game() { return world().resource<sim::Sim>(); }
  units::Director& director() { return world().resource<units::Director>(); }
  std::uint64_t tick() { return game().planet.world.tick; }
  void frame() { app_->update(game_test::FRAME); }
  void until_tick(std::uint64_t t) {
    for (int guard = 0; tick() < t && guard < 1000; ++guard) frame();
    ASSERT_EQ(tick(), t);
  }
  bool posted(std::string_view text) {
    const auto& entries = world().resource<sim::Messages>().entries;
    return std::ranges::any_of(entries, [&](const auto& e) { return e.text == text; });
  }
  Vec2 catalyst() { return *player::catalyst_position(world()); }

  // Turns Human-tagged cells nearest `at` into Air: the Catalyst's wrecking.
  std::uint64_t tear_down(Vec2 at, std::uint64_t cells) {
    qv_sim::World& w = game().planet.world;
    std::vector<std::pair<float, qv_hex::CellPos>> found;
    const qv_hex::CellPos mid = qv_hex::world_to_cell(at.x, at.y);
    for (std::int32_t row = mid.row - 100; row <= mid.row + 100; ++row)
      for (std::int32_t col = mid.col - 75; col <= mid.col + 75; ++col) {
        if (!w.in_world(col, row)) continue;
        const auto& m = game().materials->materials[qv_sim::cell::material(w.at(col, row))];
        if (m.has(qv_matter::Tag::Human))
          found.push_back({geom::distance(qv_hex::cell_center(col, row), at), {col, row}});
      }
    std::ranges::sort(found, {}, &std::pair<float, qv_hex::CellPos>::first);
    const std::uint64_t n = std::min<std::uint64_t>(cells, found.size());
    for (std::uint64_t i = 0; i < n; ++i) w.place(found[i].second.col, found[i].second.row, game().air);
    return n;
  }

  std::optional<engine::App> app_;
};

TEST_F(Round, KillingTheGarrisonRaisesTheThreatAndTheNextWaveComesFromTheNearestTown) {
  frame();  // lands and populates
  const std::vector<qv_gen::Town> towns = game().planet.towns;
  ASSERT_GE(towns.size(), 2u);
  const qv_gen::Town& town = towns[1];
  const Vec2 up = geom::normalize_or_zero(town.centre - game().planet.centre());
  const Vec2 tangent{up.y, -up.x};

  // The Catalyst drops into the town and everyone of the colony near it dies.
  for (auto [e, tf, p] : world().query<engine::Transform, const player::Player>()) {
    tf.translation.x = town.centre.x + 20.0f * up.x;
    tf.translation.y = town.centre.y + 20.0f * up.y;
  }
  std::uint32_t garrison = 0;
  for (auto [e, tf, health, faction] :
       world().query<const engine::Transform, body::Health, const body::Faction>().with<units::Unit>())
    if (faction == body::Faction::Human && geom::distance(tf.translation.xy(), town.centre) < 400.0f) {
      health.hp = 0.0f;
      ++garrison;
    }
  ASSERT_GE(garrison, 10u);  // seven of the garrison, two miners, the turret
  frame();
  EXPECT_EQ(director().human_kills, garrison);
  EXPECT_FLOAT_EQ(director().threat, 0.06f * static_cast<float>(garrison));
  EXPECT_LT(director().threat, 1.0f);
  EXPECT_EQ(director().announced_level, 0);

  // The colony is counted at the first scan; then a twentieth of it goes.
  until_tick(121);
  const std::uint64_t colony = world().resource<sim::Conquest>().human_initial;
  ASSERT_GT(colony, 1000u);
  ASSERT_EQ(tear_down(town.centre, colony / 20), colony / 20);
  until_tick(241);  // the next scan
  EXPECT_LE(world().resource<sim::Conquest>().human, colony - colony / 20);
  const float threat = director().threat;
  EXPECT_GT(threat, 1.0f);
  EXPECT_LT(threat, 2.0f);
  EXPECT_EQ(director().announced_level, 1);
  EXPECT_TRUE(posted("Colonial security is hunting the Catalyst."));

  // The next wave: threat 1's four, from the town. The wave timer's last
  // sixteen seconds are skipped; the check itself runs as in play.
  std::vector<engine::Entity> before;
  for (auto [e] : world().query<>().with<units::Unit>()) before.push_back(e);
  ASSERT_GT(director().wave_timer, 1.0f);
  director().wave_timer = units::DIRECTOR_STEP;
  frame();
  EXPECT_FLOAT_EQ(director().wave_timer, 24.0f - 3.5f * director().threat);

  struct Arrival {
    float along;
    UnitKind kind;
    Vec2 home;
    float lift;
  };
  std::vector<Arrival> wave;
  for (auto [e, tf, u] : world().query<const engine::Transform, const units::Unit>())
    if (std::ranges::find(before, e) == before.end())
      wave.push_back({geom::dot(tf.translation.xy() - town.centre, tangent), u.kind, u.home,
                      geom::dot(tf.translation.xy() - town.centre, up)});
  std::ranges::sort(wave, {}, &Arrival::along);
  const UnitKind expected[] = {UnitKind::Trooper, UnitKind::Flamer, UnitKind::Builder, UnitKind::Trooper};
  ASSERT_EQ(wave.size(), std::size(expected));
  for (std::size_t i = 0; i < wave.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(wave[i].kind, expected[i]);
    EXPECT_NEAR(wave[i].along, 12.0f * static_cast<float>(i) - 30.0f, 0.05f);
    EXPECT_NEAR(wave[i].lift, 6.0f, 0.05f);
    EXPECT_EQ(wave[i].home, catalyst());  // where the Catalyst stood at the drop
  }
  EXPECT_FALSE(posted("Human dropship deploying a squad nearby."));
}

}  // namespace
