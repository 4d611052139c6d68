/*
 * Writes an alias as a JSON object in which user_id and book_id keep snake_case while the other
 * compound keys are camelCase.
 */
#include "records/character_alias.h"

namespace penlark {

void to_json(json& j, const CharacterAlias& a) {
  j = json::object();
  j["id"] = a.id;
  j["user_id"] = a.user_id;
  j["book_id"] = a.book_id;
  j["characterId"] = a.character_id;
  j["alias"] = a.alias;
  j["aliasType"] = a.alias_type;
  j["createdAt"] = a.created_at;
}

}  // namespace penlark
