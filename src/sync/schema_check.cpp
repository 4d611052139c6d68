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

// The names of a table's columns; none for a table the file lacks.
SyncResult<std::vector<std::string>> column_names(db::Connection& file, const std::string& table) {
  return from_db(db::query_list(file, "SELECT name FROM pragma_table_info(?)", {table},
                                [](db::Row& r) { return r.text(0); }));
}

// The columns as the engine itself reads the schema's statements, taken once from an
// in-memory database: no second list to keep in step with the schema.
SyncResult<std::vector<TableColumns>> schema_columns() {
  auto mem = PL_TRY(from_db(db::open_file(":memory:", db::FileOpening::ReadWrite)));
  std::vector<TableColumns> out;
  for (const auto& t : db::schema_tables()) {
    PL_TRY(from_db(db::execute(mem, t.create_sql)));
    std::string name(t.name);
    TableColumns tc{name, PL_TRY(column_names(mem, name))};
    std::erase_if(tc.columns, [&](const std::string& c) { return added_by_preparation(name, c); });
    out.push_back(std::move(tc));
  }
  return out;
}

}  // namespace

SyncResult<std::optional<std::string>> first_missing_read_column(db::Connection& file) {
  static const SyncResult<std::vector<TableColumns>> expected = schema_columns();
  if (!expected) return fail(expected.error());
  for (const auto& t : *expected) {
    auto present = PL_TRY(column_names(file, t.table));
    if (present.empty()) continue;  // no such table: preparation creates it
    for (auto& p : present) p = ascii_lower(std::move(p));
    for (const auto& c : t.columns)
      if (std::find(present.begin(), present.end(), ascii_lower(c)) == present.end())
        return std::optional<std::string>(t.table + "." + c);
  }
  return std::optional<std::string>();
}

}  // namespace penlark::sync
