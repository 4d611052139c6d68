// Foreshadowing threads (table foreshadowing_threads) and the two analyses over them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/json.h"

namespace penlark {

// Times are "%Y-%m-%d %H:%M:%S" UTC text; abandoned_at is kept in the table as that text.
struct Foreshadowing {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  int64_t chapter_id = 0;
  int32_t chapter_index = 0;
  std::string thread_type;
  std::string title;
  std::optional<std::string> description;
  int32_t importance = 0;
  std::string status;  // "active", "triggered", "resolved", "abandoned"
  std::optional<std::string> related_characters;
  std::optional<int64_t> resolved_chapter_id;
  std::optional<int32_t> resolved_chapter_index;
  std::string created_at;
  std::optional<std::string> resolved_at;
  std::optional<std::string> triggered_at;
  std::optional<std::string> abandoned_at;
  std::optional<std::string> trigger_conditions;
  std::optional<std::string> resolution_hints;
};

struct ForeshadowingStats {
  int64_t total = 0;
  int64_t active = 0;
  int64_t triggered = 0;
  int64_t resolved = 0;
  int64_t abandoned = 0;
  std::map<std::string, int64_t> by_type;  // the six counted type texts, always all present
};

// A thread that a chapter may pay off.
struct RecoverySuggestion {
  int64_t foreshadowing_id = 0;  // the thread's rowid, 0 when it could not be looked up
  std::string title;
  int32_t confidence = 0;
  std::string reason;
  std::string thread_id;  // the text id the foreshadowing commands take
};

// Keys "id", "user_id", "book_id", "chapter_id", "chapter_index", "threadType", "title",
// "description", "importance", "status", "relatedCharacters", "resolvedChapterId",
// "resolvedChapterIndex", "createdAt", "resolvedAt", "triggeredAt", "abandonedAt",
// "triggerConditions", "resolutionHints".
void to_json(json& j, const Foreshadowing& f);

// The members in the byte order of their keys (see records/record_text.h).
template <class F>
void each_member(const Foreshadowing& t, F&& f) {
  f("abandonedAt", t.abandoned_at);
  f("book_id", t.book_id);
  f("chapter_id", t.chapter_id);
  f("chapter_index", t.chapter_index);
  f("createdAt", t.created_at);
  f("description", t.description);
  f("id", t.id);
  f("importance", t.importance);
  f("relatedCharacters", t.related_characters);
  f("resolutionHints", t.resolution_hints);
  f("resolvedAt", t.resolved_at);
  f("resolvedChapterId", t.resolved_chapter_id);
  f("resolvedChapterIndex", t.resolved_chapter_index);
  f("status", t.status);
  f("threadType", t.thread_type);
  f("title", t.title);
  f("triggerConditions", t.trigger_conditions);
  f("triggeredAt", t.triggered_at);
  f("user_id", t.user_id);
}
// Keys "total", "active", "triggered", "resolved", "abandoned", "byType".
void to_json(json& j, const ForeshadowingStats& s);
// Keys "foreshadowingId", "title", "confidence", "reason", "threadId", in this order on the
// wire.
void to_json(ordered_json& j, const RecoverySuggestion& s);

}  // namespace penlark
