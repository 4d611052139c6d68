#include "records/conflict.h"

#include "dispatch/decode.h"
#include "records/record_text.h"

namespace penlark {

void to_json(ordered_json& j, const ConflictRecord& c) {
  j = record_text::value_of<ordered_json>(c);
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
