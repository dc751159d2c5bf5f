#pragma once
// The whole game as a player meets it, for the play tests: the App that main
// assembles, headless on a small window, stepped by frames of exactly 1/60 s
// (one fixed step each), with a player's hands on the keyboard and mouse and
// the checks that must hold after every frame.
//
//   Controls  what the player does in one frame
//   Hands     turns Controls into the framework's Keyboard, Mouse and cursor
//   Watch     the invariants: finite bodies and shots, units within the
//             director's caps, one Catalyst, and the Catalyst's and the
//             round's books
//   Game      the App, its hands and its watch, plus what the tests read

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "geom/fmath.hpp"
#include "headless.hpp"
#include "qv_game/app.hpp"
#include "qv_game/camera.hpp"
#include "qv_game/hud.hpp"
#include "qv_game/player.hpp"
#include "qv_game/projectile.hpp"
#include "qv_game/render.hpp"
#include "qv_game/units.hpp"
#include "qv_game/xeno.hpp"
#include "qv_hex/hex.hpp"

namespace play {

using geom::Vec2;

// The window of every play test. The software renderer's cost grows with its
// pixels and nothing the game computes depends on them but the cursor's
// mapping, which the hands do through the camera anyway.
inline constexpr std::uint32_t WINDOW_W = 320;
inline constexpr std::uint32_t WINDOW_H = 180;

// ---------------------------------------------------------------------------
// Controls and Hands
// ---------------------------------------------------------------------------

struct Controls {
  std::vector<SDL_Scancode> keys{};  // down in this frame; a key down for one frame is a tap
  bool absorb = false;               // left button
  bool emit = false;                 // right button
  float wheel = 0.0f;                // notches this frame
  std::optional<Vec2> aim{};         // the world point to put the cursor on; none leaves it
};

// The single camera's transform and projection; none before it exists.
inline std::optional<std::pair<engine::Transform, engine::OrthographicProjection>> main_camera(engine::World& w) {
  auto cam =
      w.query<const engine::Transform, const engine::OrthographicProjection>().with<camera::MainCamera>().single();
  if (!cam) return std::nullopt;
  return std::pair{std::get<1>(*cam), std::get<2>(*cam)};
}

// The logical window point showing world point `at`, kept inside the
// window: a point beyond its edge is pulled back along the line from `from`
// (the Catalyst) so that it still lies in the same direction from it.
inline std::optional<Vec2> screen_point(engine::World& w, Vec2 at, Vec2 from) {
  const auto cam = main_camera(w);
  if (!cam) return std::nullopt;
  const engine::Window& window = w.resource<engine::Window>();
  const Vec2 size{static_cast<float>(window.physical_width) / window.scale_factor,
                  static_cast<float>(window.physical_height) / window.scale_factor};
  const auto to = engine::world_to_viewport(cam->first, cam->second, size, at);
  const auto origin = engine::world_to_viewport(cam->first, cam->second, size, from);
  if (!to || !origin) return std::nullopt;
  const float lo_x = 1.0f, lo_y = 1.0f, hi_x = size.x - 2.0f, hi_y = size.y - 2.0f;
  const auto inside = [&](Vec2 p) { return p.x >= lo_x && p.x <= hi_x && p.y >= lo_y && p.y <= hi_y; };
  if (inside(*to)) return *to;
  Vec2 o = *origin;
  if (!inside(o)) o = Vec2{std::clamp(o.x, lo_x, hi_x), std::clamp(o.y, lo_y, hi_y)};
  float t = 1.0f;
  const Vec2 d = *to - o;
  if (d.x > 0.0f) t = std::min(t, (hi_x - o.x) / d.x);
  if (d.x < 0.0f) t = std::min(t, (lo_x - o.x) / d.x);
  if (d.y > 0.0f) t = std::min(t, (hi_y - o.y) / d.y);
  if (d.y < 0.0f) t = std::min(t, (lo_y - o.y) / d.y);
  return o + d * std::max(t, 0.0f);
}

// Presses and lets go of keys and buttons so that exactly the controls of
// the frame are down, and puts the cursor where the player aims.
class Hands {
 public:
  void apply(engine::World& w, const Controls& c, Vec2 catalyst) {
    auto& keys = w.resource<engine::Keyboard>();
    for (SDL_Scancode k : down_)
      if (std::ranges::find(c.keys, k) == c.keys.end()) keys.release(k);
    for (SDL_Scancode k : c.keys) keys.press(k);
    down_.assign(c.keys.begin(), c.keys.end());

    auto& mouse = w.resource<engine::Mouse>();
    if (c.absorb) mouse.press(engine::MouseButton::Left);
    else mouse.release(engine::MouseButton::Left);
    if (c.emit) mouse.press(engine::MouseButton::Right);
    else mouse.release(engine::MouseButton::Right);
    if (c.wheel != 0.0f) mouse.scroll(c.wheel);

    if (c.aim) {
      if (const auto p = screen_point(w, *c.aim, catalyst)) {
        engine::Window& window = w.resource<engine::Window>();
        window.cursor_physical = *p * window.scale_factor;
      }
    }
  }

 private:
  std::vector<SDL_Scancode> down_;
};

// ---------------------------------------------------------------------------
// Watch
// ---------------------------------------------------------------------------

// Units the director can never exceed: the landing population, or a wave's
// worth beyond the Human count that lets the last wave in; and the natives
// at their nests, which respawn only below their count.
struct Caps {
  std::size_t landing_humans = 0;
  std::size_t natives = 0;
  float highest_threat = 0.0f;

  static Caps of(const qv_gen::Planet& planet) {
    Caps c;
    for (const auto& t : planet.towns) c.landing_humans += units::GARRISON.size() + 2 + t.turrets.size();
    for (const auto& n : planet.natives) c.natives += n.kind == 1 ? 4 : 1;
    return c;
  }
  std::size_t humans() const {
    constexpr std::size_t LARGEST_WAVE = 7;
    const auto let_in = static_cast<std::size_t>(std::floor(25.0f * highest_threat)) + 30;
    return std::max(landing_humans, let_in - 1 + LARGEST_WAVE);
  }
};

inline bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The Catalyst's books after a whole frame: every stack non-empty and of its
// own material, known to the codex, within the tier's capacity; the
// selection inside the Crucible; energy between 0 and its cap; the tier the
// one its absorbed total has reached, and the body that tier's size.
inline std::string broken_catalyst(engine::World& w) {
  for (auto [e, p, b] : w.query<const player::Player, const body::Body>()) {
    std::set<qv_matter::MaterialId> seen;
    for (const player::Stack& s : p.stacks) {
      if (s.count == 0) return fmt::format("an empty stack of material {} is left in the Crucible", s.material);
      if (!seen.insert(s.material).second) return fmt::format("two stacks of material {}", s.material);
      if (!p.codex.contains(s.material)) return fmt::format("material {} is stored but not in the codex", s.material);
      if (!std::isfinite(s.temperature)) return fmt::format("a stack at {} K", s.temperature);
    }
    if (player::stored_total(p) > player::CRUCIBLE_CAPACITY[p.tier])
      return fmt::format("{} cells stored at tier {}", player::stored_total(p), p.tier + 1);
    if (!p.stacks.empty() ? p.selected >= p.stacks.size() : p.selected != 0)
      return fmt::format("stack {} selected of {}", p.selected, p.stacks.size());
    if (!(p.energy >= 0.0f && p.energy <= p.max_energy))
      return fmt::format("energy {} of {}", p.energy, p.max_energy);
    if (p.tier != player::tier_for(p.absorbed_total))
      return fmt::format("tier {} after {} absorbed", p.tier + 1, p.absorbed_total);
    if (b.radius != player::TIER_RADIUS[p.tier]) return fmt::format("radius {} at tier {}", b.radius, p.tier + 1);
  }
  return {};
}

// The round's books: units never above full health, nodes within their
// reach, the threat and its announcements at most 5, the
// core never above its first count, a won round's core consumed, at most six
// distinct messages, every field still running, the scan's counts those of
// every cell.
inline std::string broken_round(engine::World& w) {
  for (auto [e, h] : w.query<const body::Health>().with<units::Unit>())
    if (!(h.hp <= h.max_hp)) return fmt::format("unit {} at {} of {} integrity", e.to_bits(), h.hp, h.max_hp);
  for (auto [e, n] : w.query<const xeno::Node>())
    if (!(n.reach >= xeno::START_REACH && n.reach <= n.max_reach)) return fmt::format("node reach {}", n.reach);
  const units::Director& d = w.resource<units::Director>();
  if (!(d.threat <= 5.0f) || d.announced_level > 5)
    return fmt::format("threat {} announced {}", d.threat, d.announced_level);
  const sim::Conquest& q = w.resource<sim::Conquest>();
  if (q.core_initial > 1 && q.core > q.core_initial)
    return fmt::format("core {} above its first count {}", q.core, q.core_initial);
  if (w.resource<sim::Outcome>() == sim::Outcome::Won && !sim::core_consumed(q.core, q.core_initial))
    return "won with the core standing";
  const auto& m = w.resource<sim::Messages>().entries;
  if (m.size() > sim::MAX_MESSAGES) return fmt::format("{} messages", m.size());
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = i + 1; j < m.size(); ++j)
      if (m[i].text == m[j].text) return fmt::format("\"{}\" listed twice", m[i].text);
  const qv_sim::World& cells = w.resource<sim::Sim>().planet.world;
  for (const qv_sim::Field& f : cells.fields)
    if (f.ttl == 0) return "a field with no steps left";
  // The scan's counts are cached per chunk; a write that slipped past them
  // shows against a count of every cell.
  if (cells.tick % sim::SCAN_PERIOD == 1 && cells.material_counts() != cells.recount_materials())
    return fmt::format("the scan at tick {} miscounted the cells", cells.tick);
  return {};
}

// What a frame left that must never be: a body or shot off the number line,
// more units than the director allows, other than one Catalyst once the
// planet is populated. Empty when all is well.
inline std::string broken_invariant(engine::World& w, Caps& caps) {
  caps.highest_threat = std::max(caps.highest_threat, w.resource<units::Director>().threat);
  for (auto [e, tf, b] : w.query<const engine::Transform, const body::Body>()) {
    if (!finite(tf.translation.xy()) || !finite(b.velocity))
      return fmt::format("body {} at ({}, {}) moving ({}, {})", e.to_bits(), tf.translation.x, tf.translation.y,
                         b.velocity.x, b.velocity.y);
  }
  for (auto [e, tf, p] : w.query<const engine::Transform, const projectile::Projectile>()) {
    if (!finite(tf.translation.xy()) || !finite(p.velocity))
      return fmt::format("projectile {} at ({}, {}) moving ({}, {})", e.to_bits(), tf.translation.x, tf.translation.y,
                         p.velocity.x, p.velocity.y);
  }
  std::size_t humans = 0, natives = 0;
  for (auto [e, f] : w.query<const body::Faction>().with<units::Unit>()) {
    humans += f == body::Faction::Human;
    natives += f == body::Faction::Native;
  }
  if (humans > caps.humans()) return fmt::format("{} Human units, the director allows {}", humans, caps.humans());
  if (natives > caps.natives) return fmt::format("{} Native units, the nests allow {}", natives, caps.natives);
  const std::size_t catalysts = w.query<const player::Player>().count();
  if (w.resource<sim::Spawned>().value && catalysts != 1) return fmt::format("{} Catalysts", catalysts);
  if (std::string c = broken_catalyst(w); !c.empty()) return c;
  return broken_round(w);
}

// ---------------------------------------------------------------------------
// Game
// ---------------------------------------------------------------------------

inline sim::Sim make_sim(const sim::Config& config) {
  auto made = sim::Sim::create(config, config.seed);
  if (!made) throw std::runtime_error(made.error());
  return std::move(*made);
}

class Game {
 public:
  explicit Game(sim::Config config)
      : app_(app::build_app(config, make_sim(config),
                            app::AppOptions{.headless = true, .window_width = WINDOW_W, .window_height = WINDOW_H})),
        caps_(Caps::of(sim().planet)) {}

  engine::App& app() { return app_; }
  engine::World& world() { return app_.world(); }
  sim::Sim& sim() { return world().resource<sim::Sim>(); }
  qv_sim::World& cells() { return sim().planet.world; }
  const qv_gen::Planet& planet() { return sim().planet; }
  std::uint64_t tick() { return cells().tick; }
  std::uint64_t frames() const { return frames_; }
  units::Director& director() { return world().resource<units::Director>(); }
  sim::Conquest& conquest() { return world().resource<sim::Conquest>(); }
  sim::Outcome outcome() { return world().resource<sim::Outcome>(); }
  input::PlayerInput& input() { return world().resource<input::PlayerInput>(); }
  const std::string& broken() const { return broken_; }
  // From now on something else (the monkey) works the controls.
  void hand_over() { hands_on_ = false; }

  // One frame of 1/60 s with these controls; the watch runs after it. A
  // planet replaced by a restart brings its own caps.
  void frame(const Controls& c = {}) {
    if (hands_on_) hands_.apply(world(), c, catalyst_or_spawn());
    const std::uint64_t seed = planet().seed;
    app_.update(game_test::FRAME);
    ++frames_;
    if (planet().seed != seed) caps_ = Caps::of(planet());
    if (broken_.empty()) {
      std::string b = broken_invariant(world(), caps_);
      if (!b.empty()) broken_ = fmt::format("frame {}: {}", frames_, b);
    }
  }

  // The single Catalyst.
  engine::Entity catalyst() {
    auto one = world().query<const player::Player>().single();
    if (!one) throw std::runtime_error("no single Catalyst");
    return std::get<0>(*one);
  }
  player::Player& player() { return *world().get<player::Player>(catalyst()); }
  body::Body& body() { return *world().get<body::Body>(catalyst()); }
  body::Health& health() { return *world().get<body::Health>(catalyst()); }
  engine::Transform& transform() { return *world().get<engine::Transform>(catalyst()); }
  Vec2 position() { return transform().translation.xy(); }
  Vec2 catalyst_or_spawn() {
    const auto p = player::catalyst_position(world());
    return p ? *p : planet().spawn;
  }

  // The local frame at a point: up away from the planet's centre, right
  // the way D pushes.
  Vec2 up_at(Vec2 p) { return geom::normalize_or_zero(p - planet().centre()); }
  Vec2 right_at(Vec2 p) {
    const Vec2 u = up_at(p);
    return Vec2{u.y, -u.x};
  }
  float angle_of(Vec2 p) {
    const Vec2 d = p - planet().centre();
    return geom::atan2(d.y, d.x);
  }
  // The point `height` above the ground at `angle`.
  Vec2 above_ground(float angle, float height) {
    const float r = planet().surface_at(angle) + height;
    return planet().centre() + Vec2{geom::cos(angle), geom::sin(angle)} * r;
  }

  bool posted(std::string_view text) {
    const auto& entries = world().resource<sim::Messages>().entries;
    return std::ranges::any_of(entries, [&](const auto& e) { return e.text == text; });
  }

  // Cells of `material` whose centres lie within `radius` of `at`.
  std::size_t count_near(qv_matter::MaterialId material, Vec2 at, float radius) {
    const qv_sim::World& w = cells();
    const qv_hex::CellPos lo = qv_hex::world_to_cell(at.x - radius, at.y - radius);
    const qv_hex::CellPos hi = qv_hex::world_to_cell(at.x + radius, at.y + radius);
    std::size_t n = 0;
    for (std::int32_t r = std::max(lo.row - 1, 0); r <= std::min(hi.row + 1, w.height - 1); ++r)
      for (std::int32_t c = std::max(lo.col - 1, 0); c <= std::min(hi.col + 1, w.width - 1); ++c)
        if (qv_sim::cell::material(w.at(c, r)) == material && geom::distance(qv_hex::cell_center(c, r), at) <= radius)
          ++n;
    return n;
  }
  qv_matter::MaterialId material_at(Vec2 p) {
    const qv_hex::CellPos c = qv_hex::world_to_cell(p.x, p.y);
    if (!cells().in_world(c.col, c.row)) return sim().vacuum;
    return qv_sim::cell::material(cells().at(c.col, c.row));
  }
  const qv_matter::Material& material(qv_matter::MaterialId id) { return sim().materials->materials[id]; }
  qv_matter::MaterialId id_of(std::string_view name) { return sim().materials->by_name.at(std::string(name)); }

  template <class Kind>
  std::size_t count_units(Kind pred) {
    std::size_t n = 0;
    for (auto [e, u, f] : world().query<const units::Unit, const body::Faction>()) n += pred(u, f);
    return n;
  }
  std::size_t humans() {
    return count_units([](const units::Unit&, body::Faction f) { return f == body::Faction::Human; });
  }
  std::size_t projectiles() { return world().query<const projectile::Projectile>().count(); }

  // What the HUD's nodes say this frame; empty without a single node.
  template <class Marker>
  std::string hud_text() {
    auto node = world().query<const engine::Text>().with<Marker>().single();
    return node ? std::get<1>(*node).value : std::string();
  }
  std::string status_text() { return hud_text<hud::HudText>(); }
  std::string message_text() { return hud_text<hud::MessageText>(); }
  template <class Marker>
  engine::Visibility visibility() {
    auto node = world().query<const engine::Visibility>().with<Marker>().single();
    return node ? std::get<1>(*node) : engine::Visibility::Inherited;
  }
  std::size_t nodes() { return world().query<const xeno::Node>().count(); }

 private:
  engine::App app_;
  Hands hands_;
  Caps caps_;
  std::uint64_t frames_ = 0;
  std::string broken_;
  bool hands_on_ = true;
};

// ---------------------------------------------------------------------------
// Steering toward a point, as a player does with W A S D
// ---------------------------------------------------------------------------

// The movement keys that carry the Catalyst toward `target`, reading its
// position and velocity in its own frame (W away from the centre, D to the
// right): it asks for a speed toward the target that falls off close to it,
// and holds W whenever rising (or hovering) needs it against gravity.
inline std::vector<SDL_Scancode> steer_keys(Game& g, Vec2 target, float max_speed = 260.0f) {
  const Vec2 p = g.position();
  const Vec2 up = g.up_at(p);
  const Vec2 right = g.right_at(p);
  const Vec2 v = g.body().velocity;
  const Vec2 to = target - p;
  const float dist = geom::length(to);
  const float speed = std::min(max_speed, dist * 2.5f);
  const Vec2 want = dist > 0.0f ? to * (speed / dist) : Vec2{};
  const float dv_up = geom::dot(want - v, up);
  const float dv_right = geom::dot(want - v, right);
  std::vector<SDL_Scancode> keys;
  if (dv_right > 15.0f) keys.push_back(SDL_SCANCODE_D);
  if (dv_right < -15.0f) keys.push_back(SDL_SCANCODE_A);
  if (dv_up > -3.0f) keys.push_back(SDL_SCANCODE_W);
  else if (dv_up < -60.0f) keys.push_back(SDL_SCANCODE_S);
  return keys;
}

}  // namespace play
