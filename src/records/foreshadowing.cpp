#include "records/foreshadowing.h"

namespace penlark {

void to_json(json& j, const Foreshadowing& f) {
  j = json::object();
  j["id"] = f.id;
  j["user_id"] = f.user_id;
  j["book_id"] = f.book_id;
  j["chapter_id"] = f.chapter_id;
  j["chapter_index"] = f.chapter_index;
  j["threadType"] = f.thread_type;
  j["title"] = f.title;
  j["description"] = opt(f.description);
  j["importance"] = f.importance;
  j["status"] = f.status;
  j["relatedCharacters"] = opt(f.related_characters);
  j["resolvedChapterId"] = opt(f.resolved_chapter_id);
  j["resolvedChapterIndex"] = opt(f.resolved_chapter_index);
  j["createdAt"] = f.created_at;
  j["resolvedAt"] = opt(f.resolved_at);
  j["triggeredAt"] = opt(f.triggered_at);
  j["abandonedAt"] = opt(f.abandoned_at);
  j["triggerConditions"] = opt(f.trigger_conditions);
  j["resolutionHints"] = opt(f.resolution_hints);
}

void to_json(json& j, const ForeshadowingStats& s) {
  j = json::object();
  j["total"] = s.total;
  j["active"] = s.active;
  j["triggered"] = s.triggered;
  j["resolved"] = s.resolved;
  j["abandoned"] = s.abandoned;
  j["byType"] = s.by_type;
}

void to_json(ordered_json& j, const RecoverySuggestion& s) {
  j = ordered_json::object();
  j["foreshadowingId"] = s.foreshadowing_id;
  j["title"] = s.title;
  j["confidence"] = s.confidence;
  j["reason"] = s.reason;
  j["threadId"] = s.thread_id;
}

}  // namespace penlark
