#include "records/world.h"

namespace penlark {

std::string_view data_source_text(DataSource s) {
  return s == DataSource::Inferred ? "inferred" : "user";
}

DataSource parse_data_source(std::string_view text) {
  return text == "inferred" ? DataSource::Inferred : DataSource::User;
}

void to_json(json& j, const WorldviewEntry& e) {
  j = json::object();
  j["rowid"] = e.rowid;
  j["id"] = e.id;
  j["book_id"] = e.book_id;
  j["title"] = e.title;
  j["type"] = e.type;
  j["content"] = opt(e.content);
  j["first_chapter_index"] = e.first_chapter_index;
  j["importance"] = e.importance;
  j["relatedCharacters"] = e.related_characters;
  j["relatedEntries"] = e.related_entries;
  j["order"] = e.order;
  j["createdAt"] = e.created_at;
  j["updatedAt"] = opt(e.updated_at);
}

void to_json(ordered_json& j, const WorldviewMigrationResult& r) {
  j = ordered_json::object();
  j["location_count"] = r.location_count;
  j["faction_count"] = r.faction_count;
  j["rule_count"] = r.rule_count;
  j["item_count"] = r.item_count;
  j["quest_count"] = r.quest_count;
  j["message"] = r.message;
}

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
