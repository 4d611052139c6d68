// The signed-in user's token goes exactly with feedback and the two streams, read afresh
// from the stored-user file on every call; unusable tokens stop the call before it is sent.
#include "grpc/auth.h"

#include <gtest/gtest.h>

#include "grpc/harness.h"
#include "storage/user_storage.h"

namespace penlark::testing {
namespace {

// Gives a successful answer to every service method the calls below reach, so that the tests in
// this group can fail only over the authorization entry and not over a reply.
void script_everything(FakeWritingService& service) {
  service.set([](FakeBehaviour& b) {
    b.get_hot_ideas = [](const auto&, auto*) { return grpc::Status::OK; };
    // Touching `mutable_idea()` makes the field present though empty. A reply without an idea
    // would turn into a command failure, even with an OK status.
    b.get_hot_idea_detail = [](const auto&, hot_idea::GetHotIdeaDetailResponse* r) {
      r->mutable_idea();
      return grpc::Status::OK;
    };
    b.get_tools = [](const auto&, auto*) { return grpc::Status::OK; };
    b.get_tool_nodes = [](const auto&, auto*) { return grpc::Status::OK; };
    b.check_text = [](const auto&, auto*) { return grpc::Status::OK; };
    b.get_enabled_sensitive_words = [](const auto&, auto*) { return grpc::Status::OK; };
    b.submit_feedback = [](const auto&, auto*) { return grpc::Status::OK; };
    // One chunk is enough for the stream commands to finish with a result.
    b.generate_with_tool = [](const auto&) { return chunks_of({{"x", true, 0}}); };
    b.chat = [](const auto&) { return chunks_of({{"x", true, 0}}); };
  });
}

// Each row is a command with the smallest arguments it accepts; the feedback text is exactly ten
// characters, the shortest allowed. Eleven commands reach nine service methods: filtering shares
// the text check, and the two word-list commands share one method.
const char* const kCalls[][2] = {
    {"get_hot_ideas", "{}"},
    {"get_hot_idea_detail", R"({"id":1})"},
    {"get_writing_tools", "{}"},
    {"get_tool_nodes", R"({"toolId":1})"},
    {"check_sensitive_text", R"({"text":"t"})"},
    {"filter_sensitive_words", R"({"content":"t"})"},
    {"get_enabled_sensitive_words", "{}"},
    {"get_sensitive_words", "{}"},
    {"submit_feedback", R"({"userId":1,"content":"0123456789","feedbackType":"suggestion"})"},
    {"generate_with_tool_stream", R"({"toolId":1,"params":{}})"},
    {"chat_with_deepseek_stream", R"({"prompt":"p","useSystem":false})"},
};

// Signs in once and then runs every row, so a command that wrongly gains or loses the token is
// named in the failure.
TEST(Authorization, OnlyFeedbackAndTheStreamsCarryTheToken) {
  Harness h;
  script_everything(h.service);
  h.sign_in("tok-123.abc");
  for (const auto& [command, args] : kCalls) {
    auto out = h.call(command, args);
    ASSERT_TRUE(out.result) << command << ": " << out.result.error();
  }
  auto calls = h.service.calls();
  // Eleven commands must leave eleven recorded calls, one each. Without this count, the loop below
  // would pass on an empty list.
  ASSERT_EQ(calls.size(), 11u);
  for (const auto& call : calls) {
    // The fake records service method names, not command names, so the three exceptions are
    // spelled in that form here.
    bool carries = call.method == "SubmitFeedback" || call.method == "GenerateWithToolStream" ||
                   call.method == "ChatWithDeepSeekStream";
    if (carries) {
      EXPECT_EQ(call.authorization, "Bearer tok-123.abc") << call.method;
      // Metadata may hold the same key more than once, so the count is checked besides the value.
      EXPECT_EQ(call.authorization_count, 1) << call.method;
    } else {
      // The entry has to be absent altogether; an empty value would also fail here.
      EXPECT_FALSE(call.authorization) << call.method;
    }
  }
}

// A missing user and a user without a token don't block the call. Each has its own warning, and
// the request is sent without an authorization entry.
TEST(Authorization, WithoutUserOrTokenTheCallGoesOutBareAfterAWarning) {
  Harness h;
  script_everything(h.service);
  ::testing::internal::CaptureStdout();
  // Nothing has been stored yet at this point, so this call must come before the first `sign_in`.
  auto no_user = h.call("chat_with_deepseek_stream", R"({"prompt":"p","useSystem":false})");
  h.sign_in(std::nullopt);
  auto no_token = h.call("submit_feedback",
                         R"({"userId":1,"content":"0123456789","feedbackType":"complaint"})");
  // The capture is ended before any assertion. A failed `ASSERT` returns from the test at once and
  // would otherwise leave standard output captured.
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(no_user.result) << no_user.result.error();
  ASSERT_TRUE(no_token.result) << no_token.result.error();
  EXPECT_NE(out.find("[WARN] 未找到存储的用户信息\n"), std::string::npos);
  EXPECT_NE(out.find("[WARN] 用户信息中没有 JWT Token\n"), std::string::npos);
  for (const auto& call : h.service.calls()) EXPECT_FALSE(call.authorization) << call.method;

  h.sign_in("");
  ASSERT_TRUE(h.call("chat_with_deepseek_stream", R"({"prompt":"p","useSystem":false})").result);
  // The list still holds the two earlier calls, so the newest one is taken from its end.
  EXPECT_EQ(h.service.calls().back().authorization, "Bearer ");
}

// A line feed, a tab, a delete character and non-ASCII text can't go into the header value. Each
// gives the same fixed error before anything is sent, and that error doesn't repeat the token.
TEST(Authorization, UnusableTokensStopTheCallAndAreNeverShown) {
  Harness h;
  script_everything(h.service);
  for (std::string token : {"line\nfeed", "tab\there", "del\x7f", "非ASCII"}) {
    h.sign_in(token);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto out = h.call("generate_with_tool_stream", R"({"toolId":1,"params":{}})");
    // Both output streams are searched, since a log line could go to either of them.
    std::string shown =
        ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), "Invalid token format: failed to parse metadata value");
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(shown.find(token), std::string::npos);
  }
  // Checked once after the loop: none of the four tokens led to a request reaching the service.
  EXPECT_TRUE(h.service.calls().empty());
}

// Calls the metadata function directly, without a service, to see what it does to an entry that is
// already there.
TEST(Authorization, ReplacesAnEarlierEntryAndTheSilentFormWritesNothing) {
  TempEnv env;
  rpc::Metadata metadata{{"authorization", "Bearer old"}};
  ::testing::internal::CaptureStdout();
  // Returning success without a stored user is what lets the callers go on. This form must print
  // nothing, which the exact comparison of the output below proves: just the tagged call's line is
  // there.
  ASSERT_TRUE(rpc::add_auth_metadata(metadata, rpc::AuthForm::Silent));
  ASSERT_TRUE(rpc::add_auth_metadata(metadata, rpc::AuthForm::Tagged));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[WARN] [世界观推断] 未找到存储的用户信息\n");
  EXPECT_EQ(metadata.at("authorization"), "Bearer old");  // no user: left as it was

  storage::StoredUserInfo user;
  user.jwt_token = "new";
  // Saves to the path that the next call reads, inside the temporary environment, so the change
  // from no user to a user happens between two calls on the same metadata.
  ASSERT_TRUE(storage::user_storage_save(*storage::user_config_file_path(), user));
  ASSERT_TRUE(rpc::add_auth_metadata(metadata, rpc::AuthForm::Standard));
  // The whole container is compared, so the new value must have replaced the old one. An insert
  // that keeps existing keys would leave "Bearer old" in place.
  EXPECT_EQ(metadata, (rpc::Metadata{{"authorization", "Bearer new"}}));
}

}  // namespace
}  // namespace penlark::testing
