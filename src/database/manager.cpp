#include "database/manager.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "common/output_line.h"
#include "common/utf8.h"
#include "database/schema.h"
#include "platform/folders.h"

namespace penlark::db {
namespace {

DbStatus add_missing_columns(Connection& conn) {
  for (const auto& added : kAddedColumns) {
    auto has_column = query_one(
        conn, "SELECT COUNT(*) > 0 FROM pragma_table_info(?) WHERE name = ?",
        {std::string(added.table), std::string(added.column)}, [](Row& r) { return r.boolean(0); });
    if (!has_column || !*has_column)
      PL_TRY(execute(conn, "ALTER TABLE " + std::string(added.table) + " ADD COLUMN " +
                               std::string(added.column) + " " + std::string(added.declared_type)));
  }
  return {};
}

DbStatus migrate_foreshadowing(Connection& conn) {
  PL_CHECK(add_missing_columns(conn));
  // The old status words, renamed in one pass over the table (no new word is an old one).
  PL_TRY(execute(conn,
                 "UPDATE foreshadowing_threads SET status = CASE status "
                 "WHEN 'planted' THEN 'active' WHEN 'developing' THEN 'triggered' "
                 "ELSE 'resolved' END "
                 "WHERE status IN ('planted', 'developing', 'recovered')"));
  return {};
}

// The steps of the preparation, in their order; the first failure ends them.
DbStatus prepare_store(Connection& conn, bool& inserted_default) {
  PL_CHECK(create_schema(conn));
  int64_t types = PL_TRY(query_int(conn, "SELECT COUNT(*) FROM book_types"));
  if (types == 0) {
    PL_TRY(execute(conn,
                   "INSERT INTO book_types (id, user_id, name, description, created_at) VALUES "
                   "(1, 0, '默认', '默认书籍类型', unixepoch('now'))"));
    inserted_default = true;
  }
  PL_CHECK(migrate_foreshadowing(conn));
  // Set only when it differs: writing the same number would still rewrite the header page.
  int64_t version = PL_TRY(query_int(conn, "PRAGMA user_version"));
  if (version != kUserVersion)
    PL_TRY(execute(conn, "PRAGMA user_version = " + std::to_string(kUserVersion)));
  return {};
}

}  // namespace

DbStatus initialize(DatabaseManager& manager, Opening opening) {
  namespace fs = std::filesystem;
  const bool may_create = opening == Opening::CreateWhenMissing;
  fs::path file(manager.path);
  if (may_create && file.has_parent_path()) {
    if (auto made = platform::create_private_dirs(file.parent_path()); !made)
      return fail(DatabaseError{DatabaseError::Kind::EngineFailure, made.error()});
  }
  if (manager.path.find('\0') != std::string::npos || !is_valid_utf8(manager.path))
    return fail(DatabaseError{DatabaseError::Kind::EngineFailure, "invalid database path"});

  // A new store is created readable by its owner only; the engine's journals follow its mode.
  bool plain_file = may_create && !manager.path.empty() && manager.path != ":memory:" &&
                    manager.path.rfind("file:", 0) != 0;
  if (int fd = plain_file
                   ? ::open(manager.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)
                   : -1;
      fd >= 0)
    ::close(fd);
  auto conn = PL_TRY(open_connection(manager.path, opening));
  // One transaction: a first start syncs the new file once instead of once per statement, and
  // a start on a current store changes no page, so it writes and syncs nothing. A step that
  // fails still leaves the steps before it done: they are committed, then the failure returned.
  // Begun as a writer: a read begun first could not become a write while another connection
  // writes, and would fail at once where this waits out the busy time-out.
  PL_TRY(execute(conn, "BEGIN IMMEDIATE"));
  bool inserted_default = false;
  auto prepared = prepare_store(conn, inserted_default);
  auto committed = execute(conn, "COMMIT");
  if (!committed && sqlite3_get_autocommit(conn.get()) == 0) (void)execute(conn, "ROLLBACK");
  if (committed && inserted_default) {
    out_line("[初始化] 已插入默认书籍类型 (id=1)");
  }
  if (!prepared) return prepared;
  if (!committed) return fail(std::move(committed).error());
  manager.connection = std::move(conn);
  return {};
}

}  // namespace penlark::db
