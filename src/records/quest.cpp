/*
 * Maps quest statuses and line types to their texts and back, and writes a quest as JSON using
 * those texts. The two directions must agree: a text changed in one of the switches needs the same
 * change in its parser, or stored values read back as the default.
 */
#include "records/quest.h"

namespace penlark {

std::string_view quest_status_text(QuestStatus s) {
  switch (s) {
    case QuestStatus::InProgress:
      return "in_progress";
    case QuestStatus::Completed:
      return "completed";
    case QuestStatus::Skipped:
      return "skipped";
    // Leaves the switch for the final return, which also covers a value outside the enumerators.
    case QuestStatus::NotStarted:
      break;
  }
  return "not_started";
}

std::string_view quest_line_type_text(QuestLineType t) {
  switch (t) {
    case QuestLineType::Main:
      return "main";
    case QuestLineType::Hidden:
      return "hidden";
    case QuestLineType::Side:
      break;
  }
  return "side";
}

json quest_status_to_string(QuestStatus s) { return std::string(quest_status_text(s)); }
json quest_line_type_to_string(QuestLineType t) { return std::string(quest_line_type_text(t)); }

// The match is exact and case-sensitive: "Completed" reads as NotStarted, and writing that status
// again gives "not_started", so the unknown text is lost.
QuestStatus parse_quest_status(std::string_view text) {
  if (text == "in_progress") return QuestStatus::InProgress;
  if (text == "completed") return QuestStatus::Completed;
  if (text == "skipped") return QuestStatus::Skipped;
  return QuestStatus::NotStarted;
}

QuestLineType parse_quest_line_type(std::string_view text) {
  if (text == "main") return QuestLineType::Main;
  if (text == "hidden") return QuestLineType::Hidden;
  return QuestLineType::Side;
}

void to_json(json& j, const QuestNode& q) {
  j = json::object();
  j["id"] = q.id;
  j["user_id"] = q.user_id;
  j["book_id"] = q.book_id;
  j["name"] = q.name;
  j["description"] = opt(q.description);
  j["status"] = quest_status_to_string(q.status);
  j["line_type"] = quest_line_type_to_string(q.line_type);
  // The id lists are plain vectors, so an empty one is written as [] where an absent optional
  // gives null.
  j["related_character_ids"] = q.related_character_ids;
  j["related_element_ids"] = q.related_element_ids;
  j["depends_on_ids"] = q.depends_on_ids;
  j["start_chapter_index"] = opt(q.start_chapter_index);
  j["end_chapter_index"] = opt(q.end_chapter_index);
  j["volume_index"] = q.volume_index;
  j["priority"] = q.priority;
  j["data_source"] = std::string(data_source_text(q.data_source));
  j["createdAt"] = q.created_at;
  j["updatedAt"] = opt(q.updated_at);
}

}  // namespace penlark
