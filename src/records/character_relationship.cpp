/*
 * Writes a relation as a JSON object, keeping its direction in fromCharacterId and toCharacterId.
 * The description and both source chapter keys go through opt, so they are present even when
 * unset.
 */
#include "records/character_relationship.h"

namespace penlark {

void to_json(json& j, const CharacterRelationship& r) {
  j = json::object();
  j["id"] = r.id;
  j["user_id"] = r.user_id;
  j["book_id"] = r.book_id;
  j["fromCharacterId"] = r.from_character_id;
  j["toCharacterId"] = r.to_character_id;
  j["relationType"] = r.relation_type;
  j["trustLevel"] = r.trust_level;
  j["description"] = opt(r.description);
  j["sourceChapterId"] = opt(r.source_chapter_id);
  j["sourceChapterIndex"] = opt(r.source_chapter_index);
  j["updatedAt"] = r.updated_at;
}

}  // namespace penlark
