// Reads on a connection of their own, as the character-side repositories run them; the
// connection closes when the call returns, on every path. Writes use execute_once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "repositories/storybible_queries.h"

namespace penlark::repositories::detail {

template <class F>
db::DbResult<std::vector<db::RowRecord<F>>> list_once(const std::string& path, std::string_view sql,
                                                      const db::Params& params, F&& reader) {
  auto conn = PL_TRY(db::open_connection(path));
  return db::query_list(conn, sql, params, std::forward<F>(reader));
}

// The first row, or none when there is no row (never NoRows).
template <class F>
db::DbResult<std::optional<db::RowRecord<F>>> first_once(const std::string& path,
                                                         std::string_view sql,
                                                         const db::Params& params, F&& reader) {
  auto conn = PL_TRY(db::open_connection(path));
  return db::query_optional(conn, sql, params, std::forward<F>(reader));
}

}  // namespace penlark::repositories::detail
