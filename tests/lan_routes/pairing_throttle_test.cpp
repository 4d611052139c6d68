// The pairing throttle against hosts with more addresses than its table: every address
// guesses as fast as it is let, over a whole code's life on an injected clock.
#include "lan_routes/pairing_throttle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "pairing/code_generator.h"

namespace penlark::lan_routes {
namespace {

using namespace std::chrono_literals;

struct Guessing {
  std::shared_ptr<SteadyTime> now = std::make_shared<SteadyTime>();
  PairingThrottle throttle;

  explicit Guessing(ThrottleBounds bounds = {})
      : throttle(
            3, 500ms, [now = now] { return *now; }, bounds) {}

  // The a-th guessing address.
  static std::string address(int a) {
    return "10.1." + std::to_string(a / 256) + "." + std::to_string(a % 256);
  }

  // Every address tries whenever it is let, every `step` of one code's life; the checks.
  size_t over_one_code(int addresses, uint64_t generation, std::chrono::milliseconds step = 100ms) {
    size_t checks = 0;
    for (auto t = 0ms; t < pairing::kCodeLifetime; t += step) {
      for (int a = 0; a < addresses; ++a) checks += throttle.allow_check(address(a), generation);
      *now += step;
    }
    return checks;
  }
};

TEST(PairingThrottle, AnyNumberOfAddressesChecksAtMostTheBudgetPerCode) {
  struct Case {
    int addresses;
  } cases[] = {{1}, {100}, {2000}, {5000}, {12000}};
  for (const auto& c : cases) {
    Guessing g;
    size_t checks = g.over_one_code(c.addresses, 1, c.addresses > 2000 ? 1000ms : 100ms);
    EXPECT_LE(checks, 10000u) << c.addresses << " addresses";
    EXPECT_EQ(checks, g.throttle.checks_of_current_code());
    if (c.addresses == 1) {
      EXPECT_LT(checks, 30u) << "one address is slowed on its own";
    }
  }
}

TEST(PairingThrottle, TheRealPhoneFromACleanAddressPairsAtItsFirstTryWhileMoreAddressesGuess) {
  // More guessing addresses than the old table held, fewer than this one holds.
  Guessing g;
  EXPECT_GT(g.over_one_code(2000, 1), 2000u);
  EXPECT_TRUE(g.throttle.allow_check("10.9.9.9", 1)) << "a clean address is checked at once";
  EXPECT_FALSE(g.throttle.allow_check("10.1.0.7", 1)) << "a guesser is still refused";
}

TEST(PairingThrottle, AGuesserIsNotForgottenForNewcomersDuringTheCode) {
  Guessing g(ThrottleBounds{8, 100});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(g.throttle.allow_check("10.0.0.1", 1));
  EXPECT_FALSE(g.throttle.allow_check("10.0.0.1", 1)) << "blocked after its free tries";
  // A thousand newcomers pass through a table of eight; the guesser stays blocked.
  for (int i = 0; i < 1000; ++i)
    (void)g.throttle.allow_check("10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                                 1);
  EXPECT_FALSE(g.throttle.allow_check("10.0.0.1", 1));
  // Its wait over, its next failure makes it wait longer: a forgotten peer would have had
  // three free tries again.
  *g.now += 600ms;
  EXPECT_TRUE(g.throttle.allow_check("10.0.0.1", 1));
  EXPECT_FALSE(g.throttle.allow_check("10.0.0.1", 1));
  *g.now += 600ms;
  EXPECT_FALSE(g.throttle.allow_check("10.0.0.1", 1)) << "remembered across the newcomers";
  // However long they go on, the checks stay within the budget.
  EXPECT_LE(g.throttle.checks_of_current_code() + g.over_one_code(2000, 1, 1000ms), 100u);
  // Beyond the table, addresses share one entry: slowed together.
  Guessing beyond(ThrottleBounds{2, 1000});
  size_t checks = beyond.over_one_code(50, 1);
  EXPECT_LT(checks, 2 * 30u + 30u);
}

TEST(PairingThrottle, ANewCodeStartsAfresh) {
  Guessing g(ThrottleBounds{16, 64});
  EXPECT_LE(g.over_one_code(40, 1), 64u);
  EXPECT_FALSE(g.throttle.allow_check("10.1.0.0", 1));
  EXPECT_TRUE(g.throttle.allow_check("10.1.0.0", 2)) << "the next code";
  EXPECT_EQ(g.throttle.checks_of_current_code(), 1u);
}

TEST(PairingThrottle, ANewPhoneIsCheckedAtItsFirstTryWhileThousandsOfAddressesGuess) {
  // Every guessing address tries whenever it is let, for a whole code; then the phone
  // that scanned the code tries once from an address of its own.
  struct Case {
    int addresses;
    bool phone_checked;
  } cases[] = {{4000, true}, {5000, true}, {7000, true}, {20000, false}};
  for (const auto& c : cases) {
    Guessing g;
    size_t checks = g.over_one_code(c.addresses, 1, 5000ms);
    EXPECT_LE(checks, 10000u) << c.addresses << " addresses";
    const auto phone = g.throttle.decide("10.200.0.1", 1);
    EXPECT_EQ(phone, c.phone_checked ? ThrottleAnswer::kCheck : ThrottleAnswer::kCrowded)
        << c.addresses << " addresses";
    std::printf("[ flood ] %d addresses: %zu codes checked, the phone %s\n", c.addresses, checks,
                phone == ThrottleAnswer::kCheck ? "checked" : "refused (crowded)");
    EXPECT_LE(g.throttle.checks_of_current_code(), 10000u);
    EXPECT_FALSE(g.throttle.allow_check("10.1.0.7", 1)) << "a guesser is still refused";
  }
}

// A phone's first try fails (a mistyped code), then addresses guess as fast as they are let
// for half a minute; then the phone tries again. Under a flood that leaves its retry a check
// it is checked; under one that spends the retries too it is crowded out (the desktop is
// told), never "slowed" for one failure of its own.
TEST(PairingThrottle, APhoneWhoseFirstTryFailedKeepsItsRetryWhileAThousandAddressesGuess) {
  struct Case {
    int addresses;
    ThrottleAnswer retry;
  } cases[] = {{1, ThrottleAnswer::kCheck},
               {1100, ThrottleAnswer::kCheck},
               {1400, ThrottleAnswer::kCheck},
               {1600, ThrottleAnswer::kCrowded},
               {3000, ThrottleAnswer::kCrowded}};
  for (const auto& c : cases) {
    Guessing g;
    ASSERT_EQ(g.throttle.decide("10.200.0.1", 1), ThrottleAnswer::kCheck);  // and wrong
    *g.now += 100ms;
    for (auto t = 0ms; t < 30s; t += 1000ms) {
      for (int a = 0; a < c.addresses; ++a) (void)g.throttle.decide(Guessing::address(a), 1);
      *g.now += 1000ms;
    }
    EXPECT_EQ(g.throttle.decide("10.200.0.1", 1), c.retry) << c.addresses << " addresses";
    EXPECT_LE(g.throttle.checks_of_current_code(), 10000u);
  }
}

// One address guessing alone is slowed by its own failures, and only slowed: it crowds out
// nobody, so the desktop says nothing.
TEST(PairingThrottle, AGuesserAloneIsSlowedNeverCrowded) {
  Guessing g;
  size_t slowed = 0;
  for (auto t = 0ms; t < pairing::kCodeLifetime; t += 100ms) {
    const auto answer = g.throttle.decide("10.3.0.1", 1);
    EXPECT_NE(answer, ThrottleAnswer::kCrowded) << "at " << t.count() << " ms";
    slowed += answer == ThrottleAnswer::kSlowed;
    *g.now += 100ms;
  }
  EXPECT_GT(slowed, 0u);
  EXPECT_EQ(g.throttle.decide("10.9.0.1", 1), ThrottleAnswer::kCheck) << "a newcomer is checked";
}

TEST(PairingThrottle, TheTableHoldsASlashSixteenAtAFewBytesAnAddress) {
  Guessing g(ThrottleBounds{65536, 70000});
  for (int a = 0; a < 65536; ++a)
    ASSERT_TRUE(g.throttle.allow_check(
        "10.7." + std::to_string(a / 256) + "." + std::to_string(a % 256), 1));
  EXPECT_LE(g.throttle.table_bytes(), 65536u * 24);
  // Further addresses share the entry beyond the table, slowed together.
  EXPECT_EQ(g.throttle.decide("10.8.0.1", 1), ThrottleAnswer::kCheck);
  (void)g.throttle.decide("10.8.0.2", 1);
  (void)g.throttle.decide("10.8.0.3", 1);
  EXPECT_EQ(g.throttle.decide("10.8.0.4", 1), ThrottleAnswer::kCrowded);
  // What the flood grew is given back with the next code.
  EXPECT_TRUE(g.throttle.allow_check("10.7.0.0", 2));
  EXPECT_LT(g.throttle.table_bytes(), 64u * 1024);
}

TEST(PairingThrottle, OnlyANewerCodeStartsAfresh) {
  Guessing g(ThrottleBounds{16, 64});
  const size_t spent = g.over_one_code(40, 2);
  EXPECT_LE(spent, 64u);
  // A request that read the generation just before the code was replaced arrives late.
  EXPECT_FALSE(g.throttle.allow_check("10.1.0.0", 1)) << "counted against the current code";
  EXPECT_FALSE(g.throttle.allow_check("10.9.0.1", 1)) << "within the current code's budget";
  EXPECT_EQ(g.throttle.checks_of_current_code(), spent) << "the table and budget stay";
  EXPECT_FALSE(g.throttle.allow_check("10.1.0.0", 2));
  EXPECT_TRUE(g.throttle.allow_check("10.1.0.0", 3)) << "the next code";
  EXPECT_EQ(g.throttle.checks_of_current_code(), 1u);
}

TEST(PairingThrottle, ASuccessClearsThePeer) {
  Guessing g;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(g.throttle.allow_check("10.0.0.1", 1));
  ASSERT_FALSE(g.throttle.allow_check("10.0.0.1", 1));
  g.throttle.record_success("10.0.0.1");
  EXPECT_TRUE(g.throttle.allow_check("10.0.0.1", 1));
}

}  // namespace
}  // namespace penlark::lan_routes
