// The wire form of the requests, the strict reading of replies, and the texts built from
// statuses and requests.
#include <gtest/gtest.h>

#include "commands/ai_chat.h"
#include "grpc/debug_text.h"
#include "grpc/harness.h"
#include "grpc/status_text.h"
#include "grpc/wire_check.h"

namespace penlark::testing {
namespace {

// A tag byte is the field number times eight plus the wire type. Comparing bytes rather than
// fields catches a renumbered or retyped field, which would still read back correctly on this side
// but not on the service's.
TEST(RequestEncoding, DefaultsAreLeftOutAndNegativesTakeTenBytes) {
  hot_idea::GetHotIdeasRequest ideas;
  ideas.set_status(1);
  ideas.set_page(1);
  ideas.set_page_size(20);
  // 10 is field 2 as a varint, holding 1; 18 is field 3, holding 1; 20 is field 4, holding hex 14,
  // which is 20.
  EXPECT_EQ(hex(ideas.SerializeAsString()), "10 01 18 01 20 14");
  writing_tool::GetToolsRequest tools;
  tools.set_status(1);
  EXPECT_EQ(hex(tools.SerializeAsString()), "10 01");
  EXPECT_EQ(hot_idea::GetHotIdeaDetailRequest().SerializeAsString(), "");
  sensitive_word::CheckTextRequest check;
  check.set_text("abc");
  // 0A is field 1 with a length before it, 03 is that length, and the last three bytes are the
  // letters.
  EXPECT_EQ(hex(check.SerializeAsString()), "0A 03 61 62 63");
  writing_tool::ChatWithDeepSeekRequest chat;
  chat.set_use_system(true);
  EXPECT_EQ(hex(chat.SerializeAsString()), "10 01");
  sensitive_word::GetEnabledSensitiveWordsRequest words;
  words.set_min_level(-1);
  // A negative 32-bit value is widened to 64 bits before it is written. At seven bits a byte that
  // takes ten bytes: nine of FF and a final 01, after the tag 08.
  EXPECT_EQ(hex(words.SerializeAsString()), "08 FF FF FF FF FF FF FF FF FF 01");
}

// Takes ints because values above 7F don't fit a signed `char` in a braced list. Building the
// string byte by byte also keeps zero bytes, at which a plain C literal would end.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// Feeds hand-made bytes to the checker, since the generated classes wouldn't write these faults.
// The descriptor tells it which fields exist, what type each has and what to call them in the
// message.
TEST(ReplyReading, FaultsNameTheFieldPathAndTheCause) {
  const auto* detail = hot_idea::GetHotIdeaDetailResponse::descriptor();
  const auto* tools = writing_tool::GetToolsResponse::descriptor();
  const auto* chunk = writing_tool::StreamChunk::descriptor();
  // For example, 12 is field 2 with a length, but `is_end` is a bool and needs a varint. In 18 80,
  // the high bit of 80 promises another byte that never comes. 38, 41 and 3B open fields 7 and 8,
  // which the message doesn't define; they must be stepped over by their wire type alone.
  struct Case {
    const char* name;
    const google::protobuf::Descriptor* type;
    std::string wire;
    const char* error;  // nullptr: well formed
  } cases[] = {
      {"empty idea is present", detail, bytes({0x0A, 0x00}), nullptr},
      {"undefined fields skipped", chunk,
       bytes({0x38, 0x05, 0x41, 1, 2, 3, 4, 5, 6, 7, 8, 0x0A, 0x01, 'x'}), nullptr},
      {"group skipped", chunk, bytes({0x3B, 0x08, 0x01, 0x3C}), nullptr},
      {"tag zero", chunk, bytes({0x00}), "invalid tag value: 0"},
      {"wire type 7", chunk, bytes({0x0F}), "invalid wire type value: 7"},
      {"cut varint", chunk, bytes({0x18, 0x80}), "StreamChunk.sequence: invalid varint"},
      {"string past the end", chunk, bytes({0x0A, 0x05, 'a'}),
       "StreamChunk.content: buffer underflow"},
      {"bad utf-8", chunk, bytes({0x0A, 0x01, 0xC3}),
       "StreamChunk.content: invalid string value: data is not UTF-8 encoded"},
      {"wrong wire type", chunk, bytes({0x12, 0x00}),
       "StreamChunk.is_end: invalid wire type: LengthDelimited (expected Varint)"},
      {"nested overrun", tools, bytes({0x0A, 0x02, 0x12, 0x05}),
       "ToolInfo.title: GetToolsResponse.tools: delimited length exceeded"},
      {"end group alone", chunk, bytes({0x3C}), "unexpected end group tag"},
  };
  // The nested case shows the order of a path: 0A 02 opens a two-byte tool, inside which 12 05
  // claims five bytes of title with none left. The innermost field is named first, then the field
  // that holds it.
  for (const auto& c : cases) {
    auto e = rpc::wire_decode_error(c.type, c.wire);
    if (c.error) {
      // Must stop this test on failure, because the next line reads the error text out of the
      // optional.
      ASSERT_TRUE(e) << c.name;
      EXPECT_EQ(*e, c.error) << c.name;
    } else {
      EXPECT_FALSE(e) << c.name << ": " << *e;
    }
  }
}

TEST(StatusText, CodeNameQuotedMessageDetailsAndMetadata) {
  rpc::RpcStatus s{grpc::StatusCode::DEADLINE_EXCEEDED,
                   "wait\n\"too\" long\x01",
                   "\x01\x02",
                   {{"x-trace", "a b"}}};
  // The expected text is a raw literal, so its backslashes are characters of the output and not
  // escapes of the source.
  EXPECT_EQ(rpc::status_text(s),
            R"(status: DeadlineExceeded, message: "wait\n\"too\" long\u{1}", details: [1, 2], )"
            R"(metadata: {"x-trace": "a b"})");
  EXPECT_EQ(rpc::code_name(grpc::StatusCode::UNAUTHENTICATED), "Unauthenticated");
  EXPECT_EQ(rpc::code_name(grpc::StatusCode::OK), "Ok");
}

// Unlike the wire form, this text shows fields that still hold their defaults. A field called
// `type` is printed as `r#type`.
TEST(DebugText, RequestsReadAsTheirNameAndFields) {
  writing_tool::GetToolsRequest tools;
  tools.set_status(1);
  EXPECT_EQ(rpc::debug_text(tools), R"(GetToolsRequest { r#type: "", status: 1 })");
  hot_idea::GetHotIdeaDetailRequest detail;
  detail.set_id(7);
  EXPECT_EQ(rpc::debug_text(detail), "GetHotIdeaDetailRequest { id: 7 }");
  feedback::SubmitFeedbackRequest fb;
  fb.set_user_id(3);
  fb.set_content("好\t\\");
  fb.set_feedback_type("suggestion");
  // The Chinese character is printed as it is, while the tab and the backslash come out as
  // two-character escapes.
  EXPECT_EQ(
      rpc::debug_text(fb),
      R"(SubmitFeedbackRequest { user_id: 3, content: "好\t\\", feedback_type: "suggestion" })");
  writing_tool::GenerateWithToolRequest gen;
  gen.set_tool_id(3);
  (*gen.mutable_params())["a"] = "";
  // A map field is printed as quoted keys and values in braces, without a type name of its own.
  EXPECT_EQ(rpc::debug_text(gen), R"(GenerateWithToolRequest { tool_id: 3, params: {"a": ""} })");
}

// Without a source the key is left out, not set to `null`, so a reader can test for its presence.
// A sequence of -1 passes through unchanged.
TEST(EventPayloads, SourceKeyOnlyWhenGiven) {
  EXPECT_EQ(to_text(commands::stream_chunk_payload_json({"x", false, 2, std::nullopt})),
            R"({"content":"x","is_end":false,"sequence":2})");
  EXPECT_EQ(to_text(commands::stream_chunk_payload_json({"x", true, -1, "editor"})),
            R"({"content":"x","is_end":true,"sequence":-1,"source":"editor"})");
  EXPECT_EQ(to_text(commands::error_body_json({14, "m"})), R"({"code":14,"message":"m"})");
}

TEST(UnaryFrame, ReplyWithoutMessageIsMissing) {
  // A stream method that sends nothing answers a unary frame with no message at all.
  FakeWritingService service;
  // An empty script ends the stream without sending a chunk, which a unary method can't be
  // scripted to do here.
  service.set([](FakeBehaviour& b) { b.chat = [](const auto&) { return StreamScript{}; }; });
  auto m = GrpcClient::create();
  ASSERT_TRUE(grpc_client_connect(*m, service.address()));
  auto client = *grpc_client_get_writing_tool_client(*m);
  writing_tool::ChatWithDeepSeekRequest request;
  writing_tool::StreamChunk reply;
  // The raw call takes the method path as text, so a streaming method can be called as if it were
  // unary.
  auto r = rpc::unary_call_raw({client.channel, client.request_timeout,
                                "/writing_tool.WritingToolService/ChatWithDeepSeekStream"},
                               {}, request, reply);
  // Success here would hand the caller an untouched `reply`, which can't be told from a real
  // message full of defaults.
  ASSERT_FALSE(r);
  EXPECT_EQ(rpc::status_text(r.error()),
            R"(status: Internal, message: "Missing response message.", details: [], metadata: {})");
}

}  // namespace
}  // namespace penlark::testing
