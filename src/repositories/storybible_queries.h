// One connection per call: how the story-bible repositories run their statements.
//
// The worldview side (elements for inference, quests, snapshots, inference logs) reports
// finished texts, and each step of a read has its own wording there, so its reads remember
// the step a failure happened at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "database/connection.h"

namespace penlark::repositories::detail {

// A writing statement on a connection of its own; the database failure unchanged.
inline db::DbStatus execute_once(const std::string& path, std::string_view sql,
                                 const db::Params& params) {
  auto conn = PL_TRY(db::open_connection(path));
  PL_TRY(db::execute(conn, sql, params));
  return {};
}

// An insert on a connection of its own; gives the new row's number.
inline db::DbResult<int64_t> insert_once(const std::string& path, std::string_view sql,
                                         const db::Params& params) {
  auto conn = PL_TRY(db::open_connection(path));
  PL_TRY(db::execute(conn, sql, params));
  return db::last_insert_rowid(conn);
}

enum class Stage { Prepare, Bind, Step, Read };

struct StageError {
  Stage stage;
  db::DatabaseError error;
};

template <class T>
using Staged = Expected<T, StageError>;

inline Unexpected<StageError> at(Stage stage, db::DatabaseError e) {
  return fail(StageError{stage, std::move(e)});
}

template <class F>
Staged<std::vector<db::RowRecord<F>>> staged_list(db::Connection& conn, std::string_view sql,
                                                  const db::Params& params, F&& reader) {
  auto stmt = db::Statement::prepare(conn, sql);
  if (!stmt) return at(Stage::Prepare, std::move(stmt).error());
  if (auto b = stmt->bind(params); !b) return at(Stage::Bind, std::move(b).error());
  std::vector<db::RowRecord<F>> out;
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return at(Stage::Step, std::move(has_row).error());
    if (!*has_row) break;
    db::Row row(stmt->get());
    auto record = reader(row);
    if (!row.ok()) return at(Stage::Read, row.take_error());
    out.push_back(std::move(record));
  }
  return out;
}

// The first row through the reader, or none when there is no row.
template <class F>
Staged<std::optional<db::RowRecord<F>>> staged_first(db::Connection& conn, std::string_view sql,
                                                     const db::Params& params, F&& reader) {
  auto stmt = db::Statement::prepare(conn, sql);
  if (!stmt) return at(Stage::Prepare, std::move(stmt).error());
  if (auto b = stmt->bind(params); !b) return at(Stage::Bind, std::move(b).error());
  auto has_row = stmt->step();
  if (!has_row) return at(Stage::Step, std::move(has_row).error());
  if (!*has_row) return std::optional<db::RowRecord<F>>{};
  db::Row row(stmt->get());
  auto record = reader(row);
  if (!row.ok()) return at(Stage::Read, row.take_error());
  return std::optional<db::RowRecord<F>>(std::move(record));
}

// "<prefix><engine text>"
inline std::string prefixed(std::string_view prefix, const db::DatabaseError& e) {
  return std::string(prefix) + e.text;
}

// Opens the store; a failure is the database error's text alone.
inline Expected<db::Connection, std::string> open(const std::string& path) {
  auto conn = db::open_connection(path);
  if (!conn) return fail(std::move(conn).error().text);
  return std::move(conn).value();
}

// One writing statement; its failure is `prefix` and the database error's text.
inline Status<std::string> write_once(const std::string& path, std::string_view sql,
                                      const db::Params& params, std::string_view prefix) {
  auto conn = PL_TRY(open(path));
  if (auto r = db::execute(conn, sql, params); !r) return fail(prefixed(prefix, r.error()));
  return {};
}

}  // namespace penlark::repositories::detail
