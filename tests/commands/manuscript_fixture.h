// A prepared store and the real command handler, for the manuscript command tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/global_state.h"
#include "commands/command_table.h"
#include "database/connection.h"
#include "dispatch/dispatcher.h"
#include "support/temp_env.h"

namespace penlark::testing {

class ManuscriptTest : public ::testing::Test {
 protected:
  // The answer text of a call that must succeed.
  std::string ok(std::string_view command, std::string_view args) {
    auto out = dispatch::invoke_and_wait(*dispatcher_, command, args).result;
    EXPECT_TRUE(out) << command << " " << args << " failed: " << (out ? "" : out.error());
    return out ? *out : std::string();
  }
  // The error text of a call that must fail.
  std::string err(std::string_view command, std::string_view args) {
    auto out = dispatch::invoke_and_wait(*dispatcher_, command, args).result;
    EXPECT_FALSE(out) << command << " " << args << " answered " << (out ? *out : "");
    return out ? std::string() : out.error();
  }
  int64_t ok_int(std::string_view command, std::string_view args) {
    auto text = ok(command, args);
    return text.empty() ? -1 : std::stoll(text);
  }

  // Raw statements, for rows and faults the commands would never make.
  void sql(const std::string& text, const db::Params& params = {}) {
    auto conn = db::open_connection(path());
    ASSERT_TRUE(conn) << conn.error().text;
    auto done = db::execute(*conn, text, params);
    ASSERT_TRUE(done) << text << ": " << done.error().text;
  }
  int64_t sql_int(const std::string& text, const db::Params& params = {}) {
    auto conn = db::open_connection(path());
    EXPECT_TRUE(conn) << conn.error().text;
    auto v = db::query_int(*conn, text, params);
    EXPECT_TRUE(v) << text << ": " << v.error().text;
    return v ? *v : -1;
  }
  std::string sql_text(const std::string& text, const db::Params& params = {}) {
    auto conn = db::open_connection(path());
    EXPECT_TRUE(conn) << conn.error().text;
    auto v = db::query_one(*conn, text, params, [](db::Row& r) { return r.text(0); });
    EXPECT_TRUE(v) << text << ": " << v.error().text;
    return v ? *v : std::string();
  }
  int64_t rows(const std::string& table) { return sql_int("SELECT COUNT(*) FROM " + table); }

  // A book of user 0 stored directly, with fixed times.
  int64_t insert_book(const std::string& title, int64_t user_id = 0, int64_t updated_at = 100) {
    sql("INSERT INTO books (title, user_id, type_id, created_at, updated_at) VALUES (?, ?, 1, 50, "
        "?)",
        {title, user_id, updated_at});
    return sql_int("SELECT MAX(id) FROM books");
  }
  int64_t insert_chapter(int64_t book_id, const std::string& title, int64_t index = 1,
                         int64_t user_id = 0, const std::string& content = "正文") {
    sql("INSERT INTO chapters (book_id, user_id, title, word_count, content, created_at, "
        "updated_at, chapter_index) VALUES (?, ?, ?, 2, ?, 60, 70, ?)",
        {book_id, user_id, title, content, index});
    return sql_int("SELECT MAX(id) FROM chapters");
  }

  const std::string& path() const { return path_; }
  TempStore& store() { return store_; }
  // What the commands read as "now", in Unix seconds (the real clock until a test sets it).
  void set_now(int64_t seconds) { now_ = seconds; }

  // The handler started afresh on the state that start-up makes of the folders as they are
  // now: the store they lead to, or none and the reason.
  void restart_as_at_startup() {
    dispatcher_ = handler(std::make_shared<const dispatch::AppState>(build_global_state().app));
  }

 private:
  std::unique_ptr<dispatch::Dispatcher> handler(std::shared_ptr<const dispatch::AppState> state) {
    auto clocked = std::make_shared<dispatch::AppState>(*state);
    clocked->clock = [this] {
      int64_t pinned = now_;
      return pinned < 0 ? std::chrono::system_clock::now() : UtcTime(std::chrono::seconds(pinned));
    };
    return std::make_unique<dispatch::Dispatcher>(commands::build_command_table(),
                                                  std::move(clocked), runtime_);
  }

  TempStore store_;
  std::string path_ = store_.db_path();
  std::atomic<int64_t> now_{-1};
  dispatch::Runtime runtime_{2, 1};
  std::unique_ptr<dispatch::Dispatcher> dispatcher_ = handler(store_state(path_));
};

}  // namespace penlark::testing
