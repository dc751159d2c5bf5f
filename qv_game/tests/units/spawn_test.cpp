// Unit kinds, spawning a unit and a planet's population, and unit drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "qv_game/player.hpp"
#include "qv_game/units.hpp"

namespace {

using units::UnitKind;
using units::Vec2;

// patrol_dir truncates x toward zero and gives +1 for an even result and -1 for an odd one. For
// example, 10.7 becomes 10 and gives +1, -3.2 becomes -3 and gives -1, and -4.9 becomes -4 and
// gives +1. Infinity saturates like 1e10, to the odd 2^31 - 1, and so gives -1.
TEST(PatrolDir, EvenTruncatedXGoesPositive) {
  const std::pair<float, float> cases[] = {
      {10.7f, 1.0f},
      {-3.2f, -1.0f},
      {0.0f, 1.0f},
      {-0.5f, 1.0f},
      {3.0f, -1.0f},
      {-4.9f, 1.0f},
      {std::nanf(""), 1.0f},  // NaN counts as 0
      {1e10f, -1.0f},         // saturates at 2^31 - 1, odd
      {-1e10f, 1.0f},         // saturates at -2^31, even
      {std::numeric_limits<float>::infinity(), -1.0f},
  };
  for (auto [x, dir] : cases) EXPECT_EQ(units::patrol_dir(x), dir) << x;
}

// The rules every row of the kind table follows, checked on what a spawn gets.
TEST(UnitKinds, EveryKindSpawnsFromItsRow) {
  // Indices 0 to 8 are expected to be Human kinds and every later index a Native one, as the
  // faction check further down shows.
  for (std::uint8_t k = 0; k < units::UNIT_KIND_COUNT; ++k) {
    SCOPED_TRACE(int{k});
    const auto kind = static_cast<UnitKind>(k);
    const units::KindTraits& row = units::KINDS[k];
    // The spawn point and home are kept distinct, so a swap of the two would fail the translation,
    // home and last_seen checks.
    const units::UnitBundle u = units::unit_bundle(kind, Vec2{11.5f, -20.0f}, Vec2{7.0f, 8.0f});
    // Units sit at z 3. The Catalyst's checks use z 5.
    EXPECT_EQ(u.transform.translation, (engine::Vec3{11.5f, -20.0f, 3.0f}));
    EXPECT_EQ(u.transform.roll, 0.0f);
    EXPECT_EQ(u.body.velocity, (Vec2{}));
    EXPECT_EQ(u.body.thrust, (Vec2{}));
    EXPECT_EQ(u.body.contact_normal, (Vec2{}));
    EXPECT_EQ(u.body.radius, row.radius);
    EXPECT_EQ(u.body.mass, row.mass);
    EXPECT_EQ(u.body.gravity_scale, row.gravity_scale);
    EXPECT_EQ(u.body.air_drag, row.air_drag);
    // Liquid drag is the same 4 for every kind and is not read from the row.
    EXPECT_EQ(u.body.liquid_drag, 4.0f);
    EXPECT_EQ(u.body.impact_speed, 0.0f);
    // Burrower is the only kind whose body passes through cells.
    EXPECT_EQ(u.body.pass_through, kind == UnitKind::Burrower);
    EXPECT_FALSE(u.body.grounded);
    EXPECT_FALSE(u.body.in_liquid);
    EXPECT_EQ(u.health.hp, row.hit_points);
    EXPECT_EQ(u.health.max_hp, row.hit_points);
    // Mech is the only kind with armour, and it has 0.5.
    EXPECT_EQ(u.health.armor, kind == UnitKind::Mech ? 0.5f : 0.0f);
    EXPECT_EQ(u.health.heat_tolerance, row.heat_tolerance);
    EXPECT_EQ(u.health.organic, row.organic);
    // mechanical is always the opposite of the row's organic flag.
    EXPECT_EQ(u.health.mechanical, !row.organic);
    EXPECT_EQ(u.faction, k <= 8 ? body::Faction::Human : body::Faction::Native);
    EXPECT_EQ(u.unit.home, (Vec2{7.0f, 8.0f}));
    EXPECT_FALSE(u.unit.target.has_value());
    EXPECT_EQ(u.unit.last_seen, (Vec2{11.5f, -20.0f}));
    EXPECT_FALSE(u.unit.link.has_value());
    EXPECT_EQ(u.unit.cooldown, 0u);
    EXPECT_EQ(u.unit.patrol_dir, -1.0f);  // 11 is odd
    EXPECT_EQ(u.unit.shots, 0u);
    EXPECT_FALSE(u.unit.has_target);
    EXPECT_TRUE(u.unit.active);
    EXPECT_EQ(u.unit.kind, kind);
  }
  // A few rows as printed: the armoured Mech, the giant, the flying Drone.
  EXPECT_EQ(units::traits(UnitKind::Mech).mass, 6.0f);
  EXPECT_EQ(units::traits(UnitKind::Mech).hit_points, 400.0f);
  // The Giant's 30 radius and 1700 heat tolerance are the row values the drawing and population
  // tests reuse.
  EXPECT_EQ(units::traits(UnitKind::Giant).radius, 30.0f);
  EXPECT_EQ(units::traits(UnitKind::Giant).heat_tolerance, 1700.0f);
  EXPECT_EQ(units::traits(UnitKind::Drone).gravity_scale, 0.0f);
  EXPECT_FALSE(units::traits(UnitKind::Drone).organic);
}

// Turrets are built from a generated turret site rather than a kind and position.
TEST(UnitKinds, TurretsAreHeavyLinkedAndStill) {
  qv_gen::Turret site;
  site.pos = Vec2{400.0f, 90.0f};  // an even x still gives no patrol
  site.circuit = {100, 30};
  site.battery = {98, 26};
  const units::UnitBundle t = units::turret_bundle(site);
  EXPECT_EQ(t.transform.translation, (engine::Vec3{400.0f, 90.0f, 3.0f}));
  EXPECT_EQ(t.body.radius, 6.0f);
  // Mass 50 and air drag 0.3 are the values the population test uses to recognise turrets among
  // the spawned units.
  EXPECT_EQ(t.body.mass, 50.0f);
  EXPECT_EQ(t.body.gravity_scale, 0.0f);
  EXPECT_EQ(t.body.air_drag, 0.3f);
  EXPECT_EQ(t.body.liquid_drag, 4.0f);
  EXPECT_FALSE(t.body.pass_through);
  EXPECT_EQ(t.health.hp, 120.0f);
  EXPECT_EQ(t.health.max_hp, 120.0f);
  EXPECT_EQ(t.health.heat_tolerance, 700.0f);
  EXPECT_FALSE(t.health.organic);
  EXPECT_TRUE(t.health.mechanical);
  EXPECT_EQ(t.faction, body::Faction::Human);
  // home and last_seen both start at the site position, so a turret's remembered place is where it
  // was built.
  EXPECT_EQ(t.unit.home, site.pos);
  EXPECT_EQ(t.unit.last_seen, site.pos);
  // The link copies the site's circuit and battery cells unchanged.
  ASSERT_TRUE(t.unit.link.has_value());
  EXPECT_EQ(t.unit.link->circuit, (qv_hex::CellPos{100, 30}));
  EXPECT_EQ(t.unit.link->battery, (qv_hex::CellPos{98, 26}));
  // For a unit at x 400, patrol_dir would give +1, so 0 here means turrets get no patrol direction
  // at all.
  EXPECT_EQ(t.unit.patrol_dir, 0.0f);
  EXPECT_TRUE(t.unit.active);
  EXPECT_EQ(t.unit.kind, UnitKind::Turret);
}

TEST(UnitKinds, SpawnUnitQueuesTheBundleAsAGameEntity) {
  engine::World w;
  units::spawn_unit(w.commands(), UnitKind::Ember, -3.2f, 5.0f, 1.0f, 2.0f);
  EXPECT_EQ(w.query<const units::Unit>().count(), 0u);  // deferred
  w.apply_commands();
  // Adding with<GameEntity> to the query checks that spawn_unit tags the unit so game-wide queries
  // and despawns find it.
  auto one =
      w.query<const engine::Transform, const body::Body, const body::Health, const body::Faction, const units::Unit>()
          .with<sim::GameEntity>()
          .single();
  ASSERT_TRUE(one);
  const auto& [e, tf, b, h, f, u] = *one;
  EXPECT_EQ(tf.translation, (engine::Vec3{-3.2f, 5.0f, 3.0f}));
  // Ember's radius 3 and 8 hit points come from its kind row. The home (1, 2) is kept apart from
  // the spawn point.
  EXPECT_EQ(b.radius, 3.0f);
  EXPECT_EQ(h.max_hp, 8.0f);
  EXPECT_EQ(f, body::Faction::Native);
  EXPECT_EQ(u.kind, UnitKind::Ember);
  EXPECT_EQ(u.home, (Vec2{1.0f, 2.0f}));
  EXPECT_EQ(u.patrol_dir, -1.0f);  // -3 is odd
}

// ---------------------------------------------------------------------------
// A planet's population

struct Spawnling {
  // A snapshot of one spawned unit: its entity, its position, and copies of its Unit and Body,
  // taken after the commands are applied.
  engine::Entity entity;
  engine::Vec3 at;
  units::Unit unit;
  body::Body body;
};

// The fixture is parameterised by planet seed and shares one generated Sim per seed across every
// test with that seed.
class Population : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  // The function-local static map keeps each Sim alive for the whole test run, so a planet is
  // generated at most once per seed.
  static sim::Sim& planet_sim(std::uint64_t seed) {
    static std::map<std::uint64_t, std::unique_ptr<sim::Sim>> cache;
    auto& slot = cache[seed];
    if (!slot) {
      sim::Config config;
      config.assets = QV_SOURCE_ASSETS;
      config.size = qv_gen::PlanetSize::Small;
      auto made = sim::Sim::create(config, seed);
      EXPECT_TRUE(made.has_value()) << made.error();
      slot = std::make_unique<sim::Sim>(std::move(*made));
    }
    return *slot;
  }
  // SetUp saves the generated town and native records before any test edits them.
  void SetUp() override {
    game_ = &planet_sim(GetParam());
    towns_ = planet().towns;
    natives_ = planet().natives;
  }
  // Tests may rewrite the records; the next test sees the generated ones.
  void TearDown() override {
    // Only towns and natives are put back. Tests in this fixture change those records but never
    // the planet's cells.
    planet().towns = towns_;
    planet().natives = natives_;
  }
  qv_gen::Planet& planet() { return game_->planet; }

  // Populates a fresh ECS world and lists the units in creation order.
  std::vector<Spawnling> populate() {
    // Each call starts from an empty ECS world, so units from an earlier populate are never
    // counted.
    ecs_ = std::make_unique<engine::World>();
    director_ = units::Director{};
    // The director gets non-default values before populate so the test can tell that populate
    // resets them.
    director_.threat = 4.0f;
    director_.lance = units::Lance{12, 1.0f};
    director_.wave_timer = -3.0f;
    director_.announced_level = 4;
    director_.human_kills = 9;
    messages_ = sim::Messages{};
    units::populate(ecs_->commands(), planet(), director_, messages_);
    ecs_->apply_commands();
    std::vector<Spawnling> out;
    // The query asks for Unit, so the Catalyst is left out of the list. The total count further
    // down adds it back as the one extra entity.
    for (auto [e, tf, u, b] :
         ecs_->query<const engine::Transform, const units::Unit, const body::Body>().with<sim::GameEntity>())
      out.push_back({e, tf.translation, u, b});
    return out;
  }

  sim::Sim* game_ = nullptr;
  std::vector<qv_gen::Town> towns_;
  std::vector<qv_gen::NativeSpawn> natives_;
  std::unique_ptr<engine::World> ecs_;
  units::Director director_;
  sim::Messages messages_;
};

// Where the town's frame puts a point: (along the tangent, out along up).
Vec2 in_town_frame(const qv_gen::Town& town, Vec2 centre, Vec2 p) {
  // up is the unit direction from the planet centre to the town, and tangent is up turned a
  // quarter turn. For up (0, 1), tangent is (1, 0).
  const Vec2 up = geom::normalize_or_zero(town.centre - centre);
  const Vec2 tangent{up.y, -up.x};
  return {geom::dot(p - town.centre, tangent), geom::dot(p - town.centre, up)};
}

TEST_P(Population, GarrisonsMinersTurretsAndNativesInCreationOrder) {
  ASSERT_FALSE(planet().towns.empty());
  ASSERT_FALSE(planet().natives.empty());
  const std::vector<Spawnling> units = populate();
  const Vec2 centre = planet().centre();

  // i walks the creation order: for each town, seven garrison units, then two miners, then one
  // turret per site, and the natives come after all towns.
  std::size_t i = 0;
  for (const qv_gen::Town& town : planet().towns) {
    const UnitKind garrison[] = {UnitKind::Colonist, UnitKind::Colonist, UnitKind::Colonist, UnitKind::Colonist,
                                 UnitKind::Trooper,  UnitKind::Trooper,  UnitKind::Builder};
    for (int g = 0; g < 7; ++g, ++i) {
      ASSERT_LT(i, units.size());
      const Spawnling& s = units[i];
      EXPECT_EQ(s.unit.kind, garrison[g]);
      EXPECT_EQ(s.unit.home, town.centre);
      const Vec2 f = in_town_frame(town, centre, s.at.xy());
      EXPECT_NEAR(f.x, 30.0f * static_cast<float>(g - 3), 1e-2f) << g;  // -90 .. +90 along the tangent
      // Each garrison unit stands 6 out along up from the town centre.
      EXPECT_NEAR(f.y, 6.0f, 1e-2f) << g;
      EXPECT_EQ(s.unit.last_seen, s.at.xy());
    }
    for (int m = 0; m < 2; ++m, ++i) {
      ASSERT_LT(i, units.size());
      EXPECT_EQ(units[i].unit.kind, UnitKind::Miner);
      EXPECT_EQ(units[i].at.xy(), town.mine);
      EXPECT_EQ(units[i].unit.home, town.mine);
    }
    for (const qv_gen::Turret& site : town.turrets) {
      ASSERT_LT(i, units.size());
      const Spawnling& t = units[i++];
      EXPECT_EQ(t.unit.kind, UnitKind::Turret);
      EXPECT_EQ(t.at.xy(), site.pos);
      ASSERT_TRUE(t.unit.link.has_value());
      EXPECT_EQ(t.unit.link->circuit, site.circuit);
      EXPECT_EQ(t.unit.link->battery, site.battery);
      EXPECT_EQ(t.body.mass, 50.0f);
      EXPECT_EQ(t.body.air_drag, 0.3f);
      EXPECT_EQ(t.unit.patrol_dir, 0.0f);
    }
  }
  for (const qv_gen::NativeSpawn& nest : planet().natives) {
    // A nest of kind 1 releases four units. Every other kind releases one.
    const int count = nest.kind == 1 ? 4 : 1;
    for (int k = 0; k < count; ++k, ++i) {
      ASSERT_LT(i, units.size());
      // A nest's unit kind is 9 plus the nest kind, which places native kinds right after the nine
      // Human ones.
      EXPECT_EQ(static_cast<int>(units[i].unit.kind), 9 + nest.kind);
      // Extra units from one nest step 6 along world x, not along the town tangent.
      EXPECT_EQ(units[i].at.x, nest.pos.x + 6.0f * static_cast<float>(k));
      EXPECT_EQ(units[i].at.y, nest.pos.y);
      EXPECT_EQ(units[i].unit.home, nest.pos);
    }
  }
  // Reaching exactly units.size() shows populate made nothing that was not accounted for above.
  EXPECT_EQ(i, units.size());

  // One Catalyst, created first, at the landing point.
  auto cat = ecs_->query<const engine::Transform, const player::Player>().with<sim::GameEntity>().single();
  ASSERT_TRUE(cat);
  // Entity index 0 means the Catalyst was created before any unit.
  EXPECT_EQ(std::get<0>(*cat).index, 0u);
  EXPECT_EQ(std::get<1>(*cat).translation, (engine::Vec3{planet().spawn.x, planet().spawn.y, 5.0f}));
  EXPECT_EQ(ecs_->query<>().with<sim::GameEntity>().count(), units.size() + 1);

  // The director starts over; the landing is announced.
  const units::Director fresh;
  // The values set in populate() are all expected back at their starting values, and the timers at
  // 20, 30 and 30.
  EXPECT_EQ(director_.threat, fresh.threat);
  EXPECT_FALSE(director_.lance.has_value());
  EXPECT_EQ(director_.wave_timer, 20.0f);
  EXPECT_EQ(director_.lance_timer, 30.0f);
  EXPECT_EQ(director_.native_timer, 30.0f);
  EXPECT_EQ(director_.human_kills, 0u);
  EXPECT_EQ(director_.announced_level, 0);
  // Exactly one message is expected: the landing line, with nothing left over from before.
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_EQ(messages_.entries[0].text, "The Catalyst has landed. Consume. Combine. Conquer.");
}

TEST_P(Population, NoTownsLeavesTheCatalystAndTheNatives) {
  planet().towns.clear();
  const std::vector<Spawnling> units = populate();
  std::size_t natives = 0;
  for (const auto& nest : planet().natives) natives += nest.kind == 1 ? 4 : 1;
  EXPECT_EQ(units.size(), natives);
  // Every unit that remains has a kind of 9 or above, so all of them are natives.
  for (const Spawnling& s : units) EXPECT_GE(static_cast<int>(s.unit.kind), 9);
  EXPECT_EQ(ecs_->query<const player::Player>().count(), 1u);
}

TEST_P(Population, ATownWithoutTurretSitesGetsItsNineUnits) {
  planet().towns.resize(1);
  planet().towns[0].turrets.clear();
  planet().natives.clear();
  const std::vector<Spawnling> units = populate();
  // One town without turrets or natives gives seven garrison units plus two miners, which is nine.
  ASSERT_EQ(units.size(), 9u);
  EXPECT_EQ(units[7].at, units[8].at);  // both miners at the mine
}

// Nest kind 1 gives four Embers (9 + 1) and nest kind 3 gives one Giant (9 + 3).
TEST_P(Population, AVolcanicNestReleasesFourEmbersAlongTheWorldX) {
  planet().towns.clear();
  planet().natives = {{Vec2{100.0f, 40.0f}, 1}, {Vec2{-7.0f, 3.0f}, 3}};
  const std::vector<Spawnling> units = populate();
  ASSERT_EQ(units.size(), 5u);
  // The Embers step 6 from x 100. Since 100, 106, 112 and 118 all truncate to even numbers, each
  // gets patrol_dir +1.
  const float xs[] = {100.0f, 106.0f, 112.0f, 118.0f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(units[k].unit.kind, UnitKind::Ember);
    EXPECT_EQ(units[k].at, (engine::Vec3{xs[k], 40.0f, 3.0f}));
    EXPECT_EQ(units[k].unit.home, (Vec2{100.0f, 40.0f}));
    EXPECT_EQ(units[k].unit.patrol_dir, 1.0f);
  }
  EXPECT_EQ(units[4].unit.kind, UnitKind::Giant);
}

// The system: once per planet, and again after a restart clears Spawned.
TEST_P(Population, SpawnRunPopulatesOncePerPlanet) {
  engine::App app;
  // The cached Sim is moved into the app. The restore lambda moves it back, so later tests with
  // this seed still find a planet in the cache.
  app.insert_resource(std::move(*game_));
  app.init_resource<sim::Spawned>().init_resource<sim::Messages>().insert_resource(units::Director{});
  engine::World& w = app.world();
  auto restore = [&] { *game_ = std::move(w.resource<sim::Sim>()); };

  // The first run populates the planet and sets Spawned. The second run sees Spawned set and adds
  // nothing.
  engine::run_system<units::spawn_run>(w);
  w.apply_commands();
  EXPECT_TRUE(w.resource<sim::Spawned>().value);
  const std::size_t population = w.query<>().with<sim::GameEntity>().count();
  EXPECT_GT(population, 1u);
  engine::run_system<units::spawn_run>(w);
  w.apply_commands();
  EXPECT_EQ(w.query<>().with<sim::GameEntity>().count(), population);

  // A restart: everything despawned, Spawned cleared, the director mid-game.
  for (auto [e] : w.query<>().with<sim::GameEntity>()) w.commands().despawn(e);
  w.apply_commands();
  w.resource<sim::Spawned>().value = false;
  w.resource<units::Director>().threat = 3.5f;
  w.resource<units::Director>().contact_ticks = 99;
  w.resource<units::Director>().native_timer = 1.0f;
  engine::run_system<units::spawn_run>(w);
  w.apply_commands();
  // The repopulated world has the same count as the first run and exactly one Catalyst, and the
  // threat, contact ticks and native timer are reset.
  EXPECT_EQ(w.query<>().with<sim::GameEntity>().count(), population);
  EXPECT_EQ(w.query<const player::Player>().count(), 1u);
  EXPECT_EQ(w.resource<units::Director>().threat, 0.0f);
  EXPECT_EQ(w.resource<units::Director>().contact_ticks, 0u);
  EXPECT_EQ(w.resource<units::Director>().native_timer, 30.0f);
  restore();
}

// Each Population test runs on two Small planets, seeds 24301 and 7.
INSTANTIATE_TEST_SUITE_P(SmallPlanets, Population, ::testing::Values(24301u, 7u));

// ---------------------------------------------------------------------------
// Drawing

TEST(UnitDrawing, OutlineTargetRingAndHealthBar) {
  // Each case expects the outline plus at most one more shape: a ring where has_target is set, or
  // a health bar where hp is below max_hp. An inactive turret is drawn dimmer than a powered one.
  struct Case {
    const char* what;
    UnitKind kind;
    float radius, hp, max_hp;
    bool has_target, active;
    engine::Color color;
    std::size_t shapes;
  } cases[] = {
      {"healthy colonist", UnitKind::Colonist, 5, 20, 20, false, true, {0.9f, 0.85f, 0.7f, 1}, 1},
      {"trooper on a target", UnitKind::Trooper, 5, 40, 40, true, true, {0.3f, 0.6f, 1.0f, 1}, 2},
      {"hurt burrower", UnitKind::Burrower, 10, 80, 160, false, true, {0.6f, 0.45f, 0.35f, 1}, 2},
      {"powered turret", UnitKind::Turret, 6, 120, 120, false, true, {0.2f, 1.0f, 0.4f, 1}, 1},
      {"unpowered turret", UnitKind::Turret, 6, 120, 120, true, false, {0.3f, 0.4f, 0.3f, 1}, 2},
      {"giant below zero", UnitKind::Giant, 30, -5, 2500, false, true, {1.0f, 0.85f, 0.3f, 1}, 2},
  };
  const Vec2 at{50.0f, -20.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::Shapes shapes;
    body::Body b;
    b.radius = c.radius;
    units::Unit u;
    u.kind = c.kind;
    u.has_target = c.has_target;
    u.active = c.active;
    body::Health h;
    h.hp = c.hp;
    h.max_hp = c.max_hp;
    units::draw_unit(shapes, at, b, u, h);
    ASSERT_EQ(shapes.count(), c.shapes);
    const auto outline = shapes.polylines()[0];
    EXPECT_EQ(outline.count, 33u);  // 32 segments, closed
    EXPECT_EQ(outline.color, c.color);
    // The outline's first point is at x + radius, so the circle starts at angle zero and uses the
    // body radius.
    EXPECT_NEAR(shapes.points()[outline.first].x - at.x, c.radius, 1e-4f);
    if (c.has_target) {
      const auto ring = shapes.polylines()[1];
      EXPECT_EQ(ring.color, c.color);
      // The target ring has the outline's colour and 0.4 of its radius.
      EXPECT_NEAR(shapes.points()[ring.first].x - at.x, 0.4f * c.radius, 1e-4f);
    }
  }
}

// The bar runs from x - r to x - r + 2r * hp / max_hp. For r 10 and 80 of 160, that is 40 + 20 *
// 0.5 = 50. For 159.9 of 160, it is 40 + 20 * 0.999375 = 59.9875.
TEST(UnitDrawing, HealthBarRunsFromTheLeftEdgeByTheShareLeft) {
  struct Case {
    float radius, hp, max_hp, right;
  } cases[] = {
      {10, 80, 160, 50},   // half: x - 10 to x
      {10, 40, 160, 45},   // a quarter
      {30, -5, 2500, 20},  // dead: a bar of no length at x - r
      {10, 159.9f, 160, 59.9875f},
  };
  for (const Case& c : cases) {
    engine::Shapes shapes;
    body::Body b;
    b.radius = c.radius;
    units::Unit u;
    body::Health h;
    h.hp = c.hp;
    h.max_hp = c.max_hp;
    // u is left default, and the test expects two shapes, so the second polyline is taken as the
    // health bar.
    units::draw_unit(shapes, Vec2{50.0f, 100.0f}, b, u, h);
    ASSERT_EQ(shapes.count(), 2u);
    const auto bar = shapes.polylines()[1];
    EXPECT_EQ(bar.color, (engine::Color{1.0f, 0.2f, 0.2f, 1.0f}));
    const Vec2 from = shapes.points()[bar.first], to = shapes.points()[bar.first + 1];
    // The bar starts at the left edge and 3 past the radius on the +y side. For the Giant at -5
    // hp, it ends where it starts, at 50 - 30 = 20.
    EXPECT_EQ(from, (Vec2{50.0f - c.radius, 100.0f + c.radius + 3.0f}));
    EXPECT_FLOAT_EQ(to.x, c.right);
    EXPECT_EQ(to.y, from.y);
  }
}

}  // namespace
