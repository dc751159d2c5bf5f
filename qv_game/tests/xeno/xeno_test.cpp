// Xeno nodes on a small hand-made world: planting, growth, anchors, drawing
// and the energy they feed.
#include "qv_game/xeno.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game_fixtures.hpp"
#include "qv_sim/world.hpp"

namespace {

using qv_hex::CellPos;
using qv_matter::MaterialId;
using qv_sim::cell::material;

// ---------------------------------------------------------------------------
// A 256 x 256 cell world (1024 x 768 units) on the shipped table, centre
// (512, 384), core radius 40: "near the core" means closer than 340.

std::shared_ptr<const qv_matter::MaterialTable> shipped() {
  // The table is loaded once and shared by every test through the function-local static. A load
  // error throws, which fails whichever test first calls shipped().
  static const auto table = [] {
    auto t = qv_matter::MaterialTable::load(game_test::read_file(game_test::SHIPPED_ASSETS / "materials.ron"),
                                            game_test::read_file(game_test::SHIPPED_ASSETS / "reactions.ron"));
    if (!t) throw std::runtime_error(t.error());
    return std::shared_ptr<const qv_matter::MaterialTable>(std::move(*t));
  }();
  return table;
}

constexpr geom::Vec2 CENTRE{512.0f, 384.0f};
constexpr float CORE_RADIUS = 40.0f;
constexpr geom::Vec2 FAR{200.3f, 150.7f};  // well away from the core

sim::Sim small_sim() {
  auto table = shipped();
  // 4 x 4 chunks give the 256 x 256 cells described above. Every Planet field except the world is
  // left empty or zero here.
  qv_gen::Planet planet{qv_sim::World::create(table, 4, 4, CENTRE, 7), {}, {}, {}, {}, 0, {}};
  planet.core_radius = CORE_RADIUS;
  sim::Sim s{std::move(planet), table};
  // by_name.at throws if a shipped material of that name is missing.
  s.air = table->by_name.at("Air");
  s.xenomass = table->by_name.at("Xenomass");
  s.core_matter = table->by_name.at("CoreMatter");
  return s;
}

class Xeno : public testing::Test {
 protected:
  // Every test starts from a fresh sim. Tests that loop over cases reassign s = small_sim() to
  // reset the world between cases.
  sim::Sim s = small_sim();

  qv_sim::World& w() { return s.planet.world; }
  MaterialId id(const char* name) { return s.materials->by_name.at(name); }
  MaterialId at(CellPos p) { return material(w().at(p.col, p.row)); }
  void fill(MaterialId m) {
    for (std::int32_t r = 0; r < w().height; ++r)
      for (std::int32_t c = 0; c < w().width; ++c) w().set(c, r, qv_sim::cell::make(m, 290));
  }
  // Rows up to and including `top` hold `below`, the rest `above`.
  void layers(MaterialId below, std::int32_t top, MaterialId above) {
    for (std::int32_t r = 0; r < w().height; ++r)
      for (std::int32_t c = 0; c < w().width; ++c) w().set(c, r, qv_sim::cell::make(r <= top ? below : above, 290));
  }
  // Scans row by row, so two results from the same world contents compare equal with ==.
  std::vector<CellPos> cells_of(MaterialId m) {
    std::vector<CellPos> found;
    for (std::int32_t r = 0; r < w().height; ++r)
      for (std::int32_t c = 0; c < w().width; ++c)
        if (at({c, r}) == m) found.push_back({c, r});
    return found;
  }
};

float distance_to(CellPos p, geom::Vec2 q) { return geom::distance(qv_hex::cell_center(p.col, p.row), q); }

// ---------------------------------------------------------------------------
// What growth may take

TEST_F(Xeno, SoftNaturalMatterIsNaturalNotMetalGlassOrHumanAndSofterThan220) {
  const struct {
    const char* name;
    bool soft;
  } cases[] = {
      {"Soil", true},     {"Sand", true},      {"Mud", true},
      {"Snow", true},     {"Salt", true},      {"Rubble", true},
      {"Flesh", true},    {"Moss", true},      {"Wood", true},
      {"Stone", true},    {"Granite", true},   {"Obsidian", true},
      {"Crystal", true},  {"Ice", true},       {"PackedIce", true},
      {"Steel", false},   {"OreIron", false},  {"MetalDust", false},
      {"Glass", false},   {"Concrete", false}, {"ReinforcedGlass", false},
      {"Battery", false}, {"Xenomass", false}, {"CoreMatter", false},
      {"Water", false},   {"Air", false},      {"Vacuum", false},
      {"Lava", false},
  };
  // The table lists which shipped materials growth may take: soft natural ground passes, while
  // metal, glass, made materials, Xenomass, CoreMatter and fluids fail.
  for (const auto& c : cases) EXPECT_EQ(xeno::soft_natural(s.materials->materials[id(c.name)]), c.soft) << c.name;

  qv_matter::Material soil = s.materials->materials[id("Soil")];
  // Probes the hardness boundary on a copy of Soil: 219 still counts as soft and 220 does not.
  soil.hardness = 219;
  EXPECT_TRUE(xeno::soft_natural(soil));
  soil.hardness = 220;
  EXPECT_FALSE(xeno::soft_natural(soil));
}

TEST_F(Xeno, CoreMatterIsInfestableOnlyNearTheCoreAndXenomassNever) {
  // The third argument is the node's near-core flag. CoreMatter is infestable only when it is
  // true, while Xenomass and Air are never infestable.
  EXPECT_TRUE(xeno::infestable(s, s.core_matter, true));
  EXPECT_FALSE(xeno::infestable(s, s.core_matter, false));
  EXPECT_FALSE(xeno::infestable(s, s.xenomass, true));
  EXPECT_TRUE(xeno::infestable(s, id("Soil"), false));
  EXPECT_FALSE(xeno::infestable(s, id("Air"), true));
}

// ---------------------------------------------------------------------------
// Planting

TEST_F(Xeno, PlantingConvertsTheDiscByWhatEachCellHolds) {
  constexpr std::int32_t FLOOR = 49;  // top floor row; its centres lie at y = 149
  const struct {
    const char* what;
    const char* below;
    const char* above;
    geom::Vec2 point;
    bool floor_taken;  // the floor in the disc becomes Xenomass (the anchor always does)
  } cases[] = {
      {"open air", "Air", "Air", FAR, true},
      {"water", "Water", "Water", FAR, true},
      {"vacuum", "Vacuum", "Vacuum", {150.5f, 620.2f}, true},
      {"metal floor", "Steel", "Air", {201.0f, 149.5f}, false},
      {"loose earth", "Soil", "Air", {201.0f, 149.5f}, true},
      {"sand under water", "Sand", "Water", {203.0f, 151.0f}, true},
      {"concrete under smoke", "Concrete", "Smoke", {199.0f, 150.0f}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case rebuilds the world, so cells converted by the previous case do not carry over.
    s = small_sim();
    layers(id(c.below), FLOOR, id(c.above));
    const xeno::Node node = xeno::plant(s, c.point.x, c.point.y);

    const CellPos anchor = qv_hex::world_to_cell(c.point.x, c.point.y);
    // Every point here lies more than 340 from the centre, so plant returns reach 16, limit 170,
    // the point's own cell as anchor, and near_core false.
    EXPECT_EQ(node, (xeno::Node{16.0f, 170.0f, anchor, false}));
    std::size_t converted = 0;
    // Columns are 4 units wide and rows 3 units tall (1024/256 and 768/256). So +-6 columns and
    // +-8 rows reach 24 units, past the 14-unit disc, and the cells just outside the disc are
    // checked as unchanged too.
    for (std::int32_t r = anchor.row - 8; r <= anchor.row + 8; ++r) {
      for (std::int32_t col = anchor.col - 6; col <= anchor.col + 6; ++col) {
        const CellPos p{col, r};
        const bool in_disc = distance_to(p, c.point) <= 14.0f;
        // Cells above the floor hold open matter in every case and are always taken inside the
        // disc. Floor cells are taken only when the floor is soft, and the anchor is taken even
        // when it is not.
        const bool taken = p == anchor || (in_disc && (r > FLOOR || c.floor_taken));
        const MaterialId before = id(r <= FLOOR ? c.below : c.above);
        EXPECT_EQ(at(p), taken ? s.xenomass : before) << col << "," << r;
        converted += taken;
      }
    }
    // A disc of radius 14 covers about pi 14^2 / 12 = 51 cells, half of it above the floor.
    EXPECT_GT(converted, c.floor_taken ? 40u : 20u);
    EXPECT_EQ(at(anchor), s.xenomass);
  }
}

TEST_F(Xeno, CoreMatterIsPlantedOnlyNearTheCore) {
  const struct {
    geom::Vec2 point;
    bool near;
  } cases[] = {
      {CENTRE, true},
      {{CENTRE.x + 339.5f, CENTRE.y}, true},
      {{CENTRE.x + 340.0f, CENTRE.y}, false},  // the bound itself is not near
      {{CENTRE.x, CENTRE.y - 345.0f}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
    s = small_sim();
    fill(s.core_matter);
    const xeno::Node node = xeno::plant(s, c.point.x, c.point.y);
    EXPECT_EQ(node.near_core, c.near);
    // A node near the core gets a reach limit of 520 instead of 170. Both kinds start at reach 16.
    EXPECT_EQ(node.max_reach, c.near ? 520.0f : 170.0f);
    EXPECT_EQ(node.reach, 16.0f);
    const std::size_t xenomass = cells_of(s.xenomass).size();
    if (c.near) {
      // Near the core the whole CoreMatter disc converts. Far from it CoreMatter is not
      // infestable, so only the anchor changes.
      EXPECT_GT(xenomass, 40u);
    } else {
      EXPECT_EQ(xenomass, 1u);  // the anchor alone
    }
    EXPECT_EQ(at(node.anchor), s.xenomass);
  }
}

TEST_F(Xeno, PlantingOutsideTheWorldChangesNoCellAndUsesNoCounter) {
  fill(s.air);
  // cell_counter is compared before and after. If it is unchanged, plant wrote no cell for any of
  // the outside points.
  const std::uint64_t counter = w().cell_counter;
  // Past the edges, far beyond them, and where the nearest-cell search gives up.
  const geom::Vec2 outside[] = {{-40.0f, 100.0f}, {100.0f, 1e9f}, {1100.0f, 300.0f},
                                {1e30f, -1e30f},  {NAN, 100.0f},  {INFINITY, INFINITY}};
  for (const auto p : outside) {
    const xeno::Node node = xeno::plant(s, p.x, p.y);
    // For points outside the world the returned anchor also lies outside it, which is what later
    // makes the node die at its first anchor check.
    EXPECT_FALSE(w().in_world(node.anchor.col, node.anchor.row));
  }
  EXPECT_EQ(w().cell_counter, counter);
  EXPECT_TRUE(cells_of(s.xenomass).empty());
}

TEST_F(Xeno, SpawnNodeQueuesTheNodeEntity) {
  fill(s.air);
  engine::World world;
  xeno::spawn_node(world.commands(), s, FAR.x, FAR.y);
  // spawn_node plants immediately through the sim, but the node entity only exists after
  // apply_commands().
  EXPECT_FALSE(cells_of(s.xenomass).empty());  // the cells change before the commands run
  world.apply_commands();
  auto nodes = world.query<const engine::Transform, const xeno::Node>().with<sim::GameEntity>();
  const auto one = nodes.single();
  ASSERT_TRUE(one.has_value());
  const auto& [entity, transform, node] = *one;
  EXPECT_EQ(transform.translation.x, FAR.x);
  EXPECT_EQ(transform.translation.y, FAR.y);
  // The node is placed at z = 2.
  EXPECT_EQ(transform.translation.z, 2.0f);
  EXPECT_EQ(node.anchor, qv_hex::world_to_cell(FAR.x, FAR.y));
}

// ---------------------------------------------------------------------------
// Growth

TEST_F(Xeno, GrowthNeedsAXenomassNeighbourAndSpreadsFromThePlantedMass) {
  fill(id("Soil"));
  const geom::Vec2 where = FAR;
  // The node starts at reach 60 with no Xenomass anywhere in the world. The first 200 calls show
  // that growth cannot start without a Xenomass neighbour, even though reach still rises.
  xeno::Node node{60.0f, 170.0f, qv_hex::world_to_cell(where.x, where.y), false};
  for (std::uint64_t t = 2; t <= 400; t += 2) xeno::grow(s, node, where, 5, t);
  EXPECT_TRUE(cells_of(s.xenomass).empty());

  // One seed cell: everything grown must be connected to it through Xenomass.
  w().place(node.anchor.col, node.anchor.row, s.xenomass);
  for (std::uint64_t t = 402; t <= 1200; t += 2) xeno::grow(s, node, where, 5, t);
  const std::vector<CellPos> grown = cells_of(s.xenomass);
  EXPECT_GT(grown.size(), 30u);

  // Breadth-first search over the hex neighbours, starting at the anchor and passing only through
  // Xenomass. If it reaches as many cells as were grown, every grown cell is connected to the
  // seed.
  std::vector<CellPos> reached{node.anchor};
  std::vector<bool> seen(static_cast<std::size_t>(w().width) * static_cast<std::size_t>(w().height), false);
  const auto key = [&](CellPos p) { return static_cast<std::size_t>(p.row) * w().width + p.col; };
  seen[key(node.anchor)] = true;
  for (std::size_t i = 0; i < reached.size(); ++i) {
    for (int d = 0; d < qv_hex::DIR_COUNT; ++d) {
      const CellPos q = qv_hex::neighbour(reached[i].col, reached[i].row, d);
      if (w().in_world(q.col, q.row) && !seen[key(q)] && at(q) == s.xenomass) {
        seen[key(q)] = true;
        reached.push_back(q);
      }
    }
  }
  EXPECT_EQ(reached.size(), grown.size());
  // node.reach here is the final reach, 60 + 600 * 0.15 = 150 after the 600 calls. The extra 2.5
  // allows for cells that are taken while partly inside the circle.
  for (const CellPos p : grown) EXPECT_LE(distance_to(p, where), node.reach + 2.5f) << p.col << "," << p.row;
}

TEST_F(Xeno, GrowthNeverTakesOpenCellsMetalOrGlass) {
  // Soil with stripes of everything growth must leave alone, all of them
  // next to the planted Xenomass.
  const char* spared[] = {"Vacuum", "Air", "Smoke", "Water", "Lava", "Steel", "Glass", "Concrete"};
  for (std::int32_t r = 0; r < w().height; ++r)
    for (std::int32_t c = 0; c < w().width; ++c) {
      // Every third column holds one of the eight spared materials, cycling with the column and
      // every 4 rows. So each spared kind borders Soil that growth will take.
      const MaterialId m = (c % 3 == 0) ? id(spared[(c / 3 + r / 4) % 8]) : id("Soil");
      w().set(c, r, qv_sim::cell::make(m, 290));
    }
  const std::vector<MaterialId> before = [&] {
    std::vector<MaterialId> v;
    for (std::int32_t r = 0; r < w().height; ++r)
      for (std::int32_t c = 0; c < w().width; ++c) v.push_back(at({c, r}));
    return v;
  }();
  xeno::Node node = xeno::plant(s, FAR.x, FAR.y);
  const std::vector<CellPos> planted = cells_of(s.xenomass);
  for (std::uint64_t t = 2; t <= 2000; t += 2) xeno::grow(s, node, FAR, 9, t);
  const std::vector<CellPos> grown = cells_of(s.xenomass);
  EXPECT_GT(grown.size(), planted.size() + 200);
  for (const CellPos p : grown) {
    // Cells converted by plant itself are skipped, because planting takes open cells inside its
    // disc. Only cells taken later by grow must have been Soil.
    if (std::find(planted.begin(), planted.end(), p) != planted.end()) continue;
    EXPECT_EQ(before[static_cast<std::size_t>(p.row) * w().width + p.col], id("Soil")) << p.col << "," << p.row;
  }
}

TEST_F(Xeno, ReachGrowsBy015UpToItsLimit) {
  fill(id("Vacuum"));  // nothing to take: only the reach changes
  const struct {
    bool near_core;
    float limit;
    int growth_steps;  // (limit - 16) / 0.15, as 32-bit float sums round it
  } cases[] = {{false, 170.0f, 1027}, {true, 520.0f, 3361}};
  for (const auto& c : cases) {
    xeno::Node node{16.0f, c.limit, {10, 10}, c.near_core};
    int steps = 0;
    float last = node.reach;
    // The 10,000-step cap stops the loop if reach ever stopped rising short of the limit.
    while (node.reach < c.limit && steps < 10'000) {
      xeno::grow(s, node, FAR, 1, static_cast<std::uint64_t>(2 * steps));
      EXPECT_GT(node.reach, last);
      last = node.reach;
      ++steps;
    }
    EXPECT_EQ(steps, c.growth_steps);
    // One more call after reaching the limit leaves reach exactly at the limit, with no overshoot
    // from the last 0.15 step.
    xeno::grow(s, node, FAR, 1, 0);
    EXPECT_EQ(node.reach, c.limit);
  }
}

TEST_F(Xeno, NearTheCoreANodeTriesFourTimesAsOften) {
  // Every Soil cell sits between two Xenomass rows, so every attempt that
  // lands on Soil takes it: the count of taken cells shows the attempts.
  const auto striped = [&] {
    for (std::int32_t r = 0; r < w().height; ++r)
      for (std::int32_t c = 0; c < w().width; ++c)
        w().set(c, r, qv_sim::cell::make(r % 2 == 0 ? s.xenomass : id("Soil"), 290));
  };
  for (const bool near : {false, true}) {
    SCOPED_TRACE(near ? "near the core" : "far from it");
    s = small_sim();
    striped();
    const std::size_t before = cells_of(s.xenomass).size();
    // Reach 100 around CENTRE with a 520 limit puts most of the striped world in range. Only
    // near_core differs between the two runs, in a single grow call.
    xeno::Node node{100.0f, 520.0f, {0, 0}, near};
    xeno::grow(s, node, CENTRE, 77, 1000);
    const std::size_t taken = cells_of(s.xenomass).size() - before;
    if (near) {
      // The ranges do not overlap: a far node takes at most 16 cells in one call and a near one
      // more than 16 but at most 64, which matches four times as many attempts.
      EXPECT_GT(taken, 16u);
      EXPECT_LE(taken, 64u);
    } else {
      EXPECT_GT(taken, 0u);
      EXPECT_LE(taken, 16u);
    }
  }
}

TEST_F(Xeno, EachNodeAndTickGrowsItsOwnWay) {
  // Each run rebuilds the world, plants at FAR, and grows 20 times on even ticks starting at
  // `tick`. The result depends only on the entity id and the starting tick.
  const auto grown_by = [&](std::uint64_t entity, std::uint64_t tick) {
    s = small_sim();
    fill(id("Soil"));
    xeno::Node node = xeno::plant(s, FAR.x, FAR.y);
    for (int i = 0; i < 20; ++i) xeno::grow(s, node, FAR, entity, tick + 2 * static_cast<std::uint64_t>(i));
    return cells_of(s.xenomass);
  };
  const std::vector<CellPos> a = grown_by(1, 2);
  // The same id and tick reproduce exactly the same cells, while changing either one changes the
  // result.
  EXPECT_EQ(grown_by(1, 2), a);
  EXPECT_NE(grown_by(2, 2), a);
  EXPECT_NE(grown_by(1, 4), a);
  // The stream mixes the id before the tick: swapping them changes it.
  EXPECT_NE(xeno::growth_stream(3, 8).state, xeno::growth_stream(8, 3).state);
  // The stream's seeded state always has its lowest bit set.
  EXPECT_EQ(xeno::growth_stream(3, 8).state & 1, 1u);
}

TEST(XenoDraws, TopTwentyFourBitsScaledToTheUnitInterval) {
  const struct {
    std::uint64_t output;
    // Each case maps a raw 64-bit output to its expected draw, the output's top 24 bits divided by
    // 2^24. For example, 0x8000000000000000 gives 2^23 / 2^24 = 0.5.
    float draw;
  } cases[] = {
      {0, 0.0f},
      {0xFFFFFFFFFFFFFFFFull, 1.0f - 0x1p-24f},
      {0x8000000000000000ull, 0.5f},
      {0x000000FFFFFFFFFFull, 0.0f},  // below bit 40 nothing counts
      {0x0000010000000000ull, 0x1p-24f},
  };
  // A stream whose next output is a chosen value: invert the output
  // multiply, then undo the three xorshifts, last first.
  const std::uint64_t inverse = [] {
    // An odd m times itself is 1 mod 8, so x = m starts correct to 3 bits. Six doublings give 192
    // bits, more than the 64 needed for the inverse mod 2^64.
    const std::uint64_t m = 0x2545F4914F6CDD1Dull;
    std::uint64_t x = m;
    for (int i = 0; i < 6; ++i) x *= 2 - m * x;  // Newton's step doubles the correct bits
    return x;
  }();
  for (const auto& c : cases) {
    // Multiplying by the inverse undoes the output multiply.
    std::uint64_t x = c.output * inverse;
    // A step x ^= x >> k is undone by applying shifts of k, 2k, 4k and so on until they pass 63.
    // So 27 needs 27 and 54, 25 needs 25 and 50, and 12 needs 12, 24 and 48.
    x ^= x >> 27, x ^= x >> 54;
    x ^= x << 25, x ^= x << 50;
    x ^= x >> 12, x ^= x >> 24, x ^= x >> 48;
    qv_sim::Rng probe{x};
    // The copy confirms the chosen output without advancing probe, so unit_draw sees that same
    // output.
    qv_sim::Rng check = probe;
    ASSERT_EQ(check.next(), c.output);
    EXPECT_EQ(xeno::unit_draw(probe), c.draw) << std::hex << c.output;
  }
}

// ---------------------------------------------------------------------------
// The system: anchors, messages, the tick's rhythm

class XenoSpread : public Xeno {
 protected:
  // SetUp moves s into this world, so the tests must use game() afterwards and never s.
  engine::World world;

  void SetUp() override {
    // Rows 0 to 49 are Soil and the rest Air, so the floor's top row has centres at y = 149 and
    // (201, 149.5) lands in it.
    layers(id("Soil"), 49, s.air);
    world.insert_resource(std::move(s));
    world.init_resource<sim::Messages>();
  }
  sim::Sim& game() { return world.resource<sim::Sim>(); }
  const std::vector<sim::Messages::Entry>& messages() { return world.resource<sim::Messages>().entries; }
  std::size_t node_count() { return world.query<const xeno::Node>().count(); }
  // Sets the world tick directly, because the spread system decides from the tick when to grow and
  // when to check anchors.
  void run_at(std::uint64_t tick) {
    game().planet.world.tick = tick;
    engine::run_system<xeno::spread>(world);
  }
  MaterialId cell(CellPos p) { return material(game().planet.world.at(p.col, p.row)); }
};

TEST_F(XenoSpread, ReachGrowsOnEvenTicksOnly) {
  xeno::spawn_node(world.commands(), game(), 201.0f, 149.5f);
  world.apply_commands();
  // Ticks 1 to 11 contain five even ticks (2, 4, 6, 8, 10), so reach grows five times. The loop
  // below repeats the same float additions to get the exact expected value.
  for (std::uint64_t t = 1; t <= 11; ++t) run_at(t);
  const auto one = world.query<const xeno::Node>().single();
  ASSERT_TRUE(one.has_value());
  float expected = 16.0f;
  for (int i = 0; i < 5; ++i) expected = expected + 0.15f;
  EXPECT_EQ(std::get<1>(*one).reach, expected);
}

TEST_F(XenoSpread, ADugOutAnchorKillsTheNodeAtTheNextMultipleOf30WithOneMessage) {
  xeno::spawn_node(world.commands(), game(), 201.0f, 149.5f);
  xeno::spawn_node(world.commands(), game(), 401.0f, 149.5f);
  xeno::spawn_node(world.commands(), game(), 601.0f, 149.5f);  // keeps its anchor
  world.apply_commands();
  ASSERT_EQ(node_count(), 3u);
  // The check at tick 30 runs while all three anchors are still intact, so nothing dies there.
  for (std::uint64_t t = 1; t <= 31; ++t) run_at(t);

  // A unit digs out the first two anchors in tick 31.
  for (const float x : {201.0f, 401.0f}) {
    const CellPos a = qv_hex::world_to_cell(x, 149.5f);
    game().planet.world.place(a.col, a.row, game().air);
  }
  // Ticks 32 to 59 contain no multiple of 30, so the missing anchors are not noticed yet.
  for (std::uint64_t t = 32; t <= 59; ++t) run_at(t);
  EXPECT_EQ(node_count(), 3u);
  EXPECT_TRUE(messages().empty());

  game().planet.world.tick = 60;
  auto nodes = world.query<const engine::Transform, xeno::Node>();
  // Calling tend_nodes directly at tick 60 exposes its return value. It counts all three nodes,
  // including the two it destroys now, and those two losses post only one message.
  EXPECT_EQ(xeno::tend_nodes(game(), world.resource<sim::Messages>(), nodes, world.commands()), 3u)
      << "the nodes destroyed now still count";
  world.apply_commands();
  EXPECT_EQ(node_count(), 1u);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, "A Xenomass node has been destroyed!");

  // The Xenomass the dead nodes made stays.
  EXPECT_EQ(cell(qv_hex::world_to_cell(201.0f, 146.5f)), game().xenomass);
}

TEST_F(XenoSpread, ANodePlantedOutsideTheWorldDiesAtTheFirstCheck) {
  xeno::spawn_node(world.commands(), game(), -100.0f, 50.0f);
  world.apply_commands();
  for (std::uint64_t t = 1; t <= 29; ++t) run_at(t);
  EXPECT_EQ(node_count(), 1u);
  // The first multiple of 30 is the first anchor check, and an anchor outside the world fails it.
  run_at(30);
  EXPECT_EQ(node_count(), 0u);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, xeno::NODE_LOST_MESSAGE);
}

TEST_F(XenoSpread, ANodeWithItsAnchorIntactLivesOnAndGrowsIntoTheGroundOnly) {
  xeno::spawn_node(world.commands(), game(), 201.0f, 149.5f);
  world.apply_commands();
  const auto count = [&](bool in_air) {
    std::size_t n = 0;
    const auto& g = game().planet.world;
    for (std::int32_t r = 0; r < g.height; ++r)
      for (std::int32_t c = 0; c < g.width; ++c) n += (r > 49) == in_air && material(g.at(c, r)) == game().xenomass;
    return n;
  };
  const std::size_t planted_air = count(true), planted_ground = count(false);
  for (std::uint64_t t = 1; t <= 600; ++t) run_at(t);
  EXPECT_EQ(node_count(), 1u);
  EXPECT_TRUE(messages().empty());
  // The Xenomass in the air is exactly what planting made, because growth never takes open cells.
  // The ground gains more than 50 cells over 600 ticks.
  EXPECT_EQ(count(true), planted_air);
  EXPECT_GT(count(false), planted_ground + 50);
}

// ---------------------------------------------------------------------------
// Energy and drawing

TEST(XenoEnergy, EachNodeFeeds0015UpToTheMaximum) {
  const struct {
    float energy, max_energy;
    std::uint32_t nodes;
    float fed;
  } cases[] = {
      {10.0f, 100.0f, 3, 10.045f}, {0.0f, 100.0f, 3, 0.045f},
      {50.0f, 100.0f, 0, 50.0f},   {99.99f, 100.0f, 3, 100.0f},  // capped
      {100.0f, 100.0f, 1, 100.0f}, {20.0f, 30.0f, 1000, 30.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(xeno::fed_energy(c.energy, c.max_energy, c.nodes), c.fed)
        << c.energy << " + " << c.nodes << " nodes, max " << c.max_energy;
  // The capped case must not exceed the maximum at all, which the float tolerance of
  // EXPECT_FLOAT_EQ would not catch.
  EXPECT_LE(xeno::fed_energy(99.99f, 100.0f, 3), 100.0f);
}

TEST(XenoDrawing, ADotAndTheReachPerNode) {
  engine::World world;
  world.init_resource<engine::Shapes>();
  world.spawn(engine::Transform::from_xyz(10.0f, 20.0f, 2.0f), xeno::Node{40.0f, 170.0f, {2, 6}, false});
  world.spawn(engine::Transform::from_xyz(-5.0f, 0.0f, 2.0f), xeno::Node{16.0f, 170.0f, {0, 0}, false});
  engine::run_system<xeno::draw_nodes>(world);

  const engine::Shapes& shapes = world.resource<engine::Shapes>();
  const auto lines = shapes.polylines();
  // Each node draws two circles in spawn order: a dot of radius 6, then a faint circle at its
  // current reach.
  ASSERT_EQ(lines.size(), 4u);
  const struct {
    geom::Vec2 centre;
    float radius;
    engine::Color color;
  } expected[] = {
      {{10.0f, 20.0f}, 6.0f, engine::Color::srgb(0.9f, 0.3f, 1.0f, 1.0f)},
      {{10.0f, 20.0f}, 40.0f, engine::Color::srgb(0.7f, 0.2f, 1.0f, 0.15f)},
      {{-5.0f, 0.0f}, 6.0f, engine::Color::srgb(0.9f, 0.3f, 1.0f, 1.0f)},
      {{-5.0f, 0.0f}, 16.0f, engine::Color::srgb(0.7f, 0.2f, 1.0f, 0.15f)},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].color, expected[i].color) << i;
    // A closed circle of 32 segments repeats its first point, giving 33 points.
    ASSERT_EQ(lines[i].count, 33u) << "32 segments, closed";
    for (std::uint32_t k = 0; k < lines[i].count; ++k) {
      const geom::Vec2 p = shapes.points()[lines[i].first + k];
      // Every point must lie on its circle, within 1e-4 of the radius from the node's position.
      EXPECT_NEAR(geom::distance(p, expected[i].centre), expected[i].radius, 1e-4f) << i << "/" << k;
    }
  }
}

}  // namespace
