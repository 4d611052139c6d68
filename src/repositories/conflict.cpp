/*
 * Stores, lists, settles and purges the continuity conflicts of chapters as rows of
 * conflict_records. Path overloads open a connection and run one operation; Connection overloads
 * work on the one the caller holds. A request becomes positional statement values and then the
 * returned record, without a read back, while the listings share one column order that
 * read_in_order relies on. Status drives a record's life: it starts as pending, gets a settling
 * time when resolved or ignored, and only then can the purge take it.
 */
#include "repositories/conflict.h"

#include "common/time_text.h"
#include "database/row_walk.h"
#include "repositories/storybible_queries.h"

namespace penlark::repositories::conflict {
namespace {

using detail::execute_once;

// The id and resolved_at are left to the database; stored_record reports no settling time, which
// holds as long as that column has no other default. insert_values must list its values in the
// order of these placeholders.
constexpr const char* kInsert =
    "INSERT INTO conflict_records (chapter_id, conflict_type, severity, description, "
    "detected_at, status, user_id, related_entity_id, related_entity_name, fix_suggestion, "
    "conflict_text, text_start_position, text_end_position, text_hash) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

constexpr const char* kPending = "pending";

db::Params insert_values(const CreateConflictRequest& r, int64_t now) {
  return {r.chapter_id,
          r.conflict_type,
          r.severity,
          r.description,
          now,
          kPending,
          r.user_id,
          r.related_entity_id,
          r.related_entity_name,
          r.fix_suggestion,
          r.conflict_text,
          r.text_start_position,
          r.text_end_position,
          r.text_hash};
}

ConflictRecord stored_record(CreateConflictRequest&& r, int64_t id, int64_t now) {
  return ConflictRecord{
      .id = id,
      .chapter_id = r.chapter_id,
      .conflict_type = std::move(r.conflict_type),
      .severity = std::move(r.severity),
      .description = std::move(r.description),
      .detected_at = now,
      .resolved_at = std::nullopt,
      .status = kPending,
      .user_id = r.user_id,
      .related_entity_id = std::move(r.related_entity_id),
      .related_entity_name = std::move(r.related_entity_name),
      .fix_suggestion = std::move(r.fix_suggestion),
      .conflict_text = std::move(r.conflict_text),
      .text_start_position = r.text_start_position,
      .text_end_position = r.text_end_position,
      .text_hash = std::move(r.text_hash),
  };
}

// Columns 0..15 in table order.
ConflictRecord read_in_order(db::Row& r) {
  // The indexes are bare positions, so both SELECT lists in this file must keep the same sixteen
  // columns in the same order. Columns 6 and 9 to 15 are read as optional.
  return ConflictRecord{
      .id = r.integer(0),
      .chapter_id = r.integer(1),
      .conflict_type = r.text(2),
      .severity = r.text(3),
      .description = r.text(4),
      .detected_at = r.integer(5),
      .resolved_at = r.opt_integer(6),
      .status = r.text(7),
      .user_id = r.integer(8),
      .related_entity_id = r.opt_text(9),
      .related_entity_name = r.opt_text(10),
      .fix_suggestion = r.opt_text(11),
      .conflict_text = r.opt_text(12),
      .text_start_position = r.opt_integer(13),
      .text_end_position = r.opt_integer(14),
      .text_hash = r.opt_text(15),
  };
}

ConflictRecord map_book_conflict_row(db::Row& r) { return read_in_order(r); }
ConflictRecord map_book_conflict_by_status_row(db::Row& r) { return read_in_order(r); }

// The chapter listing reads its two times first.
ConflictRecord map_chapter_conflict_row(db::Row& r) {
  int64_t detected_at = r.integer(5);
  auto resolved_at = r.opt_integer(6);
  ConflictRecord c = read_in_order(r);
  c.detected_at = detected_at;
  c.resolved_at = resolved_at;
  return c;
}

// A conflict row names only its chapter, so the book filter needs the join. The trailing space
// lets a WHERE clause follow directly.
constexpr const char* kBookColumns =
    "SELECT cr.id, cr.chapter_id, cr.conflict_type, cr.severity, cr.description, "
    "cr.detected_at, cr.resolved_at, cr.status, cr.user_id, cr.related_entity_id, "
    "cr.related_entity_name, cr.fix_suggestion, cr.conflict_text, cr.text_start_position, "
    "cr.text_end_position, cr.text_hash FROM conflict_records cr "
    "INNER JOIN chapters c ON cr.chapter_id = c.id ";

// Most severe first; a severity outside the three keys after them, by its text descending.
constexpr const char* kBookOrder =
    "ORDER BY CASE cr.severity WHEN 'critical' THEN 0 WHEN 'major' THEN 1 WHEN 'minor' THEN 2 "
    "ELSE 3 END, cr.severity DESC, cr.detected_at DESC";
// Ranks as kBookOrder does, without the cr. prefix because the chapter query has no alias. For
// example, 'severe' and 'low' both rank 3, and the descending text order then puts 'severe' first.
constexpr const char* kChapterOrder =
    "ORDER BY CASE severity WHEN 'critical' THEN 0 WHEN 'major' THEN 1 WHEN 'minor' THEN 2 "
    "ELSE 3 END, severity DESC, detected_at DESC";

}  // namespace

db::DbResult<ConflictRecord> insert_conflict(const std::string& path, CreateConflictRequest req,
                                             int64_t now) {
  auto conn = PL_TRY(db::open_connection(path));
  return insert_conflict(conn, std::move(req), now);
}

db::DbResult<ConflictRecord> insert_conflict(db::Connection& conn, CreateConflictRequest req,
                                             int64_t now) {
  // The request must stay whole until the statement has run: its values are taken from it, and the
  // next line moves its texts away. The rowid is read at once on the same connection, before
  // another insert can replace it.
  PL_TRY(db::execute(conn, kInsert, insert_values(req, now)));
  return stored_record(std::move(req), db::last_insert_rowid(conn), now);
}

db::DbResult<std::vector<ConflictRecord>> batch_insert_conflicts(
    const std::string& path, std::vector<CreateConflictRequest> requests, int64_t now) {
  std::vector<ConflictRecord> out;
  // An empty batch succeeds without opening the database or taking a lock.
  if (requests.empty()) return out;
  auto conn = PL_TRY(db::open_connection(path));
  // Immediate mode takes SQLite's write lock now, so a competing writer shows up before the first
  // insert rather than in the middle of the batch.
  auto tx = PL_TRY(db::Transaction::begin(conn, db::Transaction::Mode::Immediate));
  auto stmt = PL_TRY(db::Statement::prepare(conn, kInsert));
  out.reserve(requests.size());
  for (auto& req : requests) {
    // Bound texts are not copied by the engine: the values must outlive the step.
    db::Params values = insert_values(req, now);
    PL_CHECK(stmt.bind(values));
    PL_TRY(stmt.step());
    out.push_back(stored_record(std::move(req), db::last_insert_rowid(conn), now));
  }
  // Records are handed out only once the commit succeeds; a failure here returns the error and
  // drops the ids already collected.
  PL_CHECK(tx.commit());
  return out;
}

db::DbStatus each_conflict_of_book(const std::string& path, int64_t book_id,
                                   const std::optional<std::string>& status,
                                   const std::function<void(const ConflictRecord&)>& visit) {
  auto conn = PL_TRY(db::open_connection(path));
  // No status means no filter, while an empty string is still a filter and matches only records
  // whose status is empty. The connection stays open while visit runs.
  if (!status) {
    return db::query_each(conn, std::string(kBookColumns) + "WHERE c.book_id = ?1 " + kBookOrder,
                          {book_id}, map_book_conflict_row, visit);
  }
  return db::query_each(
      conn, std::string(kBookColumns) + "WHERE c.book_id = ?1 AND cr.status = ?2 " + kBookOrder,
      {book_id, *status}, map_book_conflict_by_status_row, visit);
}

db::DbResult<std::vector<ConflictRecord>> list_conflicts_by_book(
    const std::string& path, int64_t book_id, const std::optional<std::string>& status) {
  auto conn = PL_TRY(db::open_connection(path));
  // These two queries repeat those of each_conflict_of_book and have to change with them, or the
  // streamed and the collected list would differ.
  if (!status) {
    return db::query_list(conn, std::string(kBookColumns) + "WHERE c.book_id = ?1 " + kBookOrder,
                          {book_id}, map_book_conflict_row);
  }
  return db::query_list(
      conn, std::string(kBookColumns) + "WHERE c.book_id = ?1 AND cr.status = ?2 " + kBookOrder,
      {book_id, *status}, map_book_conflict_by_status_row);
}

db::DbResult<std::vector<ConflictRecord>> list_conflicts_by_chapter(const std::string& path,
                                                                    int64_t chapter_id) {
  auto conn = PL_TRY(db::open_connection(path));
  return list_conflicts_by_chapter(conn, chapter_id);
}

db::DbResult<std::vector<ConflictRecord>> list_conflicts_by_chapter(db::Connection& conn,
                                                                    int64_t chapter_id) {
  return db::query_list(
      conn,
      std::string(
          "SELECT id, chapter_id, conflict_type, severity, description, detected_at, resolved_at, "
          "status, user_id, related_entity_id, related_entity_name, fix_suggestion, "
          "conflict_text, text_start_position, text_end_position, text_hash FROM conflict_records "
          "WHERE chapter_id = ?1 ") +
          kChapterOrder,
      {chapter_id}, map_chapter_conflict_row);
}

db::DbStatus set_conflict_status(const std::string& path, int64_t id, const std::string& status,
                                 int64_t now) {
  auto conn = PL_TRY(db::open_connection(path));
  // The comparison is exact, so "Resolved" with a capital takes the other branch and clears the
  // time. Settling a record again overwrites its earlier time, which restarts its wait for the
  // purge.
  if (status == "resolved" || status == "ignored") {
    PL_TRY(db::execute(conn,
                       "UPDATE conflict_records SET status = ?1, resolved_at = ?2 WHERE id = ?3",
                       {status, now, id}));
  } else {
    PL_TRY(db::execute(conn,
                       "UPDATE conflict_records SET status = ?1, resolved_at = NULL WHERE id = ?2",
                       {status, id}));
  }
  return {};
}

db::DbResult<uint64_t> purge_resolved_conflicts(const std::string& path, int32_t days,
                                                int64_t now) {
  auto conn = PL_TRY(db::open_connection(path));
  // The cast comes first because days * 86400 no longer fits 32 bits from 24856 days on. With now
  // = 1700000000 and days = 30 the cut-off is 1697408000; a record settled exactly then stays, and
  // so does one with a NULL time, for which the comparison is not true.
  int64_t cutoff = now - static_cast<int64_t>(days) * 86400;
  auto deleted = PL_TRY(db::execute(
      conn,
      "DELETE FROM conflict_records WHERE status IN ('resolved', 'ignored') AND resolved_at < ?1",
      {cutoff}));
  return static_cast<uint64_t>(deleted);
}

db::DbStatus delete_conflict(const std::string& path, int64_t id) {
  return execute_once(path, "DELETE FROM conflict_records WHERE id = ?1", {id});
}

db::DbStatus delete_conflict(db::Connection& conn, int64_t id) {
  // The row count is dropped, so deleting an id that does not exist also succeeds.
  PL_TRY(db::execute(conn, "DELETE FROM conflict_records WHERE id = ?1", {id}));
  return {};
}

}  // namespace penlark::repositories::conflict
