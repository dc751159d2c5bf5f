/*
 * Tests the World's entity, component, query, resource and command behaviour. Entities are slot
 * indices with a generation: despawning frees the slot, and reusing it bumps the generation so old
 * ids stay dead. Queries visit matching entities in ascending slot order, apply with/without
 * filters, and yield tuples whose first element is the Entity and whose other elements refer to
 * stored components. Commands reserve ids at once but change the world only when applied, which
 * App does between systems; commands aimed at dead entities are logged as warnings and skipped.
 */
#include "engine/ecs.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/log.hpp"

namespace {

using engine::Entity;
using engine::World;

struct Pos {
  int x = 0;
};
struct Vel {
  int v = 0;
};
// Tag and Skip are empty marker components, used only as query filters.
struct Tag {};
struct Skip {};

// Takes the index of the Entity that comes first in each query tuple.
std::vector<std::uint32_t> slots_of(auto&& query) {
  std::vector<std::uint32_t> out;
  for (auto item : query) out.push_back(std::get<0>(item).index);
  return out;
}

TEST(Entity, ReusedSlotGetsNewGenerationAndOldIdDies) {
  World w;
  const Entity a = w.spawn(Pos{1});
  const Entity b = w.spawn(Pos{2});
  // A slot's first occupant has generation 1.
  EXPECT_EQ(a.generation, 1u);
  ASSERT_TRUE(w.despawn(a));
  EXPECT_FALSE(w.is_alive(a));
  // Despawning an id that is already dead reports false.
  EXPECT_FALSE(w.despawn(a));

  const Entity c = w.spawn(Pos{3});
  EXPECT_EQ(c.index, a.index);
  EXPECT_EQ(c.generation, a.generation + 1);
  EXPECT_FALSE(w.is_alive(a));
  EXPECT_EQ(w.get<Pos>(a), nullptr);  // the stale id never reaches the new occupant
  ASSERT_NE(w.get<Pos>(c), nullptr);
  EXPECT_EQ(w.get<Pos>(c)->x, 3);
  EXPECT_EQ(w.get<Pos>(b)->x, 2);
  EXPECT_EQ(w.entity_count(), 2u);
}

TEST(Entity, BitsAreGenerationOverIndex) {
  const Entity e{7, 3};
  // Generation goes in the high 32 bits and index in the low 32: {7, 3} packs to 3 × 2^32 + 7.
  EXPECT_EQ(e.to_bits(), (std::uint64_t{3} << 32) | 7u);
  EXPECT_EQ(Entity::from_bits(e.to_bits()), e);
  World w;
  EXPECT_FALSE(w.is_alive(Entity{}));
}

TEST(Storage, RemovalKeepsEveryOtherComponentOnItsEntity) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 6; ++i) es.push_back(w.spawn(Pos{i * 10}));
  // Removing a component leaves the entity alive, and despawning slot 3 does not move the others'
  // values.
  w.remove<Pos>(es[1]);
  w.despawn(es[3]);
  for (int i : {0, 2, 4, 5}) EXPECT_EQ(w.get<Pos>(es[i])->x, i * 10) << i;
  EXPECT_FALSE(w.has<Pos>(es[1]));
  EXPECT_TRUE(w.is_alive(es[1]));
}

// Components inserted out of slot order, a freed slot reused: visits stay in
// ascending slot order and respect every filter.
TEST(Query, FiltersAndAscendingSlotOrder) {
  World w;
  std::vector<Entity> e;
  for (int i = 0; i < 8; ++i) e.push_back(w.spawn_empty());
  for (int i : {7, 5, 3, 1, 0, 2, 4, 6}) w.insert(e[i], Pos{i});
  for (int i : {6, 2, 1, 5, 0}) w.insert(e[i], Vel{i});
  for (int i : {0, 1, 2, 5, 6}) w.insert(e[i], Tag{});
  w.insert(e[1], Skip{});
  w.despawn(e[2]);
  // Reuses slot 2, freed just above, so slot 2 now holds Pos, Vel and Tag again.
  const Entity reused = w.spawn(Pos{20}, Vel{20}, Tag{});
  ASSERT_EQ(reused.index, 2u);

  EXPECT_EQ(slots_of(w.query<Pos>()), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(slots_of(w.query<Pos, Vel>()), (std::vector<std::uint32_t>{0, 1, 2, 5, 6}));
  EXPECT_EQ(slots_of(w.query<Pos>().without<Vel>()), (std::vector<std::uint32_t>{3, 4, 7}));
  // Tag is on slots 0, 1, 2, 5 and 6; Skip removes slot 1.
  EXPECT_EQ(slots_of(w.query<Vel>().with<Tag>().without<Skip>()), (std::vector<std::uint32_t>{0, 2, 5, 6}));
  EXPECT_EQ(slots_of(w.query<>().with<Skip>()), (std::vector<std::uint32_t>{1}));
  // An empty query visits every live entity.
  EXPECT_EQ(slots_of(w.query<>()), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

  // The tuple refers to the stored values.
  for (auto [ent, pos, vel] : w.query<Pos, const Vel>()) pos.x += vel.v;
  // e[6] had Pos 6 plus Vel 6 = 12; the reused slot had 20 + 20 = 40.
  EXPECT_EQ(w.get<Pos>(e[6])->x, 12);
  EXPECT_EQ(w.get<Pos>(reused)->x, 40);
}

TEST(Query, SingleNeedsExactlyOneMatch) {
  World w;
  EXPECT_FALSE(w.query<Pos>().single());
  const Entity a = w.spawn(Pos{1}, Tag{});
  auto one = w.query<Pos>().single();
  ASSERT_TRUE(one);
  EXPECT_EQ(std::get<0>(*one), a);
  w.spawn(Pos{2});
  // Two matches fail just as zero matches do.
  EXPECT_FALSE(w.query<Pos>().single());
  EXPECT_TRUE(w.query<Pos>().with<Tag>().single());
  EXPECT_EQ(w.query<Pos>().count(), 2u);
  EXPECT_TRUE(w.query<Pos>().get(a));
  // get() applies the query's filters, so a excluded by without<Tag> is not returned.
  EXPECT_FALSE(w.query<Pos>().without<Tag>().get(a));
}

TEST(Resources, OneValuePerType) {
  World w;
  EXPECT_EQ(w.get_resource<Pos>(), nullptr);
  w.insert_resource(Pos{4});
  // init_resource leaves an existing value alone; after removal it inserts a default, x = 0.
  EXPECT_EQ(w.init_resource<Pos>().x, 4);  // init keeps a present value
  w.insert_resource(Pos{5});
  EXPECT_EQ(w.resource<Pos>().x, 5);
  w.remove_resource<Pos>();
  EXPECT_EQ(w.get_resource<Pos>(), nullptr);
  EXPECT_EQ(w.init_resource<Pos>().x, 0);
}

TEST(Commands, TakeEffectWhenApplied) {
  World w;
  const Entity doomed = w.spawn(Pos{1});
  engine::Commands& cmd = w.commands();
  const Entity made = cmd.spawn(Pos{7}, Tag{});
  // Queued before the despawn and applied in that order, so the insert is not warned about.
  cmd.insert(doomed, Vel{3});
  cmd.despawn(doomed);
  EXPECT_TRUE(w.is_alive(made));   // the id is reserved at once...
  EXPECT_FALSE(w.has<Pos>(made));  // ...its components come later
  EXPECT_TRUE(w.is_alive(doomed));

  w.apply_commands();
  EXPECT_EQ(w.get<Pos>(made)->x, 7);
  EXPECT_TRUE(w.has<Tag>(made));
  EXPECT_FALSE(w.is_alive(doomed));
  EXPECT_TRUE(cmd.empty());
}

TEST(Commands, DespawningADeadEntityWarnsAndChangesNothing) {
  // The ring buffer holds the last 8 lines; the format keeps only level and message for exact
  // comparison.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  sink->set_formatter(engine::line_format("%l %v"));
  engine::logger("engine")->sinks().push_back(sink);

  World w;
  const Entity gone = w.spawn(Pos{1});
  const Entity kept = w.spawn(Pos{2});
  w.commands().despawn(gone);
  // The second despawn finds slot 0, generation 1, already dead and warns, which is the "0v1" in
  // the log.
  w.commands().despawn(gone);  // the second finds it dead
  w.apply_commands();
  w.commands().insert(gone, Vel{1});
  w.apply_commands();

  // Removes the sink so later tests log as before.
  engine::logger("engine")->sinks().pop_back();
  const auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "warning despawn ignored: entity 0v1 does not exist\n");
  EXPECT_EQ(lines[1], "warning insert ignored: entity 0v1 does not exist\n");
  EXPECT_TRUE(w.is_alive(kept));
  EXPECT_EQ(w.entity_count(), 1u);
}

// Systems in one stage: the second sees what the first queued, and the first
// does not see its own spawn before it returns.
struct Seen {
  // 99 marks a field that no system wrote.
  std::size_t during = 99;
  std::size_t after = 99;
};
void spawner(World& w) {
  w.commands().spawn(Pos{1});
  // Counted before the spawn is applied, so 0.
  w.resource<Seen>().during = w.query<Pos>().count();
}
// Runs after spawner, once the App has applied spawner's commands, so it sees 1.
void counter(World& w) { w.resource<Seen>().after = w.query<Pos>().count(); }

TEST(Commands, AppliedBetweenSystems) {
  engine::App app;
  app.init_resource<Seen>().add_systems<spawner, counter>(engine::Stage::Update);
  app.update(std::chrono::nanoseconds{0});
  EXPECT_EQ(app.world().resource<Seen>().during, 0u);
  EXPECT_EQ(app.world().resource<Seen>().after, 1u);
}

}  // namespace
