// One connection per call: the way every character-side repository function runs its
// statement. The connection closes when the call returns, on every path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"

namespace penlark::repositories::character::detail {

// A statement that writes; the number of changed rows is not reported.
inline db::DbStatus write_once(const std::string& path, std::string_view sql,
                               const db::Params& params) {
  auto conn = PL_TRY(db::open_connection(path));
  PL_TRY(db::execute(conn, sql, params));
  return {};
}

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

}  // namespace penlark::repositories::character::detail
