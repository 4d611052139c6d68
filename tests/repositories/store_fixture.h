// A prepared store with one book, for the character repository tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "database/connection.h"
#include "support/temp_env.h"

namespace penlark::testing {

// 2024-05-01 12:00:00 UTC.
inline constexpr int64_t kNoonMay1 = 1714564800;

// Each helper opens its own connection to the same database file, so tests can mix these calls
// with repository calls that take path().
class CharacterStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { book_id_ = insert_book("长夜"); }

  const std::string& path() const { return path_; }
  int64_t book_id() const { return book_id_; }

  int64_t insert_book(const std::string& title) {
    auto conn = db::open_connection(path_);
    EXPECT_TRUE(conn) << conn.error().text;
    auto done = db::execute(*conn, "INSERT INTO books (title) VALUES (?)", {title});
    EXPECT_TRUE(done) << done.error().text;
    // SQLite keeps the last row id per connection, so it must be read from the connection that did
    // the insert.
    return db::last_insert_rowid(*conn);
  }

  // Raw statements for rows the repositories would never write.
  void sql(const std::string& text, const db::Params& params = {}) {
    auto conn = db::open_connection(path_);
    ASSERT_TRUE(conn) << conn.error().text;
    auto done = db::execute(*conn, text, params);
    ASSERT_TRUE(done) << done.error().text;
  }

  // A failed query is recorded as a test failure and yields -1, which is_null then reads as not
  // null.
  int64_t sql_int(const std::string& text, const db::Params& params = {}) {
    auto conn = db::open_connection(path_);
    EXPECT_TRUE(conn) << conn.error().text;
    auto v = db::query_int(*conn, text, params);
    EXPECT_TRUE(v) << v.error().text;
    return v ? *v : -1;
  }

  // Whether a column holds NULL.
  bool is_null(const std::string& select_one_column, const db::Params& params) {
    return sql_int("SELECT (" + select_one_column + ") IS NULL", params) == 1;
  }

 private:
  TempStore store_;
  // Must stay below store_, because members are initialised in declaration order and the path
  // comes from the store.
  std::string path_ = store_.db_path();
  int64_t book_id_ = 0;
};

}  // namespace penlark::testing
