/*
 * Tests the on-screen message list: push adds a text with 4.0 s left, drops the oldest beyond six,
 * and ignores a text already listed, whether it is passed owned, as a view or borrowed.
 * tick_messages ages each entry by the virtual clock's step and removes any entry reaching zero.
 * The fixture's world holds only Messages and VirtualTime, so a frame advances the clock and then
 * runs the system.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qv_game/sim.hpp"

namespace {

using namespace std::chrono_literals;
using sim::Messages;

// Keeps list order, so a whole list compares oldest first.
std::vector<std::string> texts(const Messages& m) {
  std::vector<std::string> all;
  for (const auto& e : m.entries) all.push_back(e.text);
  return all;
}

TEST(Messages, SeventhTextPushesOutTheOldest) {
  Messages m;
  for (int i = 1; i <= 7; ++i) m.push(fmt::format("m{}", i));
  // Seven pushes into six slots: m1 is dropped, and nothing has ticked, so every entry still has
  // 4.0.
  EXPECT_EQ(texts(m), (std::vector<std::string>{"m2", "m3", "m4", "m5", "m6", "m7"}));
  for (const auto& e : m.entries) EXPECT_EQ(e.left, 4.0f);
}

TEST(Messages, ListedTextIsNeitherAddedNorRenewed) {
  Messages m;
  m.push("alpha");
  m.push(std::string("beta"));
  m.entries[0].left = 1.5f;
  m.push(std::string("alpha"));  // the owned form
  m.push(std::string_view("alpha"));
  const std::string copy = "alpha";
  m.push(copy);  // borrowed, from a string
  ASSERT_EQ(texts(m), (std::vector<std::string>{"alpha", "beta"}));
  // Still 1.5, not 4.0: a repeated push does not renew the timer.
  EXPECT_EQ(m.entries[0].left, 1.5f);
  // A duplicate does not count toward the six either.
  for (int i = 0; i < 4; ++i) m.push(fmt::format("x{}", i));
  m.push("beta");
  // Four new texts fill the six slots exactly; a counted "beta" would have pushed out "alpha".
  EXPECT_EQ(texts(m), (std::vector<std::string>{"alpha", "beta", "x0", "x1", "x2", "x3"}));
}

TEST(Messages, LetterCaseMakesADifferentText) {
  Messages m;
  m.push("Core");
  m.push("core");
  EXPECT_EQ(m.entries.size(), 2u);
}

// The per-frame timer on a bare framework world.
class TickMessages : public testing::Test {
 protected:
  void SetUp() override {
    world_.init_resource<Messages>();
    world_.init_resource<engine::VirtualTime>();
  }
  Messages& messages() { return world_.resource<Messages>(); }
  // One frame whose real time was `real`; the virtual clock clamps it.
  void frame(std::chrono::nanoseconds real) {
    world_.resource<engine::VirtualTime>().advance(real);
    engine::run_system<sim::tick_messages>(world_);
  }
  engine::World world_;
};

TEST_F(TickMessages, AgesByTheVirtualStepOnly) {
  messages().push("slow frame");
  frame(2s);  // a stall counts as 0.1 s
  ASSERT_EQ(messages().entries.size(), 1u);
  EXPECT_FLOAT_EQ(messages().entries[0].left, 4.0f - 0.1f);
  frame(50ms);
  EXPECT_FLOAT_EQ(messages().entries[0].left, 4.0f - 0.1f - 0.05f);
}

TEST_F(TickMessages, EntryReachingExactlyZeroGoesThatFrame) {
  messages().push("a");
  messages().push("b");
  messages().push("c");
  messages().entries[0].left = 0.25f;
  messages().entries[1].left = 0.0625f;  // 0.0625 - 0.0625 is exactly 0
  messages().entries[2].left = 0.0625f + 1e-6f;
  // 62 500 000 ns is 0.0625 s, exact in binary, so "b" lands on exactly zero.
  world_.resource<engine::VirtualTime>().delta = 62'500'000ns;
  engine::run_system<sim::tick_messages>(world_);
  ASSERT_EQ(texts(messages()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(messages().entries[0].left, 0.25f - 0.0625f);
}

TEST_F(TickMessages, ExpiredTextComesBackFresh) {
  messages().push("again");
  // 41 steps of 0.1 s total 4.1 s, past the 4.0 s lifetime despite float rounding.
  for (int i = 0; i < 41; ++i) frame(100ms);
  EXPECT_TRUE(messages().entries.empty());
  messages().push("again");
  ASSERT_EQ(messages().entries.size(), 1u);
  EXPECT_EQ(messages().entries[0].left, 4.0f);
}

}  // namespace
