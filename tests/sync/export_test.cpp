/*
 * Checks the database export against an independent page-by-page backup of the same store, at rest
 * and while another connection writes to it. The fixture makes a store of 50 books, and the tests
 * export it, unpack the result and compare bytes, row counts and the sizes the export reports. The
 * rest covers the validation and summary functions on missing, empty, outdated and foreign files,
 * and the two text forms of an error.
 */
#include "sync/export.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "database/connection.h"
#include "support/temp_env.h"
#include "sync/store_fixtures.h"

namespace penlark::sync {
namespace {

namespace fs = std::filesystem;
using testing::exec_sql;
using testing::query_count;
using testing::read_bytes;
using testing::write_bytes;

struct ExportTest : ::testing::Test {
  testing::TempEnv env;
  fs::path dir = env.data_home() / "pen_lark";
  std::string store = (dir / "tamberly.db").string();
  std::string out = (env.root() / "export.db.gz").string();
  void SetUp() override {
    fs::create_directories(dir);
    testing::make_program_store(store, "desk", 50);
  }
  // Builds the reference copy without the export code, so that the comparison does not test the
  // export against itself. Both connections are locals and are gone before the caller reads the
  // file.
  std::string backup_copy() {
    std::string path = (env.root() / "reference.db").string();
    write_bytes(path, "");  // an empty file is an empty database
    auto from = db::open_file(store, db::FileOpening::ReadOnly);
    auto to = db::open_file(path, db::FileOpening::ReadWrite);
    EXPECT_TRUE(from && to);
    EXPECT_TRUE(db::copy_all_pages(*from, *to));
    return path;
  }
};

TEST_F(ExportTest, ExportEqualsABackupOfTheSource) {
  auto copy = copy_database_file_compressed(store, out, {});
  ASSERT_TRUE(copy) << copy.error().debug();
  std::string gz = read_bytes(out);
  ASSERT_GE(gz.size(), 10u);
  // The gzip magic, method 8 for deflate, and no flags, so no file name is stored in the header.
  // The length 4 is needed because the last byte is a NUL, at which a plain literal would end.
  EXPECT_EQ(gz.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
  EXPECT_EQ(static_cast<unsigned char>(gz[9]), 255);  // operating system "unknown"
  std::string plain = testing::gunzip_bytes(gz);
  EXPECT_EQ(plain, read_bytes(backup_copy()));
  EXPECT_EQ(copy->database_bytes, plain.size());
  EXPECT_EQ(copy->file_bytes, gz.size());
  EXPECT_EQ(copy->user_version, 14);
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The export works inside this folder, and an entry still there afterwards is a failure. The
  // iterator throws if the folder does not exist.
  for (auto& e : fs::directory_iterator(dir / "transfer")) ADD_FAILURE() << e.path();

  // Plain copy; levels outside 1 to 9 are 6.
  ASSERT_TRUE(copy_database_file_compressed(store, out, {false, 6}));
  EXPECT_EQ(read_bytes(out), plain);
  ASSERT_TRUE(copy_database_file_compressed(store, out, {true, 0}));
  // Comparing whole files also shows that the output depends on the content and the level alone: a
  // time stamp in the header could make two exports differ.
  std::string level0 = read_bytes(out);
  ASSERT_TRUE(copy_database_file_compressed(store, out, {true, 6}));
  EXPECT_EQ(level0, read_bytes(out));
}

TEST_F(ExportTest, ExportDuringAWriteIsConsistent) {
  // Each transaction adds one book and one chapter: a consistent copy has as many of each.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    sqlite3* db = nullptr;
    sqlite3_open(store.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    for (int i = 0; !stop && i < 5000; ++i) {
      // IMMEDIATE takes the write lock at the start, where the busy timeout of 5 seconds applies.
      // last_insert_rowid() ties the chapter to the book just added, and a copy showing one
      // without the other would have caught half a transaction.
      sqlite3_exec(db,
                   "BEGIN IMMEDIATE;"
                   "INSERT INTO books (title, type_id, created_at) VALUES ('w', 1, 0);"
                   "INSERT INTO chapters (book_id, title, content) VALUES (last_insert_rowid(), "
                   "'c', zeroblob(2000));"
                   "COMMIT;",
                   nullptr, nullptr, nullptr);
      // A writer saving chapter after chapter, leaving readers their turn between saves.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    sqlite3_close(db);
  });
  for (int round = 0; round < 5; ++round) {
    auto copy = copy_database_file_compressed(store, out, {});
    ASSERT_TRUE(copy) << copy.error().debug();
    std::string snapshot = (env.root() / "snap.db").string();
    write_bytes(snapshot, testing::gunzip_bytes(read_bytes(out)));
    EXPECT_EQ(copy->database_bytes, fs::file_size(snapshot));
    EXPECT_EQ(testing::integrity(snapshot), "ok");
    // The totals grow from round to round, so only their equality can be tested. It holds from the
    // start because each book of the fixture has one chapter.
    EXPECT_EQ(query_count(snapshot, "SELECT COUNT(*) FROM books"),
              query_count(snapshot, "SELECT COUNT(*) FROM chapters"));
  }
  stop = true;
  writer.join();
}

TEST_F(ExportTest, ChecksAndSummary) {
  std::string missing = (env.root() / "missing.db").string();
  auto r = copy_database_file_compressed(missing, out, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "Validation(\"数据库文件不存在\")");
  EXPECT_FALSE(fs::exists(out));
  // The engine's own words, the file not named (the replies that show them are fixed).
  EXPECT_EQ(read_database_summary(missing).error().display(),
            "数据库错误: unable to open database file");
  EXPECT_FALSE(fs::exists(missing));  // a summary never creates the file

  std::string empty = (env.root() / "empty.db").string();
  write_bytes(empty, "");
  EXPECT_EQ(validate_database_file(empty).error().display(), "验证错误: 数据库文件为空");

  std::string v3 = (env.root() / "v3.db").string();
  testing::make_program_store(v3, "x", 1);
  exec_sql(v3, "PRAGMA user_version = 3");
  EXPECT_EQ(validate_database_file(v3).error().message, "数据库版本不匹配：期望 14，实际 3");

  std::string no_chars = (env.root() / "nochars.db").string();
  testing::make_program_store(no_chars, "x", 1);
  // Two tables are dropped to pin the order of the checks: validation reaches chapters before
  // characters, while the summary fails on characters.
  exec_sql(no_chars, "DROP TABLE characters; DROP TABLE chapters;");
  EXPECT_EQ(validate_database_file(no_chars).error().message, "缺少表: chapters");
  EXPECT_EQ(read_database_summary(no_chars).error().debug(),
            "Database(\"no such table: characters\")");

  std::string text = (env.root() / "text.db").string();
  write_bytes(text, "just text");
  EXPECT_EQ(validate_database_file(text).error().debug(), "Database(\"file is not a database\")");

  auto s = read_database_summary(store);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->user_version, 14);
  EXPECT_EQ(s->table_count, 27);
  // 50 books with one chapter each: 50 + 50 = 100.
  EXPECT_EQ(s->record_count, 100);
  EXPECT_EQ(s->file_size, fs::file_size(store));
}

TEST(SyncErrorText, DisplayAndDebug) {
  EXPECT_EQ(SyncError::database("disk I/O error").display(), "数据库错误: disk I/O error");
  EXPECT_EQ(SyncError::compression("x").debug(), "Compression(\"x\")");
  EXPECT_EQ(SyncError::io_errno(ENOENT).debug(),
            "Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })");
  EXPECT_EQ(SyncError::io_errno(ENOENT).display(),
            "文件操作错误: No such file or directory (os error 2)");
  // The debug form escapes the quote, the backslash and the line feed, so the message stays on one
  // line.
  EXPECT_EQ(SyncError::validation("a\"b\\c\n").debug(), "Validation(\"a\\\"b\\\\c\\n\")");
}

}  // namespace
}  // namespace penlark::sync
