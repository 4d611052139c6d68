// Reads the model's reply to an inference prompt: one tagged line per world element or quest
// ("[地点] 名称 | 描述", "[任务] 名称 | 描述 | 状态", ...), or a single empty marker. Pure and
// total: whatever cannot be read is ignored.
//
// Lines are read with plain code over Unicode White_Space (ICU): a CR before the line feed
// belongs to the line ending, a CR inside a line is part of it, and a line of any length is
// read in one pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/quest.h"
#include "records/world.h"

namespace penlark::worldview {

struct InferredElement {
  std::string name;  // never empty
  std::optional<std::string> description;
  std::optional<std::string> rule_type;  // rules only: the third field
  std::optional<std::string> owner;      // items only: the third field
  WorldElementKind kind = WorldElementKind::Location;
};

struct InferredQuest {
  std::string name;  // never empty
  std::optional<std::string> description;
  QuestStatus status = QuestStatus::NotStarted;
};

struct InferenceParseResult {
  std::vector<InferredElement> locations;
  std::vector<InferredElement> factions;
  std::vector<InferredElement> rules;
  std::vector<InferredElement> items;
  std::vector<InferredQuest> quests;
  // The whole reply, trimmed, is empty or an empty marker; then every list is empty.
  bool nothing_new = false;
};

namespace response_parser {

InferenceParseResult parse_inference_response(std::string_view reply);

// Trimmed, exactly one of "无", "暂无", "无新增", "无更新", "无新元素".
bool is_empty_marker(std::string_view text);

// Split at every ASCII "|", each part trimmed, empty parts dropped.
std::vector<std::string> split_fields(std::string_view text);

// The status a quest's third field names ("完成", "进行", "跳过" and their English words).
QuestStatus quest_status_from_field(std::string_view field);

}  // namespace response_parser

// All elements as one list: locations, factions, rules, items, each in reply order.
std::vector<InferredElement> collect_inferred_elements(const InferenceParseResult& result);

}  // namespace penlark::worldview
