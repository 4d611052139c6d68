// World elements of a book: the interface's views (WorldviewEntry, Faction) and the
// inference-side record of any kind (WorldElement).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/time_text.h"

namespace penlark {

// Where a story-bible row comes from; stored as "user" or "inferred".
enum class DataSource { User, Inferred };

std::string_view data_source_text(DataSource s);
// Exactly "inferred" is inferred; every other text reads as user.
DataSource parse_data_source(std::string_view text);

// A location, rule or item as the worldview screen shows it. The record owns its texts; the
// form a walk over the rows sees (WorldviewEntryView) keeps them in the engine's buffers, valid
// for the visit only, and its times as text held in place.
template <class Text, class Time>
struct BasicWorldviewEntry {
  Text id;
  int64_t user_id = 0;
  int64_t rowid = 0;
  int64_t book_id = 0;
  Text title;
  Text type;  // "location", "rule" or "item"
  std::optional<Text> content;
  int32_t first_chapter_index = 0;
  int32_t importance = 0;
  std::vector<int64_t> related_characters;  // never stored: always empty when read
  std::vector<int64_t> related_entries;
  int32_t order = 0;
  Time created_at;
  std::optional<Time> updated_at;
};
using WorldviewEntry = BasicWorldviewEntry<std::string, std::string>;
using WorldviewEntryView = BasicWorldviewEntry<std::string_view, TimeText>;

struct Faction {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> leader_character_id;
  int32_t first_chapter_index = 0;
  int32_t importance = 0;
  std::string created_at;
  std::optional<std::string> updated_at;
};

// The kind selects the table; it is never stored.
enum class WorldElementKind { Location, Faction, Rule, Item };

// One world element as AI story analysis writes and reads it.
struct WorldElement {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> parent_location_id;  // carried only, never stored
  int32_t first_chapter_index = 0;
  int32_t volume_index = 0;
  DataSource data_source = DataSource::User;
  bool is_core = false;
  std::string created_at;  // Unix seconds as decimal digits
  std::optional<std::vector<std::string>> controlled_location_ids;  // carried only
  std::optional<std::string> leader_character_id;                   // factions
  std::optional<std::string> rule_type;                             // rules
  std::optional<std::string> owner_character_id;                    // items
  WorldElementKind kind = WorldElementKind::Location;
};

// One row of the earlier schema's single worldview table; read only by the migration.
struct LegacyWorldviewEntry {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string name;
  std::optional<std::string> description;
  std::string entry_type;
  int32_t first_chapter_index = 0;
  int32_t importance = 0;
  std::string created_at;  // as the legacy table holds it
};

// What a worldview migration copied, by kind, and its message for the writer.
struct WorldviewMigrationResult {
  int32_t location_count = 0;
  int32_t faction_count = 0;
  int32_t rule_count = 0;
  int32_t item_count = 0;
  int32_t quest_count = 0;
  std::string message;
};

// Keys "location_count", "faction_count", "rule_count", "item_count", "quest_count",
// "message", in this order on the wire.
void to_json(ordered_json& j, const WorldviewMigrationResult& r);

// Keys "rowid", "id", "book_id", "title", "type", "content", "first_chapter_index",
// "importance", "relatedCharacters", "relatedEntries", "order", "createdAt", "updatedAt";
// user_id stays native. "id" is the text id that deleting the element takes (the rowid is not).
void to_json(json& j, const WorldviewEntry& e);

// The members in the byte order of their keys (see records/record_text.h).
template <class E, class F>
requires std::same_as<E, WorldviewEntry> || std::same_as<E, WorldviewEntryView>
void each_member(const E& e, F&& f) {
  f("book_id", e.book_id);
  f("content", e.content);
  f("createdAt", e.created_at);
  f("first_chapter_index", e.first_chapter_index);
  f("id", e.id);
  f("importance", e.importance);
  f("order", e.order);
  f("relatedCharacters", e.related_characters);
  f("relatedEntries", e.related_entries);
  f("rowid", e.rowid);
  f("title", e.title);
  f("type", e.type);
  f("updatedAt", e.updated_at);
}
// Keys "id", "user_id", "book_id", "name", "description", "leader_character_id",
// "first_chapter_index", "importance", "created_at", "updated_at".
void to_json(json& j, const Faction& f);

}  // namespace penlark
