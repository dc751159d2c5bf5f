/*
 * A Hasher folds each 64-bit word into its state through qv_sim::sm, and every other value is
 * reduced to such words: floats by their bit pattern, strings by their length and then packed
 * bytes. state_hash builds the three parts in turn: the planet's cell world, then every GameEntity
 * in query order through one shared Hasher with the entity count last, then the resources. The
 * entity part depends on that order, so two worlds with the same entities stored in a different
 * order give different hashes.
 */
#pragma once
// One number for the whole state of a running game, field by field (never
// through padding bytes): every cell word of the world with its tick, cell
// counter, fields and pending dirty rectangles; every game entity's id and
// components (Transform, Body, Health, Faction, Player, Unit, Projectile,
// Node); and the round's resources (Director, Conquest, Outcome, Spawned,
// Messages, PlayerInput). Values measured by a clock (the world step's
// duration) are left out. Kept in three parts so a mismatch says where.

#include <bit>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "engine/engine.hpp"
#include "qv_game/player.hpp"
#include "qv_game/projectile.hpp"
#include "qv_game/sim.hpp"
#include "qv_game/units.hpp"
#include "qv_game/xeno.hpp"
#include "qv_sim/rng.hpp"

namespace play {

class Hasher {
 public:
  // The word is xored in before mixing, so order counts: hashing 1 then 2 gives a different value
  // from 2 then 1.
  void word(std::uint64_t v) { h_ = qv_sim::sm(h_ ^ v); }
  // Hashes the exact bits, so 0.0f and -0.0f differ even though they compare equal.
  void num(float v) { word(std::bit_cast<std::uint32_t>(v)); }
  void num(bool v) { word(v ? 1 : 0); }
  void vec(geom::Vec2 v) {
    num(v.x);
    num(v.y);
  }
  // Writes the length first, then packs eight bytes per word with the lowest shift first, flushing
  // the final partial word. For "hello" that is word(5) and then one word with the bytes at shifts
  // 0, 8, 16, 24 and 32; an empty string adds only word(0).
  void text(std::string_view s) {
    word(s.size());
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      w |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * (i % 8));
      if (i % 8 == 7 || i + 1 == s.size()) {
        word(w);
        w = 0;
      }
    }
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0x51A7E0F0A11C0DEull;
};

struct StateHash {
  std::uint64_t cells = 0;
  std::uint64_t entities = 0;
  std::uint64_t resources = 0;

  // Mixes the three part hashes in a fresh Hasher, so one value compares two runs while the parts,
  // shown by describe, say which area differs.
  std::uint64_t whole() const {
    Hasher h;
    h.word(cells);
    h.word(entities);
    h.word(resources);
    return h.value();
  }
  std::string describe() const {
    return fmt::format("whole {:#018x} (cells {:#018x}, entities {:#018x}, resources {:#018x})", whole(), cells,
                       entities, resources);
  }
};

// Hashes the world's scalars, the field count and each field, then for each chunk its CHUNK_CELLS
// cell words and its dirty tile rectangles.
inline std::uint64_t hash_cells(const qv_sim::World& w) {
  Hasher h;
  h.word(w.tick);
  h.word(w.seed);
  h.word(w.cell_counter);
  h.word(w.fields.size());
  for (const qv_sim::Field& f : w.fields) {
    h.num(f.x);
    h.num(f.y);
    h.num(f.radius);
    h.num(f.strength);
    h.word(f.ttl);
  }
  for (std::size_t k = 0; k < w.chunk_count(); ++k) {
    const qv_sim::Cell* cells = w.chunk_ptrs[k];
    for (std::size_t i = 0; i < qv_sim::CHUNK_CELLS; ++i) h.word(cells[i]);
    for (const auto& tile : w.dirty[k].tiles) {
      const qv_sim::TileRect r = tile.load();
      // Empty rectangles add nothing. Each of the others packs its corners into two words, casting
      // through uint32 so a negative coordinate keeps its bits rather than being sign-extended.
      if (r.empty()) continue;
      h.word((std::uint64_t{static_cast<std::uint32_t>(r.min_x)} << 32) | static_cast<std::uint32_t>(r.min_y));
      h.word((std::uint64_t{static_cast<std::uint32_t>(r.max_x)} << 32) | static_cast<std::uint32_t>(r.max_y));
    }
  }
  return h.value();
}

inline void hash_entity(engine::World& w, engine::Entity e, Hasher& h) {
  // Every component block starts with its own tag word, 1 to 8, so an entity lacking a component
  // never hashes like one whose component happens to produce the same words.
  h.word(e.to_bits());
  if (const auto* tf = w.get<engine::Transform>(e)) {
    h.word(1);
    h.num(tf->translation.x);
    h.num(tf->translation.y);
    h.num(tf->translation.z);
    h.num(tf->roll);
  }
  if (const auto* b = w.get<body::Body>(e)) {
    h.word(2);
    h.vec(b->velocity);
    h.vec(b->thrust);
    h.vec(b->contact_normal);
    for (float v : {b->radius, b->mass, b->gravity_scale, b->air_drag, b->liquid_drag, b->impact_speed}) h.num(v);
    h.num(b->pass_through);
    h.num(b->grounded);
    h.num(b->in_liquid);
  }
  if (const auto* hp = w.get<body::Health>(e)) {
    h.word(3);
    for (float v : {hp->hp, hp->max_hp, hp->armor, hp->heat_tolerance}) h.num(v);
    h.num(hp->organic);
    h.num(hp->mechanical);
  }
  if (const auto* f = w.get<body::Faction>(e)) {
    h.word(4);
    h.word(static_cast<std::uint64_t>(*f));
  }
  if (const auto* p = w.get<player::Player>(e)) {
    h.word(5);
    h.word(p->stacks.size());
    for (const player::Stack& s : p->stacks) {
      h.word(s.material);
      h.word(s.count);
      h.num(s.temperature);
    }
    // A presence flag comes before the optional text, so "no last reaction" differs from an empty
    // one.
    h.num(p->last_reaction.has_value());
    if (p->last_reaction) h.text(*p->last_reaction);
    h.word(p->tier);
    h.word(p->absorbed_total);
    h.word(p->selected);
    h.word(p->codex.size());
    for (auto id : p->codex) h.word(id);
    for (float v : {p->energy, p->max_energy, p->dash_cooldown, p->mass_factor}) h.num(v);
    h.num(p->hidden);
  }
  if (const auto* u = w.get<units::Unit>(e)) {
    h.word(6);
    h.vec(u->home);
    // An entity with no target hashes as the all-ones word.
    h.word(u->target ? u->target->to_bits() : ~0ull);
    h.vec(u->last_seen);
    h.num(u->link.has_value());
    if (u->link) {
      for (std::int32_t v : {u->link->circuit.col, u->link->circuit.row, u->link->battery.col, u->link->battery.row})
        h.word(static_cast<std::uint32_t>(v));
    }
    h.word(u->cooldown);
    h.num(u->patrol_dir);
    h.word(u->shots);
    h.num(u->has_target);
    h.num(u->active);
    h.word(static_cast<std::uint64_t>(u->kind));
  }
  if (const auto* p = w.get<projectile::Projectile>(e)) {
    h.word(7);
    h.num(p->payload.has_value());
    if (p->payload) {
      h.word(p->payload->material);
      h.word(p->payload->count);
      // The payload temperature is hashed as its 16-bit value.
      h.word(static_cast<std::uint16_t>(p->payload->temperature));
    }
    h.vec(p->velocity);
    h.word(p->life);
    h.num(p->damage);
    h.num(p->gravity_scale);
    h.word(static_cast<std::uint64_t>(p->faction));
    h.word(p->dig_power);
  }
  if (const auto* n = w.get<xeno::Node>(e)) {
    h.word(8);
    h.num(n->reach);
    h.num(n->max_reach);
    h.word(static_cast<std::uint32_t>(n->anchor.col));
    h.word(static_cast<std::uint32_t>(n->anchor.row));
    h.num(n->near_core);
  }
}

inline std::uint64_t hash_resources(engine::World& w) {
  Hasher h;
  const sim::Sim& s = w.resource<sim::Sim>();
  h.word(s.planet.seed);
  h.word(s.planet_number);
  const units::Director& d = w.resource<units::Director>();
  h.word(d.contact_ticks);
  h.num(d.lance.has_value());
  if (d.lance) {
    h.word(d.lance->countdown);
    h.num(d.lance->angle);
  }
  // Director floats are hashed in this fixed order; reordering the list changes every hash.
  for (float v : {d.threat, d.wave_timer, d.lance_timer, d.native_timer}) h.num(v);
  h.word(d.human_kills);
  h.word(d.native_kills);
  h.word(static_cast<std::uint32_t>(d.announced_level));
  const sim::Conquest& q = w.resource<sim::Conquest>();
  for (std::uint64_t v : {q.xenomass, q.core_initial, q.core, q.human_initial, q.human, q.matter_initial}) h.word(v);
  h.word(static_cast<std::uint64_t>(w.resource<sim::Outcome>()));
  h.num(w.resource<sim::Spawned>().value);
  const auto& messages = w.resource<sim::Messages>().entries;
  h.word(messages.size());
  for (const auto& m : messages) {
    h.text(m.text);
    h.num(m.left);
  }
  const input::PlayerInput& in = w.resource<input::PlayerInput>();
  // No selection hashes as 0xFF.
  h.word(in.select ? *in.select : 0xFFu);
  h.vec(in.move_dir);
  h.vec(in.cursor_world);
  h.word(static_cast<std::uint32_t>(in.cycle));
  h.num(in.zoom);
  for (bool b : {in.absorb, in.emit, in.heat, in.cool, in.shed, in.dash, in.mix, in.gravity_well, in.repulsor,
                 in.vacuum, in.infest})
    h.num(b);
  return h.value();
}

inline StateHash state_hash(engine::World& w) {
  StateHash out;
  out.cells = hash_cells(w.resource<sim::Sim>().planet.world);
  Hasher h;
  std::uint64_t n = 0;
  // The empty query with the GameEntity filter visits only marked entities, so anything without
  // the marker is left out of the hash.
  for (auto [e] : w.query<>().with<sim::GameEntity>()) {
    hash_entity(w, e, h);
    ++n;
  }
  // The count is appended after the entities, so a list that ends early cannot match a longer one
  // whose extra blocks hash to the starting state.
  h.word(n);
  out.entities = h.value();
  out.resources = hash_resources(w);
  return out;
}

}  // namespace play
