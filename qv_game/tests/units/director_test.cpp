// The threat director: the threat and its texts, waves and where they land,
// the natives' return, the draws of its stream, and when it stands still.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_game/player.hpp"
#include "qv_game/units.hpp"
#include "units/planets.hpp"

namespace {

using namespace units_test;
using units::UnitKind;

// One-letter aliases keep the wave tables below on one line each.
constexpr UnitKind T = UnitKind::Trooper, F = UnitKind::Flamer, B = UnitKind::Builder, C = UnitKind::CryoTrooper,
                   D = UnitKind::Drone, M = UnitKind::Mech;

// ---------------------------------------------------------------- plain rules

TEST(Threat, SumsKillsLostColonyXenomassAndContact) {
  // The cases give the weights: 10 kills add 0.6 (0.06 each), 3600 contact ticks add 1.0, a tenth
  // of the colony lost adds 1.2, and Xenomass at a 300th of the matter adds 1.0. For "all four",
  // 0.6 + 0.1 + 0.1 + 0.6 = 1.4. A grown colony subtracts, and the sum is capped at 5.
  struct Case {
    const char* what;
    std::uint32_t kills;
    std::uint64_t contact;
    sim::Conquest q;
    float threat;
  } cases[] = {
      {"nothing yet", 0, 0, {}, 0.0f},
      {"ten near kills", 10, 0, {}, 0.6f},
      {"a hundred near kills, capped", 100, 0, {}, 5.0f},
      {"a minute of contact", 0, 3600, {}, 1.0f},
      {"a tenth of the colony's cells lost", 0, 0, {.human_initial = 100, .human = 90}, 1.2f},
      {"a colony that built more", 0, 0, {.human_initial = 100, .human = 110}, -1.2f},
      {"no first scan: the colony is not counted", 0, 0, {.human = 5}, 0.0f},
      {"Xenomass over a 300th of the matter", 0, 0, {.xenomass = 10, .matter_initial = 3000}, 1.0f},
      {"no matter counted: Xenomass is not counted", 0, 0, {.xenomass = 10}, 0.0f},
      {"all four", 10, 360, {.xenomass = 1, .human_initial = 100, .human = 95, .matter_initial = 3000}, 1.4f},
      {"far past the cap", 1000, 36000, {.xenomass = 3000, .matter_initial = 3000}, 5.0f},
  };
  for (const Case& c : cases) {
    units::Director d;
    d.human_kills = c.kills;
    // Native kills are held at 50 in every case to show they never add to the threat.
    d.native_kills = 50;  // natives never raise it
    d.contact_ticks = c.contact;
    EXPECT_FLOAT_EQ(units::threat_level(d, c.q), c.threat) << c.what;
  }
}

TEST(Threat, EachNewLevelIsAnnouncedOnceAndOnlyTheHighest) {
  // announce raises announced_level to the whole level of the threat, up to 5. It posts the text
  // of that new level alone and never lowers the level.
  struct Case {
    std::int32_t announced;
    float threat;
    std::int32_t after;
    const char* text;  // null: nothing posted
  } cases[] = {
      {0, 0.99f, 0, nullptr},
      {0, 1.0f, 1, "Colonial security is hunting the Catalyst."},
      {1, 2.0f, 2, "Threat level 2: flame and cryo squads deployed."},
      {1, 3.2f, 3, "Threat level 3: drone swarms incoming."},  // past 2 without its text
      {2, 4.5f, 4, "Threat level 4: heavy mechs dropped from orbit."},
      {0, 5.0f, 5, "Threat level 5: orbital lance authorized."},
      {4, 5.0f, 5, "Threat level 5: orbital lance authorized."},
      {3, 3.9f, 3, nullptr},
      {3, 2.5f, 3, nullptr},  // never lowered
      {0, -2.0f, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.announced << " at threat " << c.threat);
    units::Director d;
    d.announced_level = c.announced;
    d.threat = c.threat;
    sim::Messages messages;
    units::announce(d, messages);
    EXPECT_EQ(d.announced_level, c.after);
    if (c.text == nullptr) {
      EXPECT_TRUE(messages.entries.empty());
    } else {
      ASSERT_EQ(messages.entries.size(), 1u);
      EXPECT_EQ(messages.entries[0].text, c.text);
    }
  }
  // Any level above 5 falls back to the level-5 text.
  EXPECT_EQ(units::threat_text(6), "Threat level 5: orbital lance authorized.");  // any other level
}

// The cases show five bands: below 1, [1, 2), [2, 3), [3, 4), and 4 upward, negative threats
// included in the first.
TEST(Waves, CompositionByThreat) {
  struct Case {
    float threat;
    std::vector<UnitKind> units;
  } cases[] = {
      {-1.0f, {T, T, B}},
      {0.5f, {T, T, B}},
      {0.999f, {T, T, B}},
      {1.0f, {T, F, B, T}},
      {1.99f, {T, F, B, T}},
      {2.0f, {F, C, T, D, D}},
      {2.5f, {F, C, T, D, D}},
      {3.0f, {M, F, C, D, D, T}},
      {3.99f, {M, F, C, D, D, T}},
      {4.0f, {M, M, D, D, D, F, C}},
      {5.0f, {M, M, D, D, D, F, C}},
  };
  for (const Case& c : cases) {
    // The span is copied into a vector so the whole composition compares at once.
    const std::span<const UnitKind> wave = units::wave_for(c.threat);
    EXPECT_EQ(std::vector<UnitKind>(wave.begin(), wave.end()), c.units) << c.threat;
  }
}

TEST(Waves, TimerAndHumanCapByThreat) {
  // The cases fit an interval of 24 - 3.5 x threat floored at 6, e.g. 24 - 3.5 x 0.4 = 22.6, and a
  // human cap of floor(25 x threat) + 30. At 0.4 or below no wave is allowed even with no humans.
  struct Case {
    float threat;
    std::uint32_t humans;
    float interval;
    bool wave;
  } cases[] = {
      {0.4f, 0, 22.6f, false},   // the timer runs out, no wave
      {0.5f, 41, 22.25f, true},  // cap floor(12.5) + 30 = 42
      {0.5f, 42, 22.25f, false}, {1.0f, 54, 20.5f, true}, {1.0f, 55, 20.5f, false},
      {5.0f, 154, 6.5f, true},  // cap 155; 24 - 17.5 stays above the floor of 6
      {5.0f, 155, 6.5f, false},  {0.0f, 0, 24.0f, false}, {-1.0f, 0, 27.5f, false},  // a negative threat waits longer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threat << " with " << c.humans);
    EXPECT_FLOAT_EQ(units::wave_interval(c.threat), c.interval);
    EXPECT_EQ(units::wave_allowed(c.threat, c.humans), c.wave);
  }
  // 24 - 3.5 x 6 = 3 falls under the floor and is raised to 6.
  EXPECT_EQ(units::wave_interval(6.0f), 6.0f);
}

TEST(Natives, NestsSupportFourEmbersAndOneOfAnythingElse) {
  // Builds nests from kind bytes alone, since the cap depends only on the kinds.
  auto nests = [](std::vector<std::uint8_t> kinds) {
    std::vector<qv_gen::NativeSpawn> out;
    for (std::uint8_t k : kinds) out.push_back({Vec2{}, k});
    return out;
  };
  EXPECT_EQ(units::native_cap(nests({})), 0u);
  // Kind 1 supports 4 and every other kind 1: three of kind 1 and two of kind 0 give 12 + 2 = 14.
  // The unknown kind 9 still counts 1.
  EXPECT_EQ(units::native_cap(nests({1, 1, 1, 0, 0})), 14u);
  EXPECT_EQ(units::native_cap(nests({0, 1, 2, 3})), 7u);
  EXPECT_EQ(units::native_cap(nests({3})), 1u);
  EXPECT_EQ(units::native_cap(nests({9})), 1u);
}

// ---------------------------------------------------------------- on a planet

// The shared planet; what a test changes of its records is put back.
class WaveDirector : public testing::Test {
 protected:
  void SetUp() override {
    // The planet is shared across tests, so the records a test edits are saved here and put back
    // in TearDown.
    game_ = &shared_sim();
    towns_ = planet().towns;
    natives_ = planet().natives;
    tick_ = planet().world.tick;
    // Tests index towns_[0] and towns_[1].
    ASSERT_GE(towns_.size(), 2u);
  }
  void TearDown() override {
    planet().towns = towns_;
    planet().natives = natives_;
    planet().world.tick = tick_;
  }
  qv_gen::Planet& planet() { return game_->planet; }
  Vec2 centre() { return planet().centre(); }
  // The unit radial direction of p; it is zero at the exact centre.
  Vec2 up_at(Vec2 p) { return geom::normalize_or_zero(p - centre()); }
  // A little above the town: the town is the nearest by far.
  Vec2 over_town(std::size_t k) { return towns_[k].centre + 40.0f * up_at(towns_[k].centre); }

  // The first ticks from `from` whose stream's first draw has bit 40 `set`.
  std::vector<std::uint64_t> ticks_with_dropship_bit(bool set, std::size_t n, std::uint64_t from = 1000) {
    // The loop scans upward from `from` until n ticks match, so the caller gets real ticks of this
    // planet's seed for either branch.
    std::vector<std::uint64_t> out;
    for (std::uint64_t t = from; out.size() < n; ++t) {
      qv_sim::Rng s = units::director_stream(t, planet().seed);
      if ((((s.next() >> 40) & 1) != 0) == set) out.push_back(t);
    }
    return out;
  }

  struct Spawned {
    UnitKind kind;
    Vec2 at;
    Vec2 home;
    Vec2 last_seen;
  };
  static std::vector<Spawned> spawned(engine::World& ecs) {
    // Queued spawns become queryable only after the commands are applied.
    ecs.apply_commands();
    std::vector<Spawned> out;
    for (auto [e, tf, u] : ecs.query<const engine::Transform, const units::Unit>())
      out.push_back({u.kind, tf.translation.xy(), u.home, u.last_seen});
    return out;
  }

  sim::Sim* game_ = nullptr;
  std::vector<qv_gen::Town> towns_;
  std::vector<qv_gen::NativeSpawn> natives_;
  std::uint64_t tick_ = 0;
};

// Below threat 2 the drop is the centre of the nearest town, with no dropship, and the stream's
// state is left untouched.
TEST_F(WaveDirector, BelowThreatTwoTheWaveWalksInFromTheNearestTownWithoutADraw) {
  for (std::size_t k = 0; k < towns_.size(); ++k) {
    for (float threat : {0.5f, 1.0f, 1.99f}) {
      SCOPED_TRACE(testing::Message() << "town " << k << " threat " << threat);
      qv_sim::Rng stream = units::director_stream(77, planet().seed);
      const std::uint64_t before = stream.state;
      const units::Drop drop = units::choose_drop(planet(), over_town(k), threat, stream);
      EXPECT_EQ(drop.at, towns_[k].centre);
      EXPECT_FALSE(drop.by_dropship);
      EXPECT_EQ(stream.state, before);
    }
  }
}

TEST_F(WaveDirector, TheFirstOfEquallyNearTownsWins) {
  const Vec2 p{1000.0f, 1200.0f};
  // a and b are both exactly 100 from p, so only their order in the list decides the tie; c is 99
  // away.
  qv_gen::Town a = towns_[0], b = towns_[1], c = towns_[1];
  a.centre = p + Vec2{100.0f, 0.0f};
  b.centre = p - Vec2{100.0f, 0.0f};
  c.centre = p + Vec2{0.0f, 99.0f};
  qv_sim::Rng stream{1};
  // The stream is shared across these calls; below threat 2 none of them draws from it.
  planet().towns = {a, b};
  EXPECT_EQ(units::choose_drop(planet(), p, 1.0f, stream).at, a.centre);
  planet().towns = {b, a};
  EXPECT_EQ(units::choose_drop(planet(), p, 1.0f, stream).at, b.centre);
  planet().towns = {a, b, c};  // strictly nearer, though listed last
  EXPECT_EQ(units::choose_drop(planet(), p, 1.0f, stream).at, c.centre);
}

TEST_F(WaveDirector, WithoutTownsWavesComeFromStraightAboveTheCatalyst) {
  planet().towns.clear();
  qv_sim::Rng stream{1};
  const Vec2 p = centre() + Vec2{0.0f, 2300.0f};
  // Both expected points lie on the ray from the centre through the Catalyst, 2560 from the
  // centre.
  EXPECT_EQ(units::choose_drop(planet(), p, 0.7f, stream).at, (centre() + Vec2{0.0f, 2560.0f}));
  const Vec2 q = centre() + Vec2{-2100.0f, 0.0f};
  EXPECT_EQ(units::choose_drop(planet(), q, 1.5f, stream).at, (centre() + Vec2{-2360.0f, 0.0f}));
  // At the very centre there is no "above": the drop is the Catalyst itself.
  EXPECT_EQ(units::choose_drop(planet(), centre(), 1.5f, stream).at, centre());
  // From threat 2 a clear dropship bit still falls back to the Catalyst.
  qv_sim::Rng clear = units::director_stream(ticks_with_dropship_bit(false, 1)[0], planet().seed);
  EXPECT_EQ(units::choose_drop(planet(), p, 3.0f, clear).at, (centre() + Vec2{0.0f, 2560.0f}));
}

TEST_F(WaveDirector, FromThreatTwoTheFirstDrawDecidesOnADropship) {
  // With the bit clear at threat 2, exactly one draw is spent and the wave still walks from the
  // nearest town.
  for (const std::uint64_t t : ticks_with_dropship_bit(false, 8)) {
    qv_sim::Rng stream = units::director_stream(t, planet().seed);
    qv_sim::Rng once = stream;
    once.next();
    const units::Drop drop = units::choose_drop(planet(), over_town(1), 2.0f, stream);
    EXPECT_FALSE(drop.by_dropship) << t;
    EXPECT_EQ(drop.at, towns_[1].centre) << t;
    EXPECT_EQ(stream.state, once.state) << t;  // one draw, no angle
  }
}

TEST_F(WaveDirector, ADropshipLands260AboveTheGroundWithinThreeHundredthsOfARadian) {
  for (const float pa : {1.0f, -1.0f}) {  // a negative angle is taken from 2 pi
    const Vec2 p = above_ground(planet(), pa, 100.0f);
    // The aim is brought into [0, 2 pi) to match theta below.
    const float aim = pa < 0.0f ? pa + geom::TAU : pa;
    float lowest = 1.0f, highest = -1.0f;
    for (const std::uint64_t t : ticks_with_dropship_bit(true, 40)) {
      SCOPED_TRACE(testing::Message() << "angle " << pa << " tick " << t);
      qv_sim::Rng stream = units::director_stream(t, planet().seed);
      // twice marks the state after the two draws that a dropship is expected to spend: the bit,
      // then the angle.
      qv_sim::Rng twice = stream;
      twice.next();
      const std::uint64_t second = twice.next();
      const units::Drop drop = units::choose_drop(planet(), p, 4.0f, stream);
      ASSERT_TRUE(drop.by_dropship);
      EXPECT_EQ(stream.state, twice.state);
      float theta = geom::atan2(drop.at.y - centre().y, drop.at.x - centre().x);
      // atan2 gives (-pi, pi], and this shift brings theta into the aim's range.
      if (theta < 0.0f) theta += geom::TAU;
      const float offset = theta - aim;
      EXPECT_LE(std::abs(offset), 0.03f + 1e-5f);
      // u from the second draw's top 24 bits: 0 lands 0.03 before the Catalyst, 1 at 0.03 after.
      const float u = static_cast<float>(second >> 40) / 16777216.0f;
      // For example, u = 0.5 gives an offset of 0, straight above the Catalyst, and u = 0.75 gives
      // +0.015.
      EXPECT_NEAR(offset, (2.0f * u - 1.0f) * 0.03f, 1e-4f);
      EXPECT_NEAR(geom::distance(drop.at, centre()), planet().surface_at(theta) + 260.0f, 1e-2f);
      lowest = std::min(lowest, offset);
      highest = std::max(highest, offset);
    }
    // Across 40 ticks the offsets are expected to reach both sides, so the spread is real and not
    // fixed at one end.
    EXPECT_LT(lowest, -0.01f);
    EXPECT_GT(highest, 0.01f);
  }
}

// Unit i stands 12 i - 30 along the tangent and 6 up from the drop point,
// homed on the Catalyst: not centred on the drop.
TEST_F(WaveDirector, WaveUnitsLineUpFromMinusThirtyAlongTheTangent) {
  // With a clear bit the wave walks from the town, so positions are measured from the town centre.
  const std::uint64_t clear = ticks_with_dropship_bit(false, 1)[0];
  const qv_gen::Town& town = towns_[0];
  const Vec2 up = up_at(town.centre);
  // The tangent is up turned a quarter turn clockwise, fixing which way the line grows.
  const Vec2 tangent{up.y, -up.x};
  const Vec2 p = over_town(0);
  for (const float threat : {0.7f, 1.5f, 2.5f, 3.5f, 4.5f}) {
    SCOPED_TRACE(threat);
    engine::World ecs;
    sim::Messages messages;
    qv_sim::Rng stream = units::director_stream(clear, planet().seed);
    units::send_wave(ecs.commands(), planet(), p, threat, stream, messages);
    const std::vector<Spawned> units = spawned(ecs);
    const std::span<const UnitKind> wave = units::wave_for(threat);
    ASSERT_EQ(units.size(), wave.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(units[i].kind, wave[i]);
      // For i = 0 this is -30 and for i = 6 it is +42, so a 7-unit wave is not centred on the
      // drop.
      EXPECT_NEAR(geom::dot(units[i].at - town.centre, tangent), 12.0f * static_cast<float>(i) - 30.0f, 1e-3f) << i;
      EXPECT_NEAR(geom::dot(units[i].at - town.centre, up), 6.0f, 1e-3f) << i;
      // Each unit is homed on the Catalyst p, not on the town it walked from.
      EXPECT_EQ(units[i].home, p);
      EXPECT_EQ(units[i].last_seen, units[i].at);
    }
    // A walking wave posts no message.
    EXPECT_TRUE(messages.entries.empty());
  }
}

TEST_F(WaveDirector, ADropshipWaveIsAnnounced) {
  const Vec2 p = above_ground(planet(), 2.0f, 50.0f);
  engine::World ecs;
  sim::Messages messages;
  qv_sim::Rng stream = units::director_stream(ticks_with_dropship_bit(true, 1)[0], planet().seed);
  units::send_wave(ecs.commands(), planet(), p, 2.5f, stream, messages);
  const std::vector<Spawned> units = spawned(ecs);
  // At threat 2.5 the wave is F, C, T, D, D: 5 units.
  ASSERT_EQ(units.size(), 5u);
  for (const Spawned& u : units) {
    const float angle = geom::atan2(u.at.y - centre().y, u.at.x - centre().x);
    const float height = geom::distance(u.at, centre()) - planet().surface_at(angle);
    // 260 for the drop plus 6 up; the slack of 4 allows for units standing up to 30 along the
    // tangent, where the ground is not level with the circle.
    EXPECT_NEAR(height, 266.0f, 4.0f);
    EXPECT_EQ(u.home, p);
  }
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].text, "Human dropship deploying a squad nearby.");
}

// An expired timer is always reset to 30, while a draw is spent only when there are nests and the
// count is below the cap. The giant's cavern spends its draw yet spawns nothing, and a running
// timer only counts down by one step.
TEST_F(WaveDirector, NativesReturnToTheirNestsUpToTheCap) {
  const Vec2 n0{1000.0f, 900.0f}, n1{1500.0f, 900.0f}, n2{2000.0f, 900.0f};
  const std::vector<qv_gen::NativeSpawn> three_volcanic_two_pockets = {{n1, 1}, {n1, 1}, {n1, 1}, {n0, 0}, {n0, 0}};
  struct Case {
    const char* what;
    std::vector<qv_gen::NativeSpawn> nests;
    std::uint32_t natives;
    float timer;
    bool draws;
    std::size_t spawns;
    std::optional<UnitKind> kind;  // of the one spawned, when there is one nest
    float timer_after;
  } cases[] = {
      {"below the cap of 14", three_volcanic_two_pockets, 13, 0.0f, true, 1, std::nullopt, 30.0f},
      {"at the cap of 14", three_volcanic_two_pockets, 14, 0.0f, false, 0, std::nullopt, 30.0f},
      {"a burrower's pocket", {{n0, 0}}, 0, 0.0f, true, 1, UnitKind::Burrower, 30.0f},
      {"a volcanic nest", {{n1, 1}}, 3, 0.0f, true, 1, UnitKind::Ember, 30.0f},
      {"a marsh", {{n2, 2}}, 0, 0.0f, true, 1, UnitKind::AcidSpitter, 30.0f},
      {"the giant's cavern: never again", {{n0, 3}}, 0, 0.0f, true, 0, std::nullopt, 30.0f},
      {"no nests", {}, 0, 0.0f, false, 0, std::nullopt, 30.0f},
      {"timer still running", {{n0, 0}}, 0, 10.0f, false, 0, std::nullopt, 10.0f - units::DIRECTOR_STEP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    planet().natives = c.nests;
    units::Director d;
    d.native_timer = c.timer;
    engine::World ecs;
    const qv_sim::Rng fresh = units::director_stream(5, planet().seed);
    // once marks the state after exactly one draw, to tell one draw from none.
    qv_sim::Rng stream = fresh, once = fresh;
    once.next();
    units::respawn_natives(ecs.commands(), planet(), d, c.natives, stream);
    EXPECT_EQ(d.native_timer, c.timer_after);
    EXPECT_EQ(stream.state, c.draws ? once.state : fresh.state);
    const std::vector<Spawned> units = spawned(ecs);
    ASSERT_EQ(units.size(), c.spawns);
    for (const Spawned& u : units) {
      // Native kinds are taken as the enum values from Burrower onward.
      EXPECT_GE(u.kind, UnitKind::Burrower);
      EXPECT_EQ(u.home, u.at);  // at its nest
    }
    if (c.kind) {
      EXPECT_EQ(units[0].kind, *c.kind);
      EXPECT_EQ(units[0].at, c.nests[0].pos);
    }
  }
}

// ---------------------------------------------------------------- a tick

// A director whose every timer runs out on its next tick.
units::Director due(std::uint64_t contact_ticks) {
  units::Director d;
  d.contact_ticks = contact_ticks;
  d.wave_timer = 0.0f;
  d.native_timer = 0.0f;
  d.lance_timer = 0.0f;
  return d;
}
// At 3600 ticks per threat point these give 1.5, 2.5 and 5.
constexpr std::uint64_t THREAT_1_5 = 5400, THREAT_2_5 = 9000, THREAT_5 = 18000;  // contact ticks

// The nest picked shows which of the tick's draws picked it: none is spent
// on a dropship below threat 2, one or two are from threat 2.
TEST_F(WaveDirector, TheStreamIsDrawnInOrderAndOnlyWhenReached) {
  planet().natives.clear();
  // 256 nests of kinds 0 to 2 make every pick spawn one native, with no giant's cavern among them.
  for (int i = 0; i < 256; ++i)
    planet().natives.push_back(
        {Vec2{500.0f + 10.0f * static_cast<float>(i), 800.0f}, static_cast<std::uint8_t>(i % 3)});
  int by_dropship = 0;
  for (const std::uint64_t contact : {THREAT_1_5, THREAT_2_5}) {
    for (std::uint64_t t = 300; t < 340; ++t) {
      SCOPED_TRACE(testing::Message() << "contact " << contact << " tick " << t);
      planet().world.tick = t;
      qv_sim::Rng expected = units::director_stream(t, planet().seed);
      // From threat 2 the first draw is the dropship bit, and a set bit spends a second draw on
      // the angle; the nest draw comes after both.
      if (contact == THREAT_2_5 && ((expected.next() >> 40) & 1) != 0) {
        expected.next();
        ++by_dropship;
      }
      // This maps the draw's top 32 bits onto 0..255. Top bits of 0x80000000 give 128.
      const std::uint64_t pick = ((expected.next() >> 32) * 256) >> 32;

      units::Director d = due(contact);
      engine::World ecs;
      sim::Messages messages;
      units::direct(ecs.commands(), *game_, d, sim::Conquest{}, sim::Outcome::Playing, messages, over_town(0), {});
      std::vector<Spawned> natives;
      for (const Spawned& s : spawned(ecs))
        if (s.kind >= UnitKind::Burrower) natives.push_back(s);
      ASSERT_EQ(natives.size(), 1u);
      // The native landing on the predicted nest proves the draws were taken in that order.
      EXPECT_EQ(natives[0].at, planet().natives[pick].pos);
    }
  }
  // Both the dropship and walking branches must occur among the 40 ticks for the test to mean
  // anything.
  EXPECT_GT(by_dropship, 5);
  EXPECT_LT(by_dropship, 35);
}

TEST_F(WaveDirector, AtThreatPointFourTheWaveTimerRunsOutEvery22Point6SecondsWithoutAWave) {
  units::Director d;
  // 1440 / 3600 = 0.4, a threat at which no wave is allowed.
  d.contact_ticks = 1440;  // 0.4
  // A huge native timer keeps natives out of the spawn count.
  d.native_timer = 1e9f;
  engine::World ecs;
  sim::Messages messages;
  std::vector<int> expired;
  for (int t = 1; t <= 4000; ++t) {
    const float before = d.wave_timer;
    units::direct(ecs.commands(), *game_, d, sim::Conquest{}, sim::Outcome::Playing, messages, over_town(0), {});
    if (d.wave_timer > before) {
      expired.push_back(t);
      EXPECT_FLOAT_EQ(d.wave_timer, 22.6f);
    }
  }
  EXPECT_FLOAT_EQ(d.threat, 0.4f);
  ASSERT_EQ(expired.size(), 3u);
  // The 1200-tick first check at 20 s implies 60 ticks a second, so 22.6 s is the 1356 ticks
  // between later expiries.
  EXPECT_NEAR(expired[0], 1200, 1);  // the first check 20 s after landing
  EXPECT_NEAR(expired[1] - expired[0], 1356, 1);
  EXPECT_NEAR(expired[2] - expired[1], 1356, 1);
  EXPECT_TRUE(spawned(ecs).empty());
}

TEST_F(WaveDirector, NothingMovesUnlessPlayingWithTheOneCatalyst) {
  // The director is primed to act on every front at once, with a lance already counting down.
  auto primed = [] {
    units::Director d = due(THREAT_5);
    d.lance = units::Lance{5, 1.0f};
    return d;
  };
  struct Case {
    const char* what;
    sim::Outcome outcome;
    std::optional<Vec2> catalyst;
  } cases[] = {
      {"won", sim::Outcome::Won, Vec2{1.0f, 2.0f}},
      {"lost", sim::Outcome::Lost, Vec2{1.0f, 2.0f}},
      {"no single catalyst", sim::Outcome::Playing, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    units::Director d = primed();
    engine::World ecs;
    sim::Messages messages;
    // A nullopt Catalyst stands for anything but exactly one.
    units::direct(ecs.commands(), *game_, d, sim::Conquest{}, c.outcome, messages, c.catalyst, {});
    // Nothing changes: the threat, the timers and the lance countdown all stay as primed.
    EXPECT_EQ(d.threat, 0.0f);
    EXPECT_EQ(d.announced_level, 0);
    EXPECT_EQ(d.wave_timer, 0.0f);
    EXPECT_EQ(d.lance_timer, 0.0f);
    EXPECT_EQ(d.native_timer, 0.0f);
    ASSERT_TRUE(d.lance.has_value());
    EXPECT_EQ(d.lance->countdown, 5u);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_TRUE(spawned(ecs).empty());
  }
  // The same director while playing: everything moves at once.
  units::Director d = primed();
  engine::World ecs;
  sim::Messages messages;
  // While playing, one tick recomputes the threat to 5, announces level 5, resets the wave timer
  // to 24 - 17.5 = 6.5 and the native timer to 30, and counts the lance down from 5 to 4.
  units::direct(ecs.commands(), *game_, d, sim::Conquest{}, sim::Outcome::Playing, messages, over_town(0), {});
  EXPECT_EQ(d.threat, 5.0f);
  EXPECT_EQ(d.announced_level, 5);
  EXPECT_FLOAT_EQ(d.wave_timer, 6.5f);
  EXPECT_EQ(d.native_timer, 30.0f);
  EXPECT_EQ(d.lance->countdown, 4u);
  EXPECT_FALSE(spawned(ecs).empty());
}

// The system itself: it counts Human units for the cap and finds the
// Catalyst, or stands still without exactly one.
TEST(DirectorSystem, CountsHumansForTheCapAndNeedsExactlyOneCatalyst) {
  struct Case {
    const char* what;
    int catalysts;
    int humans;
    bool ticks;
    std::size_t wave;
  } cases[] = {
      {"41 humans", 1, 41, true, 3},
      {"42 humans: the cap at threat 0.5", 1, 42, true, 0},
      {"no catalyst", 0, 0, false, 0},
      {"two catalysts", 2, 0, false, 0},
  };
  // One Sim is moved into each case's world and back out at its end, so the planet is built only
  // once.
  sim::Sim game = make_sim();
  const Vec2 town = game.planet.towns.at(0).centre;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::World w;
    w.insert_resource(std::move(game));
    w.insert_resource(sim::Conquest{});
    w.insert_resource(sim::Outcome::Playing);
    w.insert_resource(sim::Messages{});
    units::Director& d = w.insert_resource(units::Director{});
    // 1800 / 3600 = 0.5, whose cap floor(12.5) + 30 is 42.
    d.contact_ticks = 1800;  // 0.5
    d.wave_timer = 0.0f;
    d.native_timer = 1e9f;
    for (int k = 0; k < c.catalysts; ++k) player::spawn_catalyst(w.commands(), town);
    for (int k = 0; k < c.humans; ++k) units::spawn_unit(w.commands(), UnitKind::Colonist, town.x, town.y, 0, 0);
    // These 20 Embers fill the world but are not counted against the human cap.
    for (int k = 0; k < 20; ++k) units::spawn_unit(w.commands(), UnitKind::Ember, town.x, town.y, 0, 0);  // not Human
    w.apply_commands();
    engine::run_system<units::director>(w);
    // wave_interval(0.5) is 22.25.
    EXPECT_EQ(d.wave_timer, c.ticks ? units::wave_interval(0.5f) : 0.0f);
    EXPECT_EQ(d.threat, c.ticks ? 0.5f : 0.0f);
    // A wave at threat 0.5 is T, T, B, the 3 added units.
    EXPECT_EQ(w.query<const units::Unit>().count(), static_cast<std::size_t>(c.humans + 20) + c.wave);
    game = std::move(w.resource<sim::Sim>());
  }
}

}  // namespace
