// Towns: the site search and its draws, the stamp table, the turret wiring
// and the records, on generated planets and on hand-made ones.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_gen/generator.hpp"
#include "staged_planet.hpp"
#include "test_tables.hpp"

namespace qv_gen {
namespace {

namespace cell = qv_sim::cell;
using qv_hex::CellPos;
using qv_sim::Cell;

float dist(Vec2 a, Vec2 b) { return geom::hypot(a.x - b.x, a.y - b.y); }
float angle_of(const Planet& p, Vec2 v) { return geom::atan2(v.y - p.centre().y, v.x - p.centre().x); }

float s_min_for(PlanetSize size) { return size == PlanetSize::Small ? 0.29296875f : 0.25f; }

// Is there a path from `start` through Circuit cells to a cell next to a
// Battery cell?
bool wired_to_battery(const qv_sim::World& w, const GenIds& ids, CellPos start) {
  std::unordered_set<std::uint64_t> seen;
  std::deque<CellPos> open{start};
  const auto key = [](CellPos c) { return (std::uint64_t{std::uint32_t(c.col)} << 32) | std::uint32_t(c.row); };
  seen.insert(key(start));
  while (!open.empty()) {
    const CellPos c = open.front();
    open.pop_front();
    for (int d = 0; d < 6; ++d) {
      const CellPos n = qv_hex::neighbour(c.col, c.row, d);
      if (!w.in_world(n.col, n.row)) continue;
      const qv_matter::MaterialId m = cell::material(w.at(n.col, n.row));
      if (m == ids.battery) return true;
      if (m == ids.circuit && seen.insert(key(n)).second) open.push_back(n);
    }
  }
  return false;
}

using test::GenCase;
using test::GENERATED;

TEST(Towns, SpacedSitesWithWiredTurretsAndAMineInTheShaft) {
  for (const GenCase& gc : GENERATED) {
    SCOPED_TRACE(::testing::Message() << "seed " << gc.seed << " " << gc.size);
    const test::Stages& st = test::stages(gc.seed, gc.size);
    const Planet& p = st.staged.planet;
    const qv_sim::World& w = p.world;
    const GenIds& ids = st.staged.ids;
    ASSERT_GE(p.towns.size(), 1u);
    ASSERT_LE(p.towns.size(), st.staged.dims.towns);

    for (std::size_t i = 0; i < p.towns.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_GE(std::fabs(wrap(p.towns[i].angle - p.towns[j].angle)), s_min_for(gc.size));
      }
    }
    for (const Town& t : p.towns) {
      const float h = p.surface_at(t.angle);
      EXPECT_GE(h, p.sea_level + 10.0f);
      EXPECT_EQ(t.half_width, 150.0f);
      EXPECT_NEAR(dist(t.centre, p.centre()), h + 10.0f, 0.01f);
      EXPECT_NEAR(angle_of(p, t.centre), t.angle > PI ? t.angle - TWO_PI : t.angle, 1e-5f);

      ASSERT_FALSE(t.turrets.empty());
      EXPECT_LE(t.turrets.size(), 4u);
      for (const Turret& tu : t.turrets) {
        EXPECT_EQ(cell::material(w.at(tu.circuit.col, tu.circuit.row)), ids.circuit);
        EXPECT_EQ(cell::material(w.at(tu.battery.col, tu.battery.row)), ids.battery);
        EXPECT_TRUE(wired_to_battery(w, ids, tu.circuit));
        // Standing 6 above the 6-thick roof, over the line's end of the building.
        EXPECT_EQ(test::material_under(w, tu.pos), ids.air);
        const qv_hex::Vec2 cc = qv_hex::cell_center(tu.circuit.col, tu.circuit.row);
        EXPECT_NEAR(dist(tu.pos, {cc.x, cc.y}), 9.0f, 2.5f);
      }

      EXPECT_EQ(test::material_under(w, t.mine), ids.air);
      const float depth = h - dist(t.mine, p.centre());
      EXPECT_GE(depth, 188.0f - 0.01f);
      EXPECT_LE(depth, 438.0f + 0.01f);
      EXPECT_NEAR(wrap(angle_of(p, t.mine) - t.angle) * h, 120.0f, 0.05f);
    }
  }
}

// ---------------------------------------------------------------- hand-made

constexpr std::uint64_t HAND_SEED = 7;
constexpr float LIFT = 40.0f;  // the hand-made land lies this far above the sea

// Flat dry land whose world does not match its profile: the rock rises 50
// above the profile's ground (the town must clear it), a water table runs
// 25 to 35 below (the town must fill it), and the rock deeper than 8 is hot.
Cell flat_cell(const GenIds& ids, Vec2 q, float h) {
  const float z = std::sqrt(q.x * q.x + q.y * q.y);
  if (z > h + 50.0f) return cell::make(ids.air, 290);
  if (z > h - 8.0f) return cell::make(ids.stone, 290);
  if (z > h - 35.0f && z < h - 25.0f) return cell::make(ids.water, 290);
  return cell::make(ids.stone, 700);
}

test::StagedPlanet flat_planet(float lift, std::uint64_t seed = HAND_SEED) {
  const auto table = test::shipped_table();
  const GenIds ids = *lookup_ids(*table);
  const float rw = planet_dims(PlanetSize::Small).radius;
  return test::hand_planet(
      table, seed, PlanetSize::Small, [&](float) { return rw + lift; }, [](float) { return Biome::Temperate; },
      [&](Vec2 q, float h) { return flat_cell(ids, q, h); });
}

struct Building {
  float x0, x1, h;
};
struct RefTown {
  float angle;
  std::vector<Building> buildings;
  float tallest;
  float depth;
};

// The draws a site search makes on land where every site is dry and level:
// one for the angle, two per building tried and one per gap, one for the
// mine depth.
std::vector<RefTown> replay_flat_search(PlacementStream& s, std::size_t count, float s_min) {
  std::vector<RefTown> out;
  for (int i = 0; i < 2000 && out.size() < count; ++i) {
    RefTown t{TWO_PI * s.unit(), {}, 0.0f, 0.0f};
    bool spaced = true;
    for (const RefTown& o : out) spaced = spaced && std::fabs(wrap(t.angle - o.angle)) >= s_min;
    if (!spaced) continue;
    for (float x = -126.0f;;) {
      const float w = 36.0f + 28.0f * s.unit();
      const float h = 30.0f + 45.0f * s.unit();
      if (x + w > 100.0f) break;
      t.buildings.push_back({x, x + w, h});
      t.tallest = std::max(t.tallest, h);
      x = x + w + 14.0f + 18.0f * s.unit();
      if (x >= 80.0f) break;
    }
    t.depth = 200.0f + 250.0f * s.unit();
    out.push_back(t);
  }
  return out;
}

TEST(Towns, FlatLandTakesTheDrawsOfTheSearchAndTheBuildings) {
  test::StagedPlanet sp = flat_planet(LIFT);
  sp.towns();
  const Planet& p = sp.planet;
  PlacementStream ref(HAND_SEED);
  const std::vector<RefTown> want = replay_flat_search(ref, 5, s_min_for(PlanetSize::Small));
  ASSERT_EQ(want.size(), 5u);
  EXPECT_EQ(sp.stream.state(), ref.state());
  EXPECT_EQ(sp.stream.draws(), ref.draws());
  EXPECT_GT(ref.draws(), 5u * 8u);  // some sites were too close and cost one draw each

  ASSERT_EQ(p.towns.size(), want.size());
  const Vec2 c = p.centre();
  for (std::size_t i = 0; i < want.size(); ++i) {
    const RefTown& r = want[i];
    const Town& t = p.towns[i];
    const float h = p.surface_at(r.angle);
    EXPECT_EQ(t.angle, r.angle);
    EXPECT_GE(r.buildings.size(), 2u);
    EXPECT_LE(r.buildings.size(), 4u);
    std::vector<const Building*> tall;
    for (const Building& b : r.buildings) {
      if (b.h == r.tallest) tall.push_back(&b);
    }
    ASSERT_EQ(t.turrets.size(), tall.size());
    for (std::size_t k = 0; k < tall.size(); ++k) {
      const float a = r.angle + (tall[k]->x1 - 10.0f) / h;
      const float up = h + tall[k]->h + 12.0f;
      EXPECT_EQ(t.turrets[k].pos.x, c.x + up * geom::cos(a));
      EXPECT_EQ(t.turrets[k].pos.y, c.y + up * geom::sin(a));
    }
    const float down = h - r.depth + 12.0f;
    EXPECT_EQ(t.mine.x, c.x + down * geom::cos(r.angle + 120.0f / h));
    EXPECT_EQ(t.mine.y, c.y + down * geom::sin(r.angle + 120.0f / h));
  }
}

// The cell nearest the middle of the line's roof section is now and then the
// roof beside the line (the line is one cell wide). Find a seed where that
// happens on flat land, then check the turret still names a line cell next
// to it.
TEST(Towns, CircuitCellStaysOnTheLineWhereTheNearestCellMissesIt) {
  const PlanetDims dims = planet_dims(PlanetSize::Small);
  const float h = dims.radius + LIFT;
  const Vec2 c = dims.centre;
  std::uint64_t seed = 0;
  CellPos missed{};
  for (std::uint64_t k = 1; k < 20000 && seed == 0; ++k) {
    PlacementStream ref(k);
    for (const RefTown& r : replay_flat_search(ref, 5, s_min_for(PlanetSize::Small))) {
      for (const Building& b : r.buildings) {
        if (b.h != r.tallest) continue;
        const float line = r.angle + (b.x1 - 10.0f) / h;
        const float up = h + b.h + 3.0f;
        const CellPos near = qv_hex::world_to_cell(c.x + up * geom::cos(line), c.y + up * geom::sin(line));
        const qv_hex::Vec2 cc = qv_hex::cell_center(near.col, near.row);
        const float s = wrap(geom::atan2(cc.y - c.y, cc.x - c.x) - r.angle) * h;
        if (!(b.x1 - 12.0f <= s && s < b.x1 - 8.0f)) {
          seed = k;
          missed = near;
        }
      }
    }
  }
  ASSERT_NE(seed, 0u);
  test::StagedPlanet sp = flat_planet(LIFT, seed);
  sp.towns();
  const qv_sim::World& w = sp.planet.world;
  ASSERT_NE(cell::material(w.at(missed.col, missed.row)), sp.ids.circuit);
  bool found = false;
  for (const Town& t : sp.planet.towns) {
    for (const Turret& tu : t.turrets) {
      EXPECT_EQ(cell::material(w.at(tu.circuit.col, tu.circuit.row)), sp.ids.circuit);
      EXPECT_TRUE(wired_to_battery(w, sp.ids, tu.circuit));
      bool beside = false;
      for (int d = 0; d < 6; ++d) beside = beside || qv_hex::neighbour(missed.col, missed.row, d) == tu.circuit;
      found = found || beside;
    }
  }
  EXPECT_TRUE(found) << "seed " << seed;
}

// Every cell whose centre lies in a region inside one row of the stamp table
// holds that row's material. Regions keep a quarter unit clear of the rows'
// edges; s and e are computed exactly as the stamp computes them.
struct Region {
  std::string what;
  float s0, s1, e0, e1;
  qv_matter::MaterialId material;
  std::int16_t temp = -1;      // -1: any temperature
  std::optional<Cell> word{};  // the exact word, where the cell must be untouched
};

void expect_regions(const Planet& p, float angle, const std::vector<Region>& regions,
                    std::map<std::string, int>& seen) {
  const float h = p.surface_at(angle);
  const qv_sim::World& w = p.world;
  const CellBox box = stamp_box({p.centre().x + h * geom::cos(angle), p.centre().y + h * geom::sin(angle)}, 520.0f);
  for (std::int32_t row = std::max(box.row0, 0); row <= std::min(box.row1, w.height - 1); ++row) {
    for (std::int32_t col = std::max(box.col0, 0); col <= std::min(box.col1, w.width - 1); ++col) {
      const test::ArcPos ap = test::arc_pos(w, col, row, angle, h);
      for (const Region& g : regions) {
        if (ap.s < g.s0 || ap.s > g.s1 || ap.e < g.e0 || ap.e > g.e1) continue;
        ++seen[g.what];
        const Cell word = w.at(col, row);
        const auto where = ::testing::Message() << g.what << " at s " << ap.s << " e " << ap.e;
        EXPECT_EQ(cell::material(word), g.material) << where;
        if (g.temp >= 0) {
          EXPECT_EQ(cell::temp(word), g.temp) << where;
        }
        if (g.word) {
          EXPECT_EQ(word, *g.word) << where;
        }
      }
    }
  }
}

std::vector<Region> town_regions(const GenIds& id, const RefTown& r) {
  const float d = r.depth;
  std::vector<Region> g = {
      {"shaft air", 111.25f, 128.75f, -d + 0.25f, -0.25f, id.air},
      {"shaft lining", 129.25f, 133.75f, -d + 0.25f, -0.25f, id.steel},
      {"shaft lining", 106.25f, 110.75f, -d + 0.25f, -0.25f, id.steel},
      {"below the shaft", 106.25f, 133.75f, -d - 7.75f, -d - 0.25f, id.stone, 700},
      {"deep ground", -149.75f, 105.75f, -d - 7.75f, -40.25f, id.stone, 700},
      {"foundation on hot rock", -149.75f, 105.75f, -11.75f, -8.25f, id.concrete, 700},
      {"foundation on hot rock", 134.25f, 149.75f, -11.75f, -8.25f, id.concrete, 700},
      {"foundation", -149.75f, 105.75f, -7.75f, -0.25f, id.concrete, 290},
      {"foundation", 134.25f, 149.75f, -7.75f, -0.25f, id.concrete, 290},
      {"fill keeps rock", -149.75f, 105.75f, -24.75f, -12.25f, id.stone, 700},
      {"fill turns water to soil", -149.75f, 105.75f, -34.75f, -25.25f, id.soil, 290},
      {"fill keeps rock", -149.75f, 105.75f, -39.75f, -35.25f, id.stone, 700},
      {"cleared rock", -149.75f, -126.25f, 0.25f, 49.75f, id.air, 290},
      {"air kept whole", -149.75f, 149.75f, 81.25f, 109.75f, id.air, 290, cell::make(id.air, 290)},
      {"rock beside the site", 150.5f, 200.0f, 0.25f, 49.75f, id.stone, 290, cell::make(id.stone, 290)},
      {"rock beside the site", -200.0f, -150.5f, 0.25f, 49.75f, id.stone, 290, cell::make(id.stone, 290)},
  };
  for (std::size_t k = 0; k < r.buildings.size(); ++k) {
    const Building& b = r.buildings[k];
    const float mid = (b.x0 + b.x1) / 2.0f;
    const float h = b.h;
    const bool tallest = h == r.tallest;
    // Where the inside is plain air, below a middle floor if there is one.
    const float inside_top = h > 50.0f ? h / 2.0f - 2.25f : h - 0.25f;
    g.push_back({"roof", mid - 3.0f, mid + 3.0f, h + 0.25f, h + 5.75f, id.steel});
    g.push_back({"above the roof", b.x0 + 0.25f, b.x1 - 0.25f, h + 6.25f, 109.75f, id.air, 290});
    g.push_back({"door", b.x0 + 0.25f, b.x0 + 7.75f, 0.25f, 17.75f, id.air, 290});
    g.push_back({"wall", b.x0 + 0.25f, b.x0 + 7.75f, 18.25f, 0.45f * h - 0.25f, id.concrete});
    g.push_back({"wall", b.x1 - 7.75f, b.x1 - 0.25f, 0.25f, 0.45f * h - 0.25f, id.concrete});
    g.push_back({"glass band", b.x1 - 7.75f, b.x1 - 0.25f, 0.45f * h + 0.25f, 0.7f * h - 0.25f, id.reinforced_glass});
    g.push_back({"wall", b.x1 - 7.75f, b.x1 - 0.25f, 0.7f * h + 0.25f, h - 0.25f, id.concrete});
    g.push_back({"inside", b.x0 + 8.25f, b.x1 - 22.25f, 0.25f, inside_top, id.air, 290});
    if (h > 50.0f) {
      g.push_back({"middle floor", b.x0 + 8.25f, b.x1 - 12.25f, h / 2.0f - 1.75f, h / 2.0f + 1.75f, id.steel});
      g.push_back({"above the middle floor", b.x0 + 8.25f, b.x1 - 12.25f, h / 2.0f + 2.25f, h - 0.25f, id.air});
    }
    if (tallest) {
      g.push_back({"circuit line", b.x1 - 11.75f, b.x1 - 8.25f, 0.25f, h + 5.75f, id.circuit});
      g.push_back({"battery", b.x1 - 21.75f, b.x1 - 12.25f, 0.25f, 8.75f, id.battery});
      g.push_back({"above the battery", b.x1 - 21.75f, b.x1 - 12.25f, 9.25f, inside_top, id.air});
    } else {
      g.push_back({"no line in a lower building", b.x1 - 21.75f, b.x1 - 8.25f, 0.25f, inside_top, id.air});
      g.push_back({"roof", b.x1 - 11.75f, b.x1 - 8.25f, h + 0.25f, h + 5.75f, id.steel});
    }
    if (k > 0) {
      g.push_back({"between buildings", r.buildings[k - 1].x1 + 0.25f, b.x0 - 0.25f, 0.25f, 109.75f, id.air, 290});
    }
  }
  g.push_back({"beyond the buildings", r.buildings.back().x1 + 0.25f, 149.75f, 0.25f, 109.75f, id.air, 290});
  return g;
}

TEST(Towns, StampFollowsTheTableRowByRow) {
  test::StagedPlanet sp = flat_planet(LIFT);
  sp.towns();
  PlacementStream ref(HAND_SEED);
  std::map<std::string, int> seen;
  for (const RefTown& r : replay_flat_search(ref, 5, s_min_for(PlanetSize::Small))) {
    SCOPED_TRACE(::testing::Message() << "town at " << r.angle);
    expect_regions(sp.planet, r.angle, town_regions(sp.ids, r), seen);
  }
  // Every row of the table was met; the five towns on this seed hold both a
  // building with a middle floor and ones without.
  for (const char* what : {"shaft air",
                           "shaft lining",
                           "below the shaft",
                           "deep ground",
                           "foundation on hot rock",
                           "foundation",
                           "fill keeps rock",
                           "fill turns water to soil",
                           "cleared rock",
                           "air kept whole",
                           "rock beside the site",
                           "roof",
                           "above the roof",
                           "door",
                           "wall",
                           "glass band",
                           "inside",
                           "middle floor",
                           "circuit line",
                           "battery",
                           "above the battery",
                           "no line in a lower building",
                           "between buildings",
                           "beyond the buildings"}) {
    EXPECT_GT(seen[what], 0) << what;
  }
}

// Freshly written cells take their shade from the world's cell stream, in
// scan order: a stamp is reproducible and its cells are not all alike.
TEST(Towns, StampedCellsComeFromTheCellStream) {
  test::StagedPlanet a = flat_planet(LIFT);
  test::StagedPlanet b = flat_planet(LIFT);
  a.towns();
  b.towns();
  EXPECT_GT(a.planet.world.cell_counter, 10000u);
  EXPECT_EQ(a.planet.world.cell_counter, b.planet.world.cell_counter);
  EXPECT_TRUE(a.snapshot() == b.snapshot());
  std::set<int> shades;
  const Town& t = a.planet.towns[0];
  const qv_hex::CellPos m = qv_hex::world_to_cell(t.mine.x, t.mine.y);
  for (int k = -20; k <= 20; ++k) shades.insert(cell::shade(a.planet.world.at(m.col, m.row + k)));
  EXPECT_GT(shades.size(), 10u);
}

// Site search on hand-made profiles: which ground takes towns, and what a
// fruitless search costs.
TEST(Towns, SitesNeedDryLevelGround) {
  const float rw = planet_dims(PlanetSize::Small).radius;
  const float shore_lo = 1.0f, shore_hi = 4.0f;  // radians
  struct Case {
    const char* what;
    std::function<float(float)> ground;
    std::size_t min_towns, max_towns;
    // No town centre may lie within this angle of `edges`.
    std::vector<float> edges;
    float keep_off;
  };
  const float step = 150.0f / (rw + 100.0f);
  const std::vector<Case> cases = {
      {"all 9.5 above the sea", [&](float) { return rw + 9.5f; }, 0, 0, {}, 0.0f},
      {"all 10 above the sea", [&](float) { return rw + 10.0f; }, 5, 5, {}, 0.0f},
      {"all under the sea", [&](float) { return rw - 50.0f; }, 0, 0, {}, 0.0f},
      {"an island between two shores",
       [&](float a) { return a > shore_lo && a < shore_hi ? rw + 100.0f : rw - 100.0f; },
       1,
       5,
       {shore_lo, shore_hi},
       0.97f * step},
      {"a plateau 60 high",
       [&](float a) { return a > shore_lo && a < shore_hi ? rw + 160.0f : rw + 100.0f; },
       1,
       5,
       {shore_lo, shore_hi},
       0.97f * step},
  };
  const auto table = test::shipped_table();
  const GenIds ids = *lookup_ids(*table);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::StagedPlanet sp = test::hand_planet(
        table, HAND_SEED, PlanetSize::Small, c.ground, [](float) { return Biome::Arid; },
        [&](Vec2, float) { return cell::make(ids.air, 290); });
    sp.towns();
    const auto& towns = sp.planet.towns;
    EXPECT_GE(towns.size(), c.min_towns);
    EXPECT_LE(towns.size(), c.max_towns);
    if (towns.empty()) {
      EXPECT_EQ(sp.stream.draws(), 2000u);  // one draw per rejected site
    }
    for (const Town& t : towns) {
      for (float e : c.edges) EXPECT_GE(std::fabs(wrap(t.angle - e)), c.keep_off) << "town at " << t.angle;
    }
  }
}

}  // namespace
}  // namespace qv_gen
