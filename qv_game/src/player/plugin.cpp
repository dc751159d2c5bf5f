// PlayerPlugin, the Catalyst's spawn, and the systems that adapt the World
// to the plain functions of control, observing and drawing.
#include <algorithm>

#include "qv_game/player.hpp"
#include "qv_hex/hex.hpp"

namespace player {

// ----------------------------------------------------------- observe, draw

void observe_cell(const qv_sim::World& cells, std::span<const Material> materials, Vec2 cursor, Player& player) {
  const qv_hex::CellPos c = qv_hex::world_to_cell(cursor.x, cursor.y);
  if (!cells.in_world(c.col, c.row)) return;
  const MaterialId id = qv_sim::cell::material(cells.at(c.col, c.row));
  if (materials[id].phase != qv_matter::Phase::Void) player.codex.insert(id);
}

namespace {

engine::Color with_alpha(engine::Color c, float a) { return engine::Color{c.r, c.g, c.b, a}; }

Vec2 rotated(Vec2 d, float c, float s) { return Vec2{d.x * c - d.y * s, d.x * s + d.y * c}; }

// The absorb cone's half-angle as drawn, 0.69 rad.
constexpr float CONE_COS = 0.771246f;
constexpr float CONE_SIN = 0.6365372f;

}  // namespace

void draw_catalyst(engine::Shapes& shapes, Vec2 position, const body::Body& body, const body::Health& health,
                   const Player& player, const input::PlayerInput& in) {
  const float r = body.radius;
  const float alpha = player.hidden ? HIDDEN_ALPHA : 1.0f;
  shapes.circle(position, r, with_alpha(BODY_COLOR, alpha), 32);
  const float integrity = std::max(std::clamp(health.hp / health.max_hp, 0.0f, 1.0f), 0.05f);
  shapes.circle(position, integrity * 0.6f * r, with_alpha(INTEGRITY_COLOR, alpha), 32);

  Vec2 d = geom::normalize_or_zero(in.cursor_world - position);
  if (d.x == 0.0f && d.y == 0.0f) d = Vec2{1.0f, 0.0f};
  shapes.line(position + d * r, position + d * (r + 10.0f), AIM_COLOR);
  if (!in.absorb) return;
  shapes.line(position, position + rotated(d, CONE_COS, -CONE_SIN) * (r + 48.0f), CONE_COLOR);
  shapes.line(position, position + rotated(d, CONE_COS, CONE_SIN) * (r + 48.0f), CONE_COLOR);
}

// ------------------------------------------------------------------ spawn

engine::Entity spawn_catalyst(engine::Commands& commands, Vec2 at) {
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
  return commands.spawn(engine::Transform::from_xyz(at.x, at.y, CATALYST_DEPTH), b, h, body::Faction::Catalyst,
                        Player{}, sim::GameEntity{});
}

// ---------------------------------------------------------------- plugin

void PlayerPlugin::build(engine::App& app) const {
  app.add_systems(engine::Stage::FixedUpdate, sim::GameSet::Act, {control, absorb_emit, abilities, crucible_tick})
      .add_systems(engine::Stage::FixedUpdate, sim::GameSet::Post, {ramming, death})
      .add_systems(engine::Stage::Update, {draw_player, observe});
}

namespace {

// The components of the single entity with Player; none when there is not
// exactly one, or it lacks one of the components asked for.
template <class... Cs>
auto the_catalyst(engine::World& world) -> decltype(world.query<Cs...>().single()) {
  if (world.query<const Player>().count() != 1) return std::nullopt;
  return world.query<Cs...>().single();
}

}  // namespace

std::optional<Vec2> catalyst_position(engine::World& world) {
  auto one = the_catalyst<const Player, const engine::Transform>(world);
  if (!one) return std::nullopt;
  return std::get<2>(*one).translation.xy();
}

void control(engine::World& world) {
  const auto* s = world.get_resource<sim::Sim>();
  const auto* outcome = world.get_resource<sim::Outcome>();
  const auto* view = world.get_resource<input::DebugView>();
  auto* in = world.get_resource<input::PlayerInput>();
  if (s == nullptr || outcome == nullptr || view == nullptr || in == nullptr) return;
  auto one = the_catalyst<const engine::Transform, body::Body, body::Health, Player>(world);
  if (!one) return;
  auto& [entity, transform, body, health, player] = *one;
  steer(*outcome, s->materials->materials, s->planet.world.gravity_centre, view->north_up, *in,
        transform.translation.xy(), body, health, player);
}

// Filled by the absorbing, ability, chemistry, ramming and death steps.
void absorb_emit(engine::World&) {}
void abilities(engine::World&) {}
void crucible_tick(engine::World&) {}
void ramming(engine::World&) {}
void death(engine::World&) {}

void draw_player(engine::World& world) {
  auto* shapes = world.get_resource<engine::Shapes>();
  const auto* in = world.get_resource<input::PlayerInput>();
  if (shapes == nullptr || in == nullptr) return;
  auto one = the_catalyst<const engine::Transform, const body::Body, const body::Health, const Player>(world);
  if (!one) return;
  const auto& [entity, transform, body, health, player] = *one;
  draw_catalyst(*shapes, transform.translation.xy(), body, health, player, *in);
}

void observe(engine::World& world) {
  const auto* s = world.get_resource<sim::Sim>();
  const auto* in = world.get_resource<input::PlayerInput>();
  if (s == nullptr || in == nullptr) return;
  auto one = the_catalyst<Player>(world);
  if (!one) return;
  observe_cell(s->planet.world, s->materials->materials, in->cursor_world, std::get<1>(*one));
}

}  // namespace player
