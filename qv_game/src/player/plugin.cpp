// PlayerPlugin, the Catalyst's spawn, and the systems that adapt the World
// to the plain functions of control, observing and drawing.
#include <algorithm>

#include "qv_game/player.hpp"
#include "qv_game/sim.hpp"
#include "qv_game/xeno.hpp"
#include "qv_hex/hex.hpp"

namespace player {

// ----------------------------------------------------------- observe, draw

void observe_cell(const qv_sim::World& cells, std::span<const Material> materials, Vec2 cursor, Player& player) {
  // The cursor's world position is mapped to the hex cell under it; a cursor off the grid records
  // nothing.
  const qv_hex::CellPos c = qv_hex::world_to_cell(cursor.x, cursor.y);
  if (!cells.in_world(c.col, c.row)) return;
  const MaterialId id = qv_sim::cell::material(cells.at(c.col, c.row));
  // Void-phase materials never enter the codex, so pointing at empty space teaches the player
  // nothing.
  if (materials[id].phase != qv_matter::Phase::Void) player.codex.insert(id);
}

namespace {

// Keeps the red, green and blue of c and replaces only its alpha.
engine::Color with_alpha(engine::Color c, float a) { return engine::Color{c.r, c.g, c.b, a}; }

// Rotates d by the angle whose cosine is c and sine is s; passing -s rotates by the same angle the
// other way.
Vec2 rotated(Vec2 d, float c, float s) { return Vec2{d.x * c - d.y * s, d.x * s + d.y * c}; }

// The absorb cone's half-angle as drawn, 0.69 rad.
constexpr float CONE_COS = 0.771246f;
constexpr float CONE_SIN = 0.6365372f;

}  // namespace

// Draws the body disc, an inner disc sized by remaining health, a short aim tick toward the cursor
// and, while absorbing, the two edges of the absorb cone.
void draw_catalyst(engine::Shapes& shapes, Vec2 position, const body::Body& body, const body::Health& health,
                   const Player& player, const input::PlayerInput& in) {
  const float r = body.radius;
  // A hidden Catalyst draws every part at HIDDEN_ALPHA.
  const float alpha = player.hidden ? HIDDEN_ALPHA : 1.0f;
  shapes.circle(position, r, with_alpha(BODY_COLOR, alpha), 32);
  // The inner disc's radius is 0.6 r times hp over max_hp, clamped to 0..1 and floored at 0.05 so
  // the core never vanishes: hp 30 of 100 gives 0.18 r, and hp 2 of 100 gives 0.03 r.
  const float integrity = std::max(std::clamp(health.hp / health.max_hp, 0.0f, 1.0f), 0.05f);
  shapes.circle(position, integrity * 0.6f * r, with_alpha(INTEGRITY_COLOR, alpha), 32);

  Vec2 d = geom::normalize_or_zero(in.cursor_world - position);
  // With the cursor exactly on the centre there is no direction, so the aim falls back to +x and
  // the lines still have length.
  if (d.x == 0.0f && d.y == 0.0f) d = Vec2{1.0f, 0.0f};
  // The aim tick starts at the rim and reaches 10 units past it.
  shapes.line(position + d * r, position + d * (r + 10.0f), AIM_COLOR);
  if (!in.absorb) return;
  // The cone edges are the aim rotated by minus and plus the half-angle, each drawn from the
  // centre out to r + 48.
  shapes.line(position, position + rotated(d, CONE_COS, -CONE_SIN) * (r + 48.0f), CONE_COLOR);
  shapes.line(position, position + rotated(d, CONE_COS, CONE_SIN) * (r + 48.0f), CONE_COLOR);
}

// ------------------------------------------------------------------ spawn

engine::Entity spawn_catalyst(engine::Commands& commands, Vec2 at) {
  // Every body and health field is set explicitly. The Catalyst starts at the tier 0 radius with
  // 100 of 100 hp.
  body::Body b;
  b.velocity = Vec2{};
  b.thrust = Vec2{};
  b.contact_normal = Vec2{};
  b.radius = TIER_RADIUS[0];
  b.mass = 1.0f;
  b.gravity_scale = 1.0f;
  b.air_drag = 1.2f;
  b.liquid_drag = 4.0f;
  b.impact_speed = 0.0f;
  b.pass_through = false;
  b.grounded = false;
  b.in_liquid = false;
  body::Health h;
  h.hp = 100.0f;
  h.max_hp = 100.0f;
  h.armor = 0.0f;
  h.heat_tolerance = 600.0f;
  h.organic = true;
  h.mechanical = false;
  // The Player and GameEntity components are attached alongside the body, health and Catalyst
  // faction, at depth CATALYST_DEPTH.
  return commands.spawn(engine::Transform::from_xyz(at.x, at.y, CATALYST_DEPTH), b, h, body::Faction::Catalyst,
                        Player{}, sim::GameEntity{});
}

// ---------------------------------------------------------------- plugin

void PlayerPlugin::build(engine::App& app) const {
  // The fixed-step systems go in the Act and Post sets of FixedUpdate. observe and draw_player run
  // in Update, once per frame, because they follow the cursor and feed drawing.
  app.init_resource<Candidates>()
      .add_systems<control, absorb_emit, abilities, crucible_tick>(engine::Stage::FixedUpdate, sim::GameSet::Act)
      .add_systems<ramming, death>(engine::Stage::FixedUpdate, sim::GameSet::Post)
      .add_systems<observe, draw_player>(engine::Stage::Update);
}

// Query tuples put the entity first, so for Player, Transform the transform is element 2. When
// single() yields nothing, there is no position.
std::optional<Vec2> catalyst_position(engine::Query<const Player, const engine::Transform>& catalyst) {
  auto one = catalyst.single();
  if (!one) return std::nullopt;
  return std::get<2>(*one).translation.xy();
}

// Builds the same query from the World and reuses the query overload.
std::optional<Vec2> catalyst_position(engine::World& world) {
  auto catalyst = world.query<const Player, const engine::Transform>();
  return catalyst_position(catalyst);
}

void control(engine::Res<sim::Sim> sim, engine::Res<sim::Outcome> outcome, engine::Res<input::DebugView> view,
             engine::ResMut<input::PlayerInput> in, Catalyst catalyst) {
  // Without a single Catalyst the frame's input is ignored.
  auto one = catalyst.single();
  if (!one) return;
  auto& [entity, transform, body, health, player] = *one;
  // steer gets the gravity centre and the north_up view flag as well as the input, so control can
  // depend on which way is down.
  steer(*outcome, sim->materials->materials, sim->planet.world.gravity_centre, view->north_up, *in,
        transform.translation.xy(), body, health, player);
}

void observe(engine::Res<sim::Sim> sim, engine::Res<input::PlayerInput> in, engine::Query<Player> catalyst) {
  auto one = catalyst.single();
  if (!one) return;
  // Element 1 of the tuple is the Player, after the entity.
  observe_cell(sim->planet.world, sim->materials->materials, in->cursor_world, std::get<1>(*one));
}

void draw_player(
    engine::ResMut<engine::Shapes> shapes, engine::Res<input::PlayerInput> in,
    engine::Query<const engine::Transform, const body::Body, const body::Health, const Player> catalyst) {
  auto one = catalyst.single();
  if (!one) return;
  const auto& [entity, transform, body, health, player] = *one;
  // The drawing needs only values; every component is borrowed read-only.
  draw_catalyst(*shapes, transform.translation.xy(), body, health, player, *in);
}

}  // namespace player
