/*
 * Writes a presence log as a JSON object. location and targetCharacterId go through opt, so both
 * keys appear even for an appearance without a place or a second character.
 */
#include "records/character_presence.h"

namespace penlark {

void to_json(json& j, const CharacterPresenceLog& p) {
  j = json::object();
  j["id"] = p.id;
  j["user_id"] = p.user_id;
  j["book_id"] = p.book_id;
  j["characterId"] = p.character_id;
  j["chapterId"] = p.chapter_id;
  j["chapterIndex"] = p.chapter_index;
  j["presenceType"] = p.presence_type;
  j["actionSummary"] = p.action_summary;
  j["location"] = opt(p.location);
  j["targetCharacterId"] = opt(p.target_character_id);
  j["createdAt"] = p.created_at;
}

}  // namespace penlark
