// The monkey: the whole game under seeded random hands for minutes of game
// time on a Small, a Medium and a Large planet. After every frame no body or
// shot may have left the number line, the units must stay within the
// director's caps and there must be one Catalyst. A failure names the seed
// and the command that replays it.
//
// scripts/monkey [minutes] [seed] runs the same test for as long as asked:
// it passes QV_MONKEY_MINUTES (game minutes per planet size) and
// QV_MONKEY_SEED (the monkey's and the first planet's seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game.hpp"
#include "qv_game/monkey.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double DEFAULT_MINUTES = 0.25;  // the sanitizers cost about ten times the frame
#else
constexpr double DEFAULT_MINUTES = 2.0;
#endif
constexpr std::uint64_t DEFAULT_SEED = 20261216;

double minutes() {
  const char* v = std::getenv("QV_MONKEY_MINUTES");
  if (v == nullptr) return DEFAULT_MINUTES;
  const double m = std::strtod(v, nullptr);
  return m > 0.0 ? m : DEFAULT_MINUTES;
}

std::uint64_t seed() {
  const char* v = std::getenv("QV_MONKEY_SEED");
  if (v == nullptr) return DEFAULT_SEED;
  return monkey::parse_seed(v).value_or(DEFAULT_SEED);
}

// What the monkey got up to, to show that it played.
struct Tally {
  std::uint32_t planets = 1;
  std::uint32_t tier = 0;
  std::size_t projectiles = 0;
  std::size_t units = 0;
  std::size_t nodes = 0;
  float threat = 0.0f;
  std::uint32_t kills = 0;
};

class MonkeyRun : public testing::TestWithParam<qv_gen::PlanetSize> {};

TEST_P(MonkeyRun, NothingBreaksUnderRandomHands) {
  const std::uint64_t s = seed();
  const double m = minutes();
  const qv_gen::PlanetSize size = GetParam();
  const auto frames = static_cast<std::uint64_t>(m * 60.0 * 60.0);
  std::printf("monkey: seed %llu on a %s planet for %.2f minutes of game time (%llu frames)\n",
              static_cast<unsigned long long>(s), std::string(qv_gen::name(size)).c_str(), m,
              static_cast<unsigned long long>(frames));
  std::fflush(stdout);  // a crash still leaves the seed in the log

  sim::Config config;
  config.assets = QV_SOURCE_ASSETS;
  config.seed = s;
  config.size = size;
  play::Game g(config);
  g.hand_over();
  g.app().add_plugins(monkey::MonkeyPlugin{s});

  Tally t;
  for (std::uint64_t f = 0; f < frames; ++f) {
    g.frame();
    if (!g.broken().empty()) {
      FAIL() << "monkey seed " << s << " on a " << qv_gen::name(size) << " planet broke at " << g.broken()
             << "\nreplay: scripts/monkey " << m << " " << s;
    }
    t.planets = g.sim().planet_number + 1;
    t.projectiles = std::max(t.projectiles, g.projectiles());
    t.units = std::max(t.units, g.world().query<const units::Unit>().count());
    t.nodes = std::max(t.nodes, g.nodes());
    t.threat = std::max(t.threat, g.director().threat);
    t.kills = std::max(t.kills, g.director().human_kills + g.director().native_kills);
    if (g.world().query<const player::Player>().count() == 1) t.tier = std::max(t.tier, g.player().tier);
  }
  std::printf(
      "monkey: %u planet(s), size tier %u reached, at most %zu shots, %zu units and %zu nodes at once, "
      "threat %.2f, %u kills on one planet\n",
      t.planets, t.tier + 1, t.projectiles, t.units, t.nodes, t.threat, t.kills);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MonkeyRun,
                         testing::Values(qv_gen::PlanetSize::Small, qv_gen::PlanetSize::Medium,
                                         qv_gen::PlanetSize::Large),
                         [](const auto& param_info) { return std::string(qv_gen::name(param_info.param)); });

}  // namespace
