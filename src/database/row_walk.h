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

namespace detail {

// The statement's current row through `reader` and `visit`. On the second walk its texts are
// not checked again: the first walk checked them.
template <class F>
DbStatus visit_row(Statement& stmt, F& reader, const RowVisit<F>& visit, bool second_walk) {
  Row row(stmt.get());
  if (second_walk) row.assume_checked_text();
  auto record = reader(row);
  if (!row.ok()) return fail(row.take_error());
  visit(record);
  return {};
}

}  // namespace detail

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
      PL_CHECK(detail::visit_row(stmt, reader, *visit, visit == &write_pass));
    }
  }
  return snapshot.commit();
}

// The rows that `order_sql` names by id (its one column), in its order, each read through
// `row_sql` (which binds the id as its one parameter), all given to `size_pass` and then again
// to `write_pass`, in one read transaction. For a list whose rows depend on its order (a
// limit) and are large: the order is found once over the ids alone, so no sort carries the
// rows' texts, and each walk then reads the rows by their key.
template <class F>
DbStatus walk_rows_twice_by_id(Connection& conn, std::string_view order_sql, const Params& params,
                               std::string_view row_sql, F&& reader, const RowVisit<F>& size_pass,
                               const RowVisit<F>& write_pass) {
  auto snapshot = PL_TRY(Transaction::begin(conn));
  auto ids = PL_TRY(query_list(conn, order_sql, params, [](Row& r) { return r.integer(0); }));
  auto stmt = PL_TRY(Statement::prepare(conn, row_sql));
  for (const auto* visit : {&size_pass, &write_pass}) {
    for (int64_t id : ids) {
      PL_CHECK(stmt.reset());
      PL_CHECK(stmt.bind({id}));
      // A row the snapshot gave an id for is there: only a failure ends the step without one.
      if (!PL_TRY(stmt.step())) continue;
      PL_CHECK(detail::visit_row(stmt, reader, *visit, visit == &write_pass));
    }
  }
  return snapshot.commit();
}

}  // namespace penlark::db
