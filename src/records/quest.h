// Quests of a book (table quest_nodes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "records/world.h"

namespace penlark {

enum class QuestStatus { NotStarted, InProgress, Completed, Skipped };
enum class QuestLineType { Main, Side, Hidden };

// "not_started", "in_progress", "completed", "skipped"; also the display text.
std::string_view quest_status_text(QuestStatus s);
// "main", "side", "hidden".
std::string_view quest_line_type_text(QuestLineType t);
// The texts as JSON string values.
json quest_status_to_string(QuestStatus s);
json quest_line_type_to_string(QuestLineType t);

// Lenient reads of stored texts: an unknown status is not started, an unknown line is side.
QuestStatus parse_quest_status(std::string_view text);
QuestLineType parse_quest_line_type(std::string_view text);

struct QuestNode {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string name;
  std::optional<std::string> description;
  QuestStatus status = QuestStatus::NotStarted;
  QuestLineType line_type = QuestLineType::Side;
  std::vector<std::string> related_character_ids;
  std::vector<std::string> related_element_ids;
  std::vector<std::string> depends_on_ids;
  std::optional<int32_t> start_chapter_index;
  std::optional<int32_t> end_chapter_index;
  int32_t volume_index = 0;
  int32_t priority = 0;
  DataSource data_source = DataSource::User;
  std::string created_at;  // "%Y-%m-%d %H:%M:%S" UTC
  std::optional<std::string> updated_at;
};

// Keys "id", "user_id", "book_id", "name", "description", "status", "line_type",
// "related_character_ids", "related_element_ids", "depends_on_ids", "start_chapter_index",
// "end_chapter_index", "volume_index", "priority", "data_source", "createdAt", "updatedAt".
void to_json(json& j, const QuestNode& q);

}  // namespace penlark
