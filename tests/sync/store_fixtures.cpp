/*
 * Builds SQLite files for the transfer tests and looks into them afterwards. Each SQL helper opens
 * a connection of its own and closes it once its statement has run, so the code under test does
 * not meet a handle left open here. Building steps throw when they fail, while the two read-only
 * queries return a marker value that makes the caller's comparison fail.
 */
#include "sync/store_fixtures.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "database/manager.h"

namespace penlark::testing {

void exec_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The text belongs to SQLite, so it is copied before it is freed; the throw waits until the
  // connection is closed too.
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("sql: " + msg);
}

// Gives the first column of the first row, or -1 when the statement cannot be prepared or yields
// no row, which no COUNT(*) can return. Opening read-only keeps a wrong path from creating an
// empty database.
int64_t query_count(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  int64_t v = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return v;
}

// Only the first row is read: it is "ok" for a sound file and otherwise the first problem found.
std::string integrity(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out = "(failed)";
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void make_program_store(const std::string& path, const std::string& tag, int books) {
  db::DatabaseManager manager{path, std::nullopt};
  if (!db::initialize(manager)) throw std::runtime_error("initialize");
  // The manager's connection is dropped before exec_sql opens its own on the same file.
  manager.connection.reset();
  std::string sql = "BEGIN;";
  for (int i = 0; i < books; ++i) {
    // With tag "phone" and 5 books the titles run from phone-0 to phone-4. Each chapter insert
    // must directly follow its book, because last_insert_rowid() supplies the book_id. The tag
    // enters the SQL unescaped, so it must hold no single quote.
    sql +=
        "INSERT INTO books (title, user_id, description, type_id, type_name, chapter_count, "
        "is_completed, created_at, updated_at) VALUES ('" +
        tag + "-" + std::to_string(i) +
        "', 1, 'd', 1, '默认', 1, 0, 0, 0);"
        "INSERT INTO chapters (book_id, title, content, chapter_index, word_count, created_at, "
        "updated_at) VALUES (last_insert_rowid(), 'c', '正文正文正文', 1, 6, 0, 0);";
  }
  // In one transaction, a failing insert stops before COMMIT and closing the connection rolls
  // everything back.
  exec_sql(path, sql + "COMMIT;");
}

void make_foreign_store(const std::string& path) {
  exec_sql(path,
           "CREATE TABLE book_types (id INTEGER PRIMARY KEY, user_id INTEGER, name TEXT, "
           "description TEXT, created_at INTEGER, updated_at INTEGER);"
           "INSERT INTO book_types VALUES (5, 0, '玄幻', '', 0, NULL);"
           "CREATE TABLE books (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
           "user_id INTEGER, description TEXT, type_id INTEGER REFERENCES book_types(id), "
           "type_name TEXT, chapter_count INTEGER DEFAULT 0, is_completed INTEGER DEFAULT 0, "
           "created_at INTEGER, updated_at INTEGER, cover_url TEXT);"
           "INSERT INTO books (title, user_id, type_id, created_at, updated_at) VALUES "
           "('phone-book', 1, 5, 0, 0);"
           "CREATE TABLE chapters (id INTEGER PRIMARY KEY AUTOINCREMENT, book_id INTEGER, "
           "user_id INTEGER, title TEXT, word_count INTEGER, content TEXT, summary TEXT, "
           "is_read INTEGER, created_at INTEGER, updated_at INTEGER, chapter_index INTEGER, "
           "story_time TEXT, season TEXT);"
           "CREATE TABLE characters (id TEXT PRIMARY KEY, user_id INTEGER, book_id INTEGER, "
           "name TEXT, role_type TEXT, importance INTEGER, is_active INTEGER, created_at INTEGER);"
           "PRAGMA user_version = 14;");
}

}  // namespace penlark::testing
