// Timeline events (table timeline_events). The interface knows an event by its row number;
// the text id never leaves the native side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace penlark {

struct TimelineEvent {
  int64_t row_number = 0;
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  int64_t chapter_id = 0;
  int32_t chapter_index = 0;
  std::string event_type;
  std::string description;
  std::optional<std::string> story_time;
  std::optional<int32_t> duration_hours;
  std::optional<std::string> location_id;
  std::optional<std::string> affected_characters;
  std::string created_at;  // "%Y-%m-%d %H:%M:%S" UTC
};

// Keys "id" (the row number), "bookId", "chapterId", "chapterIndex", "eventType",
// "description", "storyTime", "durationHours", "location_id", "affectedCharacters",
// "createdAt".
void to_json(json& j, const TimelineEvent& e);

// The members in the byte order of their keys (see records/record_text.h).
template <class F>
void each_member(const TimelineEvent& e, F&& f) {
  f("affectedCharacters", e.affected_characters);
  f("bookId", e.book_id);
  f("chapterId", e.chapter_id);
  f("chapterIndex", e.chapter_index);
  f("createdAt", e.created_at);
  f("description", e.description);
  f("durationHours", e.duration_hours);
  f("eventType", e.event_type);
  f("id", e.row_number);
  f("location_id", e.location_id);
  f("storyTime", e.story_time);
}

}  // namespace penlark
