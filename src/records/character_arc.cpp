/*
 * Writes an arc snapshot as a JSON object; the three optional texts go through opt, so their keys
 * are present even when the texts are absent.
 */
#include "records/character_arc.h"

namespace penlark {

void to_json(json& j, const CharacterArcSnapshot& s) {
  j = json::object();
  j["id"] = s.id;
  j["user_id"] = s.user_id;
  j["book_id"] = s.book_id;
  j["characterId"] = s.character_id;
  j["chapterIndex"] = s.chapter_index;
  j["arcSummary"] = opt(s.arc_summary);
  j["growthStage"] = opt(s.growth_stage);
  j["unresolvedConflict"] = opt(s.unresolved_conflict);
  j["createdAt"] = s.created_at;
}

}  // namespace penlark
