// Both ends of a round, through the real systems on Small planets: the
// Catalyst dropped into the molten mantle with no node left is destroyed,
// the banner shows and Enter brings the next seed's planet with a fresh
// Catalyst and garrisons; there it plants a node, dies again and reforms at
// the node; then it plants nodes at the core, which turn the CoreMatter into
// Xenomass until the scan declares the planet consumed, and Enter brings the
// next planet again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game.hpp"
#include "geom/fmath.hpp"
#include "qv_game/player.hpp"

namespace {

using play::Controls;
using play::Vec2;

constexpr std::uint64_t SEED = 4242;

class RoundEnds : public testing::Test {
 protected:
  static sim::Config config() {
    sim::Config c;
    c.assets = QV_SOURCE_ASSETS;
    c.seed = SEED;
    c.size = qv_gen::PlanetSize::Small;
    return c;
  }

  void play(std::uint64_t budget, const std::function<Controls()>& controls, const std::function<bool()>& done) {
    for (std::uint64_t i = 0; i < budget && !done(); ++i) g.frame(controls());
  }
  void idle(std::uint64_t frames) {
    for (std::uint64_t i = 0; i < frames; ++i) g.frame();
  }
  void press(SDL_Scancode key) {
    g.frame({.keys = {key}});
    g.frame();
  }

  // The test's hand: the Catalyst set down at `at`, at rest.
  void place(Vec2 at) {
    g.transform().translation.x = at.x;
    g.transform().translation.y = at.y;
    g.body().velocity = Vec2{};
  }
  Vec2 around_centre(float angle, float r) {
    return g.planet().centre() + Vec2{geom::cos(angle), geom::sin(angle)} * r;
  }

  void land() {
    play(
        300, [] { return Controls{}; }, [&] { return g.frames() > 2 && g.body().grounded; });
    ASSERT_TRUE(g.body().grounded);
  }
  // Absorbs the ground under the Catalyst until it holds `cells`.
  void gather(std::uint32_t cells) {
    play(
        900, [&] { return Controls{.absorb = true, .aim = g.position() - g.up_at(g.position()) * 30.0f}; },
        [&] { return player::stored_total(g.player()) >= cells; });
    ASSERT_GE(player::stored_total(g.player()), cells);
  }
  // Hovers where it is until the Catalyst has `energy`.
  void rest(float energy) {
    const Vec2 spot = g.position();
    play(
        3600, [&] { return Controls{.keys = play::steer_keys(g, spot, 100.0f)}; },
        [&] { return g.player().energy >= energy; });
    ASSERT_GE(g.player().energy, energy);
  }
  // Into the mantle: molten rock at 1300 K, more than a Catalyst can bear.
  void drop_into_mantle() {
    const Vec2 at =
        around_centre(g.angle_of(g.position()), 0.5f * (g.planet().core_radius + g.planet().mantle_radius));
    place(at);
    const auto& m = g.material(g.material_at(at));
    ASSERT_TRUE(m.name == "Lava" || m.name == "Basalt") << m.name;
  }
  std::size_t humans_at_landing() {
    std::size_t n = 0;
    for (const auto& t : g.planet().towns) n += units::GARRISON.size() + 2 + t.turrets.size();
    return n;
  }
  bool banner(std::string_view text) { return g.message_text().rfind(text, 0) == 0; }

  play::Game g{config()};
};

TEST_F(RoundEnds, ALossAReformAndAWin) {
  // ---- a loss: no node, into the mantle
  g.frame();
  land();
  EXPECT_EQ(g.nodes(), 0u);
  drop_into_mantle();
  play(
      600, [] { return Controls{}; }, [&] { return g.outcome() != sim::Outcome::Playing; });
  ASSERT_EQ(g.outcome(), sim::Outcome::Lost);
  EXPECT_TRUE(g.posted(player::LOST_MESSAGE));
  EXPECT_TRUE(banner("CATALYST DESTROYED\nPress Enter to try a new planet\n\n")) << g.message_text();
  EXPECT_LE(g.health().hp, 0.0f);
  EXPECT_TRUE(g.player().stacks.empty());
  // The wreck stays where it died; the controls do nothing now.
  const Vec2 wreck = g.position();
  for (int i = 0; i < 30; ++i) g.frame({.keys = {SDL_SCANCODE_W, SDL_SCANCODE_D}});
  EXPECT_EQ(g.body().thrust, Vec2{});
  EXPECT_EQ(g.outcome(), sim::Outcome::Lost);
  EXPECT_LT(geom::distance(g.position(), wreck), 40.0f);

  // ---- Enter: the next seed's planet, a fresh Catalyst and garrisons
  press(SDL_SCANCODE_RETURN);
  ASSERT_EQ(g.planet().seed, SEED + 1);
  EXPECT_EQ(g.sim().planet_number, 1u);
  EXPECT_EQ(g.outcome(), sim::Outcome::Playing);
  EXPECT_TRUE(g.posted("A new seed falls toward planet #" + std::to_string(SEED + 1) + "."));
  EXPECT_TRUE(g.posted(units::LANDING_MESSAGE));
  EXPECT_EQ(g.health().hp, 100.0f);
  EXPECT_EQ(g.player().tier, 0u);
  EXPECT_TRUE(g.player().stacks.empty());
  EXPECT_LT(geom::distance(g.position(), g.planet().spawn), 20.0f);
  EXPECT_EQ(g.humans(), humans_at_landing());
  EXPECT_EQ(g.nodes(), 0u);
  EXPECT_FALSE(banner("CATALYST DESTROYED"));
  EXPECT_NE(g.status_text().find("Tier 1 (0 / 1500)"), std::string::npos);

  // ---- a node, then a death that it answers
  land();
  gather(player::INFEST_CELLS + 20);
  rest(player::INFEST_ENERGY);
  const Vec2 before = g.position();
  g.frame({.keys = {SDL_SCANCODE_F}});
  g.frame();
  ASSERT_EQ(g.nodes(), 1u);
  EXPECT_TRUE(g.posted("A Xenomass node takes root."));
  const Vec2 node =
      std::get<1>(*g.world().query<const engine::Transform, const xeno::Node>().single()).translation.xy();
  EXPECT_LT(geom::distance(node, before), g.body().radius + 120.0f);
  drop_into_mantle();
  play(
      600, [] { return Controls{}; }, [&] { return g.posted(player::REFORM_MESSAGE); });
  ASSERT_TRUE(g.posted(player::REFORM_MESSAGE));
  EXPECT_EQ(g.outcome(), sim::Outcome::Playing);
  EXPECT_NEAR(g.health().hp, g.health().max_hp, 1.0f);
  EXPECT_LT(geom::distance(g.position(), node + g.up_at(node) * (g.body().radius + player::REFORM_GAP)), 15.0f);

  // ---- the win: nodes at the core
  int planted = 0;
  const Vec2 base = g.position();
  const Vec2 parking = base + g.up_at(base) * 700.0f;  // far above anything that shoots
  while (planted < 4 && g.frames() < 60 * 240) {
    place(base);
    gather(player::INFEST_CELLS + 20);
    place(parking);
    rest(player::INFEST_ENERGY + 1.0f);
    // Down to the core's edge: the probe toward the centre finds its CoreMatter.
    const float a = g.angle_of(base) + 1.5707964f * static_cast<float>(planted);
    place(around_centre(a, g.planet().core_radius + 16.0f));
    const std::size_t nodes = g.nodes();
    g.frame({.keys = {SDL_SCANCODE_F}});
    place(parking);
    g.frame();
    ASSERT_EQ(g.nodes(), nodes + 1) << "no node at the core";
    auto near = g.world().query<const xeno::Node>();
    std::size_t near_core = 0;
    for (auto [e, n] : near) near_core += n.near_core;
    EXPECT_EQ(near_core, static_cast<std::size_t>(planted) + 1);
    ++planted;
  }
  ASSERT_EQ(planted, 4);
  play(
      60 * 180, [&] { return Controls{.keys = play::steer_keys(g, parking, 100.0f)}; },
      [&] { return g.outcome() != sim::Outcome::Playing; });
  ASSERT_EQ(g.outcome(), sim::Outcome::Won) << "core " << g.conquest().core << " of " << g.conquest().core_initial;
  EXPECT_TRUE(g.posted(sim::WIN_MESSAGE));
  EXPECT_TRUE(sim::core_consumed(g.conquest().core, g.conquest().core_initial));
  EXPECT_TRUE(banner("PLANET CONSUMED\nPress Enter for the next planet\n\n")) << g.message_text();
  const float converted =
      (1.0f - static_cast<float>(g.conquest().core) / static_cast<float>(g.conquest().core_initial)) * 100.0f;
  EXPECT_NE(g.status_text().find(fmt::format("Core converted {:.1f}%", converted)), std::string::npos)
      << g.status_text();

  // ---- and Enter again
  press(SDL_SCANCODE_RETURN);
  EXPECT_EQ(g.planet().seed, SEED + 2);
  EXPECT_EQ(g.sim().planet_number, 2u);
  EXPECT_EQ(g.outcome(), sim::Outcome::Playing);
  EXPECT_EQ(g.nodes(), 0u);
  EXPECT_EQ(g.humans(), humans_at_landing());
  EXPECT_EQ(g.conquest(), sim::Conquest{});
  EXPECT_FALSE(banner("PLANET CONSUMED"));
  idle(10);
  EXPECT_EQ(g.broken(), "");
  std::printf("the round ended twice in %llu frames\n", static_cast<unsigned long long>(g.frames()));
}

}  // namespace
