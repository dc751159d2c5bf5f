// Three minutes of the game on a fixed Small planet, played frame by frame
// through the keyboard, the mouse and the cursor, with checkpoints at what a
// player would see. The script steers toward what it sees (open ground, the
// nearest unit, the colony's buildings), as a player does, so it reads as a
// story:
//
//   land and zoom out; fly to open ground; walk both ways and dash; absorb
//   the ground until the Crucible is full; flip the view switches; climb
//   while heating a stack until it melts, and ram the ground with the melt
//   inside; cool it until it sets; mix; shed; absorb on to size tier 2;
//   place a gravity well and a repulsor; open vacuum; plant a xeno node;
//   fill up and fly to the nearest town; shoot its people and eat its
//   buildings until the colony hunts the Catalyst, to the three-minute mark.
//
// After every frame the watch of game.hpp holds, and every half second the
// HUD's lines must show the figures they stand for. The state's hash at the
// end is pinned, on one thread and on all of them. QV_PLAY_TRACE=1 prints
// the controls and the Catalyst every quarter second.
#include <gtest/gtest.h>

#include <SDL_keyboard.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "game.hpp"
#include "geom/fmath.hpp"
#include "state_hash.hpp"
#include "tasks/tasks.hpp"

namespace {

using play::Controls;
using play::Vec2;

constexpr std::uint64_t SCRIPT_FRAMES = 3 * 60 * 60;
// The whole state after the script. It changes with any change of what the
// game does, even one cell; then read the new value from the test's output
// and make sure the change was meant.
constexpr std::uint64_t GOLDEN = 0x868e7780d5442fa2ull;

sim::Config small_planet() {
  sim::Config config;
  config.assets = QV_SOURCE_ASSETS;
  config.seed = sim::DEFAULT_SEED;
  config.size = qv_gen::PlanetSize::Small;
  return config;
}

class Script : public play::Game {
  struct Fallen {
    engine::Entity entity;
    Vec2 at;
    bool organic;
    body::Faction faction;
  };
  std::vector<Fallen> living_;
  bool trace_ = std::getenv("QV_PLAY_TRACE") != nullptr;
  std::uint32_t stuck_ = 0;
  Vec2 stuck_at_{};
  std::size_t most_humans_ = 0;

 public:
  Script() : Game(small_planet()) {}

  // Frames with controls chosen per frame, until `done` holds or `budget`
  // frames have passed. Returns the frames played.
  std::uint64_t play(
      std::uint64_t budget, const std::function<Controls(std::uint64_t)>& controls,
      const std::function<bool()>& done = [] { return false; }) {
    std::uint64_t i = 0;
    for (; i < budget && !done(); ++i) step(controls(i));
    return i;
  }

  std::uint64_t hold(std::uint64_t frames, const Controls& c) {
    return play(frames, [&](std::uint64_t) { return c; });
  }

  // One frame, then what the player saw in it: every message, and the
  // remains of every organic unit that died.
  void step(Controls c) {
    unstick(c);
    frame(c);
    if (frames() % 30 == 0 && hud_fault.empty()) hud_fault = hud_mismatch();
    if (director().lance) {
      ++lance_frames;
      const std::string countdown =
          fmt::format("ORBITAL LANCE IN {:.1f}s\n", static_cast<float>(director().lance->countdown) / 60.0f);
      if (message_text().find(countdown) == std::string::npos && hud_fault.empty())
        hud_fault = fmt::format("frame {}: no \"{}\" in the messages", frames(), countdown);
    }
    if (trace_ && frames() % 15 == 0) {
      std::printf("  %5llu keys", static_cast<unsigned long long>(frames()));
      for (auto k : c.keys) std::printf(" %s", SDL_GetScancodeName(k));
      std::printf("%s%s  h %.0f v (%.0f,%.0f) hp %.1f in %s grounded %d\n", c.absorb ? " LMB" : "",
                  c.emit ? " RMB" : "", height(), geom::dot(body().velocity, right_at(position())),
                  geom::dot(body().velocity, up_at(position())), health().hp,
                  material(material_at(position())).name.c_str(), body().grounded);
    }
    for (const auto& m : world().resource<sim::Messages>().entries) seen.insert(m.text);
    std::vector<Fallen> now;
    for (auto [e, tf, hp, f] :
         world().query<const engine::Transform, const body::Health, const body::Faction>().with<units::Unit>())
      now.push_back({e, tf.translation.xy(), hp.organic, f});
    for (const Fallen& was : living_) {
      if (std::ranges::any_of(now, [&](const Fallen& n) { return n.entity == was.entity; })) continue;
      if (!was.organic || was.faction != body::Faction::Human) continue;
      ++human_deaths;
      if (count_near(sim().flesh, was.at, 16.0f) > 0) ++human_remains;
    }
    living_ = std::move(now);
    most_humans_ = std::max(most_humans_, humans());
  }
  std::size_t most_humans() const { return most_humans_; }

  // A player whose Catalyst is wedged (grown inside its own pit, under an
  // overhang) eats its way out in the direction it is pushing, or sheds to
  // make room for that.
  void unstick(Controls& c) {
    if (world().query<const player::Player>().count() != 1) return;
    Vec2 push{};
    for (SDL_Scancode k : c.keys) {
      if (k == SDL_SCANCODE_W) push.y += 1.0f;
      if (k == SDL_SCANCODE_S) push.y -= 1.0f;
      if (k == SDL_SCANCODE_D) push.x += 1.0f;
      if (k == SDL_SCANCODE_A) push.x -= 1.0f;
    }
    // Half a second of pushing without getting 10 units anywhere is being
    // stuck. Hovering lets go of W now and then, which starts the count anew.
    const bool pushing = push.x != 0.0f || push.y != 0.0f;
    const Vec2 p = position();
    if (!pushing || c.absorb) {
      stuck_ = 0;
      stuck_at_ = p;
      return;
    }
    if (geom::distance(p, stuck_at_) > 10.0f) {
      stuck_ = 0;
      stuck_at_ = p;
    }
    if (++stuck_ < 30) return;
    const Vec2 dir = geom::normalize_or_zero(right_at(p) * push.x + up_at(p) * push.y);
    if (player::stored_total(player()) + 20 < player::CRUCIBLE_CAPACITY[player().tier]) {
      c.absorb = true;
      c.aim = p + dir * (body().radius + 30.0f);
    } else {
      c.keys.push_back(SDL_SCANCODE_X);
    }
  }

  // The HUD's lines against the figures they show, as a player reads them:
  // the Catalyst's integrity, energy and tier, the Crucible's total, the
  // threat and kills, the Xenomass count, and every message. Empty when
  // they agree.
  std::string hud_mismatch() {
    if (world().query<const player::Player>().count() != 1) return {};
    const std::string status = status_text();
    const std::string messages = message_text();
    const player::Player& p = player();
    const body::Health& h = health();
    const std::string next = p.tier + 1 < player::TIER_COUNT ? std::to_string(player::TIER_THRESHOLDS[p.tier + 1])
                                                             : "max";
    const units::Director& d = director();
    const std::string lines[] = {
        fmt::format("Integrity {:.0f}/{:.0f}   Energy {:.0f}/{:.0f}   Tier {} ({} / {})   Mass x{:.2f}",
                    std::max(h.hp, 0.0f), h.max_hp, p.energy, p.max_energy, p.tier + 1, p.absorbed_total, next,
                    p.mass_factor),
        fmt::format("\nCRUCIBLE {}/{}\n", player::stored_total(p), player::CRUCIBLE_CAPACITY[p.tier]),
        fmt::format("\nThreat {:.1f}/5   Human kills {}   Native kills {}\n", d.threat, d.human_kills,
                    d.native_kills),
        fmt::format("Xenomass {} cells   ", conquest().xenomass),
    };
    for (const std::string& line : lines)
      if (status.find(line) == std::string::npos)
        return fmt::format("frame {}: no \"{}\" in the status:\n{}", frames(), line, status);
    for (const auto& m : world().resource<sim::Messages>().entries)
      if (messages.find(m.text + "\n") == std::string::npos)
        return fmt::format("frame {}: no \"{}\" in the messages:\n{}", frames(), m.text, messages);
    return {};
  }

  std::string hud_fault;            // the first disagreement of the HUD
  std::uint32_t lance_frames = 0;   // frames with an orbital lance charging
  std::set<std::string> seen;       // every message that was ever on screen
  std::uint32_t human_deaths = 0;   // organic Human units gone
  std::uint32_t human_remains = 0;  // ... with Flesh where they fell

  void note(const char* what) {
    std::printf(
        "[%6.2f s] %-26s height %4.0f  hp %5.1f/%3.0f  energy %5.1f  tier %u  stored %4u  absorbed %5llu  "
        "humans %2zu  kills %u  shots %3zu  nodes %zu  threat %.2f\n",
        static_cast<double>(frames()) / 60.0, what, height(), health().hp, health().max_hp, player().energy,
        player().tier + 1, player::stored_total(player()), static_cast<unsigned long long>(player().absorbed_total),
        humans(), director().human_kills, projectiles(), nodes(), director().threat);
    std::printf("           ");
    for (const auto& st : player().stacks)
      std::printf(" %s:%u@%.0f", material(st.material).name.c_str(), st.count, st.temperature);
    std::printf("\n");
    std::fflush(stdout);
  }

  // Height above the first Powder or Solid cell straight below.
  float height() {
    const Vec2 p = position();
    const Vec2 down = -up_at(p);
    for (float d = 0.0f; d < 600.0f; d += 2.0f) {
      const auto& m = material(material_at(p + down * d));
      if (m.phase == qv_matter::Phase::Powder || m.phase == qv_matter::Phase::Solid) return d;
    }
    return 600.0f;
  }
  Vec2 below(float d) { return position() - up_at(position()) * d; }

  bool open(Vec2 p) {
    const auto phase = material(material_at(p)).phase;
    return phase == qv_matter::Phase::Gas || phase == qv_matter::Phase::Void;
  }
  // The top of the ground straight down from 200 above the ground profile
  // at `angle`: the first point with 15 units of matter under it (not a
  // stray cell left hanging in the air).
  Vec2 ground_at(float angle) {
    const Vec2 top = above_ground(angle, 200.0f);
    const Vec2 down = -up_at(top);
    for (float d = 0.0f; d < 600.0f; d += 1.5f) {
      bool solid = true;
      for (float e = 0.0f; e <= 15.0f && solid; e += 3.0f) solid = !open(top + down * (d + e));
      if (solid) return top + down * d;
    }
    return top + down * 600.0f;
  }
  // The nearest angle to `from` (within `reach` arc units) whose ground is
  // dry land with nothing over it for 280 units, from 30 to its left to 110
  // to its right: room to dig a pit, and beside it to climb and to ram.
  // Trees stand everywhere on a temperate planet.
  std::optional<float> open_sky(float from, float reach) {
    const float r = planet().radius;
    for (float arc = 0.0f; arc <= reach; arc += 8.0f) {
      for (float sign : {1.0f, -1.0f}) {
        const float a = from + sign * arc / r;
        const Vec2 g = ground_at(a);
        const auto phase = material(material_at(g)).phase;
        if (phase != qv_matter::Phase::Solid && phase != qv_matter::Phase::Powder) continue;
        const Vec2 up = up_at(g), side = right_at(g);
        bool clear = true;
        for (float h = 4.0f; h <= 280.0f && clear; h += 3.0f)
          for (float x = -30.0f; x <= 110.0f && clear; x += 4.0f) clear = open(g + up * h + side * x);
        if (clear) return a;
      }
    }
    return std::nullopt;
  }
  Vec2 beside(float d) { return position() + right_at(position()) * d; }
  float along(Vec2 from) { return geom::dot(position() - from, right_at(from)); }

  // W A S D toward a point, with the cursor where the caller wants it.
  Controls steer(Vec2 target, float max_speed = 260.0f) {
    return Controls{.keys = play::steer_keys(*this, target, max_speed)};
  }
  // Hovers `h` above the planet's ground profile where the Catalyst is.
  Controls hover(float h) { return steer(above_ground(angle_of(position()), h), 120.0f); }
  float altitude() {
    return geom::distance(position(), planet().centre()) - planet().surface_at(angle_of(position()));
  }

  std::uint32_t stored() { return player::stored_total(player()); }
  std::uint32_t capacity() { return player::CRUCIBLE_CAPACITY[player().tier]; }
  std::optional<std::size_t> stack_of(qv_matter::MaterialId m) {
    const auto& s = player().stacks;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i].material == m) return i;
    return std::nullopt;
  }
  std::size_t biggest_stack() {
    const auto& s = player().stacks;
    std::size_t best = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
      if (s[i].count >= s[best].count) best = i;
    return best;
  }
  static SDL_Scancode digit(std::size_t slot) { return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + slot); }

  // Nothing Powder or Solid on the straight line between two points.
  bool in_view(Vec2 a, Vec2 b) {
    const float d = geom::distance(a, b);
    for (float t = 3.0f; t < d - 3.0f; t += 3.0f) {
      const auto phase = material(material_at(a + (b - a) * (t / d))).phase;
      if (phase == qv_matter::Phase::Powder || phase == qv_matter::Phase::Solid) return false;
    }
    return true;
  }

  // The nearest living Human unit to `at` on the surface (not down a
  // mine), with nothing solid between them when `in_sight`.
  std::optional<std::pair<engine::Entity, Vec2>> nearest_human(Vec2 at, float within, bool in_sight = false) {
    std::optional<std::pair<engine::Entity, Vec2>> best;
    float best_d = within;
    for (auto [e, tf, f, hp] :
         world().query<const engine::Transform, const body::Faction, const body::Health>().with<units::Unit>()) {
      if (f != body::Faction::Human || hp.hp <= 0.0f) continue;
      const Vec2 q = tf.translation.xy();
      if (geom::distance(q, planet().centre()) < planet().surface_at(angle_of(q)) - 40.0f) continue;
      if (in_sight && !in_view(at, q)) continue;
      const float d = geom::distance(q, at);
      if (d < best_d) {
        best_d = d;
        best = std::pair{e, tf.translation.xy()};
      }
    }
    return best;
  }
  // The nearest Human-tagged cell to `at` within `within` of `around`, by
  // its centre, that has open air beside it (one the Catalyst can reach).
  std::optional<Vec2> nearest_colony_cell(Vec2 at, Vec2 around, float within) {
    const qv_sim::World& w = cells();
    const auto& table = sim().materials->materials;
    const qv_hex::CellPos lo = qv_hex::world_to_cell(around.x - within, around.y - within);
    const qv_hex::CellPos hi = qv_hex::world_to_cell(around.x + within, around.y + within);
    std::optional<Vec2> best;
    float best_d = std::numeric_limits<float>::max();
    for (std::int32_t r = std::max(lo.row, 0); r <= std::min(hi.row, w.height - 1); ++r)
      for (std::int32_t c = std::max(lo.col, 0); c <= std::min(hi.col, w.width - 1); ++c) {
        if (!table[qv_sim::cell::material(w.at(c, r))].has(qv_matter::Tag::Human)) continue;
        const Vec2 q = qv_hex::cell_center(c, r);
        const float d = geom::distance(q, at);
        if (d >= best_d || geom::distance(q, around) > within) continue;
        const Vec2 out = up_at(q);
        if (!open(q + out * 4.0f) && !open(q + right_at(q) * 4.0f) && !open(q - right_at(q) * 4.0f)) continue;
        best_d = d;
        best = q;
      }
    return best;
  }
};

// ---------------------------------------------------------------------------
// The acts of the script
// ---------------------------------------------------------------------------

float wrap_angle(float a) {
  while (a > geom::PI) a -= 2.0f * geom::PI;
  while (a < -geom::PI) a += 2.0f * geom::PI;
  return a;
}

void land(Script& g) {
  g.step({});
  EXPECT_TRUE(g.posted(units::LANDING_MESSAGE));
  EXPECT_EQ(g.nodes(), 0u);
  const std::size_t natives =
      g.count_units([](const units::Unit&, body::Faction f) { return f == body::Faction::Native; });
  EXPECT_EQ(g.humans(), 5u * 10u);  // five towns: garrison of seven, two miners, a turret
  EXPECT_GT(natives, 0u);
  // What the HUD shows a fresh Catalyst, and the controls.
  EXPECT_NE(g.status_text().find("Integrity 100/100   Energy 100/100   Tier 1 (0 / 1500)   Mass x1.00\n"),
            std::string::npos)
      << g.status_text();
  EXPECT_NE(g.status_text().find("\nCRUCIBLE 0/400\n"), std::string::npos);
  EXPECT_NE(g.message_text().find(std::string(units::LANDING_MESSAGE) + "\n"), std::string::npos);
  EXPECT_EQ(g.hud_text<hud::HelpText>(), hud::HELP_TEXT);
  const float scale = play::main_camera(g.world())->second.scale;
  // Six notches out while falling.
  g.play(
      240, [](std::uint64_t i) { return Controls{.wheel = i < 6 ? -1.0f : 0.0f}; },
      [&] { return g.frames() > 10 && g.body().grounded; });
  EXPECT_TRUE(g.body().grounded);
  EXPECT_NEAR(play::main_camera(g.world())->second.scale, scale / geom::pow(camera::ZOOM_FACTOR, 6.0f), 1e-3f);
  g.note("landed");
}

// D or A until 60 units along the ground, hopping over what blocks the way.
void walk(Script& g, SDL_Scancode key, float sign) {
  const Vec2 from = g.position();
  const std::uint64_t n = g.play(
      150,
      [&](std::uint64_t i) {
        Controls c{.keys = {key}};
        if (i > 6 && std::abs(geom::dot(g.body().velocity, g.right_at(g.position()))) < 30.0f)
          c.keys.push_back(SDL_SCANCODE_W);
        return c;
      },
      [&] { return sign * g.along(from) > 60.0f; });
  EXPECT_LT(n, 150u) << "the Catalyst did not get 60 units " << (sign > 0 ? "right" : "left");
  g.hold(30, {});
}

void dash(Script& g, SDL_Scancode move, SDL_Scancode dash_key, float sign) {
  g.play(
      60, [](std::uint64_t) { return Controls{}; },
      [&] { return g.player().dash_cooldown <= 0.0f && g.player().energy >= 10.0f; });
  g.hold(12, {.keys = {SDL_SCANCODE_W}});  // off the ground: nothing takes the dash's speed
  const float energy = g.player().energy;
  const Vec2 v = g.body().velocity;
  g.step({.keys = {move, dash_key}});
  EXPECT_GT(sign * geom::dot(g.body().velocity - v, g.right_at(g.position())), 300.0f);
  EXPECT_NEAR(g.player().energy, std::min(energy - 10.0f + 0.03f, 100.0f), 1e-3f);
  EXPECT_FLOAT_EQ(g.player().dash_cooldown, 0.5f);
  // Dashing again at once is refused.
  g.step({.keys = {move}});
  const float after = g.player().energy;
  g.step({.keys = {move, dash_key == SDL_SCANCODE_SPACE ? SDL_SCANCODE_LSHIFT : SDL_SCANCODE_SPACE}});
  EXPECT_NEAR(g.player().energy, after + 0.03f, 1e-3f);
  g.hold(40, {});
}

// To the nearest patch of open sky and down onto its ground.
float find_open_ground(Script& g) {
  const auto a = g.open_sky(g.angle_of(g.position()), 1000.0f);
  if (!a) {
    ADD_FAILURE() << "no open ground within 1000 units";
    return g.angle_of(g.position());
  }
  const Vec2 ground = g.ground_at(*a);
  const Vec2 over = ground + g.up_at(ground) * 120.0f;
  const std::uint64_t n = g.play(
      900, [&](std::uint64_t) { return g.steer(over, 240.0f); },
      [&] { return geom::distance(g.position(), over) < 15.0f; });
  EXPECT_LT(n, 900u);
  g.play(
      300, [&](std::uint64_t) { return g.steer(ground - g.up_at(ground) * 5.0f, 120.0f); },
      [&] { return g.body().grounded; });
  EXPECT_TRUE(g.body().grounded);
  g.note("on open ground");
  return *a;
}

// Back down onto the open ground at `angle`.
void back_to(Script& g, float angle) {
  const Vec2 ground = g.ground_at(angle);
  g.play(
      300, [&](std::uint64_t) { return g.steer(ground + g.up_at(ground) * 30.0f, 160.0f); },
      [&] { return geom::distance(g.position(), ground) < 40.0f; });
  g.play(
      120, [&](std::uint64_t) { return g.steer(ground - g.up_at(ground) * 5.0f, 80.0f); },
      [&] { return g.body().grounded; });
}

// The view switches: F3 hides the status and the help but not the
// messages; Tab opens the codex; F1, F2 and T turn the chunk overlay, the
// temperature view and the north-up camera on and off again.
void views(Script& g) {
  const auto tap = [&](SDL_Scancode k) {
    g.step({.keys = {k}});
    g.step({});
  };
  tap(SDL_SCANCODE_F3);
  EXPECT_EQ(g.visibility<hud::HudText>(), engine::Visibility::Hidden);
  EXPECT_EQ(g.visibility<hud::HelpText>(), engine::Visibility::Hidden);
  EXPECT_EQ(g.visibility<hud::MessageText>(), engine::Visibility::Inherited);
  tap(SDL_SCANCODE_F3);
  EXPECT_EQ(g.visibility<hud::HudText>(), engine::Visibility::Inherited);
  EXPECT_EQ(g.visibility<hud::HelpText>(), engine::Visibility::Inherited);

  const std::size_t known = g.player().codex.size();
  const std::size_t all = g.sim().materials->size();
  EXPECT_NE(g.status_text().find(fmt::format("\nCodex {}/{} (Tab)\n", known, all)), std::string::npos);
  tap(SDL_SCANCODE_TAB);
  EXPECT_NE(g.status_text().find(fmt::format("\nCODEX {}/{}\n", g.player().codex.size(), all)), std::string::npos);
  tap(SDL_SCANCODE_TAB);

  const auto roll = [&] { return std::get<1>(*g.world().query<const camera::MainCamera>().single()).angle; };
  const float rolled = roll();
  tap(SDL_SCANCODE_F1);
  tap(SDL_SCANCODE_F2);
  tap(SDL_SCANCODE_T);
  const auto& view = g.world().resource<input::DebugView>();
  EXPECT_TRUE(view.show_chunks && view.show_temperature && view.north_up);
  g.hold(40, {});
  EXPECT_TRUE(g.world().resource<render::ChunkCache>().temperature_view);
  EXPECT_LT(std::abs(roll()), 0.1f * std::abs(rolled) + 0.01f);  // turning to north-up at 4 per second
  tap(SDL_SCANCODE_F1);
  tap(SDL_SCANCODE_F2);
  tap(SDL_SCANCODE_T);
  EXPECT_FALSE(view.show_chunks || view.show_temperature || view.north_up);
  g.hold(10, {});
  EXPECT_FALSE(g.world().resource<render::ChunkCache>().temperature_view);

  // The cell under the cursor, by name.
  const Vec2 at = g.below(8.0f);
  g.step({.aim = at});
  const std::string& name = g.material(g.material_at(g.input().cursor_world)).name;
  EXPECT_NE(g.status_text().find("\nCursor: " + name + "  "), std::string::npos) << g.status_text();
  g.note("views");
}

void walk_and_dash(Script& g) {
  walk(g, SDL_SCANCODE_D, 1.0f);
  walk(g, SDL_SCANCODE_A, -1.0f);
  dash(g, SDL_SCANCODE_D, SDL_SCANCODE_SPACE, 1.0f);
  dash(g, SDL_SCANCODE_A, SDL_SCANCODE_LSHIFT, -1.0f);
  g.note("walked and dashed");
}

// Absorbing the ground below until the Crucible is full.
void fill_crucible(Script& g) {
  const std::size_t known = g.player().codex.size();
  const std::uint64_t absorbed = g.player().absorbed_total;
  const std::uint32_t room = g.capacity() - g.stored();
  const std::uint64_t n = g.play(
      600, [&](std::uint64_t) { return Controls{.absorb = true, .aim = g.below(30.0f)}; },
      [&] { return g.stored() == g.capacity(); });
  EXPECT_LT(n, 600u);
  EXPECT_EQ(g.stored(), g.capacity());
  EXPECT_EQ(g.player().absorbed_total, absorbed + room);
  EXPECT_GT(g.player().codex.size(), known);
  // Full: one more tick takes nothing.
  g.step({.absorb = true, .aim = g.below(30.0f)});
  EXPECT_EQ(g.player().absorbed_total, absorbed + room);
  g.note("crucible full");
}

// The stack that melts soonest: the largest Solid one with a melting point.
std::optional<std::size_t> meltable_stack(Script& g) {
  std::optional<std::size_t> slot;
  const auto& stacks = g.player().stacks;
  for (std::size_t i = 0; i < stacks.size() && i < 8; ++i) {
    const auto& m = g.material(stacks[i].material);
    if (m.phase == qv_matter::Phase::Solid && m.above && m.above->temp < 2000 &&
        (!slot || stacks[i].count > stacks[*slot].count))
      slot = i;
  }
  return slot;
}

// Up over the untouched ground 70 units right of the pit, heating a stack
// of rock until it melts; then down at full thrust with a dash into that
// ground with the molten rock inside; then cooling the melt until it sets.
void melt_ram_and_cool(Script& g, float open_angle) {
  const Vec2 target = g.ground_at(open_angle - 70.0f / g.planet().radius);
  const Vec2 column = target + g.up_at(target) * 240.0f;
  const auto slot = meltable_stack(g);
  ASSERT_TRUE(slot.has_value()) << "nothing in the Crucible melts";
  const qv_matter::MaterialId rock = g.player().stacks[*slot].material;
  const qv_matter::MaterialId melt = g.material(rock).above->into;
  const qv_matter::MaterialId set = g.material(melt).below->into;
  g.step({.keys = {Script::digit(*slot)}});
  EXPECT_EQ(g.player().selected, *slot);
  const auto climb = [&](bool heat) {
    Controls c = g.steer(column, 200.0f);
    if (heat) c.keys.push_back(SDL_SCANCODE_Z);
    return c;
  };
  g.play(
      300, [&](std::uint64_t) { return g.hover(70.0f); }, [&] { return g.altitude() > 60.0f; });
  const std::uint64_t up = g.play(
      1200, [&](std::uint64_t) { return climb(false); },
      [&] { return geom::distance(g.position(), column) < 25.0f; });
  EXPECT_LT(up, 1200u);
  ASSERT_TRUE(g.stack_of(rock).has_value());
  const std::uint32_t cells = g.player().stacks[*g.stack_of(rock)].count;
  const float t0 = g.player().stacks[*g.stack_of(rock)].temperature;
  const float e0 = g.player().energy;
  g.play(10, [&](std::uint64_t) { return climb(true); });
  EXPECT_GT(g.player().stacks[*g.stack_of(rock)].temperature, t0 + 120.0f);  // 15 K a tick, less a little relaxing
  EXPECT_LT(g.player().energy, e0);
  const std::uint64_t n = g.play(
      300, [&](std::uint64_t) { return climb(true); }, [&] { return !g.stack_of(rock); });
  EXPECT_LT(n, 300u);
  const auto molten = g.stack_of(melt);
  ASSERT_TRUE(molten.has_value());
  EXPECT_EQ(g.player().stacks[*molten].count, cells);
  EXPECT_TRUE(g.player().codex.contains(melt));
  std::printf("    %u cells of %s melted into %s\n", cells, g.material(rock).name.c_str(),
              g.material(melt).name.c_str());
  g.note("a stack melted");

  const Vec2 floor = target;
  const std::size_t rubble = g.count_near(g.sim().rubble, floor, 60.0f);
  float impact = 0.0f;
  bool dashed = false;
  g.play(
      180,
      [&](std::uint64_t) {
        impact = std::max(impact, g.body().impact_speed);
        Controls c{.keys = {SDL_SCANCODE_S}};
        if (!dashed && g.height() < 90.0f) {  // the dash's whole speed still there at the ground
          c.keys.push_back(SDL_SCANCODE_SPACE);
          dashed = true;
        }
        return c;
      },
      [&] { return g.body().impact_speed >= player::RAM_SPEED || (dashed && g.body().grounded); });
  impact = std::max(impact, g.body().impact_speed);
  std::printf("    rammed at %.0f with mass x%.2f\n", impact, g.player().mass_factor);
  EXPECT_GE(impact, player::RAM_SPEED);
  g.hold(2, {});
  EXPECT_GT(g.count_near(g.sim().rubble, floor, 60.0f), rubble);
  g.note("rammed");

  const auto now = g.stack_of(melt);
  if (now && *now < 8) {
    g.step({.keys = {Script::digit(*now)}});
    const float hot = g.player().stacks[*now].temperature;
    g.hold(8, {.keys = {SDL_SCANCODE_C}});
    if (const auto still = g.stack_of(melt)) {
      EXPECT_LT(g.player().stacks[*still].temperature, hot - 90.0f);
    }
    g.play(
        300, [](std::uint64_t) { return Controls{.keys = {SDL_SCANCODE_C}}; }, [&] { return !g.stack_of(melt); });
  }
  EXPECT_FALSE(g.stack_of(melt).has_value());
  EXPECT_TRUE(g.stack_of(set).has_value());
  g.note("the melt set");
}

void mix(Script& g) {
  g.step({.keys = {SDL_SCANCODE_Q}});
  EXPECT_TRUE(g.posted(player::NOTHING_REACTS) || g.player().last_reaction.has_value());
}

void shed(Script& g) {
  const std::uint32_t before = g.stored();
  const std::size_t slot = g.biggest_stack();
  const qv_matter::MaterialId out = player::debris(g.sim(), g.player().stacks[slot].material);
  const std::size_t near = g.count_near(out, g.position(), 80.0f);
  g.hold(8, {.keys = {SDL_SCANCODE_X}});
  EXPECT_LT(g.stored(), before);
  EXPECT_GE(g.stored() + 8 * player::SHED_CELLS, before);
  EXPECT_GT(g.count_near(out, g.position(), 80.0f), near);
  g.note("shed");
}

// Absorbing on, shedding whenever the Crucible is full, to size tier 2.
void grow_to_tier_2(Script& g) {
  const std::uint64_t n = g.play(
      2400,
      [&](std::uint64_t) {
        if (g.stored() + 30 >= g.capacity()) return Controls{.keys = {SDL_SCANCODE_X}};
        return Controls{.absorb = true, .aim = g.below(30.0f)};
      },
      [&] { return g.player().tier >= 1; });
  EXPECT_LT(n, 2400u);
  EXPECT_TRUE(g.posted("The Catalyst grows. Size tier 2."));
  EXPECT_EQ(g.body().radius, player::TIER_RADIUS[1]);
  EXPECT_EQ(g.health().max_hp, 160.0f);
  EXPECT_NEAR(g.health().hp, 160.0f, 0.5f);  // healed whole, less this tick's hurts
  EXPECT_EQ(g.health().heat_tolerance, 850.0f);
  EXPECT_EQ(g.player().max_energy, 140.0f);
  EXPECT_NE(g.status_text().find(fmt::format("Tier 2 ({} / 6000)", g.player().absorbed_total)), std::string::npos);
  g.note("size tier 2");
}

void wells(Script& g) {
  g.play(
      300, [&](std::uint64_t) { return g.hover(110.0f); }, [&] { return std::abs(g.altitude() - 110.0f) < 10.0f; });
  g.play(
      120, [&](std::uint64_t) { return g.hover(110.0f); }, [&] { return g.player().energy >= 55.0f; });
  const Vec2 well = g.beside(70.0f);
  const Vec2 repulsor = g.beside(-70.0f);
  const float energy = g.player().energy;
  const std::size_t fields = g.cells().fields.size();
  g.step({.aim = well});
  g.step({.keys = {SDL_SCANCODE_E}, .aim = well});
  ASSERT_EQ(g.cells().fields.size(), fields + 1);
  const qv_sim::Field w = g.cells().fields.back();
  EXPECT_EQ(w.strength, 2.5f);
  EXPECT_EQ(w.radius, 150.0f);
  EXPECT_LT(geom::distance(Vec2{w.x, w.y}, well), 3.0f);
  // Pulled toward it.
  const float d0 = geom::distance(g.position(), well);
  g.hold(10, {});
  EXPECT_LT(geom::distance(g.position(), well), d0);
  g.step({.aim = repulsor});
  g.step({.keys = {SDL_SCANCODE_R}, .aim = repulsor});
  ASSERT_EQ(g.cells().fields.size(), fields + 2);
  EXPECT_EQ(g.cells().fields.back().strength, -2.5f);
  EXPECT_NEAR(g.player().energy, energy - 50.0f + 14 * 0.03f, 0.05f);
  // Both run out: the repulsor after 150 steps, the well after 240.
  g.play(250, [&](std::uint64_t) { return g.hover(110.0f); });
  EXPECT_EQ(g.cells().fields.size(), fields);
  g.note("well and repulsor");
}

void open_vacuum(Script& g) {
  g.play(
      60, [](std::uint64_t) { return Controls{}; }, [&] { return g.player().energy >= 15.0f; });
  const Vec2 at = g.beside(60.0f);
  g.step({.aim = at});
  const float energy = g.player().energy;
  g.step({.keys = {SDL_SCANCODE_V}, .aim = at});
  EXPECT_NEAR(g.player().energy, energy - 15.0f + 0.03f, 0.01f);
  EXPECT_GT(g.count_near(g.sim().vacuum, g.input().cursor_world, 30.0f), 100u);
  g.note("vacuum opened");
}

// Down near the ground with 150 cells and 40 energy, then F.
Vec2 infest(Script& g) {
  g.play(
      1200,
      [&](std::uint64_t) {
        Controls c = g.steer(g.below(g.height() - 25.0f), 120.0f);
        if (g.stored() < player::INFEST_CELLS + 50) {
          c.absorb = true;
          c.aim = g.below(30.0f);
        }
        return c;
      },
      [&] { return g.height() < 40.0f && g.stored() >= 200 && g.player().energy >= player::INFEST_ENERGY; });
  const std::uint32_t before = g.stored();
  const float energy = g.player().energy;
  g.step({.keys = {SDL_SCANCODE_F}});
  EXPECT_TRUE(g.posted("A Xenomass node takes root."));
  EXPECT_EQ(g.nodes(), 1u);
  EXPECT_EQ(g.stored(), before - player::INFEST_CELLS);
  EXPECT_NEAR(g.player().energy, energy - 40.0f + 0.03f + 0.015f, 0.01f);
  auto node = g.world().query<const engine::Transform, const xeno::Node>().single();
  const Vec2 at = std::get<1>(*node).translation.xy();
  EXPECT_GT(g.count_near(g.sim().xenomass, at, 16.0f), 20u);
  g.note("node planted");
  return at;
}

const qv_gen::Town& nearest_town(Script& g, Vec2 to) {
  const auto& towns = g.planet().towns;
  std::size_t best = 0;
  for (std::size_t i = 1; i < towns.size(); ++i)
    if (geom::distance(towns[i].centre, to) < geom::distance(towns[best].centre, to)) best = i;
  return towns[best];
}

// Along the planet at height `h` to `stop` arc units short of `angle`, in
// at most `budget` frames. Whether it got there.
bool travel(Script& g, float angle, float h, float stop, std::uint64_t budget = 1200) {
  const float r = g.planet().radius;
  const std::uint64_t n = g.play(
      budget,
      [&](std::uint64_t) {
        const float a = g.angle_of(g.position());
        const float d = wrap_angle(angle - a);
        const float left = std::abs(d) * r - stop;
        const float carrot = std::copysign(std::min(std::max(left, 0.0f), 120.0f) / r, d);
        return g.steer(g.above_ground(a + carrot, h), 240.0f);
      },
      [&] {
        const float d = wrap_angle(angle - g.angle_of(g.position()));
        return std::abs(d) * r <= stop + 10.0f && geom::length(g.body().velocity) < 80.0f;
      });
  return n < budget;
}

// The fight at the town: shoot the nearest Human unit from where the
// Catalyst hovers, refill by eating the colony's buildings when the Crucible
// runs low, fly back after a reform. Runs to the frame `until`.
struct Fight {
  std::uint64_t shots_seen = 0;
  bool feeding = false;
  std::uint64_t fed_since = 0;
};

void fight(
    Script& g, const qv_gen::Town& town, std::uint64_t until, Fight& f,
    const std::function<bool()>& done = [] { return false; }) {
  const float r = g.planet().radius;
  while (g.frames() < until && !done()) {
    const Vec2 p = g.position();
    const float off = wrap_angle(town.angle - g.angle_of(p)) * r;
    if (std::abs(off) > 400.0f) {  // far off (reformed at the node): back to the town
      travel(g, town.angle, 150.0f, 220.0f, std::min<std::uint64_t>(1200, until - g.frames()));
      continue;
    }
    if (!f.feeding && g.stored() < 40) {
      f.feeding = true;
      f.fed_since = g.frames();
    }
    if (g.stored() + 40 >= g.capacity() || (g.frames() > f.fed_since + 900 && g.stored() >= 40)) f.feeding = false;
    Controls c;
    if (f.feeding) {
      // The colony's buildings first; with none left in reach, the ground.
      const auto cell = g.nearest_colony_cell(p, town.centre, 300.0f);
      if (cell) {
        c = g.steer(*cell + g.up_at(*cell) * (g.body().radius + 8.0f), 200.0f);
        c.aim = *cell;
      } else {
        c = g.steer(g.below(g.height() - g.body().radius), 120.0f);
        c.aim = g.below(40.0f);
      }
      c.absorb = true;
    } else {
      // Over the nearest of the colony's people, shooting down at it; the
      // nearest in view first, else the nearest (eating through to it).
      auto target = g.nearest_human(p, 300.0f, true);
      if (!target) target = g.nearest_human(p, 500.0f);
      if (target) {
        const Vec2 at = target->second;
        c = g.steer(at + g.up_at(at) * (g.body().radius + 50.0f), 220.0f);
        if (geom::distance(p, at) < 160.0f) {
          c.emit = true;
          c.aim = at;
        }
      } else {
        c = g.steer(g.above_ground(town.angle, 120.0f), 200.0f);
      }
    }
    // With no node left to come back to, a new one wherever the ground allows.
    if (g.nodes() == 0 && g.stored() >= player::INFEST_CELLS && g.player().energy >= player::INFEST_ENERGY &&
        g.height() < 100.0f && g.frames() % 30 == 0)
      c.keys.push_back(SDL_SCANCODE_F);
    g.step(c);
    f.shots_seen = std::max<std::uint64_t>(f.shots_seen, g.projectiles());
  }
}

void play_the_script(Script& g) {
  land(g);
  const float open_angle = find_open_ground(g);
  walk_and_dash(g);
  back_to(g, open_angle);
  fill_crucible(g);
  views(g);
  melt_ram_and_cool(g, open_angle);
  mix(g);
  shed(g);
  grow_to_tier_2(g);
  wells(g);
  open_vacuum(g);
  const Vec2 node = infest(g);
  const std::size_t planted = g.count_near(g.sim().xenomass, node, 170.0f);
  auto node_reach = [&] {
    auto n = g.world().query<const xeno::Node>().single();
    return n ? std::get<1>(*n).reach : 0.0f;
  };
  const float reach = node_reach();

  // Off the node (its anchor must stay Xenomass), full, then to the
  // nearest town.
  const qv_gen::Town& town = nearest_town(g, g.position());
  travel(g,
         g.angle_of(g.position()) +
             std::copysign(120.0f / g.planet().radius, wrap_angle(town.angle - g.angle_of(g.position()))),
         60.0f, 0.0f);
  g.play(
      600, [&](std::uint64_t) { return Controls{.absorb = true, .aim = g.below(30.0f)}; },
      [&] { return g.stored() + 10 >= g.capacity(); });
  const std::uint64_t rubble_at_town = g.count_near(g.sim().rubble, town.centre, 300.0f);
  const std::uint64_t colony = g.conquest().human;
  EXPECT_TRUE(travel(g, town.angle, 150.0f, 220.0f));
  g.note("at the town");
  const std::size_t humans = g.humans();
  const std::uint32_t kills = g.director().human_kills;

  Fight f;
  fight(g, town, g.frames() + 30 * 60, f, [&] { return g.director().human_kills > kills; });
  g.note("first kill");
  EXPECT_GT(f.shots_seen, 0u);
  EXPECT_GT(g.director().human_kills, kills);
  EXPECT_GT(g.human_remains, 0u);  // Flesh where one of the colony fell
  fight(g, town, g.frames() + 10 * 60, f);
  EXPECT_GT(g.count_near(g.sim().rubble, town.centre, 300.0f), rubble_at_town);  // shots land as cells
  EXPECT_LT(g.conquest().human, colony);                                         // the colony's buildings, eaten
  // Meanwhile the node has grown its reach, and its Xenomass beyond the
  // planting (unless the colony has already dug its anchor out).
  if (g.nodes() == 1) {
    EXPECT_GT(node_reach(), reach);
    EXPECT_GT(g.count_near(g.sim().xenomass, node, 170.0f), planted);
  } else {
    EXPECT_TRUE(g.seen.contains(std::string(xeno::NODE_LOST_MESSAGE)));
  }

  fight(g, town, SCRIPT_FRAMES, f, [&] { return g.outcome() != sim::Outcome::Playing; });
  g.note("fought");
  if (g.outcome() == sim::Outcome::Lost) {  // destroyed with no node left: the banner until the end
    EXPECT_TRUE(g.seen.contains(std::string(player::LOST_MESSAGE)));
    g.play(SCRIPT_FRAMES - g.frames(), [](std::uint64_t) { return Controls{}; });
    EXPECT_EQ(g.message_text().rfind("CATALYST DESTROYED\nPress Enter to try a new planet\n\n", 0), 0u);
  }
  g.note("three minutes");
  // The colony hunts the Catalyst: the threat's announcements, and waves.
  const units::Director& d = g.director();
  EXPECT_GE(d.threat, 1.0f);
  EXPECT_GE(d.announced_level, 1);
  EXPECT_TRUE(g.seen.contains("Colonial security is hunting the Catalyst.") ||
              g.seen.contains("Threat level 2: flame and cryo squads deployed."));
  EXPECT_GT(g.most_humans(), humans);
  EXPECT_GE(g.human_remains, g.human_deaths * 3 / 4);
  EXPECT_EQ(g.broken(), "");
  EXPECT_EQ(g.hud_fault, "");
  std::printf("    lance frames %u; messages seen:\n", g.lance_frames);
  for (const auto& m : g.seen) std::printf("      %s\n", m.c_str());
}

// How the pool runs the play: a thread limit (0: all threads) and a
// participant count forced on every call (0: as the work decides).
struct PoolSetup {
  std::size_t threads = 0;
  std::size_t participants = 0;
  const char* name = "";
};
void PrintTo(const PoolSetup& setup, std::ostream* os) { *os << setup.name; }

class PlayThrough : public testing::TestWithParam<PoolSetup> {};

TEST_P(PlayThrough, ThreeMinutesOnASmallPlanet) {
  const PoolSetup setup = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers one run is enough (a minute); the release run
  // compares the thread counts.
  if (setup.threads != 0 || setup.participants != 0) GTEST_SKIP() << "threads are compared in the release run";
#endif
  std::optional<tasks::ThreadLimit> limit;
  if (setup.threads != 0) limit.emplace(setup.threads);
  std::optional<tasks::ForceParticipants> force;
  if (setup.participants != 0) force.emplace(setup.participants);
  Script g;
  play_the_script(g);
  EXPECT_EQ(g.frames(), SCRIPT_FRAMES);
  const play::StateHash h = play::state_hash(g.world());
  std::printf("after %llu frames: %s\n", static_cast<unsigned long long>(g.frames()), h.describe().c_str());
  EXPECT_EQ(h.whole(), GOLDEN) << "the game played differently: " << h.describe();
}

INSTANTIATE_TEST_SUITE_P(Threads, PlayThrough,
                         testing::Values(PoolSetup{1, 0, "OneThread"}, PoolSetup{0, 0, "AllThreads"},
                                         PoolSetup{0, 8, "EightParticipants"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
