/*
 * Stores quest nodes and lists them by book, volume or line type. Enumerations and id lists are
 * turned into text on the way in and parsed again by read_quest, which all the reads share.
 * Several operations come in two forms: one opens a connection for a path, the other works on the
 * caller's connection and can join its transaction. Failures are mostly reported as a text whose
 * prefix names the operation, while get_quest_node passes on the plain database error.
 */
#include "repositories/quest.h"

#include <optional>

#include "common/json.h"
#include "common/time_text.h"
#include "repositories/storybible_queries.h"

namespace penlark::repositories::worldview {
namespace {

// read_quest takes these columns by number, so a new column belongs at the end or every later
// number shifts. The trailing space separates the appended WHERE clause.
constexpr const char* kSelectQuests =
    "SELECT id, user_id, book_id, name, description, status, line_type, related_character_ids, "
    "related_element_ids, depends_on_ids, start_chapter_index, end_chapter_index, volume_index, "
    "priority, data_source, created_at, updated_at FROM quest_nodes ";

// Enumerations, lists and source first, then the plain columns, then the times. The line
// listing passes its own line type instead of reading column 6.
QuestNode read_quest(db::Row& r, std::optional<QuestLineType> known_line) {
  // The order of these reads decides which error comes out when several columns of a row are bad,
  // so the column numbers are deliberately not ascending.
  QuestNode q;
  q.status = parse_quest_status(r.text(5));
  // With a known line type column 6 is not read at all, so its text is not parsed a second time.
  q.line_type = known_line ? *known_line : parse_quest_line_type(r.text(6));
  q.related_character_ids = r.text_list(7);
  q.related_element_ids = r.text_list(8);
  q.depends_on_ids = r.text_list(9);
  q.data_source = parse_data_source(r.text(14));
  q.id = r.text(0);
  q.user_id = r.integer(1);
  q.book_id = r.integer(2);
  q.name = r.text(3);
  q.description = r.opt_text(4);
  q.start_chapter_index = r.opt_int32(10);
  q.end_chapter_index = r.opt_int32(11);
  q.volume_index = r.int32(12);
  q.priority = r.int32(13);
  q.created_at = r.time_text(15);
  q.updated_at = r.opt_time_text(16);
  return q;
}

QuestNode map_quest_node_row(db::Row& r) { return read_quest(r, std::nullopt); }
QuestNode map_volume_quest_node_row(db::Row& r) { return read_quest(r, std::nullopt); }

// A template, because the reader may be a plain function or a lambda that captures the line type.
template <class F>
Expected<std::vector<QuestNode>, std::string> list_quests(db::Connection& conn,
                                                          const std::string& sql,
                                                          const db::Params& params, F reader) {
  auto r = staged_list(conn, sql, params, reader);
  if (!r) {
    const auto& e = r.error();
    // The prefix tells the stages apart: one for a failed prepare, one for failed binding, and the
    // last for everything else, such as a row that cannot be read.
    const char* prefix = e.stage == QueryStage::Prepare ? "准备查询失败: "
                         : e.stage == QueryStage::Bind  ? "查询任务失败: "
                                                        : "解析任务失败: ";
    return fail(db::with_cause(prefix, e.error));
  }
  // Moving out of the result hands the vector over without copying its quests.
  return std::move(r).value();
}

// An update writes six columns. Name, line type, dependencies, start chapter, volume, priority,
// source and creation time keep their stored values even if the given quest differs in them.
constexpr const char* kUpdateQuest =
    "UPDATE quest_nodes SET description = ?1, status = ?2, end_chapter_index = ?3, "
    "related_character_ids = ?4, related_element_ids = ?5, updated_at = ?6 WHERE id = ?7";

db::Params update_values(const QuestNode& q) {
  // The order matches ?1 to ?7 of kUpdateQuest, with the id last for the WHERE clause. Both update
  // functions use this list, so they write the same columns.
  return {q.description,
          quest_status_text(q.status),
          q.end_chapter_index,
          quest_id_list_text(q.related_character_ids),
          quest_id_list_text(q.related_element_ids),
          optional_unix_time(q.updated_at),
          q.id};
}

template <class F>
Expected<std::vector<QuestNode>, std::string> list_quests(const std::string& path,
                                                          const std::string& sql,
                                                          const db::Params& params, F reader) {
  // The connection lives until the inner call has returned, and by then the rows are already
  // collected in a vector.
  auto conn = PL_TRY(detail::open(path));
  return list_quests(conn, sql, params, reader);
}

}  // namespace

// The ids are stored as one JSON array in a text column, and an empty list becomes an empty array
// instead of NULL. read_quest gets them back through text_list.
std::string quest_id_list_text(const std::vector<std::string>& ids) { return to_text(json(ids)); }

Status<std::string> insert_quest_node(const std::string& path, const QuestNode& q) {
  auto conn = PL_TRY(detail::open(path));
  return insert_quest_node(conn, q);
}

Status<std::string> insert_quest_node(db::Connection& conn, const QuestNode& q) {
  // Unlike an update, this writes all 17 columns, including the dependencies. The creation time is
  // always converted to a Unix time, while the update time may be absent.
  return detail::write_on(
      conn,
      "INSERT INTO quest_nodes (id, user_id, book_id, name, description, status, line_type, "
      "related_character_ids, related_element_ids, depends_on_ids, start_chapter_index, "
      "end_chapter_index, volume_index, priority, data_source, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
      {q.id, q.user_id, q.book_id, q.name, q.description, quest_status_text(q.status),
       quest_line_type_text(q.line_type), quest_id_list_text(q.related_character_ids),
       quest_id_list_text(q.related_element_ids), quest_id_list_text(q.depends_on_ids),
       q.start_chapter_index, q.end_chapter_index, q.volume_index, q.priority,
       data_source_text(q.data_source), datetime_text_to_unix(q.created_at),
       optional_unix_time(q.updated_at)},
      "创建任务节点失败: ");
}

Status<std::string> update_quest_node(const std::string& path, const QuestNode& q) {
  return detail::write_once(path, kUpdateQuest, update_values(q), "更新任务节点失败: ");
}

Status<std::string> update_quest_node(db::Connection& conn, const QuestNode& q) {
  // Only a database error gets the prefix and fails. The number of changed rows is not looked at,
  // so an unknown id counts as success.
  if (auto r = db::execute(conn, kUpdateQuest, update_values(q)); !r)
    return fail(db::with_cause("更新任务节点失败: ", r.error()));
  return {};
}

db::DbResult<std::optional<QuestNode>> get_quest_node(db::Connection& conn, const std::string& id) {
  // An unknown id gives an empty optional, which lets the caller tell a missing quest from a
  // failed query.
  return db::query_optional(conn, std::string(kSelectQuests) + "WHERE id = ?", {id},
                            map_quest_node_row);
}

Status<std::string> delete_quest_node(const std::string& path, const std::string& id) {
  // The statement removes this row alone; the id is not taken out of the depends_on_ids of other
  // quests.
  return detail::write_once(path, "DELETE FROM quest_nodes WHERE id = ?", {id},
                            "删除任务节点失败: ");
}

Expected<std::vector<QuestNode>, std::string> list_quest_nodes(const std::string& path,
                                                               int64_t book_id) {
  auto conn = PL_TRY(detail::open(path));
  return list_quest_nodes(conn, book_id);
}

Expected<std::vector<QuestNode>, std::string> list_quest_nodes(db::Connection& conn,
                                                               int64_t book_id) {
  // Newest first, and quests of every volume and line type are included.
  return list_quests(conn,
                     std::string(kSelectQuests) + "WHERE book_id = ? ORDER BY created_at DESC",
                     {book_id}, map_quest_node_row);
}

Expected<std::vector<QuestNode>, std::string> list_quest_nodes_by_volume(const std::string& path,
                                                                         int64_t book_id,
                                                                         int32_t volume_index) {
  // Opens its own connection through the path form of list_quests, with the same error prefixes as
  // the listing of the whole book.
  return list_quests(path,
                     std::string(kSelectQuests) +
                         "WHERE book_id = ? AND volume_index = ? ORDER BY created_at DESC",
                     {book_id, volume_index}, map_volume_quest_node_row);
}

Expected<std::vector<QuestNode>, std::string> list_quest_nodes_by_line_type(
    const std::string& path, int64_t book_id, QuestLineType line_type) {
  // The line type is captured by value and given to every row. That is correct because the WHERE
  // clause below lets through only rows with this line type's text.
  auto map_quest_node_by_line_type_row = [line_type](db::Row& r) {
    return read_quest(r, line_type);
  };
  // The filter compares against the same text that insert_quest_node stores, since both get it
  // from quest_line_type_text.
  return list_quests(
      path,
      std::string(kSelectQuests) + "WHERE book_id = ? AND line_type = ? ORDER BY created_at DESC",
      {book_id, quest_line_type_text(line_type)}, map_quest_node_by_line_type_row);
}

}  // namespace penlark::repositories::worldview
