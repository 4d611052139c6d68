/*
 * Covers the text exchanged between the page and the native side, in both directions. Incoming
 * messages become either a command call or a request to open a URL, and malformed or too deeply
 * nested ones become an error text. Outgoing replies and events are compared with the exact text
 * the page receives. The remaining tests pin down which URLs may be opened and which documents
 * count as the program's own.
 */
#include "assets/bridge_protocol.h"

#include <gtest/gtest.h>

#include "assets/page_script.h"

namespace penlark {
namespace {

using assets::CommandCall;
using assets::OpenUrl;
using assets::parse_bridge_message;

// The result is a variant: a "cmd" member gives a CommandCall and an "open" member gives an
// OpenUrl. The arguments stay JSON and are compared by their dump.
TEST(BridgeMessage, ReadsCommandCallsAndOpenerRequests) {
  auto call = parse_bridge_message(R"({"cmd":"get_chapters","args":{"bookId":3}})");
  ASSERT_TRUE(call);
  const auto& c = std::get<CommandCall>(*call);
  EXPECT_EQ(c.cmd, "get_chapters");
  EXPECT_EQ(c.payload.value.dump(), R"({"bookId":3})");

  // A call without "args" gets an empty object, not null.
  auto bare = parse_bridge_message(R"({"cmd":"get_local_ip"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<CommandCall>(*bare).payload.value.dump(), "{}");

  auto open = parse_bridge_message(R"({"open":"https://example.com/a?b=1"})");
  ASSERT_TRUE(open);
  EXPECT_EQ(std::get<OpenUrl>(*open).url, "https://example.com/a?b=1");
}

TEST(BridgeMessage, RefusesWhatIsNoMessage) {
  for (const char* text :
       {"", "not json", "[1]", R"({"args":{}})", R"({"cmd":5})", R"({"open":true})"}) {
    auto m = parse_bridge_message(text);
    ASSERT_FALSE(m) << text;
    // `rfind` with position 0 can match at the start alone, so this is a prefix test that leaves
    // the detail after it free.
    EXPECT_EQ(m.error().rfind("invalid bridge message", 0), 0u) << m.error();
  }
}

// A parsed value is copied and written by recursion: a message nested this deep must be turned
// away before it is parsed, and one at the limit must still pass.
TEST(BridgeMessage, RefusesArgumentsNestedTooDeep) {
  auto nested = [](size_t depth, char open, char close) {
    return R"({"cmd":"get_quests","args":{"bookId":1,"deep":)" + std::string(depth, open) +
           std::string(depth, close) + "}}";
  };
  for (auto [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
    std::string deep = nested(100000, open, close);
    // Bare "{{{" would be a syntax error, so the message is rebuilt as valid JSON with 100000
    // nested objects around the number 1. Its depth is then the one reason to refuse it.
    if (open == '{') {
      // Objects need keys: {"a":{"a":...}}
      deep = R"({"cmd":"get_quests","args":{"bookId":1,"deep":)";
      for (int i = 0; i < 100000; ++i) deep += R"({"a":)";
      deep += "1";
      deep += std::string(100000, '}');
      deep += "}}";
    }
    auto m = parse_bridge_message(deep);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "invalid bridge message: nested deeper than 128 levels");
  }
  // The arguments may nest 128 levels, their own object included.
  EXPECT_TRUE(parse_bridge_message(nested(127, '[', ']')));
  // The args object is level 1, so 127 arrays end at level 128 and pass, while 128 arrays reach
  // 129. The outer braces of the message are not counted.
  EXPECT_FALSE(parse_bridge_message(nested(128, '[', ']')));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(
      parse_bridge_message(R"({"cmd":"x","args":{"t":")" + std::string(1000, '[') + R"(\"\\["}})"));
}

// A successful answer is already JSON and goes in unquoted, so "null" becomes a real null. An
// error is plain text and becomes a JSON string, with its quotes escaped.
TEST(BridgeReply, WrapsTheAnswerOrTheErrorText) {
  EXPECT_EQ(assets::bridge_reply(std::string(R"({"a":[1,2]})")),
            R"({"ok":true,"value":{"a":[1,2]}})");
  EXPECT_EQ(assets::bridge_reply(std::string("null")), R"({"ok":true,"value":null})");
  EXPECT_EQ(assets::bridge_reply(dispatch::CommandResult(fail("章节不存在: 7 \"x\""))),
            R"({"ok":false,"error":"章节不存在: 7 \"x\""})");
}

// The scheme is compared without regard to case, and "http" with no colon after it is not a URL
// with a scheme.
TEST(BridgeOpener, AllowsOnlyTheFourSchemes) {
  for (const char* ok : {"http://a", "https://a/b", "HTTPS://A", "mailto:x@y.z", "tel:+861"})
    EXPECT_TRUE(assets::is_openable_url(ok)) << ok;
  for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "penlark://localhost/",
                         "ftp://a", "", "http", "data:text/html,x"})
    EXPECT_FALSE(assets::is_openable_url(no)) << no;
}

// The payload reaches the page as a string holding JSON, so it is escaped a second time: the
// backslash and n in `\n` become `\\n`. The `window.__penlark &&` guard turns the call into
// nothing on a page where the bridge is absent.
TEST(PageScript, EmitCallQuotesNameAndPayloadAsStrings) {
  EXPECT_EQ(
      assets::page_emit_call("deepseek-stream-chunk", R"({"content":"</script>\n"})"),
      R"(window.__penlark && window.__penlark.emit("deepseek-stream-chunk", "{\"content\":\"</script>\\n\"}");)");
  // The argument is placed in the closing call as it stands, without quotes: "(T);" and a newline
  // are the last 5 characters.
  const auto script = assets::page_bridge_script("T");
  EXPECT_NE(script.find("__penlark"), std::string::npos);
  EXPECT_EQ(script.substr(script.size() - 5), "(T);\n");
}

}  // namespace
}  // namespace penlark

namespace penlark {
namespace {

TEST(OwnDocument, OnlyTheEmbeddedOriginAndItsFrames) {
  for (const char* ok :
       {"penlark://localhost/", "penlark://localhost", "penlark://localhost/index.html#/home",
        "about:blank", "about:srcdoc", "blob:penlark://localhost/4b1e-77"})
    EXPECT_TRUE(assets::is_own_document(ok)) << ok;
  for (const char* no : {"penlark://localhost.evil.com/", "penlark://other/", "https://localhost/",
                         "http://localhost:1420/", "blob:https://a/", "data:text/html,x",
                         "file:///", "about:blankx", ""})
    EXPECT_FALSE(assets::is_own_document(no)) << no;
  // The second argument admits one more origin, with or without a closing slash. The same address
  // is refused above when that argument is left out.
  EXPECT_TRUE(assets::is_own_document("http://localhost:1420/", "http://localhost:1420"));
  EXPECT_TRUE(assets::is_own_document("http://localhost:1420", "http://localhost:1420"));
  // Port 14200 starts with the digits of 1420, so the origin must end where the port does.
  EXPECT_FALSE(assets::is_own_document("http://localhost:14200/", "http://localhost:1420"));
}

}  // namespace
}  // namespace penlark
