/*
 * Opens database files through the SQLite C API and keeps each handle in a move-only RawDb that
 * closes it. Both open functions go through open_with, so they share the result codes and busy
 * timeout set there. The queries prepare one statement, bind at most one text, step it and
 * finalize it on success and failure alike. backup_all copies between two handles that are already
 * open. Engine failures come back as a SyncError built from the handle's last message.
 */
#include "sync/sqlite_file.h"

#include <fmt/format.h>

namespace penlark::sync {
namespace {

SyncResult<RawDb> open_with(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  // NOMUTEX leaves the connection without a lock of its own, so one handle must not be used by two
  // threads at once.
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually hands back a handle even when opening fails. Owning it before rc is tested
  // closes it on that path too, after its message has been read.
  RawDb db(raw);
  if (rc != SQLITE_OK) return fail(db_error(raw));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  return db;
}

}  // namespace

RawDb& RawDb::operator=(RawDb&& o) noexcept {
  if (this != &o) {
    close();
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

void RawDb::close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

SyncError db_error(sqlite3* db) {
  // A null handle means SQLite could not allocate even that, hence the fallback text.
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return SyncError::database(msg && *msg ? msg : "out of memory");
}

SyncResult<RawDb> open_read_only(const std::string& path) {
  return open_with(path, SQLITE_OPEN_READONLY);
}

SyncResult<RawDb> open_existing(const std::string& path) {
  return open_with(path, SQLITE_OPEN_READWRITE);
}

namespace {

// Runs `sql` (with `bound_text` as its one parameter, if any) and reads its first row.
template <class Read>
auto first_row(RawDb& db, const char* sql, const char* bound_text, Read read)
    -> SyncResult<decltype(read(static_cast<sqlite3_stmt*>(nullptr)))> {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return fail(db_error(db.get()));
  }
  // SQLITE_STATIC makes no copy: the caller's text must stay unchanged until the statement is
  // finalized, which happens before this returns.
  if (bound_text) sqlite3_bind_text(st, 1, bound_text, -1, SQLITE_STATIC);
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) {
    // The message is copied before finalizing, since later calls on the handle may replace it.
    // SQLITE_DONE is no engine error and leaves no message, so it gets its own text.
    auto err =
        rc == SQLITE_DONE ? SyncError::database("Query returned no rows") : db_error(db.get());
    sqlite3_finalize(st);
    return fail(err);
  }
  // `read` must return a copy: a column's text pointer dies with the statement.
  auto value = read(st);
  sqlite3_finalize(st);
  return value;
}

}  // namespace

SyncResult<int64_t> query_integer(RawDb& db, const char* sql, const char* bound_text) {
  return first_row(db, sql, bound_text,
                   [](sqlite3_stmt* st) { return int64_t{sqlite3_column_int64(st, 0)}; });
}

SyncResult<std::string> query_first_text(RawDb& db, const char* sql) {
  return first_row(db, sql, nullptr, [](sqlite3_stmt* st) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    return std::string(t ? reinterpret_cast<const char*>(t) : "");
  });
}

SyncResult<std::vector<std::string>> query_texts(RawDb& db, const char* sql,
                                                 const char* bound_text) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return fail(db_error(db.get()));
  }
  if (bound_text) sqlite3_bind_text(st, 1, bound_text, -1, SQLITE_STATIC);
  std::vector<std::string> out;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
  }
  // The loop also ends on an error. The rows gathered so far are then dropped, so a caller never
  // takes a partial list for a whole one.
  if (rc != SQLITE_DONE) {
    auto err = db_error(db.get());
    sqlite3_finalize(st);
    return fail(err);
  }
  sqlite3_finalize(st);
  return out;
}

SyncStatusResult backup_all(RawDb& from, RawDb& to) {
  sqlite3_backup* b = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  // SQLite records a failed start of the backup on the destination handle, not the source.
  if (!b) return fail(db_error(to.get()));
  int rc;
  int waits = 0;  // a writer holding the source for more than about 10 s fails the copy
  do {
    rc = sqlite3_backup_step(b, -1);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      if (++waits > 500) break;
      sqlite3_sleep(20);
    }
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  // Finishing releases the backup after a break too. Success is judged by rc from the last step,
  // so a copy given up while busy still counts as failed.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) return fail(db_error(to.get()));
  return {};
}

}  // namespace penlark::sync
