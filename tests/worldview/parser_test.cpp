// The inference reply parser: tags, fields, quest states, empty markers and the white space
// and line endings a model actually sends (CRLF, U+3000, vertical tab, very long lines).
#include <gtest/gtest.h>

#include "worldview/response_parser.h"

namespace penlark::worldview {
namespace {

using response_parser::parse_inference_response;

// One line per parsed record: "L name|desc" (location), "F", "R name|desc|type",
// "I name|desc|owner", "Q name|desc|status"; absent optionals as "-".
std::string shown(const InferenceParseResult& r) {
  // An absent optional becomes "-", so a missing description does not look like an empty one in
  // the expected texts.
  auto opt = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
  // The flag is printed as well as the records. An expected text of "" therefore means that
  // nothing was read and the reply was still not taken as empty, as with a marker followed by a
  // full stop.
  std::string out = r.nothing_new ? "nothing_new\n" : "";
  // The kinds are printed in a fixed order, whatever their order in the reply. Only the order
  // within one kind can be checked through this text.
  for (const auto& e : r.locations) out += "L " + e.name + "|" + opt(e.description) + "\n";
  for (const auto& e : r.factions) out += "F " + e.name + "|" + opt(e.description) + "\n";
  for (const auto& e : r.rules)
    out += "R " + e.name + "|" + opt(e.description) + "|" + opt(e.rule_type) + "\n";
  for (const auto& e : r.items)
    out += "I " + e.name + "|" + opt(e.description) + "|" + opt(e.owner) + "\n";
  for (const auto& q : r.quests)
    out += "Q " + q.name + "|" + opt(q.description) + "|" +
           std::string(quest_status_text(q.status)) + "\n";
  return out;
}

// One row of the table: what is the message printed when the row fails, and expected is in the
// format of shown.
struct Case {
  const char* what;
  std::string reply;
  std::string expected;
};

// Runs one table of replies through the parser. A line counts only if it opens with a known
// half-width tag and has at least one field that is not blank, and all other lines are passed over
// without an error.
TEST(ReplyParser, ReadsTheTaggedLinesAndSkipsEverythingElse) {
  // Empty fields are dropped before the fields are given their meaning, so later ones move up. In
  // "寻宝 | | 进行中" the second field left is 进行中, which becomes the description, and the status falls
  // back to not_started. A marker sets the flag only when it is the whole reply, apart from white
  // space around it.
  const std::vector<Case> cases = {
      {"empty reply", "", "nothing_new\n"},
      {"white space only, Unicode included", " \t\r\n\u3000\v\u00a0", "nothing_new\n"},
      {"marker", "无新增", "nothing_new\n"},
      {"marker amid blanks and line feeds", "\n  无更新 \r\n\n", "nothing_new\n"},
      {"marker with ideographic space", "\u3000无新元素\u3000", "nothing_new\n"},
      {"the other markers", "暂无", "nothing_new\n"},
      {"bare 无", "无", "nothing_new\n"},
      {"marker with a full stop is no marker", "无新增。", ""},
      {"heading, element, marker line",
       "---输出格式---\n[地点] 青云山 | 修仙门派驻地 | 东域\n无更新", "L 青云山|修仙门派驻地\n"},
      {"no space after the tag", "[地点]青云山", "L 青云山|-\n"},
      {"rule with type, fourth field ignored",
       "[规则] 灵气守恒 | 灵气不会凭空产生 | 自然法则 | 多余",
       "R 灵气守恒|灵气不会凭空产生|自然法则\n"},
      {"item with owner", "[物品] 玄铁剑 | 上古神兵 | 林风", "I 玄铁剑|上古神兵|林风\n"},
      {"empty first field moves the next up", "[物品] | 神秘玉佩", "I 神秘玉佩|-|-\n"},
      {"faction third field not read", "[势力] 天剑宗 | 剑修 | 青云山", "F 天剑宗|剑修\n"},
      {"only bars", "[规则] | |", ""},
      {"tag alone", "[地点]", ""},
      {"tag and white space alone", "[地点] \u3000 ", ""},
      {"contradiction line", "[矛盾] 描述", ""},
      {"full-width tag", "【地点】 青云山", ""},
      {"tag not at the start", "说明：[地点] 青云山", ""},
      {"full-width bar is no separator", "[地点] 青云山｜东域", "L 青云山｜东域|-\n"},
      {"fields trimmed of Unicode white space", "[地点]\u3000青云山\u3000|\v东域\u2003",
       "L 青云山|东域\n"},
      {"CRLF endings and blank lines around", "\r\n\r\n[地点] 青云山 | 山\r\n[势力] 天剑宗\r\n\r\n",
       "L 青云山|山\nF 天剑宗|-\n"},
      {"vertical tab between tag and body", "[地点]\v青云山", "L 青云山|-\n"},
      {"CR inside a line stays part of it", "[地点] 青\r云 | 山", "L 青\r云|山\n"},
      {"rule lines skipped", "---\n------\n[地点] A", "L A|-\n"},
      {"marker lines inside a reply", "无\n[地点] A\n暂无", "L A|-\n"},
      {"quest without fields", "[任务] 寻宝", "Q 寻宝|-|not_started\n"},
      {"quest related characters not read", "[任务] 寻宝 | 找到宝藏 | 进行中 | 张三、李四",
       "Q 寻宝|找到宝藏|in_progress\n"},
      {"empty field shifts the status into the description", "[任务] 寻宝 | | 进行中",
       "Q 寻宝|进行中|not_started\n"},
      {"kinds keep reply order within each list",
       "[势力] F1\n[地点] L1\n[任务] Q1\n[地点] L2\n[规则] R1 | d",
       "L L1|-\nL L2|-\nF F1|-\nR R1|d|-\nQ Q1|-|not_started\n"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports all failing rows by their
  // description.
  for (const auto& c : cases)
    EXPECT_EQ(shown(parse_inference_response(c.reply)), c.expected) << c.what;
}

// The state is chosen by what the field contains, not by equality, and completion is looked for
// first. 完成后进行 holds both words and gives Completed, and 未完成 contains 完成 and does too. Letter case
// does not count, but "in progress" with a blank is not recognised and gives NotStarted, as does
// any text without a known word.
TEST(ReplyParser, QuestStatesByWhatTheThirdFieldContains) {
  const std::vector<std::pair<std::string, QuestStatus>> cases = {
      {"已完成", QuestStatus::Completed},       {"Completed", QuestStatus::Completed},
      {"COMPLETED", QuestStatus::Completed},    {"未完成", QuestStatus::Completed},
      {"进行中", QuestStatus::InProgress},      {"Ongoing", QuestStatus::InProgress},
      {"IN_PROGRESS", QuestStatus::InProgress}, {"已跳过", QuestStatus::Skipped},
      {"Skipped", QuestStatus::Skipped},        {"未开始", QuestStatus::NotStarted},
      {"in progress", QuestStatus::NotStarted}, {"待定", QuestStatus::NotStarted},
      {"完成后进行", QuestStatus::Completed},   {"\u3000进行\u3000", QuestStatus::InProgress},
  };
  for (const auto& [field, status] : cases) {
    // The description is filled in on purpose: were it empty, the field under test would move up
    // and be read as the description.
    auto r = parse_inference_response("[任务] 寻宝 | 找到宝藏 | " + field);
    // The size is asserted because the next line reads the first quest, which would be out of
    // range if none was parsed.
    ASSERT_EQ(r.quests.size(), 1u) << field;
    EXPECT_EQ(r.quests[0].status, status) << field;
  }
}

TEST(ReplyParser, LongLinesAreReadWhole) {
  // 40,000 bytes in one line: the body of a location, and a line no tag opens.
  const std::string body(40000, 'x');
  // The second long line has no tag and must be skipped up to its line feed. If reading stopped or
  // split within it, the item after it would be lost. The CR before the first line feed must not
  // end up in the description.
  auto r = parse_inference_response("[地点] 长 | " + body + "\r\n" + body + "\n[物品] 剑");
  ASSERT_EQ(r.locations.size(), 1u);
  EXPECT_EQ(r.locations[0].description, body);
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].name, "剑");
  EXPECT_FALSE(r.nothing_new);

  std::string many_lines;
  // The names differ only by their number. The parser returns one record per line, and 2000 lines
  // show that no limit on their count applies.
  for (int i = 0; i < 2000; ++i) many_lines += "[规则] 规则" + std::to_string(i) + "\n";
  EXPECT_EQ(parse_inference_response(many_lines).rules.size(), 2000u);
}

TEST(ReplyParser, FieldsAndMarkersOnTheirOwn) {
  // The bars give five pieces, "a", "", "b", "" and "c" after trimming. The two empty ones are
  // dropped, so the position of a field is its place among the filled ones.
  EXPECT_EQ(response_parser::split_fields(" a | |b|| c "),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(response_parser::split_fields(" | \u3000 |").empty());
  // White space around a marker is ignored, but a blank inside it, as in the next check, makes it
  // ordinary text.
  EXPECT_TRUE(response_parser::is_empty_marker("\t无新增\r\n"));
  EXPECT_FALSE(response_parser::is_empty_marker("无 新增"));
  // Empty text is not a marker in itself, though the parser reports an empty reply as nothing_new.
  // The two cases are told apart here.
  EXPECT_FALSE(response_parser::is_empty_marker(""));

  auto r = parse_inference_response("[地点] L1\n[物品] I1\n[势力] F1\n[地点] L2");
  // The separate lists are joined kind by kind, not in reply order: L1, I1, F1, L2 comes back as
  // L1, L2, F1, I1. Each entry carries its kind, since its list no longer tells it.
  auto all = collect_inferred_elements(r);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].name, "L1");
  EXPECT_EQ(all[1].name, "L2");
  EXPECT_EQ(all[2].name, "F1");
  EXPECT_EQ(all[2].kind, WorldElementKind::Faction);
  EXPECT_EQ(all[3].name, "I1");
  EXPECT_EQ(all[3].kind, WorldElementKind::Item);
}

}  // namespace
}  // namespace penlark::worldview
