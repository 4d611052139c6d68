/*
 * Counts the characters of a text and turns the manuscript records into JSON. Chapters become
 * finished text through record_text, which measures a record before writing it; the other records
 * here become JSON values. In the ordered_json functions the order of the assignments is the order
 * on the wire, so moving a line changes the reply, while the json ones sort their keys and can be
 * assigned in any order.
 */
#include "records/manuscript.h"

#include "records/record_text.h"

namespace penlark {

// Continuation bytes have the top bits 10, so masking with 0xC0 leaves 0x80 and they add nothing.
// "aé" is the bytes 61 C3 A9: 61 and C3 add one each, A9 adds none, giving 2. Nothing is
// validated: a cut-off sequence still counts one for its lead byte, and empty text gives 0.
int64_t count_characters(std::string_view text) {
  int64_t n = 0;
  // Every byte that is not a continuation byte starts a scalar value.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

void to_json(json& j, const Book& b) {
  j = json::object();
  j["id"] = b.id;
  j["title"] = b.title;
  j["user_id"] = b.user_id;
  j["description"] = opt(b.description);
  j["type_id"] = opt(b.type_id);
  j["type_name"] = opt(b.type_name);
  j["chapter_count"] = b.chapter_count;
  j["is_completed"] = b.is_completed;
  j["createdAt"] = b.created_at;
  j["updatedAt"] = opt(b.updated_at);
  j["cover_url"] = opt(b.cover_url);
}

// A count added to the struct stays out of the reply until it gets its own line here.
void to_json(json& j, const DeletedCounts& c) {
  j = json::object();
  j["conflictRecords"] = c.conflict_records;
  j["layerStates"] = c.layer_states;
  j["chapterVersions"] = c.chapter_versions;
  j["chapters"] = c.chapters;
  j["characterRelationships"] = c.character_relationships;
  j["characterPresenceLogs"] = c.character_presence_logs;
  j["characterArcSnapshots"] = c.character_arc_snapshots;
  j["characterAliases"] = c.character_aliases;
  j["characterStates"] = c.character_states;
  j["characterProfiles"] = c.character_profiles;
  j["characters"] = c.characters;
  j["sceneTransitions"] = c.scene_transitions;
  j["timelineEvents"] = c.timeline_events;
  j["foreshadowingThreads"] = c.foreshadowing_threads;
  j["worldLocations"] = c.world_locations;
  j["worldFactions"] = c.world_factions;
  j["worldRules"] = c.world_rules;
  j["worldItems"] = c.world_items;
  j["worldSnapshots"] = c.world_snapshots;
  j["worldConflicts"] = c.world_conflicts;
  j["questNodes"] = c.quest_nodes;
  j["plotGuides"] = c.plot_guides;
  j["inferenceLogs"] = c.inference_logs;
  j["bookRules"] = c.book_rules;
  j["books"] = c.books;
}

void to_json(json& j, const DeleteResult& r) {
  j = json::object();
  j["success"] = r.success;
  j["bookId"] = r.book_id;
  // Nested through the DeletedCounts overload above, so the counts form an object of their own
  // inside the result.
  j["deletedCounts"] = r.deleted_counts;
  j["error"] = opt(r.error);
}

std::string chapter_json(const Chapter& c) { return record_text::object_text(c); }
// Passing true skips the UTF-8 check on each text, so a view built from unchecked bytes must not
// come through here.
std::string chapter_json(const ChapterView& c) {
  return record_text::object_text(c, /*texts_valid=*/true);
}

// The counting loop has to finish before the first add, because that call reserves the storage
// from the total counted. A chapter is reset only after both loops have read it; resetting it
// earlier would make the two passes disagree. An empty list yields "[]".
std::string chapters_json(std::vector<Chapter>&& chapters) {
  record_text::ListText<Chapter> text;
  for (const auto& c : chapters) text.count(c);
  for (auto& c : chapters) {
    text.add(c);
    c = Chapter{};
  }
  chapters.clear();
  return std::move(text).take();
}

// The fields are laid out flat beside the id instead of under a key of their own.
void to_json(ordered_json& j, const LayerState& row) {
  const LayerStateFields& s = row.fields;
  j = ordered_json::object();
  j["id"] = row.id;
  j["userId"] = s.user_id;
  j["chapterId"] = s.chapter_id;
  j["schemaVersion"] = s.schema_version;
  j["layer1Tone"] = s.layer1_tone;
  j["layer1NarrativeStyle"] = s.layer1_narrative_style;
  j["layer2UnresolvedThreads"] = s.layer2_unresolved_threads;
  j["layer2ArcPhase"] = s.layer2_arc_phase;
  j["layer3Location"] = s.layer3_location;
  j["layer3Time"] = s.layer3_time;
  j["layer3EmotionalBaseline"] = s.layer3_emotional_baseline;
  j["layer3SceneStatus"] = s.layer3_scene_status;
  j["previousSceneSummary"] = opt<ordered_json>(s.previous_scene_summary);
  j["foreshadowingHints"] = opt<ordered_json>(s.foreshadowing_hints);
  j["timeElapsedHours"] = opt<ordered_json>(s.time_elapsed_hours);
}

void to_json(ordered_json& j, const PlotGuide& g) {
  j = ordered_json::object();
  j["id"] = g.id;
  j["book_id"] = g.book_id;
  j["chapter_id"] = opt<ordered_json>(g.chapter_id);
  j["intent_type"] = g.intent_type;
  j["plot_direction"] = opt<ordered_json>(g.plot_direction);
  // Goes out as one JSON string holding the array's text, not as an array, so a reader has to
  // parse it again.
  j["must_include"] = opt<ordered_json>(g.must_include);
  j["must_avoid"] = opt<ordered_json>(g.must_avoid);
  j["emotion_curve_start"] = g.emotion_curve_start;
  j["emotion_curve_end"] = g.emotion_curve_end;
  j["is_applied"] = g.is_applied;
  j["created_at"] = g.created_at;
  j["updated_at"] = g.updated_at;
  j["user_id"] = g.user_id;
}

void to_json(ordered_json& j, const PlotSuggestion& s) {
  j = ordered_json::object();
  j["id"] = s.id;
  j["title"] = s.title;
  j["description"] = s.description;
  j["suggested_intent"] = s.suggested_intent;
  j["estimated_emotion_change"] = s.estimated_emotion_change;
}

void to_json(ordered_json& j, const RecentWriting& w) {
  j = ordered_json::object();
  j["book_id"] = w.book_id;
  j["book_title"] = w.book_title;
  j["last_chapter"] = w.last_chapter;
  j["chapter_count"] = w.chapter_count;
  j["updated_at"] = opt<ordered_json>(w.updated_at);
  j["character_count"] = w.character_count;
}

}  // namespace penlark
