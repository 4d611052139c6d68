/*
 * Writes stored conflicts as JSON through the shared record_text::value_of, and reads new ones
 * through the shared record reader.
 */
#include "records/conflict.h"

#include "common/json_decode.h"
#include "records/record_text.h"

namespace penlark {

void to_json(ordered_json& j, const ConflictRecord& c) {
  j = record_text::value_of<ordered_json>(c);
}

// The first five fields are required and the other seven optional. user_id stands fifth, after
// description, and must stay there: an array such as [12, "timeline_coherence", "minor", "text",
// 1, ...] is read by position.
Status<std::string> decode_value(const json& v, CreateConflictRequest& r) {
  return json_decode::read_record(
      v, "CreateConflictRequest",
      {
          json_decode::field("chapter_id", r.chapter_id),
          json_decode::field("conflict_type", r.conflict_type),
          json_decode::field("severity", r.severity),
          json_decode::field("description", r.description),
          json_decode::field("user_id", r.user_id),
          json_decode::field("related_entity_id", r.related_entity_id),
          json_decode::field("related_entity_name", r.related_entity_name),
          json_decode::field("fix_suggestion", r.fix_suggestion),
          json_decode::field("conflict_text", r.conflict_text),
          json_decode::field("text_start_position", r.text_start_position),
          json_decode::field("text_end_position", r.text_end_position),
          json_decode::field("text_hash", r.text_hash),
      });
}

}  // namespace penlark
