// The remote-service commands end to end: the real dispatcher, the real client, a fake
// service on loopback; literal JSON in, literal JSON and error texts out.
#include <gtest/gtest.h>

#include "commands/sensitive_word.h"
#include "grpc/harness.h"

namespace penlark::testing {
namespace {

// Builds an idea with recognisable values. The two times are written in different formats, so a
// command that parsed and rewrote them would be noticed. The image is left unset, yet its key must
// still appear in the JSON.
hot_idea::HotIdeaInfo idea(int64_t id, std::string name, int32_t status = 1) {
  hot_idea::HotIdeaInfo i;
  i.set_id(id);
  i.set_book_name(std::move(name));
  i.set_book_type("玄幻");
  i.set_book_intro("intro");
  i.set_status(status);
  i.set_created_at("2024-01-02 03:04:05");
  i.set_updated_at("2024-01-03T00:00:00Z");
  return i;
}

// The ids run 9 then 2 and the statuses 1 then 0, so sorting by either in ascending order, or
// dropping disabled ideas, would change the expected text.
TEST(HotIdeasCommand, SendsDefaultsAndAnswersIdeasInServiceOrder) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.get_hot_ideas = [](const auto&, hot_idea::GetHotIdeasResponse* r) {
      *r->add_ideas() = idea(9, "后来者");
      *r->add_ideas() = idea(2, "先行者", 0);
      // The total deliberately disagrees with the two ideas sent. The answer is a bare array, and
      // the total doesn't appear in it.
      r->set_total(99);
      return grpc::Status::OK;
    };
  });
  auto out = h.call("get_hot_ideas", "{}");
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(
      *out.result,
      R"([{"id":9,"book_name":"后来者","book_type":"玄幻","book_intro":"intro","book_image":"",)"
      R"("status":1,"created_at":"2024-01-02 03:04:05","updated_at":"2024-01-03T00:00:00Z"},)"
      R"({"id":2,"book_name":"先行者","book_type":"玄幻","book_intro":"intro","book_image":"",)"
      R"("status":0,"created_at":"2024-01-02 03:04:05","updated_at":"2024-01-03T00:00:00Z"}])");
  // The count is asserted first because the next line indexes the list. It also shows that one
  // command makes one request.
  ASSERT_EQ(h.service.calls().size(), 1u);
  // With no arguments the request still carries status 1, page 1 and a page size of 20 (hex 14).
  EXPECT_EQ(hex(h.service.calls()[0].request_bytes), "10 01 18 01 20 14");
}

// Arguments are matched by their camel-case names, and a value that fits 32 bits is sent without a
// range check.
TEST(HotIdeasCommand, PassesPageArgumentsUncheckedAndIgnoresSnakeCaseKey) {
  // `page_size` isn't a known key, so the default 20 is sent; a `null` size counts as left out
  // too. Page 0 is the wire default and therefore takes no bytes, which leaves status followed
  // directly by the size. For -5 the first byte is FB: the low seven bits 7B with the continuation
  // bit set.
  struct Case {
    const char* args;
    const char* wire;
  } cases[] = {
      {R"({"page_size":5})", "10 01 18 01 20 14"},
      {R"({"page":0,"pageSize":-5})", "10 01 20 FB FF FF FF FF FF FF FF FF 01"},
      {R"({"page":3,"pageSize":null})", "10 01 18 03 20 14"},
  };
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.get_hot_ideas = [](const auto&, auto*) { return grpc::Status::OK; };
  });
  for (const auto& c : cases) {
    // Clearing the record before each case keeps index 0 pointing at this case's request.
    h.service.clear_calls();
    auto out = h.call("get_hot_ideas", c.args);
    ASSERT_TRUE(out.result) << c.args << ": " << out.result.error();
    EXPECT_EQ(*out.result, "[]");
    ASSERT_EQ(h.service.calls().size(), 1u);
    EXPECT_EQ(hex(h.service.calls()[0].request_bytes), c.wire) << c.args;
  }
  // 2147483648 is one more than the largest 32-bit integer. It has to be refused by name, not
  // wrapped round to a negative page.
  auto bad = h.call("get_hot_ideas", R"({"page":2147483648})");
  ASSERT_FALSE(bad.result);
  EXPECT_EQ(bad.result.error().rfind("invalid args `page` for command `get_hot_ideas`: ", 0), 0u)
      << bad.result.error();
}

// Separates the four outcomes: a filled idea, an idea that is present but empty, an OK reply with
// no idea, and an error status.
TEST(HotIdeaDetailCommand, AnswersTheIdeaOrTheMissingIdeaText) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.get_hot_idea_detail = [](const hot_idea::GetHotIdeaDetailRequest& q,
                               hot_idea::GetHotIdeaDetailResponse* r) {
      // An id that matches none of these lines, such as 5, gets an OK reply with the idea unset.
      if (q.id() == 42) *r->mutable_idea() = idea(42, "《星海》");
      if (q.id() == 0) r->mutable_idea();  // present but empty
      if (q.id() == 404) return grpc::Status(grpc::StatusCode::NOT_FOUND, "no such idea");
      return grpc::Status::OK;
    };
  });
  auto found = h.call("get_hot_idea_detail", R"({"id":42})");
  ASSERT_TRUE(found.result) << found.result.error();
  EXPECT_EQ(*found.result,
            R"({"id":42,"book_name":"《星海》","book_type":"玄幻","book_intro":"intro",)"
            R"("book_image":"","status":1,"created_at":"2024-01-02 03:04:05",)"
            R"("updated_at":"2024-01-03T00:00:00Z"})");

  // Presence decides, not content: this idea holds just defaults, yet it is answered as an object
  // with every key.
  auto empty = h.call("get_hot_idea_detail", R"({"id":0})");
  ASSERT_TRUE(empty.result) << empty.result.error();
  EXPECT_EQ(*empty.result,
            R"({"id":0,"book_name":"","book_type":"","book_intro":"","book_image":"","status":0,)"
            R"("created_at":"","updated_at":""})");

  // The service reported success, so this failure text is the command's own and has no status in
  // it.
  auto missing = h.call("get_hot_idea_detail", R"({"id":5})");
  ASSERT_FALSE(missing.result);
  EXPECT_EQ(missing.result.error(), "灵感不存在");

  // An error status is reported behind a fixed prefix, with the code, message, details and
  // metadata written out.
  auto not_found = h.call("get_hot_idea_detail", R"({"id":404})");
  ASSERT_FALSE(not_found.result);
  EXPECT_EQ(
      not_found.result.error(),
      R"(gRPC 请求失败: status: NotFound, message: "no such idea", details: [], metadata: {})");

  // A negative id is a ten-byte varint; the wire carries it unchanged.
  h.service.clear_calls();
  (void)h.call("get_hot_idea_detail", R"({"id":-1})");
  // The result of the call above is ignored on purpose; what counts is the request that was
  // recorded.
  ASSERT_EQ(h.service.calls().size(), 1u);
  EXPECT_EQ(hex(h.service.calls()[0].request_bytes), "08 FF FF FF FF FF FF FF FF FF 01");
}

// A decimal, a string and a missing value all fail while the arguments are being decoded, with the
// same prefix naming the argument.
TEST(HotIdeaDetailCommand, ArgumentErrorsComeBeforeAnyCall) {
  Harness h;
  for (const char* args : {R"({"id":1.5})", R"({"id":"7"})", "{}"}) {
    auto out = h.call("get_hot_idea_detail", args);
    ASSERT_FALSE(out.result) << args;
    EXPECT_EQ(out.result.error().rfind("invalid args `id` for command `get_hot_idea_detail`: ", 0),
              0u)
        << out.result.error();
  }
  EXPECT_TRUE(h.service.calls().empty());
  // The client slot is filled by the first call that needs the service. Finding it empty shows
  // that decoding comes before connecting.
  EXPECT_FALSE(h.grpc->hot_idea_client->client.has_value()) << "no connection was needed";
}

// The generated setters wouldn't produce these replies, so the fake adds raw entries to a
// message's unknown fields under numbers that are in fact defined. They are written out as they
// stand, and the receiver takes them for the real fields.
TEST(ReplyDecoding, BadRepliesFailWithTheMessageAndFieldPath) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.get_hot_idea_detail = [](const auto&, hot_idea::GetHotIdeaDetailResponse* r) {
      auto* info = r->mutable_idea();
      // Field 2 is the book name. FF and FE can't occur in UTF-8, so the strict reader has to
      // refuse the text instead of passing it on.
      info->GetReflection()->MutableUnknownFields(info)->AddLengthDelimited(2, "\xff\xfe");
      return grpc::Status::OK;
    };
    b.get_tool_nodes = [](const auto&, writing_tool::GetToolNodesResponse* r) {
      auto* node = r->add_nodes();
      // Field 7 is the bool `required`, which is expected as a varint but is sent here with a
      // length.
      node->GetReflection()->MutableUnknownFields(node)->AddLengthDelimited(7, "x");
      return grpc::Status::OK;
    };
    b.get_tools = [](const auto&, writing_tool::GetToolsResponse* r) {
      auto* tool = r->add_tools();
      tool->set_title("first");
      // Unknown fields are written after the known ones, so the reader meets "first" and then
      // "second" under the same number.
      tool->GetReflection()->MutableUnknownFields(tool)->AddLengthDelimited(2, "second");
      tool->GetReflection()->MutableUnknownFields(tool)->AddVarint(99, 5);  // undefined tag
      return grpc::Status::OK;
    };
  });
  auto utf8 = h.call("get_hot_idea_detail", R"({"id":1})");
  ASSERT_FALSE(utf8.result);
  // The path names the field at fault first and the enclosing reply field after it. The decoding
  // failure is reported as an Internal status, behind the same prefix as a failure sent by the
  // service.
  EXPECT_EQ(utf8.result.error(),
            "gRPC 请求失败: status: Internal, message: \"failed to decode Protobuf message: "
            "HotIdeaInfo.book_name: GetHotIdeaDetailResponse.idea: invalid string value: data is "
            "not UTF-8 encoded\", details: [], metadata: {}");

  auto wire = h.call("get_tool_nodes", R"({"toolId":3})");
  ASSERT_FALSE(wire.result);
  EXPECT_EQ(wire.result.error(),
            "gRPC 请求失败: status: Internal, message: \"failed to decode Protobuf message: "
            "NodeInfo.required: GetToolNodesResponse.nodes: invalid wire type: LengthDelimited "
            "(expected Varint)\", details: [], metadata: {}");

  // A repeated singular field keeps its last value; an undefined tag is skipped.
  auto tools = h.call("get_writing_tools", "{}");
  ASSERT_TRUE(tools.result) << tools.result.error();
  // The answer holds "second", and nothing of field 99 shows in it.
  EXPECT_EQ(*tools.result,
            R"([{"id":0,"title":"second","description":"","prompt_template":"","type":"",)"
            R"("sort":0,"status":0}])");
}

// Neither the ids nor the sort values are ascending, and the first tool has status 0, so any
// sorting or filtering on this side would show.
TEST(WritingToolCommands, ToolsAndNodesKeepServiceOrderAndEveryKey) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.get_tools = [](const auto&, writing_tool::GetToolsResponse* r) {
      auto* a = r->add_tools();
      a->set_id(5);
      a->set_title("续写");
      a->set_description("接着写");
      a->set_prompt_template("{{text}}");
      a->set_type("write");
      a->set_sort(9);
      a->set_status(0);
      // This tool leaves its description, template and type unset, to prove that their keys are
      // still written.
      auto* b2 = r->add_tools();
      b2->set_id(1);
      b2->set_title("润色");
      b2->set_sort(1);
      b2->set_status(1);
      return grpc::Status::OK;
    };
    b.get_tool_nodes = [](const writing_tool::GetToolNodesRequest& q,
                          writing_tool::GetToolNodesResponse* r) {
      auto* n = r->add_nodes();
      n->set_id(11);
      // Echoes the requested id, so the expected -3 in the answer shows that the argument arrived
      // unchanged, negative sign included.
      n->set_tool_id(q.tool_id());
      n->set_node_id("style");
      n->set_type("select");
      n->set_label("风格");
      n->set_required(true);
      n->add_options("古风");
      n->add_options("现代");
      n->set_max_length(200);
      // A node with hardly anything set: its options must come out as an empty array and its flag
      // as `false`, rather than being left out.
      auto* plain = r->add_nodes();
      plain->set_id(12);
      plain->set_tool_id(q.tool_id());
      return grpc::Status::OK;
    };
  });
  auto tools = h.call("get_writing_tools", "{}");
  ASSERT_TRUE(tools.result) << tools.result.error();
  EXPECT_EQ(*tools.result,
            R"([{"id":5,"title":"续写","description":"接着写","prompt_template":"{{text}}",)"
            R"("type":"write","sort":9,"status":0},)"
            R"({"id":1,"title":"润色","description":"","prompt_template":"","type":"","sort":1,)"
            R"("status":1}])");
  // The request asks for status 1, but what comes back isn't checked against it: the tool with
  // status 0 was answered too.
  EXPECT_EQ(hex(h.service.calls().back().request_bytes), "10 01");

  auto nodes = h.call("get_tool_nodes", R"({"toolId":-3})");
  ASSERT_TRUE(nodes.result) << nodes.result.error();
  // Most keys follow the message's field names, but `required` is answered as `is_required`.
  EXPECT_EQ(*nodes.result,
            R"([{"id":11,"tool_id":-3,"node_id":"style","type":"select","label":"风格",)"
            R"("placeholder":"","is_required":true,"default_value":"","options":["古风","现代"],)"
            R"("max_length":200,"help_text":"","sort":0},)"
            R"({"id":12,"tool_id":-3,"node_id":"","type":"","label":"","placeholder":"",)"
            R"("is_required":false,"default_value":"","options":[],"max_length":0,)"
            R"("help_text":"","sort":0}])");

  // 3.0 is a whole number in value but a decimal in JSON, and an integer argument doesn't accept
  // it.
  auto bad = h.call("get_tool_nodes", R"({"toolId":3.0})");
  ASSERT_FALSE(bad.result);
  EXPECT_EQ(bad.result.error().rfind("invalid args `toolId` for command `get_tool_nodes`: ", 0),
            0u);
}

// The service is stopped before the first call, so the command fails while getting its client. The
// text in front of the cause belongs to this command; the sensitive-word commands give the same
// cause without it.
TEST(WritingToolCommands, NoClientGivesThePrefixedConnectionError) {
  Harness h;
  h.service.shutdown();
  auto out = h.call("get_writing_tools", "{}");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "获取写作工具客户端失败: HTTP connection failed: transport error");
}

// Runs the word commands against one fake. Checking and filtering use the same service method, and
// both word lists come from another.
TEST(SensitiveWordCommands, CheckFilterAndWordLists) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.check_text = [](const sensitive_word::CheckTextRequest& q,
                      sensitive_word::CheckTextResponse* r) {
      // An untouched reply reads as no match and no words, which is the answer expected for
      // "clean".
      if (q.text() == "clean") return grpc::Status::OK;
      r->set_contains(true);
      r->add_matched_words("坏蛋");
      // This word isn't in the text that is filtered below, so it must be left out of the detected
      // words although the service listed it.
      r->add_matched_words("不在文中");
      return grpc::Status::OK;
    };
    b.get_enabled_sensitive_words = [](const sensitive_word::GetEnabledSensitiveWordsRequest& q,
                                       sensitive_word::GetEnabledSensitiveWordsResponse* r) {
      if (q.min_level() == 9) return grpc::Status::OK;
      r->add_words("甲");
      r->add_words("乙");
      return grpc::Status::OK;
    };
  });
  auto clean = h.call("check_sensitive_text", R"({"text":"clean"})");
  ASSERT_TRUE(clean.result) << clean.result.error();
  EXPECT_EQ(*clean.result, R"({"contains":false,"matched_words":[]})");
  // 0A is field 1, 05 the length, and the rest are the five letters of "clean".
  EXPECT_EQ(hex(h.service.calls().back().request_bytes), "0A 05 63 6C 65 61 6E");

  auto filtered = h.call("filter_sensitive_words", R"({"content":"坏蛋说坏蛋"})");
  ASSERT_TRUE(filtered.result) << filtered.result.error();
  // Each of the two characters takes three bytes in UTF-8, so the word spans bytes 0 to 6 and is
  // replaced by six stars. The service listed it once, so its second occurrence stays readable.
  EXPECT_EQ(*filtered.result,
            R"({"has_sensitive_words":true,"filtered_content":"******说坏蛋",)"
            R"("detected_words":[{"word":"坏蛋","start":0,"end":6,"category":"敏感词"}]})");

  auto enabled = h.call("get_enabled_sensitive_words", "{}");
  ASSERT_TRUE(enabled.result) << enabled.result.error();
  EXPECT_EQ(*enabled.result, R"(["甲","乙"])");
  EXPECT_EQ(hex(h.service.calls().back().request_bytes), "");
  (void)h.call("get_enabled_sensitive_words", R"({"minLevel":-1})");
  // The level is passed on without a check, so -1 reaches the wire as a ten-byte varint after the
  // tag 08.
  EXPECT_EQ(hex(h.service.calls().back().request_bytes), "08 FF FF FF FF FF FF FF FF FF 01");
  auto decimal = h.call("get_enabled_sensitive_words", R"({"minLevel":2.0})");
  ASSERT_FALSE(decimal.result);

  auto groups = h.call("get_sensitive_words", "{}");
  ASSERT_TRUE(groups.result) << groups.result.error();
  // The service sends a plain list of words. The command wraps it in a single group with a fixed
  // category.
  EXPECT_EQ(*groups.result, R"([{"category":"敏感词","words":["甲","乙"]}])");
  EXPECT_EQ(hex(h.service.calls().back().request_bytes), "");

  // Adding and removing both answer `null`, so a caller learns just that the arguments were
  // accepted.
  auto added = h.call("add_sensitive_word", R"({"word":"x","category":"y"})");
  ASSERT_TRUE(added.result);
  EXPECT_EQ(*added.result, "null");
  auto removed = h.call("remove_sensitive_word", R"({"word":""})");
  ASSERT_TRUE(removed.result);
  EXPECT_EQ(*removed.result, "null");
  // The category is required as well; a word alone is refused.
  EXPECT_FALSE(h.call("add_sensitive_word", R"({"word":"x"})").result);

  for (const auto& call : h.service.calls()) EXPECT_FALSE(call.authorization) << call.method;
}

// The same command family has two kinds of failure text: an error status gets the prefix "gRPC
// error: ", while a failed connection is passed on bare.
TEST(SensitiveWordCommands, ServiceFailureAndMissingClientTexts) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.check_text = [](const auto&, auto*) {
      return grpc::Status(grpc::StatusCode::UNAVAILABLE, "down \"now\"");
    };
  });
  auto failed = h.call("check_sensitive_text", R"({"text":""})");
  ASSERT_FALSE(failed.result);
  // The quotes inside the service's message are escaped, so the end of the message can still be
  // recognised in the text.
  EXPECT_EQ(
      failed.result.error(),
      R"(gRPC error: status: Unavailable, message: "down \"now\"", details: [], metadata: {})");

  h.service.shutdown();
  auto fresh = Harness();  // never connected, and its service is gone too
  fresh.service.shutdown();
  // A second harness is used because the first has already connected, and this case needs the very
  // first connection attempt to fail.
  auto none = fresh.call("get_sensitive_words", "{}");
  ASSERT_FALSE(none.result);
  EXPECT_EQ(none.result.error(), "HTTP connection failed: transport error");
}

// The first three values after the name go into the masking function; the last two are what it
// must give back.
struct MaskCase {
  const char* name;
  std::string content;
  bool contains;
  std::vector<std::string> words;
  std::string filtered;
  // Start and end of each find as byte offsets into the original content, the end being one past
  // the last byte.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
};

// Positions are looked up in the original text, but the stars go into a working copy. A word
// listed twice thus reports 0 to 6 both times while masking both occurrences. With "ab" before
// "abcd", the copy already reads "**cd" when the longer word's turn comes: it is reported as 0 to
// 4 but masks nothing more.
TEST(SensitiveWordMasking, CountsBytesAndMasksOneOccurrencePerListedWord) {
  const MaskCase cases[] = {
      {"first of two occurrences", "坏蛋和坏蛋", true, {"坏蛋"}, "******和坏蛋", {{0, 6}}},
      {"listed twice masks both",
       "坏蛋和坏蛋",
       true,
       {"坏蛋", "坏蛋"},
       "******和******",
       {{0, 6}, {0, 6}}},
      {"absent word", "abc", true, {"坏"}, "abc", {}},
      {"prefix word first", "abcd", true, {"ab", "abcd"}, "**cd", {{0, 2}, {0, 4}}},
      {"after a Chinese character", "中ab", false, {"ab"}, "中**", {{3, 5}}},
      {"mixed letters", "ab中c", true, {"中"}, "ab***c", {{2, 5}}},
      {"empty word", "abc", true, {""}, "abc", {{0, 0}}},
  };
  for (const auto& c : cases) {
    auto r = commands::mask_sensitive_words(c.content, c.contains, c.words);
    // The flag is handed through from the service and isn't derived from the finds: one case has
    // it true with no finds, and another false with one.
    EXPECT_EQ(r.has_sensitive_words, c.contains) << c.name;
    EXPECT_EQ(r.filtered_content, c.filtered) << c.name;
    // Stops before the loop below could index past the end of a shorter list.
    ASSERT_EQ(r.detected_words.size(), c.spans.size()) << c.name;
    for (size_t i = 0; i < c.spans.size(); ++i) {
      EXPECT_EQ(r.detected_words[i].start, c.spans[i].first) << c.name;
      EXPECT_EQ(r.detected_words[i].end, c.spans[i].second) << c.name;
      EXPECT_EQ(r.detected_words[i].category, "敏感词");
    }
  }
}

// The checks run in order: blank, then too short, then too long, then the type. Surrounding spaces
// matter for the blank check alone: " abcdefgh " has eight letters but counts as ten characters
// and is accepted.
TEST(FeedbackCommand, ChecksContentAndTypeBeforeAnyCall) {
  // Ten characters that take thirty bytes in UTF-8. The fake answers with the byte size as the id,
  // so the expected id for this case is 30.
  const std::string ten_chinese = "一二三四五六七八九十";
  // The limits are tried on both sides: 9 and 10 characters, 500 and 501. The type must match
  // exactly, so a capital letter or a trailing space is refused.
  struct Case {
    std::string content;
    std::string type;
    const char* error;  // nullptr: accepted and sent
  } cases[] = {
      {" \n\t  \n          ", "suggestion", "反馈内容不能为空"},
      {"", "other", "反馈内容不能为空"},
      {"123456789", "suggestion", "反馈内容至少需要10个字符"},
      {"1234567890", "suggestion", nullptr},
      {" abcdefgh ", "complaint", nullptr},
      {ten_chinese, "complaint", nullptr},
      {std::string(500, 'x'), "suggestion", nullptr},
      {std::string(501, 'x'), "suggestion", "反馈内容不能超过500个字符"},
      {"1234567890", "Suggestion", "反馈类型必须是 suggestion 或 complaint"},
      {"1234567890", "complaint ", "反馈类型必须是 suggestion 或 complaint"},
  };
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.submit_feedback = [](const feedback::SubmitFeedbackRequest& q,
                           feedback::SubmitFeedbackResponse* r) {
      // A complaint is answered with `success` false under an OK status. The command passes that
      // on as a result and doesn't turn it into a failure.
      r->set_success(q.feedback_type() == "suggestion");
      r->set_message(q.feedback_type() == "suggestion" ? "感谢" : "已记录");
      r->set_feedback_id(static_cast<int64_t>(q.content().size()));
      return grpc::Status::OK;
    };
  });
  for (const auto& c : cases) {
    h.service.clear_calls();
    // Building the arguments as JSON escapes the line feeds and tabs of the blank case, which
    // couldn't stand unescaped inside a JSON string.
    json args = {{"userId", 12}, {"content", c.content}, {"feedbackType", c.type}};
    auto out = h.call("submit_feedback", args.dump());
    if (c.error) {
      ASSERT_FALSE(out.result) << c.content;
      EXPECT_EQ(out.result.error(), c.error) << c.content;
      // A refused text must not leave the program, so the record has to be empty.
      EXPECT_TRUE(h.service.calls().empty());
      continue;
    }
    ASSERT_TRUE(out.result) << c.content << ": " << out.result.error();
    ASSERT_EQ(h.service.calls().size(), 1u);
    feedback::SubmitFeedbackRequest sent;
    // Decodes the recorded bytes to compare the text that was really sent. It equals the input, so
    // the spaces at both ends weren't trimmed away.
    ASSERT_TRUE(sent.ParseFromString(h.service.calls()[0].request_bytes));
    EXPECT_EQ(sent.content(), c.content);
    EXPECT_EQ(sent.user_id(), 12);
    // Doubled braces stand for single ones in the format text; the lone pair takes the byte size.
    EXPECT_EQ(*out.result,
              c.type == "suggestion"
                  ? fmt::format(R"({{"success":true,"message":"感谢","feedback_id":{}}})",
                                c.content.size())
                  : fmt::format(R"({{"success":false,"message":"已记录","feedback_id":{}}})",
                                c.content.size()));
  }
}

// The text and type are valid, so the failure can come only from the service's status, which is
// written out behind the common prefix.
TEST(FeedbackCommand, ServiceErrorStatusIsTheCommandsFailure) {
  Harness h;
  h.service.set([](FakeBehaviour& b) {
    b.submit_feedback = [](const auto&, auto*) {
      return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "token expired");
    };
  });
  auto out =
      h.call("submit_feedback",
             R"({"userId":1,"content":"这是一条足够长的反馈内容","feedbackType":"complaint"})");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(
      out.result.error(),
      R"(gRPC 请求失败: status: Unauthenticated, message: "token expired", details: [], metadata: {})");
  // One recorded call shows that the rejected request wasn't sent a second time.
  EXPECT_EQ(h.service.calls().size(), 1u);
}

}  // namespace
}  // namespace penlark::testing
