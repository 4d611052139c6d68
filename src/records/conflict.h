// Continuity conflicts found in chapters (table conflict_records) and their insert form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/expected.h"
#include "common/json.h"

namespace penlark {

// One stored conflict. Times are Unix seconds, carried unconverted.
struct ConflictRecord {
  int64_t id = 0;
  int64_t chapter_id = 0;
  std::string conflict_type;  // "character_consistency", "world_rules", "timeline_coherence"
  std::string severity;       // "critical", "major", "minor"
  std::string description;
  int64_t detected_at = 0;
  std::optional<int64_t> resolved_at;
  std::string status;  // "pending", "resolved", "ignored"
  int64_t user_id = 0;
  std::optional<std::string> related_entity_id;
  std::optional<std::string> related_entity_name;
  std::optional<std::string> fix_suggestion;
  std::optional<std::string> conflict_text;
  std::optional<int64_t> text_start_position;
  std::optional<int64_t> text_end_position;
  std::optional<std::string> text_hash;
};

// A new conflict: no id, time or status (the repository adds them).
struct CreateConflictRequest {
  int64_t chapter_id = 0;
  std::string conflict_type;
  std::string severity;
  std::string description;
  int64_t user_id = 0;
  std::optional<std::string> related_entity_id;
  std::optional<std::string> related_entity_name;
  std::optional<std::string> fix_suggestion;
  std::optional<std::string> conflict_text;
  std::optional<int64_t> text_start_position;
  std::optional<int64_t> text_end_position;
  std::optional<std::string> text_hash;
};

// The 16 members in declared order, absent ones null; written straight to text, so the
// order is the wire order.
void to_json(ordered_json& j, const ConflictRecord& c);

// The members in wire order (see records/record_text.h).
template <class F>
void each_member(const ConflictRecord& c, F&& f) {
  f("id", c.id);
  f("chapter_id", c.chapter_id);
  f("conflict_type", c.conflict_type);
  f("severity", c.severity);
  f("description", c.description);
  f("detected_at", c.detected_at);
  f("resolved_at", c.resolved_at);
  f("status", c.status);
  f("user_id", c.user_id);
  f("related_entity_id", c.related_entity_id);
  f("related_entity_name", c.related_entity_name);
  f("fix_suggestion", c.fix_suggestion);
  f("conflict_text", c.conflict_text);
  f("text_start_position", c.text_start_position);
  f("text_end_position", c.text_end_position);
  f("text_hash", c.text_hash);
}

// Reads the snake_case object (or the array of the 12 members in declared order) the
// page sends; the failure is the cause text of the command's rejection.
Status<std::string> decode_value(const json& v, CreateConflictRequest& r);

}  // namespace penlark
