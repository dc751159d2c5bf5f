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
#include <optional>
#include <string>
#include <string_view>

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

// ---------------------------------------------------------------- the hands

namespace hands {

struct Bench {
  engine::World world;
  explicit Bench(std::uint64_t seed) {
    world.init_resource<engine::Keyboard>();
    world.init_resource<engine::Mouse>();
    engine::Window window;
    window.physical_width = 320;
    window.physical_height = 180;
    world.insert_resource(window);
    world.insert_resource(monkey::Monkey::seeded(seed));
  }
  // One frame of the monkey; what it left pressed and where the cursor is.
  std::string frame() {
    engine::run_system<monkey::act>(world);
    const auto& keys = world.resource<engine::Keyboard>();
    const auto& mouse = world.resource<engine::Mouse>();
    std::string s;
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k)
      if (keys.held(static_cast<SDL_Scancode>(k)))
        s += std::to_string(k) + (keys.pressed(static_cast<SDL_Scancode>(k)) ? "! " : " ");
    s += mouse.held(engine::MouseButton::Left) ? "L" : "";
    s += mouse.held(engine::MouseButton::Right) ? "R" : "";
    const auto& cursor = world.resource<engine::Window>().cursor_physical;
    if (cursor) s += fmt::format(" @{},{}", cursor->x, cursor->y);
    s += fmt::format(" w{}", mouse.wheel_y());
    world.resource<engine::Keyboard>().end_frame();
    world.resource<engine::Mouse>().end_frame();
    return s;
  }
};

TEST(MonkeyHands, ASeedPlaysTheSameHandsEveryTime) {
  Bench a(5), b(5), c(6);
  bool differs = false;
  for (int f = 0; f < 600; ++f) {
    const std::string fa = a.frame();
    EXPECT_EQ(fa, b.frame()) << "frame " << f;
    differs = differs || fa != c.frame();
  }
  EXPECT_TRUE(differs);
}

TEST(MonkeyHands, TheWheelSweepsItsWholeBandEarlyAndNeverLeavesIt) {
  Bench m(11);
  bool low = false, high = false;
  for (int f = 0; f < 60 * 60 * 5; ++f) {
    m.frame();
    const float wheel = m.world.resource<monkey::Monkey>().wheel;
    ASSERT_GE(wheel, monkey::WHEEL_LOW);
    ASSERT_LE(wheel, monkey::WHEEL_HIGH);
    low = low || wheel == monkey::WHEEL_LOW;
    high = high || wheel == monkey::WHEEL_HIGH;
    if (f == 60 * 40) {
      EXPECT_TRUE(low && high) << "both ends of the band within the first 40 s";
    }
  }
}

TEST(MonkeyHands, SeedsFromTheEnvironmentAreUnsignedDecimals) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> seed;
  };
  const Case cases[] = {
      {"0", 0u},
      {"24301", 24301u},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+7", std::nullopt},
      {"7x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(monkey::parse_seed(c.text), c.seed) << c.text;
}

}  // namespace hands

}  // namespace
