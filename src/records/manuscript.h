// The manuscript records: books, chapters, versions, writing layers, plot guides and the
// home screen's recent writings, with their JSON forms.
//
// Two ways to JSON, fixed per record: Book and DeleteResult become sorted-key `json` values
// (keys in byte order); Chapter is written as text from its members (records/record_text.h)
// with its keys in that same byte order, ChapterVersion and VersionDiff the same way in
// declared order; the others are `ordered_json` in declared order.
// Absent optionals are null, never left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/time_text.h"

namespace penlark {

// Unicode scalar values in UTF-8 text: the character count stored as a chapter's word_count.
int64_t count_characters(std::string_view text);

struct Book {
  int64_t id = 0;
  std::string title;
  int64_t user_id = 0;
  std::optional<std::string> description;
  std::optional<int64_t> type_id;
  std::optional<std::string> type_name;
  int64_t chapter_count = 0;
  bool is_completed = false;
  std::string created_at;                 // "%Y-%m-%d %H:%M:%S" UTC; key "createdAt"
  std::optional<std::string> updated_at;  // key "updatedAt"
  std::optional<std::string> cover_url;
};
void to_json(json& j, const Book& b);

// Rows removed per table by the deletion of a book.
struct DeletedCounts {
  int64_t conflict_records = 0;
  int64_t layer_states = 0;
  int64_t chapter_versions = 0;
  int64_t chapters = 0;
  int64_t character_relationships = 0;
  int64_t character_presence_logs = 0;
  int64_t character_arc_snapshots = 0;
  int64_t character_aliases = 0;
  int64_t character_states = 0;
  int64_t character_profiles = 0;
  int64_t characters = 0;
  int64_t scene_transitions = 0;
  int64_t timeline_events = 0;
  int64_t foreshadowing_threads = 0;
  int64_t world_locations = 0;
  int64_t world_factions = 0;
  int64_t world_rules = 0;
  int64_t world_items = 0;
  int64_t world_snapshots = 0;
  int64_t world_conflicts = 0;
  int64_t quest_nodes = 0;
  int64_t plot_guides = 0;
  int64_t inference_logs = 0;
  int64_t book_rules = 0;
  int64_t books = 0;
};
void to_json(json& j, const DeletedCounts& c);

struct DeleteResult {
  bool success = true;
  int64_t book_id = 0;
  DeletedCounts deleted_counts;
  std::optional<std::string> error;
};
void to_json(json& j, const DeleteResult& r);

// A chapter. The record owns its texts; the form a walk over the rows sees (ChapterView)
// keeps them in the engine's buffers, valid for the visit only, and its times as text held
// in place.
template <class Text, class Time>
struct BasicChapter {
  int64_t id = 0;
  int64_t book_id = 0;
  int64_t user_id = 0;
  Text title;
  int64_t word_count = 0;
  Text content;
  std::optional<Text> summary;
  bool is_read = false;
  Time created_at;
  std::optional<Time> updated_at;
  int64_t chapter_index = 0;
  std::optional<Text> story_time;
  std::optional<Text> season;
};
using Chapter = BasicChapter<std::string, std::string>;
using ChapterView = BasicChapter<std::string_view, TimeText>;
// The members in the byte order of their keys (see records/record_text.h).
template <class Text, class Time, class F>
void each_member(const BasicChapter<Text, Time>& c, F&& f) {
  f("book_id", c.book_id);
  f("chapter_index", c.chapter_index);
  f("content", c.content);
  f("created_at", c.created_at);
  f("id", c.id);
  f("is_read", c.is_read);
  f("season", c.season);
  f("story_time", c.story_time);
  f("summary", c.summary);
  f("title", c.title);
  f("updated_at", c.updated_at);
  f("user_id", c.user_id);
  f("word_count", c.word_count);
}
// The object text of a chapter. A view's texts were checked by the row reader it came from.
std::string chapter_json(const Chapter& c);
std::string chapter_json(const ChapterView& c);
// The array text of a list; the chapters are consumed as they are written, so the peak
// stays near the answer's own size.
std::string chapters_json(std::vector<Chapter>&& chapters);

// A version of a chapter. As with the chapter, the record owns its texts and the view seen
// by a walk over the rows keeps them in the engine's buffers.
template <class Text, class Time>
struct BasicChapterVersion {
  int64_t id = 0;
  int64_t chapter_id = 0;
  int64_t version_number = 0;
  Text content;
  std::optional<Text> summary;
  bool is_auto_saved = false;
  std::optional<Text> restore_comment;
  Time created_at;
  int64_t user_id = 0;
};
using ChapterVersion = BasicChapterVersion<std::string, std::string>;
using ChapterVersionView = BasicChapterVersion<std::string_view, TimeText>;
// The members in declared order (records/record_text.h).
template <class Text, class Time, class F>
void each_member(const BasicChapterVersion<Text, Time>& v, F&& f) {
  f("id", v.id);
  f("chapter_id", v.chapter_id);
  f("version_number", v.version_number);
  f("content", v.content);
  f("summary", v.summary);
  f("is_auto_saved", v.is_auto_saved);
  f("restore_comment", v.restore_comment);
  f("created_at", v.created_at);
  f("user_id", v.user_id);
}

struct VersionDiff {
  std::string old_content;
  std::string new_content;
  int64_t additions = 0;
  int64_t deletions = 0;
  int64_t unchanged = 0;
};
template <class F>
void each_member(const VersionDiff& d, F&& f) {
  f("old_content", d.old_content);
  f("new_content", d.new_content);
  f("additions", d.additions);
  f("deletions", d.deletions);
  f("unchanged", d.unchanged);
}

// A chapter's writing layers for one user: what save_layer_state is given and what the
// store's row holds besides its id.
struct LayerStateFields {
  int64_t user_id = 0;
  int64_t chapter_id = 0;
  int32_t schema_version = 0;
  std::string layer1_tone;
  std::string layer1_narrative_style;
  std::string layer2_unresolved_threads;
  std::string layer2_arc_phase;
  std::string layer3_location;
  std::string layer3_time;
  std::string layer3_emotional_baseline;
  std::string layer3_scene_status;
  std::optional<std::string> previous_scene_summary;
  std::optional<std::string> foreshadowing_hints;
  std::optional<int32_t> time_elapsed_hours;
};

// A stored row. Camel-case keys, declared order: the id, then the fields.
struct LayerState {
  int64_t id = 0;
  LayerStateFields fields;
};
void to_json(ordered_json& j, const LayerState& s);

// The plot guide carries its times as Unix seconds, not text.
struct PlotGuide {
  int64_t id = 0;
  int64_t book_id = 0;
  std::optional<int64_t> chapter_id;
  std::string intent_type;
  std::optional<std::string> plot_direction;
  std::optional<std::string> must_include;  // stored JSON array text, not decoded
  std::optional<std::string> must_avoid;
  int32_t emotion_curve_start = 0;
  int32_t emotion_curve_end = 0;
  bool is_applied = false;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  int64_t user_id = 0;
};
void to_json(ordered_json& j, const PlotGuide& g);

struct PlotSuggestion {
  std::string id;
  std::string title;
  std::string description;
  std::string suggested_intent;
  int32_t estimated_emotion_change = 0;
};
void to_json(ordered_json& j, const PlotSuggestion& s);

struct RecentWriting {
  int64_t book_id = 0;
  std::string book_title;
  std::string last_chapter;
  int64_t chapter_count = 0;
  std::optional<std::string> updated_at;
  int64_t character_count = 0;
};
void to_json(ordered_json& j, const RecentWriting& w);

}  // namespace penlark
