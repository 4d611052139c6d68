// Rows read one at a time and handed on, none kept beyond the current row: for answers written
// straight from the rows. A list too large to hold twice (a whole book) is walked twice over
// one snapshot of the store, sizing its answer in the first walk and writing it in the second.
#pragma once

#include <functional>
#include <string_view>

#include "database/connection.h"

namespace penlark::db {

// Every row through `reader` and then `visit`, in row order, none kept: for an answer written
// row by row. The first failing row fails the walk (as query_list fails the whole list).
template <class F, class V>
DbStatus query_each(Connection& conn, std::string_view sql, const Params& params, F&& reader,
                    V&& visit) {
  auto stmt = PL_TRY(Statement::prepare(conn, sql));
  PL_CHECK(stmt.bind(params));
  for (;;) {
    bool has_row = PL_TRY(stmt.step());
    if (!has_row) return {};
    Row row(stmt.get());
    auto record = reader(row);
    if (!row.ok()) return fail(row.take_error());
    visit(record);
  }
}

template <class F>
using RowVisit = std::function<void(const RowRecord<F>&)>;

// Every row of `size_sql` through `reader` and `size_pass`, then every row of `sql` through
// `reader` and `write_pass`, in one read transaction. The two statements give the same rows,
// the first in any order: a size does not depend on the order, and an ORDER BY without an
// index sorts the whole list (through a temporary file for a large one), which the first walk
// is spared. The first failing row fails the walk (as query_list fails the whole list).
template <class F>
DbStatus walk_rows_twice(Connection& conn, std::string_view size_sql, std::string_view sql,
                         const Params& params, F&& reader, const RowVisit<F>& size_pass,
                         const RowVisit<F>& write_pass) {
  auto snapshot = PL_TRY(Transaction::begin(conn));
  for (const auto* visit : {&size_pass, &write_pass}) {
    auto stmt = PL_TRY(Statement::prepare(conn, visit == &size_pass ? size_sql : sql));
    PL_CHECK(stmt.bind(params));
    for (;;) {
      bool has_row = PL_TRY(stmt.step());
      if (!has_row) break;
      Row row(stmt.get());
      if (visit == &write_pass) row.assume_checked_text();  // the first walk checked them
      auto record = reader(row);
      if (!row.ok()) return fail(row.take_error());
      (*visit)(record);
    }
  }
  return snapshot.commit();
}

}  // namespace penlark::db
