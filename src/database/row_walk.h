// Rows read one at a time and handed on, for lists too large to hold twice: the caller walks
// the same rows twice over one snapshot of the store, sizing its answer in the first walk and
// writing it in the second, and keeps no record beyond the current row.
#pragma once

#include <functional>
#include <string_view>

#include "database/connection.h"

namespace penlark::db {

template <class F>
using RowVisit = std::function<void(const RowRecord<F>&)>;

// Every row through `reader`, then through `size_pass`, then the same rows again through
// `reader` and `write_pass`, in one read transaction. The first failing row fails the walk
// (as query_list fails the whole list); a failure of the second walk comes after the first
// walk ran to its end.
template <class F>
DbStatus walk_rows_twice(Connection& conn, std::string_view sql, const Params& params, F&& reader,
                         const RowVisit<F>& size_pass, const RowVisit<F>& write_pass) {
  auto snapshot = PL_TRY(Transaction::begin(conn));
  auto stmt = PL_TRY(Statement::prepare(conn, sql));
  PL_CHECK(stmt.bind(params));
  for (const auto* visit : {&size_pass, &write_pass}) {
    for (;;) {
      bool has_row = PL_TRY(stmt.step());
      if (!has_row) break;  // step() has reset the statement for the next walk
      Row row(stmt.get());
      auto record = reader(row);
      if (!row.ok()) return fail(row.take_error());
      (*visit)(record);
    }
  }
  return snapshot.commit();
}

}  // namespace penlark::db
