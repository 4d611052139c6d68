// Streamed chat and tool generation through the real dispatcher: chunk events in order
// before the answer, one error event for a stream that breaks, none for a refused call,
// and the per-call time limit bounding only the start of the reply.
#include <gtest/gtest.h>

#include "grpc/harness.h"

namespace penlark::testing {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

// The script holds four chunks, yet three events are expected: the third chunk carries is_end, so
// reading stops there and "never" is not forwarded although the service offers it.
TEST(ChatStream, ChunksArriveAsEventsInOrderAndStopAtTheEndMark) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.chat = [](const writing_tool::ChatWithDeepSeekRequest&) {
      return chunks_of({{"你", false, 1}, {"好", false, 2}, {"。", true, 3}, {"never", false, 4}});
    };
  });
  // The command's own result is only JSON null, since the text travels in the events. The source
  // given here is copied into each event.
  auto out =
      h.call("chat_with_deepseek_stream", R"({"prompt":"hi","useSystem":true,"source":"editor"})");
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(*out.result, "null");
  // Events are compared as name and raw JSON text, so key order counts as well as the values.
  EXPECT_EQ(out.events,
            (Events{{"deepseek-stream-chunk",
                     R"({"content":"你","is_end":false,"sequence":1,"source":"editor"})"},
                    {"deepseek-stream-chunk",
                     R"({"content":"好","is_end":false,"sequence":2,"source":"editor"})"},
                    {"deepseek-stream-chunk",
                     R"({"content":"。","is_end":true,"sequence":3,"source":"editor"})"}}));
  writing_tool::ChatWithDeepSeekRequest sent;
  ASSERT_TRUE(sent.ParseFromString(h.service.calls().at(0).request_bytes));
  // Field by field: 0A 02 68 69 is field 1, two bytes long, "hi"; 10 01 is field 2 set to true.
  // Nothing follows, so the source stays on this side of the call.
  EXPECT_EQ(hex(h.service.calls()[0].request_bytes), "0A 02 68 69 10 01");
}

// Neither chunk has the end mark, so the stream's own end finishes the command successfully. Both
// carry sequence 7 and both arrive: the service's numbers are passed on without renumbering or
// dropping repeats.
TEST(ChatStream, WithoutSourceOrEndMarkTheStreamEndsByItself) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.chat = [](const auto&) { return chunks_of({{"a", false, 7}, {"b", false, 7}}); };
  });
  auto out =
      h.call("chat_with_deepseek_stream", R"({"prompt":"","useSystem":false,"systemPrompt":null})");
  ASSERT_TRUE(out.result) << out.result.error();
  // Without a source in the arguments the key is left out of the event altogether, not written as
  // null.
  EXPECT_EQ(out.events,
            (Events{{"deepseek-stream-chunk", R"({"content":"a","is_end":false,"sequence":7})"},
                    {"deepseek-stream-chunk", R"({"content":"b","is_end":false,"sequence":7})"}}));
  // An empty prompt and a false flag are proto3 defaults, which are not written to the wire, and
  // the null systemPrompt adds nothing either, so the whole request is zero bytes.
  EXPECT_EQ(hex(h.service.calls().at(0).request_bytes), "");

  // A stream that ends well without a single chunk is still a success, with no events to show for
  // it.
  h.service.set([](FakeBehaviour& b) { b.chat = [](const auto&) { return StreamScript{}; }; });
  auto empty = h.call("chat_with_deepseek_stream", R"({"prompt":"x","useSystem":false})");
  ASSERT_TRUE(empty.result);
  EXPECT_TRUE(empty.events.empty());

  // A missing required key is refused while the arguments are read. The count of 2 below covers
  // the two earlier calls only, which shows that this one never reached the service.
  auto missing = h.call("chat_with_deepseek_stream", R"({"prompt":"x"})");
  ASSERT_FALSE(missing.result);
  EXPECT_EQ(missing.result.error(),
            "invalid args `useSystem` for command `chat_with_deepseek_stream`: command "
            "chat_with_deepseek_stream missing required key useSystem");
  EXPECT_EQ(h.service.calls().size(), 2u);
}

TEST(ChatStream, RequestIdComesBackInEveryChunkAndErrorEvent) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.chat = [](const writing_tool::ChatWithDeepSeekRequest&) {
      return chunks_of({{"甲", false, 1}, {"乙", false, 2}},
                       grpc::Status(grpc::StatusCode::UNAVAILABLE, "model gone"));
    };
  });
  auto out = h.call("chat_with_deepseek_stream",
                    R"({"prompt":"p","useSystem":false,"source":"other","requestId":"other-x-7"})");
  // The same text is expected as the command's error and as the event's message. It has no leading
  // words of the command's own, unlike the text of a call refused at the start.
  const std::string text =
      R"(status: Unavailable, message: "model gone", details: [], metadata: {})";
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), text);
  EXPECT_EQ(
      out.events,
      (Events{
          {"deepseek-stream-chunk",
           R"({"content":"甲","is_end":false,"sequence":1,"source":"other","requestId":"other-x-7"})"},
          {"deepseek-stream-chunk",
           R"({"content":"乙","is_end":false,"sequence":2,"source":"other","requestId":"other-x-7"})"},
          {"deepseek-stream-error",
           ordered_json{{"code", 14}, {"message", text}, {"requestId", "other-x-7"}}.dump()}}));
  // The id is the caller's own and never reaches the service.
  EXPECT_EQ(hex(h.service.calls().at(0).request_bytes), "0A 01 70");

  // A number is not accepted as an id. rfind with position 0 works as a "starts with" test, so
  // only the words up to the parser's own explanation are fixed, and the call count stays at 1.
  auto not_text =
      h.call("chat_with_deepseek_stream", R"({"prompt":"p","useSystem":false,"requestId":7})");
  ASSERT_FALSE(not_text.result);
  EXPECT_EQ(not_text.result.error().rfind(
                "invalid args `requestId` for command `chat_with_deepseek_stream`: ", 0),
            0u)
      << not_text.result.error();
  EXPECT_EQ(h.service.calls().size(), 1u);
}

// Chunks already sent are not taken back when the stream fails: the two events stand, and one
// error event follows them with code 14, the number of UNAVAILABLE.
TEST(ToolStream, StreamBrokenMidwaySendsOneErrorEventWithTheCommandsText) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.generate_with_tool = [](const writing_tool::GenerateWithToolRequest&) {
      return chunks_of({{"一", false, 0}, {"二", false, 1}},
                       grpc::Status(grpc::StatusCode::UNAVAILABLE, "model gone"));
    };
  });
  auto out = h.call("generate_with_tool_stream", R"({"toolId":3,"params":{"a":""}})");
  const std::string text =
      R"(status: Unavailable, message: "model gone", details: [], metadata: {})";
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), text);
  // The error payload is built with dump() because the message itself contains quotes, which must
  // be escaped inside the JSON string.
  EXPECT_EQ(out.events,
            (Events{{"tool-stream-chunk", R"({"content":"一","is_end":false,"sequence":0})"},
                    {"tool-stream-chunk", R"({"content":"二","is_end":false,"sequence":1})"},
                    {"tool-stream-error", json{{"code", 14}, {"message", text}}.dump()}}));
  writing_tool::GenerateWithToolRequest sent;
  ASSERT_TRUE(sent.ParseFromString(h.service.calls().at(0).request_bytes));
  EXPECT_EQ(sent.tool_id(), 3);
  // A parameter with an empty value must still be sent as a map entry. The size is asserted first
  // because at() needs the key to exist.
  ASSERT_EQ(sent.params().size(), 1u);
  EXPECT_EQ(sent.params().at("a"), "");
}

// Here the status comes with no chunk before it, so the failure belongs to the start of the call:
// each command puts its own words before the status text, and no error event is sent.
TEST(ToolStream, CallRefusedAtOnceSendsNoEvent) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    // The generic lambda serves both behaviours, whose request types differ.
    auto refuse = [](const auto&) {
      StreamScript s;
      s.end = grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no quota");
      return s;
    };
    b.generate_with_tool = refuse;
    b.chat = refuse;
  });
  auto tool = h.call("generate_with_tool_stream", R"({"toolId":1,"params":{}})");
  ASSERT_FALSE(tool.result);
  EXPECT_EQ(
      tool.result.error(),
      R"(gRPC 流式请求失败: status: PermissionDenied, message: "no quota", details: [], metadata: {})");
  EXPECT_TRUE(tool.events.empty());
  auto chat = h.call("chat_with_deepseek_stream", R"({"prompt":"p","useSystem":true})");
  ASSERT_FALSE(chat.result);
  EXPECT_EQ(
      chat.result.error(),
      R"(DeepSeek 流式请求失败: status: PermissionDenied, message: "no quota", details: [], metadata: {})");
  EXPECT_TRUE(chat.events.empty());

  // Parameter values must be strings, so 1 is refused before anything is sent; the count of 2 is
  // the tool call and the chat call above.
  auto not_text = h.call("generate_with_tool_stream", R"({"toolId":1,"params":{"a":1}})");
  ASSERT_FALSE(not_text.result);
  EXPECT_EQ(h.service.calls().size(), 2u);
}

// With a limit of 400 ms, four chunks 300 ms apart take three gaps, 900 ms, and must all arrive.
// Each single gap stays below the limit; it is the total that exceeds it.
TEST(StreamTimeLimit, BoundsTheStartOfTheReplyNotALongGeneration) {
  GrpcClientSettings settings;
  // The limit has to be set before the harness is built, because the settings are handed over in
  // its constructor.
  settings.request_timeout = std::chrono::milliseconds(400);
  Harness h(settings);
  h.service.set([](FakeBehaviour& b) {
    b.chat = [](const writing_tool::ChatWithDeepSeekRequest& q) {
      auto s = chunks_of({{"1", false, 1}, {"2", false, 2}, {"3", false, 3}, {"4", true, 4}});
      // The prompt picks the timing: 1500 ms of silence before the first chunk is far beyond the
      // 400 ms allowed for the start.
      if (q.prompt() == "slow start")
        s.before_first = std::chrono::milliseconds(1500);
      else
        s.between = std::chrono::milliseconds(300);  // 900 ms in all
      return s;
    };
  });
  auto long_run = h.call("chat_with_deepseek_stream", R"({"prompt":"long","useSystem":false})");
  ASSERT_TRUE(long_run.result) << long_run.result.error();
  EXPECT_EQ(long_run.events.size(), 4u);

  auto stalled =
      h.call("chat_with_deepseek_stream", R"({"prompt":"slow start","useSystem":false})");
  ASSERT_FALSE(stalled.result);
  // Running out of time before the first chunk is reported like a refused call, with the command's
  // leading words and no events. Only the text up to the status name is compared.
  EXPECT_EQ(stalled.result.error().rfind("DeepSeek 流式请求失败: status: DeadlineExceeded, ", 0),
            0u)
      << stalled.result.error();
  EXPECT_TRUE(stalled.events.empty());
}

}  // namespace
}  // namespace penlark::testing
