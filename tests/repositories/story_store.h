// A prepared store with the parent rows the story-bible tables reference, and raw SQL
// access for arranging rows the repositories would never write.
#pragma once

// Fixtures build records with designated initialisers and leave the rest at its defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "database/connection.h"
#include "support/temp_env.h"

namespace penlark::testing {

class StoryStore : public ::testing::Test {
 protected:
  const std::string& path() { return path_; }

  // Runs one statement directly; fails the test on error.
  void sql(const std::string& text, const db::Params& params = {}) {
    auto conn = db::open_connection(path_);
    ASSERT_TRUE(conn) << conn.error().text;
    auto r = db::execute(*conn, text, params);
    ASSERT_TRUE(r) << r.error().text << " in " << text;
  }
  int64_t scalar(const std::string& text, const db::Params& params = {}) {
    auto conn = db::open_connection(path_);
    auto r = db::query_int(*conn, text, params);
    EXPECT_TRUE(r) << r.error().text;
    return r ? *r : -1;
  }
  std::string text_of(const std::string& text, const db::Params& params = {}) {
    auto conn = db::open_connection(path_);
    auto r = db::query_one(*conn, text, params, [](db::Row& row) {
      auto v = row.opt_text(0);
      return v ? *v : std::string("<null>");
    });
    EXPECT_TRUE(r) << r.error().text;
    return r ? *r : std::string();
  }
  int64_t add_book(const std::string& title = "书") {
    sql("INSERT INTO books (title) VALUES (?1)", {title});
    return scalar("SELECT MAX(id) FROM books");
  }
  // created_at in Unix seconds; content and user as given.
  int64_t add_chapter(int64_t book_id, int64_t word_count, int64_t created_at,
                      const std::string& content = "", int64_t user_id = 0) {
    sql("INSERT INTO chapters (book_id, user_id, title, word_count, content, created_at) "
        "VALUES (?1, ?2, 'c', ?3, ?4, ?5)",
        {book_id, user_id, word_count, content, created_at});
    return scalar("SELECT MAX(id) FROM chapters");
  }
  // A path the engine cannot open: a file inside a folder that does not exist.
  std::string unopenable_path() { return (store_.root() / "missing" / "x.db").string(); }

  TempStore store_;
  std::string path_ = store_.db_path();
};

}  // namespace penlark::testing
