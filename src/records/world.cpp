/*
 * Turns world records into JSON and maps a data source to its stored text and back. Worldview
 * entries go through the shared record_text helper, while factions and migration results are
 * written out key by key.
 */
#include "records/world.h"

#include "records/record_text.h"

namespace penlark {

std::string_view data_source_text(DataSource s) {
  return s == DataSource::Inferred ? "inferred" : "user";
}

DataSource parse_data_source(std::string_view text) {
  return text == "inferred" ? DataSource::Inferred : DataSource::User;
}

void to_json(json& j, const WorldviewEntry& e) { j = record_text::value_of<json>(e); }

// ordered_json keeps insertion order, so the order of these assignments is the order on the wire.
void to_json(ordered_json& j, const WorldviewMigrationResult& r) {
  j = ordered_json::object();
  j["location_count"] = r.location_count;
  j["faction_count"] = r.faction_count;
  j["rule_count"] = r.rule_count;
  j["item_count"] = r.item_count;
  j["quest_count"] = r.quest_count;
  j["message"] = r.message;
}

// Unlike a worldview entry, a faction exposes user_id and keeps snake_case time keys.
void to_json(json& j, const Faction& f) {
  j = json::object();
  j["id"] = f.id;
  j["user_id"] = f.user_id;
  j["book_id"] = f.book_id;
  j["name"] = f.name;
  j["description"] = opt(f.description);
  j["leader_character_id"] = opt(f.leader_character_id);
  j["first_chapter_index"] = f.first_chapter_index;
  j["importance"] = f.importance;
  j["created_at"] = f.created_at;
  j["updated_at"] = opt(f.updated_at);
}

}  // namespace penlark
