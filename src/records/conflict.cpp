#include "records/conflict.h"

#include "dispatch/decode.h"

namespace penlark {

void to_json(ordered_json& j, const ConflictRecord& c) {
  j = ordered_json::object();
  j["id"] = c.id;
  j["chapter_id"] = c.chapter_id;
  j["conflict_type"] = c.conflict_type;
  j["severity"] = c.severity;
  j["description"] = c.description;
  j["detected_at"] = c.detected_at;
  j["resolved_at"] = opt<ordered_json>(c.resolved_at);
  j["status"] = c.status;
  j["user_id"] = c.user_id;
  j["related_entity_id"] = opt<ordered_json>(c.related_entity_id);
  j["related_entity_name"] = opt<ordered_json>(c.related_entity_name);
  j["fix_suggestion"] = opt<ordered_json>(c.fix_suggestion);
  j["conflict_text"] = opt<ordered_json>(c.conflict_text);
  j["text_start_position"] = opt<ordered_json>(c.text_start_position);
  j["text_end_position"] = opt<ordered_json>(c.text_end_position);
  j["text_hash"] = opt<ordered_json>(c.text_hash);
}

Status<std::string> decode_value(const json& v, CreateConflictRequest& r) {
  return dispatch::read_record(v, "CreateConflictRequest",
                               {
                                   dispatch::field("chapter_id", r.chapter_id),
                                   dispatch::field("conflict_type", r.conflict_type),
                                   dispatch::field("severity", r.severity),
                                   dispatch::field("description", r.description),
                                   dispatch::field("user_id", r.user_id),
                                   dispatch::field("related_entity_id", r.related_entity_id),
                                   dispatch::field("related_entity_name", r.related_entity_name),
                                   dispatch::field("fix_suggestion", r.fix_suggestion),
                                   dispatch::field("conflict_text", r.conflict_text),
                                   dispatch::field("text_start_position", r.text_start_position),
                                   dispatch::field("text_end_position", r.text_end_position),
                                   dispatch::field("text_hash", r.text_hash),
                               });
}

}  // namespace penlark
