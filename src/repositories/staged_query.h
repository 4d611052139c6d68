// Queries whose failure remembers the step it happened at, for the commands that word
// each step differently (the layer-state and recent-writings commands).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "database/connection.h"

namespace penlark::repositories {

enum class QueryStage { Prepare, Bind, Step, Read };

struct StagedError {
  QueryStage stage;
  db::DatabaseError error;
};

template <class T>
using Staged = Expected<T, StagedError>;

inline Unexpected<StagedError> staged_failure(QueryStage stage, db::DatabaseError e) {
  return fail(StagedError{stage, std::move(e)});
}

// Every row through the reader; the first failure fails the whole list.
template <class F>
Staged<std::vector<db::RowRecord<F>>> staged_list(db::Connection& conn, std::string_view sql,
                                                  const db::Params& params, F&& reader) {
  auto stmt = db::Statement::prepare(conn, sql);
  if (!stmt) return staged_failure(QueryStage::Prepare, std::move(stmt).error());
  if (auto b = stmt->bind(params); !b)
    return staged_failure(QueryStage::Bind, std::move(b).error());
  std::vector<db::RowRecord<F>> out;
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return staged_failure(QueryStage::Step, std::move(has_row).error());
    if (!*has_row) return out;
    db::Row row(stmt->get());
    auto record = reader(row);
    if (!row.ok()) return staged_failure(QueryStage::Read, row.take_error());
    out.push_back(std::move(record));
  }
}

// The first row through the reader, or none when there is none.
template <class F>
Staged<std::optional<db::RowRecord<F>>> staged_first(db::Connection& conn, std::string_view sql,
                                                     const db::Params& params, F&& reader) {
  auto stmt = db::Statement::prepare(conn, sql);
  if (!stmt) return staged_failure(QueryStage::Prepare, std::move(stmt).error());
  if (auto b = stmt->bind(params); !b)
    return staged_failure(QueryStage::Bind, std::move(b).error());
  auto has_row = stmt->step();
  if (!has_row) return staged_failure(QueryStage::Step, std::move(has_row).error());
  if (!*has_row) return std::optional<db::RowRecord<F>>{};
  db::Row row(stmt->get());
  auto record = reader(row);
  if (!row.ok()) return staged_failure(QueryStage::Read, row.take_error());
  return std::optional<db::RowRecord<F>>(std::move(record));
}

}  // namespace penlark::repositories
