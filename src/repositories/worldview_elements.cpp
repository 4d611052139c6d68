/*
 * Stores the locations, rules, items and factions of a book's world, one table for each. The first
 * three share one record type, whose kind is chosen by the insert function called and set again
 * from the table on reading; factions have a record and functions of their own. Importance is kept
 * only as a core flag, so detail is lost on writing. Each insert exists for a path and for a
 * connection the caller holds, with the same SQL and values. One template walk feeds both entry
 * listings, as views for a visitor or as owned records.
 */
#include "repositories/worldview_elements.h"

#include <type_traits>

#include "common/time_text.h"
#include "database/row_walk.h"
#include "repositories/storybible_queries.h"

namespace penlark::repositories::worldview {
namespace {

using detail::execute_once;

// Only 5 or 3 comes back from the store: importance 7 is stored as 1 and read as 5, while 4 is
// stored as 0 and read as 3.
int32_t is_core_from(int32_t importance) { return importance >= 5 ? 1 : 0; }
// A flag other than exactly 1 counts as not core.
int32_t importance_from(int32_t is_core) { return is_core == 1 ? 5 : 3; }

// Columns: rowid, id, user_id, book_id, name, description, first_chapter_index, is_core,
// created_at[, updated_at]. The times are read first. A WorldviewEntryView keeps its texts
// in the row (valid until the next step); a WorldviewEntry takes copies.
template <class E>
E read_entry(db::Row& r, std::string_view type, bool has_updated_at) {
  E e;
  r.read_time(8, e.created_at);
  // Rules and items select nine columns, so index 9 exists for locations alone; for the others
  // updated_at keeps the value a new E starts with.
  if (has_updated_at) r.read_time(9, e.updated_at);
  e.rowid = r.integer(0);
  r.read_text(1, e.id);
  e.user_id = r.integer(2);
  e.book_id = r.integer(3);
  r.read_text(4, e.title);
  r.read_text(5, e.content);
  e.first_chapter_index = r.int32(6);
  e.importance = importance_from(r.int32(7));
  e.type = type;
  return e;
}

// This query has no rowid, so id is at 0, one lower than in read_entry. From index 6 the two
// layouts agree again, as the leader column fills the gap.
Faction read_faction(db::Row& r) {
  Faction f;
  f.created_at = r.time_text(8);
  f.updated_at = r.opt_time_text(9);
  f.id = r.text(0);
  f.user_id = r.integer(1);
  f.book_id = r.integer(2);
  f.name = r.text(3);
  f.description = r.opt_text(4);
  f.leader_character_id = r.opt_text(5);
  f.first_chapter_index = r.int32(6);
  f.importance = importance_from(r.int32(7));
  return f;
}

// volume_index 1 and data_source 'user' are fixed in the SQL of all four inserts, so they cannot
// be set through the record.
constexpr const char* kInsertLocation =
    "INSERT INTO world_locations (id, user_id, book_id, name, description, "
    "first_chapter_index, volume_index, data_source, is_core, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 'user', ?7, ?8, ?9)";
// rule_type is fixed as 'setting'. The placeholders ?1 to ?8 mean the same as in kInsertItem,
// which lets element_values serve both.
constexpr const char* kInsertRule =
    "INSERT INTO world_rules (id, user_id, book_id, name, description, rule_type, "
    "first_chapter_index, volume_index, data_source, is_core, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 'setting', ?6, 1, 'user', ?7, ?8)";
constexpr const char* kInsertItem =
    "INSERT INTO world_items (id, user_id, book_id, name, description, owner_character_id, "
    "first_chapter_index, volume_index, data_source, is_core, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, 1, 'user', ?7, ?8)";
constexpr const char* kInsertFaction =
    "INSERT INTO world_factions (id, user_id, book_id, name, description, "
    "leader_character_id, first_chapter_index, volume_index, data_source, is_core, "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, 'user', ?8, ?9, ?10)";

// Rules and items keep no update time.
db::Params element_values(const WorldviewEntry& e) {
  return {e.id,
          e.user_id,
          e.book_id,
          e.title,
          e.content,
          e.first_chapter_index,
          is_core_from(e.importance),
          datetime_text_to_unix(e.created_at)};
}

// A location's are a rule's with its update time last.
db::Params location_values(const WorldviewEntry& e) {
  db::Params values = element_values(e);
  // Becomes ?9 after the eight shared values, so a value added to element_values would shift it.
  values.emplace_back(optional_unix_time(e.updated_at));
  return values;
}

db::Params faction_values(const Faction& f) {
  return {f.id,
          f.user_id,
          f.book_id,
          f.name,
          f.description,
          f.leader_character_id,
          f.first_chapter_index,
          is_core_from(f.importance),
          datetime_text_to_unix(f.created_at),
          optional_unix_time(f.updated_at)};
}

// Serves callers that hold a connection; insert_once would open another and write outside their
// transaction.
db::DbResult<int64_t> insert_on(db::Connection& conn, const char* sql, const db::Params& values) {
  PL_TRY(db::execute(conn, sql, values));
  return db::last_insert_rowid(conn);
}

}  // namespace

db::DbResult<int64_t> insert_world_location(const std::string& path, const WorldviewEntry& e) {
  return detail::insert_once(path, kInsertLocation, location_values(e));
}

db::DbResult<int64_t> insert_world_rule(const std::string& path, const WorldviewEntry& e) {
  return detail::insert_once(path, kInsertRule, element_values(e));
}

db::DbResult<int64_t> insert_world_item(const std::string& path, const WorldviewEntry& e) {
  return detail::insert_once(path, kInsertItem, element_values(e));
}

db::DbStatus insert_world_faction(const std::string& path, const Faction& f) {
  return execute_once(path, kInsertFaction, faction_values(f));
}

db::DbResult<int64_t> insert_world_location(db::Connection& conn, const WorldviewEntry& e) {
  return insert_on(conn, kInsertLocation, location_values(e));
}

db::DbResult<int64_t> insert_world_rule(db::Connection& conn, const WorldviewEntry& e) {
  return insert_on(conn, kInsertRule, element_values(e));
}

db::DbResult<int64_t> insert_world_item(db::Connection& conn, const WorldviewEntry& e) {
  return insert_on(conn, kInsertItem, element_values(e));
}

db::DbStatus insert_world_faction(db::Connection& conn, const Faction& f) {
  PL_TRY(db::execute(conn, kInsertFaction, faction_values(f)));
  return {};
}

// The type picks the table. "faction" or a legacy name such as "geography" matches none, and the
// call then deletes nothing and succeeds. The store is opened first, so a failed open is reported
// even for such a type.
db::DbStatus delete_world_element(const std::string& path, const std::string& id,
                                  std::string_view entry_type) {
  auto conn = PL_TRY(db::open_connection(path));
  const char* sql = nullptr;
  if (entry_type == "location")
    sql = "DELETE FROM world_locations WHERE id = ?";
  else if (entry_type == "rule")
    sql = "DELETE FROM world_rules WHERE id = ?";
  else if (entry_type == "item")
    sql = "DELETE FROM world_items WHERE id = ?";
  if (sql == nullptr) return {};
  PL_TRY(db::execute(conn, sql, {id}));
  return {};
}

db::DbStatus delete_world_faction(const std::string& path, const std::string& id) {
  return execute_once(path, "DELETE FROM world_factions WHERE id = ?", {id});
}

namespace {

// The walk behind both: `visit` gets each row's entry (an E, see read_entry) as an lvalue.
template <class E, class V>
db::DbStatus walk_world_entries(const std::string& path, int64_t book_id, V&& visit) {
  auto conn = PL_TRY(db::open_connection(path));
  // Locations come first, then rules, then items, each by rowid. visit is passed on as an lvalue
  // and not forwarded, since the later queries still need it. A failure ends the walk after
  // earlier entries may have been visited.
  PL_CHECK(db::query_each(
      conn,
      "SELECT rowid, id, user_id, book_id, name, description, first_chapter_index, is_core, "
      "created_at, updated_at FROM world_locations WHERE book_id = ? ORDER BY rowid",
      {book_id}, [](db::Row& r) { return read_entry<E>(r, "location", true); }, visit));
  PL_CHECK(db::query_each(
      conn,
      "SELECT rowid, id, user_id, book_id, name, description, first_chapter_index, is_core, "
      "created_at FROM world_rules WHERE book_id = ? ORDER BY rowid",
      {book_id}, [](db::Row& r) { return read_entry<E>(r, "rule", false); }, visit));
  return db::query_each(
      conn,
      "SELECT rowid, id, user_id, book_id, name, description, first_chapter_index, is_core, "
      "created_at FROM world_items WHERE book_id = ? ORDER BY rowid",
      {book_id}, [](db::Row& r) { return read_entry<E>(r, "item", false); }, visit);
}

}  // namespace

db::DbStatus each_world_entry(const std::string& path, int64_t book_id,
                              const std::function<void(const WorldviewEntryView&)>& visit) {
  // A visitor must copy whatever text it wants to keep beyond its call.
  return walk_world_entries<WorldviewEntryView>(path, book_id, visit);
}

db::DbResult<std::vector<WorldviewEntry>> list_world_entries(const std::string& path,
                                                             int64_t book_id) {
  std::vector<WorldviewEntry> out;
  // Each record is moved in, not copied: a list holds every entry's texts.
  PL_CHECK(walk_world_entries<WorldviewEntry>(
      path, book_id, [&out](WorldviewEntry& e) { out.push_back(std::move(e)); }));
  return out;
}

db::DbResult<std::vector<Faction>> list_factions(const std::string& path, int64_t book_id) {
  auto conn = PL_TRY(db::open_connection(path));
  // Core factions come before the others, and within each group the newest is first.
  return db::query_list(conn,
                        "SELECT id, user_id, book_id, name, description, leader_character_id, "
                        "first_chapter_index, is_core, created_at, updated_at FROM world_factions "
                        "WHERE book_id = ? ORDER BY is_core DESC, created_at DESC",
                        {book_id}, read_faction);
}

// Recognises old names only, and whatever it does not know becomes a rule. A kind it has already
// returned must not be passed in again: "geography" gives "location", but "location" gives "rule".
std::string_view legacy_entry_type_to_kind(std::string_view legacy_type) {
  if (legacy_type == "geography") return "location";
  if (legacy_type == "organization") return "faction";
  if (legacy_type == "technology" || legacy_type == "magic_system") return "item";
  return "rule";
}

}  // namespace penlark::repositories::worldview
