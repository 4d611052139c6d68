/*
 * Turns a model's reply into typed lists. parse_inference_response first settles the case of an
 * empty reply, then hands each line to read_line, which finds the tag, splits the rest into fields
 * and appends an element or a quest to the matching list. Lines that fit no tag leave no trace, so
 * stray prose around the answer does no harm. collect_inferred_elements then flattens the four
 * element lists into one.
 */
#include "worldview/response_parser.h"

#include <array>

#include "common/unicode_text.h"
#include "repositories/foreshadowing_words.h"

namespace penlark::worldview {
namespace response_parser {
namespace {

// Compared with the whole trimmed text, so a sentence that merely begins with "无" is still read as
// a line.
constexpr std::array<std::string_view, 5> kEmptyMarkers = {"无", "暂无", "无新增", "无更新",
                                                           "无新元素"};

struct ElementTag {
  std::string_view tag;
  WorldElementKind kind;
};
constexpr std::array<ElementTag, 4> kElementTags = {{
    {"[地点]", WorldElementKind::Location},
    {"[势力]", WorldElementKind::Faction},
    {"[规则]", WorldElementKind::Rule},
    {"[物品]", WorldElementKind::Item},
}};
constexpr std::string_view kQuestTag = "[任务]";

// The line body after `tag` and the white space that follows it; none when the line does
// not start with the tag or nothing follows it. `line` is already trimmed.
std::optional<std::string_view> tagged_body(std::string_view line, std::string_view tag) {
  // The tag must open the line; one in the middle of a sentence does not count.
  if (!line.starts_with(tag)) return std::nullopt;
  auto body = trim_white_space(line.substr(tag.size()));
  if (body.empty()) return std::nullopt;
  return body;
}

std::optional<InferredElement> element_from(std::string_view body, WorldElementKind kind) {
  auto fields = split_fields(body);
  // A body such as "|" is not empty and still yields no field. This return is what keeps names
  // from being empty.
  if (fields.empty()) return std::nullopt;
  InferredElement e;
  e.kind = kind;
  e.name = std::move(fields[0]);
  if (fields.size() >= 2) e.description = std::move(fields[1]);
  // The third field has a meaning for rules and items only; for a location or a faction it is
  // dropped.
  if (fields.size() >= 3) {
    if (kind == WorldElementKind::Rule) e.rule_type = std::move(fields[2]);
    if (kind == WorldElementKind::Item) e.owner = std::move(fields[2]);
  }
  return e;
}

std::optional<InferredQuest> quest_from(std::string_view body) {
  auto fields = split_fields(body);
  if (fields.empty()) return std::nullopt;
  InferredQuest q;
  q.name = std::move(fields[0]);
  if (fields.size() >= 2) q.description = std::move(fields[1]);
  // Without a third field the quest keeps NotStarted. Fields after the third are ignored.
  if (fields.size() >= 3) q.status = quest_status_from_field(fields[2]);
  return q;
}

std::vector<InferredElement>& list_of(InferenceParseResult& r, WorldElementKind kind) {
  switch (kind) {
    case WorldElementKind::Location:
      return r.locations;
    case WorldElementKind::Faction:
      return r.factions;
    case WorldElementKind::Rule:
      return r.rules;
    case WorldElementKind::Item:
      break;
  }
  return r.items;
}

bool is_rule_line(std::string_view line) {
  // Matches section lines such as "---输出格式---" that a model may echo from the prompt, and also a
  // bare "---".
  return line.size() >= 3 && line.starts_with("---") && line.ends_with("---");
}

void read_line(std::string_view raw, InferenceParseResult& out) {
  auto line = trim_white_space(raw);
  // A marker on one line of a longer reply only skips that line; nothing_new depends on the whole
  // reply.
  if (line.empty() || is_rule_line(line) || is_empty_marker(line)) return;
  for (const auto& t : kElementTags) {
    auto body = tagged_body(line, t.tag);
    // No two tags share a beginning, so a line can fit one of them at most and the order of the
    // table does not matter.
    if (!body) continue;
    if (auto e = element_from(*body, t.kind)) {
      list_of(out, t.kind).push_back(std::move(*e));
      return;
    }
  }
  if (auto body = tagged_body(line, kQuestTag))
    if (auto q = quest_from(*body)) out.quests.push_back(std::move(*q));
}

}  // namespace

bool is_empty_marker(std::string_view text) {
  auto t = trim_white_space(text);
  for (auto m : kEmptyMarkers)
    if (t == m) return true;
  return false;
}

// Dropping empty parts moves later ones forward: "A | | B" gives A and B, so B becomes the second
// field.
std::vector<std::string> split_fields(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    auto bar = text.find('|', start);
    auto part = trim_white_space(
        text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (!part.empty()) out.emplace_back(part);
    if (bar == std::string_view::npos) break;
    // After a closing "|" this equals the text's size, which find and substr both accept; the last
    // part is then empty and is dropped.
    start = bar + 1;
  }
  return out;
}

QuestStatus quest_status_from_field(std::string_view field) {
  const std::string lowered = repositories::analysis::lower_text(trim_white_space(field));
  struct Word {
    std::string_view text;
    QuestStatus status;
  };
  static constexpr std::array<Word, 7> kWords = {{
      {"完成", QuestStatus::Completed},
      {"completed", QuestStatus::Completed},
      {"进行", QuestStatus::InProgress},
      {"in_progress", QuestStatus::InProgress},
      {"ongoing", QuestStatus::InProgress},
      {"跳过", QuestStatus::Skipped},
      {"skipped", QuestStatus::Skipped},
  }};
  // Looks for the word anywhere in the field, so "已完成" and "进行中" are recognised. When several
  // words occur, the earlier row of the table wins.
  for (const auto& w : kWords)
    if (lowered.find(w.text) != std::string::npos) return w.status;
  return QuestStatus::NotStarted;
}

InferenceParseResult parse_inference_response(std::string_view reply) {
  InferenceParseResult out;
  auto whole = trim_white_space(reply);
  // Tested before the lines are read, so a caller can tell a reply that reports nothing from one
  // whose lines could not be read: the latter has empty lists too, but nothing_new stays false.
  if (whole.empty() || is_empty_marker(whole)) {
    out.nothing_new = true;
    return out;
  }
  // Lines end at a line feed; the CR before it is white space and goes with the trim.
  for (std::size_t start = 0; start <= reply.size();) {
    auto lf = reply.find('\n', start);
    if (lf == std::string_view::npos) {
      read_line(reply.substr(start), out);
      break;
    }
    read_line(reply.substr(start, lf - start), out);
    // After a final line feed `start` equals the size; one more round reads an empty line and ends
    // the loop.
    start = lf + 1;
  }
  return out;
}

}  // namespace response_parser

std::vector<InferredElement> collect_inferred_elements(const InferenceParseResult& result) {
  std::vector<InferredElement> out;
  out.reserve(result.locations.size() + result.factions.size() + result.rules.size() +
              result.items.size());
  // The list holds pointers, so the four vectors are not copied just to walk over them.
  for (const auto* list : {&result.locations, &result.factions, &result.rules, &result.items})
    out.insert(out.end(), list->begin(), list->end());
  return out;
}

}  // namespace penlark::worldview
