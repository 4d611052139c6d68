#include "repositories/worldview_inference.h"

#include <fmt/format.h>

#include <array>

#include "repositories/storybible_queries.h"

namespace penlark::repositories::worldview {
namespace {

// Names that vary by kind come from here only.
struct KindTable {
  WorldElementKind kind;
  const char* table;
  const char* own_column;  // nullptr for locations
  std::optional<std::string> WorldElement::*own_member;
  const char* create_failed;
  const char* update_failed;
};

constexpr std::array<KindTable, 4> kKinds = {{
    {WorldElementKind::Location, "world_locations", nullptr, nullptr,
     "创建地点失败: ", "更新地点失败: "},
    {WorldElementKind::Faction, "world_factions", "leader_character_id",
     &WorldElement::leader_character_id, "创建势力失败: ", "更新势力失败: "},
    {WorldElementKind::Rule, "world_rules", "rule_type", &WorldElement::rule_type,
     "创建规则失败: ", "更新规则失败: "},
    {WorldElementKind::Item, "world_items", "owner_character_id", &WorldElement::owner_character_id,
     "创建物品失败: ", "更新物品失败: "},
}};

const KindTable& kind_table(WorldElementKind kind) { return kKinds[static_cast<size_t>(kind)]; }

std::string select_sql(const KindTable& k, const char* where) {
  return fmt::format(
      "SELECT id, user_id, book_id, name, description, {}{}first_chapter_index, volume_index, "
      "data_source, is_core, created_at FROM {} WHERE {}",
      k.own_column ? k.own_column : "", k.own_column ? ", " : "", k.table, where);
}

// Columns as select_sql lists them; the kind's own column sits right after description.
WorldElement read_element(db::Row& r, const KindTable& k) {
  WorldElement e;
  e.kind = k.kind;
  int c = 0;
  e.id = r.text(c++);
  e.user_id = r.integer(c++);
  e.book_id = r.integer(c++);
  e.name = r.text(c++);
  e.description = r.opt_text(c++);
  if (k.own_member) e.*k.own_member = r.opt_text(c++);
  e.first_chapter_index = r.int32(c++);
  e.volume_index = r.int32(c++);
  e.data_source = parse_data_source(r.text(c++));
  e.is_core = r.int32(c++) != 0;
  e.created_at = std::to_string(r.integer(c++));
  return e;
}

// Bound values in column order: own column, when the kind has one, after description.
db::Params element_values(const WorldElement& e, const KindTable& k) {
  db::Params p = {e.id, e.user_id, e.book_id, e.name, e.description};
  if (k.own_member) p.emplace_back(e.*k.own_member);
  p.insert(p.end(), {e.first_chapter_index, e.volume_index, data_source_text(e.data_source),
                     e.is_core, e.created_at});
  return p;
}

}  // namespace

Status<std::string> insert_inferred_element(const std::string& path, const WorldElement& e) {
  auto conn = PL_TRY(detail::open(path));
  return insert_inferred_element(conn, e);
}

Status<std::string> insert_inferred_element(db::Connection& conn, const WorldElement& e) {
  const KindTable& k = kind_table(e.kind);
  std::string sql =
      k.own_column ? fmt::format(
                         "INSERT INTO {} (id, user_id, book_id, name, description, {}, "
                         "first_chapter_index, volume_index, data_source, is_core, created_at) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                         k.table, k.own_column)
                   : fmt::format(
                         "INSERT INTO {} (id, user_id, book_id, name, description, "
                         "first_chapter_index, volume_index, data_source, is_core, created_at) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                         k.table);
  return detail::write_on(conn, sql, element_values(e, k), k.create_failed);
}

Expected<std::optional<WorldElement>, std::string> find_element_by_name(const std::string& path,
                                                                        int64_t book_id,
                                                                        const std::string& name,
                                                                        WorldElementKind kind) {
  auto conn = PL_TRY(detail::open(path));
  return find_element_by_name(conn, book_id, name, kind);
}

Expected<std::optional<WorldElement>, std::string> find_element_by_name(db::Connection& conn,
                                                                        int64_t book_id,
                                                                        const std::string& name,
                                                                        WorldElementKind kind) {
  const KindTable& k = kind_table(kind);
  auto r = staged_first(conn, select_sql(k, "book_id = ? AND name = ? LIMIT 1"), {book_id, name},
                        [&k](db::Row& row) { return read_element(row, k); });
  if (!r) {
    const auto& e = r.error();
    return fail(
        db::with_cause(e.stage == QueryStage::Prepare ? "准备查询失败: " : "查询失败: ", e.error));
  }
  return std::move(r).value();
}

Status<std::string> update_world_element(const std::string& path, const WorldElement& e) {
  auto conn = PL_TRY(detail::open(path));
  return update_world_element(conn, e);
}

Status<std::string> update_world_element(db::Connection& conn, const WorldElement& e) {
  const KindTable& k = kind_table(e.kind);
  std::string sql;
  db::Params p = {e.description};
  if (k.own_member) {
    sql = fmt::format(
        "UPDATE {} SET description = ?1, {} = ?2, volume_index = ?3, data_source = ?4, "
        "is_core = ?5 WHERE id = ?6",
        k.table, k.own_column);
    p.emplace_back(e.*k.own_member);
  } else {
    sql = fmt::format(
        "UPDATE {} SET description = ?1, volume_index = ?2, data_source = ?3, is_core = ?4 "
        "WHERE id = ?5",
        k.table);
  }
  p.insert(p.end(), {e.volume_index, data_source_text(e.data_source), e.is_core, e.id});
  return detail::write_on(conn, sql, p, k.update_failed);
}

std::vector<WorldElement> list_elements_by_volume(const std::string& path, int64_t book_id,
                                                  int32_t volume_index) {
  std::vector<WorldElement> out;
  for (const KindTable& k : kKinds) {
    auto conn = db::open_connection(path);
    if (!conn) continue;
    auto rows = db::query_list(*conn, select_sql(k, "book_id = ? AND volume_index = ?"),
                               {book_id, volume_index},
                               [&k](db::Row& row) { return read_element(row, k); });
    if (!rows) continue;
    for (auto& e : *rows) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace penlark::repositories::worldview
