/*
 * Drives the pairing manager through the life of a code and of the sessions opened with it, moving
 * time by hand instead of waiting. A code is generated, spent by create_session on a single
 * session, and from then on the session's token is the key for validating it, attaching a user and
 * removing it. Limits are tested at their exact instant and one nanosecond later: 300 seconds for
 * a code, 60 minutes for a session. A race between threads and a check of the looser code form
 * close the set.
 */
#include "pairing/state_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace penlark {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct ManualClock {
  // Shared so that the function handed to the manager reads the same counter the test advances,
  // and atomic because several threads may ask for the time at once.
  std::shared_ptr<std::atomic<int64_t>> ns =
      std::make_shared<std::atomic<int64_t>>(1'740'000'000'000'000'000);
  UtcClock fn() const {
    return [ns = ns] { return UtcTime(std::chrono::nanoseconds(ns->load())); };
  }
  void advance(std::chrono::nanoseconds d) { *ns += d.count(); }
};

struct PairingTest : ::testing::Test {
  ManualClock clock;
  // Must stay declared after clock: members are initialised in declaration order, and this
  // initialiser calls clock.fn().
  std::shared_ptr<PairingManager> m = PairingManager::create(clock.fn());
};

TEST_F(PairingTest, CodesUseTheAlphabetAndReplaceEachOther) {
  EXPECT_FALSE(m->get_current_code());
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto code = m->generate_new_code();
    ASSERT_EQ(code.size(), 6u);
    EXPECT_TRUE(pairing::is_code_alphabet_text(code)) << code;
    seen.insert(code);
  }
  // The margin of ten allows for a few chance repeats among the 200 codes.
  EXPECT_GT(seen.size(), 190u);  // random, not a counter
  auto first = m->generate_new_code();
  auto second = m->generate_new_code();
  // Two random draws can coincide, and then the first code would rightly still verify.
  if (first != second) {
    EXPECT_FALSE(*m->verify_code(first));
  }
  EXPECT_TRUE(*m->verify_code(second));
  EXPECT_EQ(*m->get_current_code(), second);
}

TEST_F(PairingTest, VerifyRefusesMalformedCodes) {
  auto code = m->generate_new_code();
  std::string lower = code;
  for (auto& c : lower) c = static_cast<char>(std::tolower(c));
  // I, O, 0 and 1 lie outside the code alphabet. The last entry is six bytes but only five
  // characters, so a check of byte length alone would let it through.
  for (std::string bad : {lower, std::string("ABCDEI"), std::string("ABCDE0"),
                          std::string("ABCDE1"), std::string("ABCDEO"), std::string("ABCDE"),
                          std::string("ABCDEFG"), std::string("ABCD\xc3\xa9")}) {
    // A code without letters is unchanged by tolower and would be the valid code itself.
    if (bad == code) continue;
    auto r = m->verify_code(bad);
    // A wrong code is a successful answer of false; the error side is kept for a code that matches
    // but has expired.
    ASSERT_TRUE(r) << bad;
    EXPECT_FALSE(*r) << bad;
  }
}

TEST_F(PairingTest, CodeExpiresAfterItsInstant) {
  auto code = m->generate_new_code();
  clock.advance(300s);
  EXPECT_TRUE(*m->verify_code(code));  // at the instant: still valid
  EXPECT_EQ(*m->get_current_code(), code);
  clock.advance(1ns);
  auto r = m->verify_code(code);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "配对码已过期");
  // A wrong code still gets plain false after the expiry, not the expired error. The conditional
  // avoids guessing the very code that was generated.
  EXPECT_FALSE(*m->verify_code("ABCDEF" == code ? "ABCDEG" : "ABCDEF"));
  EXPECT_FALSE(m->get_current_code());
  auto s = m->create_session(code, "phone", "dev", "unknown", SessionType::Sync);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "配对码已过期");
}

TEST_F(PairingTest, SessionLifecycle) {
  auto code = m->generate_new_code();
  auto s = m->create_session(code, "Pixel", "android-1", "10.0.0.2", SessionType::Sync);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->token.size(), 36u);
  // In a UUID's 36-character text, index 14 is the version digit, after 8 + 1 + 4 + 1 characters;
  // 4 marks a random one.
  EXPECT_EQ(s->token[14], '4');
  // The code served its one pairing, but is still shown until it expires.
  EXPECT_FALSE(*m->verify_code(code));
  EXPECT_EQ(*m->get_current_code(), code);
  auto again = m->create_session(code, "Pixel", "android-1", "x", SessionType::Sync);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "配对码无效或已过期");

  EXPECT_EQ(m->validate_session_token("nope").error(), "无效的令牌");
  EXPECT_EQ(m->validate_session_token(s->token)->device_id, "android-1");
  ASSERT_EQ(m->paired_sessions().size(), 1u);
  auto info = m->find_device_info_by_code(code);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->token, s->token);
  EXPECT_FALSE(m->find_user_info_by_code(code));

  storage::StoredUserInfo user;
  user.id = 7;
  user.nickname = "作者";
  ASSERT_TRUE(m->set_session_user_info(s->token, user));
  EXPECT_EQ(m->set_session_user_info("nope", user).error(), "会话不存在");
  // Once a user is attached the session leaves paired_sessions(), though it is still live and
  // still counted by unexpired_sessions().
  EXPECT_TRUE(m->paired_sessions().empty());
  EXPECT_EQ(m->unexpired_sessions().size(), 1u);
  EXPECT_EQ(m->find_user_info_by_code(code)->nickname, "作者");

  clock.advance(60min);
  EXPECT_TRUE(m->validate_session_token(s->token));  // at the instant: still valid
  clock.advance(1ns);
  EXPECT_EQ(m->validate_session_token(s->token).error(), "会话已过期");
  EXPECT_TRUE(m->unexpired_sessions().empty());
  EXPECT_TRUE(m->find_device_info_by_code(code));  // expired sessions are still found

  m->remove_session("unknown");
  EXPECT_EQ(m->session_count(), 1u);
  m->remove_session(s->token);
  EXPECT_EQ(m->session_count(), 0u);
}

TEST_F(PairingTest, OneSessionPerDeviceAndStaleSessionsDropped) {
  auto a = m->create_session(m->generate_new_code(), "A", "dev", "ip", SessionType::Sync);
  auto b = m->create_session(m->generate_new_code(), "B", "other", "ip", SessionType::Sync);
  // Same device as the first session, so it replaces that one: three sessions created, two left,
  // and the first token is no longer known.
  auto c = m->create_session(m->generate_new_code(), "A2", "dev", "ip", SessionType::Sync);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(m->session_count(), 2u);
  EXPECT_EQ(m->validate_session_token(a->token).error(), "无效的令牌");

  // Expired for less than a day: still answers as expired. Beyond: dropped at the next write.
  clock.advance(60min + 23h);
  EXPECT_EQ(m->validate_session_token(b->token).error(), "会话已过期");
  clock.advance(2h);
  ASSERT_TRUE(m->create_session(m->generate_new_code(), "N", "new", "ip", SessionType::Sync));
  // Sessions b and c both ended 25 hours before this point, over the one-day grace, so only the
  // new one remains.
  EXPECT_EQ(m->session_count(), 1u);
  EXPECT_EQ(m->validate_session_token(b->token).error(), "无效的令牌");
}

TEST_F(PairingTest, EightThreadsOneCodeOneSession) {
  for (int round = 0; round < 20; ++round) {
    auto code = m->generate_new_code();
    std::atomic<int> won{0}, refused{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        // Every thread in every round uses its own device id, from dev-0 to dev-159. With a shared
        // id, a later winner would replace an earlier session and the final count would not reach
        // 20.
        auto s = m->create_session(code, "phone", "dev-" + std::to_string(round * 8 + t), "ip",
                                   SessionType::Sync);
        if (s)
          ++won;
        else if (s.error() == "配对码无效或已过期")
          ++refused;
      });
    }
    // Releases the waiting threads together, so that their calls overlap on the one code.
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), 7);
  }
  EXPECT_EQ(m->session_count(), 20u);
}

TEST(PairingCodeForm, ValidateCommandRule) {
  // This check is looser than the code alphabet: it accepts I, O, 0 and 1, so passing it does not
  // mean that verify_code could ever accept the text.
  EXPECT_TRUE(pairing::has_pairing_code_form("AB12IO"));
  EXPECT_TRUE(pairing::has_pairing_code_form("000000"));
  for (const char* bad : {"ab12cd", "AB 2CD", "ABCDE", "ABCDEFG", "ABCD\xc3\xa9", ""})
    EXPECT_FALSE(pairing::has_pairing_code_form(bad)) << bad;
}

}  // namespace
}  // namespace penlark
