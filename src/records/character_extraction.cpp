/*
 * Reads the arguments of the arc, alias and extraction commands from JSON, and writes extracted
 * characters back out. Each decode_value gives read_record a type name and a list of fields bound
 * to the members of `r`, and returns its status unchanged. The shared reader also takes an array
 * of members in declared order, so each list must follow the order of its struct.
 */
#include "records/character_extraction.h"

namespace penlark {

using json_decode::field;

// In array form, [7, "c1", 3, null, null, null] gives book 7, character "c1", chapter index 3 and
// no texts.
json_decode::DecodeStatus decode_value(const json& v, CreateArcSnapshotRequest& r) {
  return json_decode::read_record(v, "CreateArcSnapshotRequest",
                                  {
                                      field("book_id", r.book_id),
                                      field("character_id", r.character_id),
                                      field("chapter_index", r.chapter_index),
                                      field("arc_summary", r.arc_summary),
                                      field("growth_stage", r.growth_stage),
                                      field("unresolved_conflict", r.unresolved_conflict),
                                  });
}

// alias_type is bound to a plain std::string, and that is what makes it required; an optional
// member could be left out or null.
json_decode::DecodeStatus decode_value(const json& v, CreateCharacterAliasRequest& r) {
  return json_decode::read_record(v, "CreateCharacterAliasRequest",
                                  {
                                      field("book_id", r.book_id),
                                      field("character_id", r.character_id),
                                      field("alias", r.alias),
                                      field("alias_type", r.alias_type),
                                  });
}

json_decode::DecodeStatus decode_value(const json& v, ExistingCharacterInfo& r) {
  return json_decode::read_record(v, "ExistingCharacterInfo",
                                  {
                                      field("id", r.id),
                                      field("name", r.name),
                                      field("role_type", r.role_type),
                                  });
}

// existing_characters holds ExistingCharacterInfo records, so the reader above sets the form of
// its elements.
json_decode::DecodeStatus decode_value(const json& v, ExtractCharactersRequest& r) {
  return json_decode::read_record(v, "ExtractCharactersRequest",
                                  {
                                      field("chapter_id", r.chapter_id),
                                      field("content", r.content),
                                      field("existing_characters", r.existing_characters),
                                  });
}

// Takes the same seven keys, in the same order, as to_json below writes. Change the two together,
// or a written record will no longer read back equal.
json_decode::DecodeStatus decode_value(const json& v, ExtractedCharacter& r) {
  return json_decode::read_record(v, "ExtractedCharacter",
                                  {
                                      field("id", r.id),
                                      field("name", r.name),
                                      field("role_type", r.role_type),
                                      field("importance", r.importance),
                                      field("appearance", r.appearance),
                                      field("personality", r.personality),
                                      field("background", r.background),
                                  });
}

// ordered_json keeps the order of insertion, so the order of these assignments is the order of the
// keys in the output.
void to_json(ordered_json& j, const ExtractedCharacter& c) {
  j = ordered_json::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["role_type"] = opt<ordered_json>(c.role_type);
  j["importance"] = c.importance;
  j["appearance"] = opt<ordered_json>(c.appearance);
  j["personality"] = opt<ordered_json>(c.personality);
  j["background"] = opt<ordered_json>(c.background);
}

// Assigning a vector converts its elements through the to_json above; an empty vector becomes an
// empty array, not null.
void to_json(ordered_json& j, const CharacterExtractionResult& r) {
  j = ordered_json::object();
  j["new_characters"] = r.new_characters;
  j["updated_characters"] = r.updated_characters;
}

}  // namespace penlark
