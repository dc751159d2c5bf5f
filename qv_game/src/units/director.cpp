// The colony's answer to the Catalyst: the threat it computes from what the
// Catalyst has done, and the waves, the orbital lance and the returning
// natives that follow from it. One fixed tick per call, all in 32-bit floats
// in the order written, every random choice from the tick's director stream.
#include <algorithm>
#include <cmath>

#include "geom/fmath.hpp"

#include "qv_game/units.hpp"

namespace units {

namespace {

// An angle about the centre in [0, 2 pi) for one in [-pi, pi].
float positive_angle(float a) { return a < 0.0f ? a + geom::TAU : a; }

// Unit vector pointing out from the centre at the given angle; drop points and the lance beam are
// both built from it.
Vec2 heading(float angle) { return Vec2{geom::cos(angle), geom::sin(angle)}; }

}  // namespace

// ---------------------------------------------------------------- threat

float threat_level(const Director& director, const sim::Conquest& conquest) {
  // Threat sums four terms and is capped at MAX_THREAT: 0.06 per human killed near the Catalyst,
  // up to 12 for the share of humans lost, 300 times the Xenomass share of initial matter, and one
  // per 3600 contact ticks. For example, 10 kills (0.6), half the humans gone (6), 1% Xenomass (3)
  // and 1800 contact ticks (0.5) give 10.1 before the cap.
  float sum = 0.06f * static_cast<float>(director.human_kills);
  // A zero initial count skips its term instead of dividing by zero.
  if (conquest.human_initial != 0)
    sum += 12.0f * (1.0f - static_cast<float>(conquest.human) / static_cast<float>(conquest.human_initial));
  if (conquest.matter_initial != 0)
    sum += 300.0f * static_cast<float>(conquest.xenomass) / static_cast<float>(conquest.matter_initial);
  // contact_ticks grows once for each AI pass in which a human unit tracked the Catalyst.
  sum += static_cast<float>(director.contact_ticks) / 3600.0f;
  return std::min(sum, MAX_THREAT);
}

// Levels 1 to 4 pick their own text; 0, negatives and anything above 4 fall back to the table's
// last entry.
std::string_view threat_text(std::int32_t level) {
  if (level >= 1 && level <= 4) return THREAT_TEXTS[static_cast<std::size_t>(level - 1)];
  return THREAT_TEXTS.back();
}

void announce(Director& director, sim::Messages& messages) {
  // The threat is floored to a level, and a message goes out only when that level rises above the
  // highest one announced so far. Each level is therefore announced at most once until the
  // Director is reset, and a falling threat stays silent.
  const std::int32_t level = geom::floor_i32(director.threat);
  if (level <= director.announced_level) return;
  director.announced_level = level;
  messages.push(threat_text(level));
}

// ---------------------------------------------------------------- waves

std::span<const UnitKind> wave_for(float threat) {
  // Picks the highest tier t below WAVES.size() that the threat reaches. Threat 2.7 gives tier 2,
  // while a threat below 1, or NaN, keeps tier 0.
  std::size_t tier = 0;
  for (std::size_t t = 1; t < WAVES.size(); ++t)
    if (threat >= static_cast<float>(t)) tier = t;
  return WAVES[tier];
}

// The interval starts at 24, shrinks by 3.5 per threat point and never goes below 6. Threat 2
// gives 17, and threat 6 gives 6.
float wave_interval(float threat) { return std::max(24.0f - 3.5f * threat, 6.0f); }

bool wave_allowed(float threat, std::uint32_t humans) {
  // The negated test also refuses a wave when the threat is NaN.
  if (!(threat >= WAVE_MIN_THREAT)) return false;
  // Waves stop once the living humans reach 25 per threat point plus 30, so threat 2 caps them at
  // 80. The sum is taken in 64 bits, so adding 30 to a large floored value cannot overflow.
  const std::int64_t cap = std::int64_t{geom::floor_i32(25.0f * threat)} + 30;
  return std::int64_t{humans} < cap;
}

// Angle of the Catalyst about the planet centre, in [-pi, pi] as atan2 gives it.
float catalyst_angle(Vec2 catalyst, Vec2 centre) { return geom::atan2(catalyst.y - centre.y, catalyst.x - centre.x); }

// At DROPSHIP_THREAT or more, a coin sends a dropship over the Catalyst. Otherwise the wave lands
// at the town nearest the Catalyst, or, with no towns, DROP_HEIGHT above the Catalyst on the side
// away from the centre.
Drop choose_drop(const qv_gen::Planet& planet, Vec2 catalyst, float threat, qv_sim::Rng& stream) {
  const Vec2 c = planet.centre();
  if (threat >= DROPSHIP_THREAT && stream.coin()) {
    // The top 24 bits of a draw become u in [0, 1), exact in a float. The factor 2u - 1 then
    // spreads the angle by up to DROPSHIP_SPREAD on either side of the Catalyst.
    const float u = static_cast<float>(stream.next() >> 40) * 0x1p-24f;
    const float theta = positive_angle(catalyst_angle(catalyst, c)) + (2.0f * u - 1.0f) * DROPSHIP_SPREAD;
    const float r = planet.surface_at(theta) + DROP_HEIGHT;
    return {c + r * heading(theta), true};
  }
  // A linear scan for the nearest town. On a tie the earlier town stays, because only a strictly
  // smaller distance replaces it.
  const qv_gen::Town* nearest = nullptr;
  float best = 0.0f;
  for (const qv_gen::Town& town : planet.towns) {
    const float d = geom::distance(town.centre, catalyst);
    if (nearest == nullptr || d < best) {
      nearest = &town;
      best = d;
    }
  }
  if (nearest != nullptr) return {nearest->centre, false};
  return {catalyst + DROP_HEIGHT * geom::normalize_or_zero(catalyst - c), false};
}

// Units line up along the local tangent at the drop point, WAVE_SPACING apart starting WAVE_FIRST
// along it, and are lifted WAVE_LIFT outwards. Each unit gets the Catalyst's position at send time
// as its home.
void send_wave(engine::Commands& commands, const qv_gen::Planet& planet, Vec2 catalyst, float threat,
               qv_sim::Rng& stream, sim::Messages& messages) {
  const std::span<const UnitKind> wave = wave_for(threat);
  const Drop drop = choose_drop(planet, catalyst, threat, stream);
  const Vec2 up = geom::normalize_or_zero(drop.at - planet.centre());
  // The tangent is up turned a quarter turn clockwise.
  const Vec2 tangent{up.y, -up.x};
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const float along = WAVE_SPACING * static_cast<float>(i) + WAVE_FIRST;
    const Vec2 at = drop.at + along * tangent + WAVE_LIFT * up;
    spawn_unit(commands, wave[i], at.x, at.y, catalyst.x, catalyst.y);
  }
  // Only dropship drops are announced.
  if (drop.by_dropship) messages.push(DROPSHIP_MESSAGE);
}

// ---------------------------------------------------------------- the lance

void advance_lance(sim::Sim& sim, Director& director, float pa, sim::Messages& messages) {
  // Below LANCE_THREAT the timer stops running down, but a lance that is already armed still
  // counts down and strikes.
  if (director.threat >= LANCE_THREAT) {
    // Not rearmed by the charge: it stays run out until the strike sets it.
    director.lance_timer -= DIRECTOR_STEP;
    if (director.lance_timer <= 0.0f && !director.lance) {
      // The angle is fixed when the lance is armed, so moving the Catalyst during the countdown
      // does not move the strike.
      director.lance = Lance{LANCE_COUNTDOWN, positive_angle(pa)};
      messages.push(LANCE_MESSAGE);
    }
  }
  if (!director.lance) return;
  // The arming call already counts down once, so a LANCE_COUNTDOWN of N strikes N calls after
  // arming, and on the same call if N is 0.
  if (director.lance->countdown > 0) {
    --director.lance->countdown;
    return;
  }
  const float angle = director.lance->angle;
  // The lance is cleared before it strikes, so each arming fires only once.
  director.lance.reset();
  director.lance_timer = LANCE_REARM;
  strike_lance(sim, angle);
}

// The beam descends from the atmosphere radius in BEAM_STEP steps to BEAM_DEPTH below the surface.
// At each step it places plasma on the cells at each BEAM_LINES offset across the beam, skipping
// cells outside the world and core matter. It then explodes the surface cell.
void strike_lance(sim::Sim& sim, float angle) {
  qv_sim::World& world = sim.planet.world;
  const Vec2 c = sim.planet.centre();
  const Vec2 dir = heading(angle);
  // side is dir turned a quarter turn clockwise, so the BEAM_LINES offsets spread across the
  // beam's width.
  const Vec2 side{geom::sin(angle), -geom::cos(angle)};
  const float ground = sim.planet.surface_at(angle);
  const float bottom = ground - BEAM_DEPTH;
  const float top = sim.planet.atmosphere_radius;
  // r is computed from the step index rather than by repeated subtraction. The negated test ends
  // the loop once r reaches bottom, and also when either value is NaN.
  for (std::uint32_t i = 0;; ++i) {
    const float r = top - BEAM_STEP * static_cast<float>(i);
    if (!(r > bottom)) break;
    const Vec2 base = c + r * dir;
    for (const float k : BEAM_LINES) {
      const Vec2 p = base + k * side;
      const qv_hex::CellPos cell = qv_hex::world_to_cell(p.x, p.y);
      if (!world.in_world(cell.col, cell.row)) continue;
      if (qv_sim::cell::material(world.at(cell.col, cell.row)) == sim.core_matter) continue;
      world.place(cell.col, cell.row, sim.plasma);
    }
  }
  const Vec2 impact = c + ground * dir;
  const qv_hex::CellPos hit = qv_hex::world_to_cell(impact.x, impact.y);
  world.explode(hit.col, hit.row);
}

// ---------------------------------------------------------------- natives

std::uint32_t native_cap(std::span<const qv_gen::NativeSpawn> nests) {
  // Each nest adds its NEST_CAP entry, or 1 when its kind lies beyond that table.
  std::uint32_t cap = 0;
  for (const qv_gen::NativeSpawn& nest : nests) cap += nest.kind < NEST_CAP.size() ? NEST_CAP[nest.kind] : 1;
  return cap;
}

// Once per NATIVE_PERIOD of timer, one native returns at a uniformly picked nest, provided the
// living natives are below the cap. When the picked nest's kind has no return entry, that period
// passes with no return.
void respawn_natives(engine::Commands& commands, const qv_gen::Planet& planet, Director& director,
                     std::uint32_t natives, qv_sim::Rng& stream) {
  director.native_timer -= DIRECTOR_STEP;
  if (director.native_timer > 0.0f) return;
  director.native_timer = NATIVE_PERIOD;
  const std::span<const qv_gen::NativeSpawn> nests = planet.natives;
  if (nests.empty() || natives >= native_cap(nests)) return;
  // A multiply-shift maps the top 32 bits of a draw onto [0, size) without a modulo. With 3 nests,
  // a top half equal to half of 2^32 gives index 1.
  const std::uint64_t pick = ((stream.next() >> 32) * std::uint64_t{nests.size()}) >> 32;
  const qv_gen::NativeSpawn& nest = nests[pick];
  if (nest.kind >= NEST_RETURNS.size() || !NEST_RETURNS[nest.kind]) return;
  // The returning native is homed on its nest.
  spawn_unit(commands, *NEST_RETURNS[nest.kind], nest.pos.x, nest.pos.y, nest.pos.x, nest.pos.y);
}

// ---------------------------------------------------------------- one tick

void direct(engine::Commands& commands, sim::Sim& sim, Director& director, const sim::Conquest& conquest,
            sim::Outcome outcome, sim::Messages& messages, std::optional<Vec2> catalyst, Census census) {
  // After the game ends, or while there is no Catalyst, nothing runs, so every timer and the
  // threat freeze.
  if (outcome != sim::Outcome::Playing || !catalyst) return;
  const qv_gen::Planet& planet = sim.planet;
  const Vec2 at = *catalyst;

  // Threat is recomputed each tick, before the announcement and the wave logic that read it.
  director.threat = threat_level(director, conquest);
  announce(director, messages);
  // The stream is seeded from the tick and the planet seed. The drop draws come out of it before
  // the native pick, so reordering these steps changes later choices.
  qv_sim::Rng stream = director_stream(planet.world.tick, planet.seed);

  director.wave_timer -= DIRECTOR_STEP;
  // The timer restarts from the current threat even when the wave is refused, so a refused wave
  // waits a full interval.
  if (director.wave_timer <= 0.0f) {
    director.wave_timer = wave_interval(director.threat);
    if (wave_allowed(director.threat, census.humans))
      send_wave(commands, planet, at, director.threat, stream, messages);
  }

  advance_lance(sim, director, catalyst_angle(at, planet.centre()), messages);
  respawn_natives(commands, planet, director, census.natives, stream);
}

// Counts units by faction into the census, then runs one director tick.
void director(engine::Commands& commands, engine::ResMut<sim::Sim> sim, engine::ResMut<Director> director,
              engine::Res<sim::Conquest> conquest, engine::Res<sim::Outcome> outcome,
              engine::ResMut<sim::Messages> messages, CatalystAt catalyst,
              engine::Query<const Unit, const body::Faction> units) {
  Census census;
  for (auto [entity, unit, faction] : units) {
    if (faction == body::Faction::Human) ++census.humans;
    if (faction == body::Faction::Native) ++census.natives;
  }
  direct(commands, *sim, *director, *conquest, *outcome, *messages, player::catalyst_position(catalyst), census);
}

}  // namespace units
