// The world of a book as the writer edits it: locations, rules and items (as WorldviewEntry)
// and factions, in tables world_locations, world_rules, world_items and world_factions.
//
// Every function opens its own connection and returns the database failure unchanged.
// Inserts store volume_index 1 and data_source 'user'; the importance is kept only as
// is_core (1 for importance 5 or more) and reads back as 5 or 3.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "records/world.h"

namespace penlark::repositories::worldview {

// Each gives the new row's number. Rules and items keep no update time.
db::DbResult<int64_t> insert_world_location(const std::string& path, const WorldviewEntry& e);
db::DbResult<int64_t> insert_world_rule(const std::string& path, const WorldviewEntry& e);
db::DbResult<int64_t> insert_world_item(const std::string& path, const WorldviewEntry& e);
db::DbStatus insert_world_faction(const std::string& path, const Faction& f);
// The same inserts on a connection the caller holds (a copy inside one transaction).
db::DbResult<int64_t> insert_world_location(db::Connection& conn, const WorldviewEntry& e);
db::DbResult<int64_t> insert_world_rule(db::Connection& conn, const WorldviewEntry& e);
db::DbResult<int64_t> insert_world_item(db::Connection& conn, const WorldviewEntry& e);
db::DbStatus insert_world_faction(db::Connection& conn, const Faction& f);

// entry_type "location", "rule" or "item" (exact); any other type deletes nothing.
db::DbStatus delete_world_element(const std::string& path, const std::string& id,
                                  std::string_view entry_type);
db::DbStatus delete_world_faction(const std::string& path, const std::string& id);

// The book's locations, then its rules, then its items, each by row number.
// The same list handed on row by row, none kept (for the list's answer); each entry is valid
// for its visit only.
db::DbStatus each_world_entry(const std::string& path, int64_t book_id,
                              const std::function<void(const WorldviewEntryView&)>& visit);
db::DbResult<std::vector<WorldviewEntry>> list_world_entries(const std::string& path,
                                                             int64_t book_id);
// Core factions first, newest first within each group.
db::DbResult<std::vector<Faction>> list_factions(const std::string& path, int64_t book_id);

// The element kind ("location", "faction", "rule", "item") a legacy worldview entry type
// migrates to; unknown types become "rule".
std::string_view legacy_entry_type_to_kind(std::string_view legacy_type);

}  // namespace penlark::repositories::worldview
