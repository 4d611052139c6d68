#include "assets/reply_parts.h"

#include <gtest/gtest.h>

#include <string>

#include "assets/bridge_protocol.h"

namespace penlark {
namespace {

using assets::first_part;
using assets::next_part;
using assets::ReplyParts;

// The page side: the first reply, then "+<id>" until the part that starts with "=".
std::string joined(ReplyParts& parts, std::string reply, int* asked = nullptr,
                   std::string_view head = {}, std::string_view tail = {}) {
  std::string first = first_part(parts, std::move(reply), head, tail);
  if (first.empty() || first[0] != '+') return first;
  const auto colon = first.find(':');
  const std::string ask = first.substr(0, colon);
  std::string out = first.substr(colon + 1);
  for (int i = 0; i < 100; ++i) {
    auto part = next_part(parts, ask);
    if (!part) return "lost";
    if (asked) ++*asked;
    out += part->substr(1);
    if ((*part)[0] == '=') return out;
  }
  return "endless";
}

TEST(ReplyParts, ShortRepliesGoWholeAndLongOnesComeBackWhole) {
  ReplyParts parts;
  parts.part_bytes = 8;
  EXPECT_EQ(first_part(parts, R"({"ok":1})"), R"({"ok":1})");  // exactly one part
  EXPECT_TRUE(parts.pending.empty());

  int asked = 0;
  const std::string reply = R"({"ok":true,"value":"0123456789abcdef"})";
  EXPECT_EQ(joined(parts, reply, &asked), reply);
  EXPECT_EQ(asked, 4);                 // 38 bytes: 8 in the first, then 8, 8, 8 and the last 6
  EXPECT_TRUE(parts.pending.empty());  // forgotten once it is all out
}

// The reply's head and tail go with its first and last parts: a long answer comes back as the
// very text of bridge_reply, whether it fits in one part, fills it exactly or passes it by one.
TEST(ReplyParts, AnAnswerIsWrappedAcrossItsParts) {
  for (std::size_t part_bytes : {64u, 39u, 38u, 8u, 5u}) {
    ReplyParts parts;
    parts.part_bytes = part_bytes;
    const std::string answer = R"({"title":"第一章","n":12})";  // 39 bytes wrapped
    auto wrapped = assets::bridge_reply_text(std::string(answer));
    EXPECT_EQ(joined(parts, std::move(wrapped.body), nullptr, wrapped.head, wrapped.tail),
              assets::bridge_reply(std::string(answer)))
        << part_bytes;
    EXPECT_TRUE(parts.pending.empty()) << part_bytes;
  }
  ReplyParts parts;
  parts.part_bytes = 39;
  EXPECT_EQ(first_part(parts, "x", R"({"ok":true,"value":)", "}").front(), '{');  // whole
  auto error = assets::bridge_reply_text(dispatch::CommandResult(fail("章节不存在: 7")));
  ReplyParts roomy;
  EXPECT_EQ(first_part(roomy, std::move(error.body), error.head, error.tail),
            R"({"ok":false,"error":"章节不存在: 7"})");
}

// Each part is text of its own: no part ends inside a character.
TEST(ReplyParts, PartsEndOnCharacterBoundaries) {
  ReplyParts parts;
  parts.part_bytes = 7;
  const std::string reply = "\"" + std::string("第一章，夜色渐浓。") + "\"";
  std::string first = first_part(parts, reply);
  ASSERT_EQ(first.rfind("+1:", 0), 0u);
  std::vector<std::string> pieces{first.substr(3)};
  while (auto part = next_part(parts, "+1")) {
    pieces.push_back(part->substr(1));
    if ((*part)[0] == '=') break;
  }
  std::string all;
  for (const auto& piece : pieces) {
    ASSERT_FALSE(piece.empty());
    ASSERT_LE(piece.size(), 7u);
    EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80) << "starts inside a character";
    all += piece;
  }
  EXPECT_EQ(all, reply);
}

// Only "+<id>" of a reply still held gets a part; each part is handed out once.
TEST(ReplyParts, RefusesRequestsThatNameNoHeldReply) {
  ReplyParts parts;
  parts.part_bytes = 4;
  ASSERT_EQ(first_part(parts, "abcdefghij"), "+1:abcd");
  for (const char* request :
       {"", "+", "1", "+2", "+10", "+01", "+1 ", " +1", "+1:", "+-1", "+18446744073709551617"}) {
    EXPECT_FALSE(next_part(parts, request)) << '"' << request << '"';
  }
  EXPECT_EQ(next_part(parts, "+1"), "+efgh");
  EXPECT_EQ(next_part(parts, "+1"), "=ij");
  EXPECT_FALSE(next_part(parts, "+1"));  // a second time after the last part
  EXPECT_TRUE(assets::is_part_request("+1"));
  EXPECT_FALSE(assets::is_part_request(R"({"cmd":"greet"})"));
}

// Two long replies at once keep their own parts.
TEST(ReplyParts, ConcurrentRepliesKeepTheirOwnParts) {
  ReplyParts parts;
  parts.part_bytes = 3;
  ASSERT_EQ(first_part(parts, "aaaaaaa"), "+1:aaa");
  ASSERT_EQ(first_part(parts, "bbbbbbb"), "+2:bbb");
  EXPECT_EQ(next_part(parts, "+2"), "+bbb");
  EXPECT_EQ(next_part(parts, "+1"), "+aaa");
  EXPECT_EQ(next_part(parts, "+1"), "=a");
  EXPECT_EQ(next_part(parts, "+2"), "=b");
  EXPECT_TRUE(parts.pending.empty());
}

}  // namespace
}  // namespace penlark
