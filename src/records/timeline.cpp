#include "records/timeline.h"

namespace penlark {

void to_json(json& j, const TimelineEvent& e) {
  j = json::object();
  j["id"] = e.row_number;
  j["bookId"] = e.book_id;
  j["chapterId"] = e.chapter_id;
  j["chapterIndex"] = e.chapter_index;
  j["eventType"] = e.event_type;
  j["description"] = e.description;
  j["storyTime"] = opt(e.story_time);
  j["durationHours"] = opt(e.duration_hours);
  j["location_id"] = opt(e.location_id);
  j["affectedCharacters"] = opt(e.affected_characters);
  j["createdAt"] = e.created_at;
}

}  // namespace penlark
