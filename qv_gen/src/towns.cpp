// Towns and their turret sites: the first user of the placement stream.
//
// A town takes a dry, fairly level site spaced from the others, clears it to
// its centre's ground height, lays a foundation, raises two to four
// buildings, wires the tallest with a Circuit line from a Battery block up
// through the roof, and sinks a steel-lined mine shaft beside them. Every
// draw below is part of the stream's fixed order: a rejected site costs one
// draw, an accepted one a known handful more.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "geom/fmath.hpp"
#include "qv_gen/generator.hpp"

namespace qv_gen {

namespace {

constexpr int SITE_ITERATIONS = 2000;
constexpr float HALF_WIDTH = 150.0f;    // cleared arc each side of the centre
constexpr float MINE_OFFSET = 120.0f;   // shaft axis, arc units from the centre
constexpr float CLEAR_HEIGHT = 110.0f;  // ground removed up to here
constexpr float FILL_DEPTH = 40.0f;     // hollows filled down to here

// One building, in arc units relative to the town centre.
struct Building {
  float x0 = 0.0f, x1 = 0.0f, height = 0.0f;
};

struct Site {
  float angle = 0.0f;
  float ground = 0.0f;  // h, the ground radius at the centre
  std::vector<Building> buildings;
  float tallest = 0.0f;  // H_max
  float mine_depth = 0.0f;
};

// Dry, not below the sea 150 arc units either side, and level within 45.
bool site_is_level(const Planet& p, float a, float h) {
  if (h < p.sea_level + 10.0f) return false;
  const float delta = HALF_WIDTH / h;
  const float h1 = p.surface_at(a - delta);
  const float h2 = p.surface_at(a + delta);
  if (h1 < p.sea_level || h2 < p.sea_level) return false;
  return std::fabs(h1 - h) < 45.0f && std::fabs(h2 - h) < 45.0f;
}

bool site_is_spaced(const Planet& p, float a, float s_min) {
  return std::none_of(p.towns.begin(), p.towns.end(),
                      [&](const Town& t) { return std::fabs(wrap(a - t.angle)) < s_min; });
}

// Two to four buildings left to right; the draws of the one that does not
// fit are still spent.
std::vector<Building> plan_buildings(PlacementStream& stream) {
  std::vector<Building> out;
  float x = -126.0f;
  for (;;) {
    const float w = 36.0f + 28.0f * stream.unit();
    const float height = 30.0f + 45.0f * stream.unit();
    if (x + w > 100.0f) break;
    out.push_back({x, x + w, height});
    x = x + w + 14.0f + 18.0f * stream.unit();
    if (x >= 80.0f) break;
  }
  return out;
}

// The material a town cell becomes, or nothing to leave it alone. s is the
// arc position at the centre's ground radius, e the height above it.
class TownRule {
 public:
  TownRule(const GenIds& ids, const Site& site) : ids_(ids), site_(site) {}

  std::optional<MaterialId> operator()(Vec2 q, MaterialId current) const {
    // The height first: a third of the stamp's box lies above or below the
    // town, and there the dearer angle is not needed.
    const float e = length(q) - site_.ground;
    const float depth = site_.mine_depth;
    if (!(-(depth + 8.0f) <= e && e <= CLEAR_HEIGHT)) return std::nullopt;
    const float s = wrap(geom::atan2(q.y, q.x) - site_.angle) * site_.ground;
    if (!(std::fabs(s) <= HALF_WIDTH)) return std::nullopt;

    const float from_axis = std::fabs(s - MINE_OFFSET);
    if (e < 0.0f && from_axis < 14.0f && e > -depth) return from_axis < 9.0f ? ids_.air : ids_.steel;
    if (e < -FILL_DEPTH) return std::nullopt;
    if (e >= -12.0f && e < 0.0f) return ids_.concrete;
    if (e < -12.0f) {
      if (current == ids_.air || current == ids_.water || current == ids_.vacuum) return ids_.soil;
      return std::nullopt;
    }
    const Building* b = building_at(s, e);
    if (b == nullptr) return ids_.air;
    return building_cell(*b, s, e);
  }

 private:
  const Building* building_at(float s, float e) const {
    for (const Building& b : site_.buildings) {
      if (b.x0 <= s && s < b.x1 && e < b.height + 6.0f) return &b;
    }
    return nullptr;
  }

  MaterialId building_cell(const Building& b, float s, float e) const {
    const bool tallest = b.height == site_.tallest;
    const bool on_line = tallest && b.x1 - 12.0f <= s && s < b.x1 - 8.0f;
    if (e >= b.height) return on_line ? ids_.circuit : ids_.steel;  // roof, 6 thick
    if (on_line) return ids_.circuit;
    if (tallest && b.x1 - 22.0f <= s && s < b.x1 - 8.0f && e < 9.0f) return ids_.battery;
    if (s < b.x0 + 8.0f || s >= b.x1 - 8.0f) {
      if (s < b.x0 + 8.0f && e < 18.0f) return ids_.air;  // the door
      if (0.45f * b.height < e && e < 0.7f * b.height) return ids_.reinforced_glass;
      return ids_.concrete;
    }
    if (b.height > 50.0f && std::fabs(e - b.height / 2.0f) < 2.0f) return ids_.steel;  // middle floor
    return ids_.air;
  }

  const GenIds& ids_;
  const Site& site_;
};

void stamp_town(GenContext& gen, const Site& site) {
  const float d = site.mine_depth;
  const Vec2 centre = at_radius(gen.planet.centre(), site.ground + (102.0f - d) / 2.0f, site.angle);
  const float half = std::max((118.0f + d) / 2.0f, HALF_WIDTH) * 1.5f + 8.0f;
  stamp(gen.planet.world, centre, half, TownRule(gen.ids, site));
}

qv_hex::CellPos cell_under(Vec2 p) { return qv_hex::world_to_cell(p.x, p.y); }

// The cell of the Circuit line under the roof point p. The line is one cell
// wide while a cell reaches a little more than half a cell from its centre,
// so about one time in seven hundred the cell nearest p is the steel roof
// beside the line; then the nearest neighbour on the line is taken instead,
// so that every turret's circuit cell is wired.
qv_hex::CellPos line_cell_under(const qv_sim::World& w, MaterialId circuit, Vec2 p) {
  const qv_hex::CellPos near = cell_under(p);
  if (!w.in_world(near.col, near.row) || qv_sim::cell::material(w.at(near.col, near.row)) == circuit) return near;
  qv_hex::CellPos best = near;
  float best_d2 = 3.40282347e38f;
  for (int d = 0; d < qv_hex::DIR_COUNT; ++d) {
    const qv_hex::CellPos n = qv_hex::neighbour(near.col, near.row, d);
    if (!w.in_world(n.col, n.row) || qv_sim::cell::material(w.at(n.col, n.row)) != circuit) continue;
    const qv_hex::Vec2 c = qv_hex::cell_center(n.col, n.row);
    const float dx = c.x - p.x, dy = c.y - p.y;
    const float d2 = dx * dx + dy * dy;
    if (d2 < best_d2) {
      best = n;
      best_d2 = d2;
    }
  }
  return best;
}

// Read after the stamp, which the circuit cell's choice looks at.
Town town_record(const Planet& p, const GenIds& ids, const Site& site) {
  const Vec2 c = p.centre();
  const float h = site.ground;
  Town town;
  for (const Building& b : site.buildings) {
    if (b.height != site.tallest) continue;
    const float line = site.angle + (b.x1 - 10.0f) / h;
    town.turrets.push_back({
        .pos = at_radius(c, h + b.height + 12.0f, line),
        .circuit = line_cell_under(p.world, ids.circuit, at_radius(c, h + b.height + 3.0f, line)),
        .battery = cell_under(at_radius(c, h + 4.0f, site.angle + (b.x1 - 15.0f) / h)),
    });
  }
  town.centre = at_radius(c, h + 10.0f, site.angle);
  town.mine = at_radius(c, h - site.mine_depth + 12.0f, site.angle + MINE_OFFSET / h);
  town.angle = site.angle;
  town.half_width = HALF_WIDTH;
  return town;
}

// The least angle between two town centres.
float town_spacing(float radius) { return std::max(600.0f / radius, 0.25f); }

}  // namespace

void place_towns(GenContext& gen) {
  Planet& p = gen.planet;
  const float s_min = town_spacing(p.radius);
  for (int i = 0; i < SITE_ITERATIONS && p.towns.size() < gen.dims.towns; ++i) {
    Site site;
    site.angle = TWO_PI * gen.stream.unit();
    site.ground = p.surface_at(site.angle);
    if (!site_is_level(p, site.angle, site.ground) || !site_is_spaced(p, site.angle, s_min)) continue;

    site.buildings = plan_buildings(gen.stream);
    for (const Building& b : site.buildings) site.tallest = std::max(site.tallest, b.height);
    site.mine_depth = 200.0f + 250.0f * gen.stream.unit();

    stamp_town(gen, site);
    p.towns.push_back(town_record(p, gen.ids, site));
  }
}

}  // namespace qv_gen
