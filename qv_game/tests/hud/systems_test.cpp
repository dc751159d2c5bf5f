// The HUD's systems on a bare World: the three nodes setup spawns, and what
// update writes into them (texts, F3, the single-node rules).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hud/hud_fixtures.hpp"
#include "qv_game/hud.hpp"

namespace {

using engine::Text;
using engine::Visibility;

// A Sim built around a 2 x 2 chunk world on the HUD table, which is why the status header reads
// "active chunks 0/4". Every other planet field is empty or zero, and the radius is 200.
sim::Sim bare_sim() {
  auto t = hud_test::table();
  qv_gen::Planet planet{.world = qv_sim::World::create(t, 2, 2, {256.0f, 192.0f}, 3),
                        .surface = {},
                        .biomes = {},
                        .towns = {},
                        .natives = {},
                        .seed = 0,
                        .spawn = {},
                        .radius = 200.0f};
  return sim::Sim{.planet = std::move(planet), .materials = t};
}

// SetUp inserts each resource that hud::setup and hud::update read, then runs setup once. Every
// test therefore starts with exactly the three HUD nodes spawned and no Catalyst.
class HudSystems : public ::testing::Test {
 protected:
  void SetUp() override {
    w.insert_resource(bare_sim());
    w.init_resource<input::DebugView>();
    // A cursor at negative coordinates lies off the grid, so the status text gets no cursor line.
    w.insert_resource(input::PlayerInput{.cursor_world = {-100.0f, -100.0f}});
    w.init_resource<sim::Messages>();
    w.init_resource<sim::Conquest>();
    w.init_resource<units::Director>();
    w.insert_resource(sim::Outcome::Playing);
    w.init_resource<engine::Diagnostics>();
    // The fps series uses the HUD's own history length and smoothing, so values measured in a test
    // are smoothed the way HudPlugin sets them up.
    w.resource<engine::Diagnostics>().add_series("fps", hud::FPS_HISTORY, hud::FPS_SMOOTHING);
    engine::run_system<hud::setup>(w);
  }

  // `text` points at the stored component, while `visibility` is a copy taken at query time. Tests
  // therefore query again after each update instead of keeping a Node.
  struct Node {
    engine::Entity entity;
    const Text* text;
    Visibility visibility;
  };
  template <class Marker>
  std::vector<Node> nodes() {
    std::vector<Node> out;
    for (auto [e, text, vis, m] : w.query<const Text, const Visibility, const Marker>())
      out.push_back({e, &text, vis});
    return out;
  }
  // Expects exactly one node with the marker. at(0) throws when there is none, so a missing node
  // fails the test rather than reading past the vector.
  template <class Marker>
  Node node() {
    const auto all = nodes<Marker>();
    EXPECT_EQ(all.size(), 1u);
    return all.at(0);
  }
  void update() { engine::run_system<hud::update>(w); }
  // A Player together with Health is what the HUD counts as a Catalyst; a Player alone is not.
  void spawn_catalyst() { w.spawn(player::Player{}, body::Health{.hp = 100.0f, .max_hp = 100.0f}); }

  engine::World w;
};

TEST_F(HudSystems, SetupSpawnsTheThreeNodesInOrder) {
  const Node status = node<hud::HudText>(), message = node<hud::MessageText>(), help = node<hud::HelpText>();
  // Entity indices follow spawn order, so this checks that setup spawns status, then message, then
  // help.
  EXPECT_LT(status.entity.index, message.entity.index);
  EXPECT_LT(message.entity.index, help.entity.index);

  struct Expected {
    Node node;
    const char* text;
    float size;
    engine::Color color;
    engine::Node place;
  };
  const Expected expected[] = {
      {status, "", 14.0f, {0.92f, 0.90f, 1.0f, 0.95f}, {.left = 10.0f, .top = 8.0f}},
      {message, "", 18.0f, {0.92f, 0.90f, 1.0f, 0.95f}, {.top = 8.0f, .right = 14.0f}},
      {help, hud::HELP_TEXT.data(), 12.0f, {0.80f, 0.80f, 0.90f, 0.60f}, {.left = 10.0f, .bottom = 8.0f}},
  };
  for (const Expected& x : expected) {
    EXPECT_EQ(x.node.text->value, x.text);
    EXPECT_EQ(x.node.text->font_size, x.size);
    EXPECT_EQ(x.node.text->color, x.color);
    EXPECT_EQ(x.node.visibility, Visibility::Inherited);
    const engine::Node& place = *w.get<engine::Node>(x.node.entity);
    EXPECT_EQ(place.left, x.place.left);
    EXPECT_EQ(place.top, x.place.top);
    EXPECT_EQ(place.right, x.place.right);
    EXPECT_EQ(place.bottom, x.place.bottom);
    EXPECT_EQ(w.get<sim::GameEntity>(x.node.entity), nullptr);  // they outlive every planet
  }
}

TEST_F(HudSystems, UpdateWritesBothTextsAndF3HidesAllButTheMessages) {
  spawn_catalyst();
  // The first value measured is taken as the smoothed value unchanged, so the header shows fps 50.
  w.resource<engine::Diagnostics>().measure("fps", 50.0);
  w.resource<sim::Messages>().push("Hello.");
  update();
  EXPECT_EQ(node<hud::HudText>().text->value.substr(0, 60),
            "QUORVANTIS  fps 50  sim 0.00 ms  active chunks 0/4\nIntegrity");
  EXPECT_EQ(node<hud::MessageText>().text->value, "Hello.\n");

  w.resource<input::DebugView>().hide_hud = true;
  w.resource<sim::Messages>().push("Again.");
  update();
  EXPECT_EQ(node<hud::HudText>().visibility, Visibility::Hidden);
  EXPECT_EQ(node<hud::HelpText>().visibility, Visibility::Hidden);
  EXPECT_EQ(node<hud::MessageText>().visibility, Visibility::Inherited);
  EXPECT_EQ(node<hud::MessageText>().text->value, "Hello.\nAgain.\n");

  // Hidden, the status text still follows the game.
  w.resource<engine::Diagnostics>().measure("fps", 50.0 + 121.0 / 2.0 * 10.0);  // the smoothed value moves by 10
  // With smoothing 2/121, the gap of 605 between the new value and 50 moves the smoothed value by
  // 605 * 2 / 121 = 10, to 60.
  update();
  EXPECT_EQ(node<hud::HudText>().text->value.substr(0, 20), "QUORVANTIS  fps 60  ");

  w.resource<input::DebugView>().hide_hud = false;
  update();
  EXPECT_EQ(node<hud::HudText>().visibility, Visibility::Inherited);
  EXPECT_EQ(node<hud::HelpText>().visibility, Visibility::Inherited);
}

// The Integrity block needs exactly one Player with Health: none or two remove it, and an extra
// Player without Health does not count.
TEST_F(HudSystems, TheCatalystBlockNeedsExactlyOneCatalyst) {
  const auto has_block = [&] {
    update();
    return node<hud::HudText>().text->value.find("Integrity") != std::string::npos;
  };
  EXPECT_FALSE(has_block());
  spawn_catalyst();
  EXPECT_TRUE(has_block());
  spawn_catalyst();
  EXPECT_FALSE(has_block());
  w.spawn(player::Player{});  // a Player without Health is no Catalyst to the HUD
  EXPECT_FALSE(has_block());
}

TEST_F(HudSystems, WithoutASingleStatusNodeOnlyTheHelpChanges) {
  w.resource<sim::Messages>().push("Hello.");
  w.resource<input::DebugView>().hide_hud = true;
  // A second status node blocks every text write: neither status node gets text and neither is
  // hidden. The pushed message is not written either, and only the help node still follows
  // hide_hud.
  w.spawn(Text{}, Visibility::Inherited, hud::HudText{});
  update();
  for (const Node& n : nodes<hud::HudText>()) {
    EXPECT_EQ(n.text->value, "");
    EXPECT_EQ(n.visibility, Visibility::Inherited);
  }
  EXPECT_EQ(node<hud::MessageText>().text->value, "");
  EXPECT_EQ(node<hud::HelpText>().visibility, Visibility::Hidden);
}

TEST_F(HudSystems, WithoutASingleMessageNodeTheStatusStillUpdates) {
  w.resource<sim::Messages>().push("Hello.");
  // With two message nodes, neither receives the message, but the single status node is still
  // written.
  w.spawn(Text{}, Visibility::Inherited, hud::MessageText{});
  update();
  EXPECT_NE(node<hud::HudText>().text->value, "");
  for (const Node& n : nodes<hud::MessageText>()) EXPECT_EQ(n.text->value, "");
}

// The plugin keeps 120 samples and smooths by 2/121. The first sample (30) is taken as is; the
// second (151) pulls it by 2/121 of the gap of 121, to 32.
TEST(HudPlugin, MeasuresTheFrameRateOver120FramesSmoothedBy2Over121) {
  engine::App app;
  hud::HudPlugin{}.build(app);
  engine::Diagnostics& d = app.world().resource<engine::Diagnostics>();
  EXPECT_FALSE(d.smoothed("fps"));  // nothing before the first frame
  d.measure("fps", 30.0);
  d.measure("fps", 151.0);
  EXPECT_DOUBLE_EQ(*d.smoothed("fps"), 30.0 + 2.0 / 121.0 * 121.0);
  // Two hundred samples leave a history of only 120, so older samples are dropped.
  for (int i = 0; i < 200; ++i) d.measure("fps", 60.0);
  EXPECT_EQ(d.history_length("fps"), 120u);
}

}  // namespace
