// The page's commands run in turns: in the order they came, at least one a turn, until the
// turn's time is spent.
#include "dispatch/command_turns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penlark::dispatch {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when a command spends time.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  CommandTurns::Clock clock() {
    return [this] { return now; };
  }
};

TEST(CommandTurnsTest, TurnsRunTheCommandsInOrderUntilTheTurnIsSpent) {
  FakeClock clock;
  CommandTurns turns(6ms, clock.clock());
  std::vector<std::string> ran;
  // Each command costs 2 ms: three fit a turn of 6 ms (the third ends it).
  auto command = [&](std::string name) {
    return [&, name] {
      ran.push_back(name);
      clock.now += 2ms;
    };
  };
  EXPECT_TRUE(turns.add(command("a")));
  EXPECT_FALSE(turns.add(command("b")));
  for (const char* name : {"c", "d", "e"}) turns.add(command(name));
  EXPECT_TRUE(turns.take_turn());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(turns.take_turn());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(turns.waiting(), 0u);
  // Once none waits, the next one added is the first again (the owner schedules turns anew).
  EXPECT_TRUE(turns.add(command("f")));
}

TEST(CommandTurnsTest, ACommandLongerThanATurnRunsAloneAndAnEmptyTurnRunsNothing) {
  FakeClock clock;
  CommandTurns turns(6ms, clock.clock());
  std::vector<int> ran;
  EXPECT_FALSE(turns.take_turn());
  turns.add([&] {
    ran.push_back(1);
    clock.now += 40ms;
  });
  turns.add([&] { ran.push_back(2); });
  EXPECT_TRUE(turns.take_turn());
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_FALSE(turns.take_turn());
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(CommandTurnsTest, ACommandAddedDuringATurnWaitsBehindTheOthers) {
  FakeClock clock;
  CommandTurns turns(6ms, clock.clock());
  std::vector<int> ran;
  turns.add([&] {
    ran.push_back(1);
    EXPECT_FALSE(turns.add([&] { ran.push_back(3); }));
  });
  turns.add([&] { ran.push_back(2); });
  EXPECT_FALSE(turns.take_turn());
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(CommandTurnsTest, ClearedCommandsNeverRun) {
  FakeClock clock;
  CommandTurns turns(6ms, clock.clock());
  bool ran = false;
  turns.add([&] { ran = true; });
  turns.clear();
  EXPECT_FALSE(turns.take_turn());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace penlark::dispatch
