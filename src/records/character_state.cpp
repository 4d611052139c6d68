/*
 * Writes a character's state as a JSON object. It has no id key of its own: characterId identifies
 * the row. The optional members go through opt, so their keys are present even when unset.
 */
#include "records/character_state.h"

namespace penlark {

void to_json(json& j, const CharacterState& s) {
  j = json::object();
  j["characterId"] = s.character_id;
  j["user_id"] = s.user_id;
  j["book_id"] = s.book_id;
  j["physicalState"] = opt(s.physical_state);
  j["mentalState"] = opt(s.mental_state);
  j["motivation"] = opt(s.motivation);
  j["lastLocation"] = opt(s.last_location);
  j["sourceChapterId"] = opt(s.source_chapter_id);
  j["sourceChapterIndex"] = opt(s.source_chapter_index);
  j["updatedAt"] = s.updated_at;
}

}  // namespace penlark
