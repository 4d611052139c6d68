// One connection per call: how the story-bible repositories run their statements.
//
// The worldview side (elements for inference, quests, snapshots, inference logs) reports
// finished texts: its reads go through staged_query.h, whose failures remember the step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "database/connection.h"
#include "repositories/staged_query.h"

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

// Opens the store; a failure is the database error's text alone.
inline Expected<db::Connection, std::string> open(const std::string& path) {
  auto conn = db::open_connection(path);
  if (!conn) return fail(std::move(conn).error().text);
  return std::move(conn).value();
}

// One writing statement on the caller's connection; its failure is `prefix` and the
// database error's text.
inline Status<std::string> write_on(db::Connection& conn, std::string_view sql,
                                    const db::Params& params, std::string_view prefix) {
  if (auto r = db::execute(conn, sql, params); !r) return fail(db::with_cause(prefix, r.error()));
  return {};
}

// The same on a connection of its own.
inline Status<std::string> write_once(const std::string& path, std::string_view sql,
                                      const db::Params& params, std::string_view prefix) {
  auto conn = PL_TRY(open(path));
  return write_on(conn, sql, params, prefix);
}

}  // namespace penlark::repositories::detail
