#include "sync/schema_check.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "database/manager.h"
#include "database/schema.h"

namespace penlark::sync {
namespace {

struct TableColumns {
  std::string table;
  std::vector<std::string> columns;
};

// SQLite matches ASCII identifiers without regard to case.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool added_by_preparation(std::string_view table, std::string_view column) {
  return std::any_of(db::kAddedColumns.begin(), db::kAddedColumns.end(),
                     [&](const auto& a) { return a.table == table && a.column == column; });
}

// The columns as the engine itself reads the schema's statements, taken once from an
// in-memory database: no second list to keep in step with the schema.
SyncResult<std::vector<TableColumns>> schema_columns() {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  RawDb mem(raw);
  if (rc != SQLITE_OK) return fail(db_error(raw));
  std::vector<TableColumns> out;
  for (const auto& t : db::schema_tables()) {
    std::string sql(t.create_sql);
    if (sqlite3_exec(mem.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return fail(db_error(mem.get()));
    std::string name(t.name);
    TableColumns tc{
        name, PL_TRY(query_texts(mem, "SELECT name FROM pragma_table_info(?)", name.c_str()))};
    std::erase_if(tc.columns, [&](const std::string& c) { return added_by_preparation(name, c); });
    out.push_back(std::move(tc));
  }
  return out;
}

}  // namespace

SyncResult<std::optional<std::string>> first_missing_read_column(RawDb& db) {
  static const SyncResult<std::vector<TableColumns>> expected = schema_columns();
  if (!expected) return fail(expected.error());
  for (const auto& t : *expected) {
    auto present =
        PL_TRY(query_texts(db, "SELECT name FROM pragma_table_info(?)", t.table.c_str()));
    if (present.empty()) continue;  // no such table: preparation creates it
    for (auto& p : present) p = ascii_lower(std::move(p));
    for (const auto& c : t.columns)
      if (std::find(present.begin(), present.end(), ascii_lower(c)) == present.end())
        return std::optional<std::string>(t.table + "." + c);
  }
  return std::optional<std::string>();
}

}  // namespace penlark::sync
