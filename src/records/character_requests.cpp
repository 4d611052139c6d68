/*
 * Reads the arguments of the state, presence and relationship commands from JSON. Each
 * decode_value only lists its fields, bound to the members of `r`; read_record does the reading,
 * and its status is returned as it is. The member's type decides whether a field may be missing,
 * and the place in the list must match the struct's declared order, since arrays are read by
 * position.
 */
#include "records/character_requests.h"

namespace penlark {

using json_decode::field;

// Only character_id and book_id are required, so {"character_id": "c1", "book_id": 7} is a full
// request. In array form the character comes first here, while the two create requests below start
// with the book.
json_decode::DecodeStatus decode_value(const json& v, SaveCharacterStateRequest& r) {
  return json_decode::read_record(v, "SaveCharacterStateRequest",
                                  {
                                      field("character_id", r.character_id),
                                      field("book_id", r.book_id),
                                      field("physical_state", r.physical_state),
                                      field("mental_state", r.mental_state),
                                      field("motivation", r.motivation),
                                      field("last_location", r.last_location),
                                      field("source_chapter_id", r.source_chapter_id),
                                      field("source_chapter_index", r.source_chapter_index),
                                  });
}

// There is no book_id, so in array form the second element is physical_state, not a book as in the
// save request. A state text left out and one sent as null are both accepted, and the record has
// no separate mark to tell them apart.
json_decode::DecodeStatus decode_value(const json& v, UpdateCharacterStateRequest& r) {
  return json_decode::read_record(v, "UpdateCharacterStateRequest",
                                  {
                                      field("character_id", r.character_id),
                                      field("physical_state", r.physical_state),
                                      field("mental_state", r.mental_state),
                                      field("motivation", r.motivation),
                                      field("last_location", r.last_location),
                                      field("source_chapter_id", r.source_chapter_id),
                                      field("source_chapter_index", r.source_chapter_index),
                                  });
}

// chapter_id is text and chapter_index a 32-bit number, so a chapter is given as "12" and 3, for
// instance. Only the last two fields may be left out.
json_decode::DecodeStatus decode_value(const json& v, CreatePresenceLogRequest& r) {
  return json_decode::read_record(v, "CreatePresenceLogRequest",
                                  {
                                      field("book_id", r.book_id),
                                      field("character_id", r.character_id),
                                      field("chapter_id", r.chapter_id),
                                      field("chapter_index", r.chapter_index),
                                      field("presence_type", r.presence_type),
                                      field("action_summary", r.action_summary),
                                      field("location", r.location),
                                      field("target_character_id", r.target_character_id),
                                  });
}

// relation_type and trust_level are required even when only the description is to change. The
// request carries neither character's id, so it cannot express a change of the relation's two
// ends.
json_decode::DecodeStatus decode_value(const json& v, UpdateRelationshipRequest& r) {
  return json_decode::read_record(v, "UpdateRelationshipRequest",
                                  {
                                      field("id", r.id),
                                      field("relation_type", r.relation_type),
                                      field("trust_level", r.trust_level),
                                      field("description", r.description),
                                  });
}

// Both ends are strings, so swapping their two lines would still compile, yet would reverse
// relations sent as arrays: [7, "a", "b", ...] means from "a" to "b" in book 7.
json_decode::DecodeStatus decode_value(const json& v, CreateRelationshipRequest& r) {
  return json_decode::read_record(v, "CreateRelationshipRequest",
                                  {
                                      field("book_id", r.book_id),
                                      field("from_character_id", r.from_character_id),
                                      field("to_character_id", r.to_character_id),
                                      field("relation_type", r.relation_type),
                                      field("trust_level", r.trust_level),
                                      field("description", r.description),
                                      field("source_chapter_id", r.source_chapter_id),
                                      field("source_chapter_index", r.source_chapter_index),
                                  });
}

}  // namespace penlark
