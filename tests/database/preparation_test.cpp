/*
 * Checks how a start of the program finds, creates, upgrades and keeps its SQLite store. The tests
 * put a temporary environment or store into a chosen state, run initialize, build_global_state or
 * a call below them, and read the outcome from the returned result, the captured output or a
 * connection of their own. A connection used for set-up is ended by an inner scope in several
 * tests, so that preparation meets only the file. Steps that fail are expected to leave a readable
 * error and the work done before them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/global_state.h"
#include "common/time_text.h"
#include "database/connection.h"
#include "database/location.h"
#include "database/manager.h"
#include "database/schema.h"
#include "dispatch/command.h"
#include "support/temp_env.h"

namespace penlark::db {
namespace {

// Ordering by rowid gives the order of creation, as long as no table was dropped and made again.
// Views and indexes are filtered out, but the engine's own sqlite_sequence counts as a table. The
// result is dereferenced unchecked, so the query has to succeed.
std::vector<std::string> table_names(Connection& c) {
  return *query_list(c, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid", {},
                     [](Row& r) { return r.text(0); });
}

// SQLite keeps this number in the file header, and it is 0 in a file where it was never set.
int64_t user_version(Connection& c) { return *query_int(c, "PRAGMA user_version"); }

// Without a data folder the store is not made somewhere else: a "tamberly.db" in whatever
// folder the program was started from would split the writer's work in two.
TEST(DatabasePreparation, NoStoreInTheWorkingFolderWithoutADataFolder) {
  testing::TempEnv env;
  // A regular file used as the data home: no folder can be created below it, and the system
  // answers with "Not a directory", the text expected further down.
  const auto blocked = env.root() / "not-a-folder";
  std::ofstream(blocked) << "x";
  // The last argument makes setenv replace a value that is already set. This has to come before
  // build_global_state, which looks for the data folder.
  ASSERT_EQ(setenv("XDG_DATA_HOME", blocked.c_str(), 1), 0);
  const auto work = env.root() / "work";
  std::filesystem::create_directory(work);
  const auto before = std::filesystem::current_path();
  // The working folder belongs to the whole process. It is put back right after the start, ahead
  // of the assertions, so an assertion that ends the test early cannot leave later tests in this
  // folder.
  std::filesystem::current_path(work);

  ::testing::internal::CaptureStderr();
  GlobalState state = build_global_state();
  std::string err = ::testing::internal::GetCapturedStderr();
  std::filesystem::current_path(before);

  // An empty path stands for "no store", and db_path_error carries the reason along with it.
  EXPECT_EQ(state.app.db_path, "");
  EXPECT_TRUE(std::filesystem::is_empty(work));
  EXPECT_NE(err.find("[初始化] 数据库位置不可用: 创建目录失败: "), std::string::npos) << err;
  // The commands are told why, and answer it.
  EXPECT_EQ(state.app.db_path_error, "创建目录失败: Not a directory");
  // The context gets its own const copy of the app state, so what it answers comes from the error
  // recorded during the start above.
  dispatch::CommandContext ctx(std::make_shared<const dispatch::AppState>(state.app), nullptr);
  auto path = ctx.store_path();
  ASSERT_FALSE(path);
  // Two prefixes are stacked: the command's own, then the one already inside db_path_error, then
  // the system's text.
  EXPECT_EQ(path.error(), "获取数据库路径失败: 创建目录失败: Not a directory");
}

TEST(DatabasePreparation, FirstStartCreatesEverythingOnce) {
  testing::TempEnv env;
  // The folder must be absent beforehand, otherwise the permission check below would not be about
  // a folder the program made.
  ASSERT_FALSE(std::filesystem::exists(env.data_home() / "pen_lark"));

  ::testing::internal::CaptureStdout();
  GlobalState state = build_global_state();
  std::string first_out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(state.app.db_path, env.db_path());
  // Compared as a whole, so one more line on standard output during a first start fails the test.
  EXPECT_EQ(first_out, "[初始化] 已插入默认书籍类型 (id=1)\n");
  struct stat st {};
  ASSERT_EQ(::stat((env.data_home() / "pen_lark").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and keeps the permissions; 0700 leaves the
  // folder to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto conn = *open_connection(env.db_path());
  auto names = table_names(conn);
  std::vector<std::string> expected;
  for (const auto& t : schema_tables()) {
    expected.push_back(std::string(t.name));
    // SQLite creates sqlite_sequence by itself with the first AUTOINCREMENT table. That table is
    // books, so the extra name follows it directly.
    if (t.name == "books") expected.push_back("sqlite_sequence");
  }
  EXPECT_EQ(names, expected);
  // The 26 tables of the schema and sqlite_sequence.
  EXPECT_EQ(names.size(), 27u);
  EXPECT_EQ(user_version(conn), kUserVersion);
  // The literal makes a change of the version show up here; comparing with the constant alone
  // would accept whatever number it holds.
  EXPECT_EQ(kUserVersion, 14);

  auto row = *query_one(
      conn, "SELECT id, user_id, name, description, created_at FROM book_types", {}, [](Row& r) {
        return std::make_tuple(r.integer(0), r.integer(1), r.text(2), r.text(3), r.integer(4));
      });
  EXPECT_EQ(std::get<0>(row), 1);
  EXPECT_EQ(std::get<1>(row), 0);
  EXPECT_EQ(std::get<2>(row), "默认");
  EXPECT_EQ(std::get<3>(row), "默认书籍类型");
  // The creation time is set while the test runs, so a difference of up to 5 seconds is accepted.
  EXPECT_NEAR(std::get<4>(row), unix_now(), 5);

  // A second start: nothing inserted or printed, only the version set again.
  ASSERT_TRUE(execute(conn, "PRAGMA user_version = 3"));
  ::testing::internal::CaptureStdout();
  // Runs while conn is still open on the same file. The version was put back to 3 just before, so
  // this start goes through its upgrade steps over tables that are already complete.
  build_global_state();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(*query_int(conn, "SELECT COUNT(*) FROM book_types"), 1);
  EXPECT_EQ(user_version(conn), 14);
  EXPECT_EQ(table_names(conn), names);
}

// The default type is inserted on the condition that the table has no rows at all; a missing id 1
// is not enough. The first half empties the table and gets the default back, the second leaves one
// foreign row in it.
TEST(DatabasePreparation, CatalogueRefilledOnlyWhenEmpty) {
  testing::TempStore store;
  auto conn = *open_connection(store.db_path());
  ASSERT_TRUE(execute(conn, "DELETE FROM book_types"));
  DatabaseManager again{store.db_path(), std::nullopt};
  ASSERT_TRUE(initialize(again));
  EXPECT_EQ(*query_int(conn, "SELECT id FROM book_types"), 1);

  ASSERT_TRUE(execute(conn, "DELETE FROM book_types"));
  ASSERT_TRUE(execute(conn, "INSERT INTO book_types (id, name) VALUES (7, 'x')"));
  // Row 7 is present, so the table is not empty and nothing is added: the count stays 1 and the id
  // stays 7.
  ASSERT_TRUE(initialize(again));
  EXPECT_EQ(*query_int(conn, "SELECT COUNT(*) FROM book_types"), 1);
  EXPECT_EQ(*query_int(conn, "SELECT id FROM book_types"), 7);
}

TEST(DatabasePreparation, MigratesAnOldStore) {
  testing::TempEnv env;
  // SQLite creates a missing file but not its folder, so the folder is made by hand before the
  // first connection.
  std::filesystem::create_directories(env.data_home() / "pen_lark");
  {
    auto conn = *open_connection(env.db_path());
    // A store from before abandoned_at, with the old status words and an odd books table.
    ASSERT_TRUE(execute(conn, "CREATE TABLE books (id INTEGER PRIMARY KEY, legacy TEXT)"));
    ASSERT_TRUE(execute(conn,
                        "CREATE TABLE foreshadowing_threads (id TEXT PRIMARY KEY, status TEXT, "
                        "title TEXT)"));
    ASSERT_TRUE(execute(conn,
                        "INSERT INTO foreshadowing_threads VALUES ('a','planted','A'), "
                        "('b','developing','B'), ('c','recovered','C'), ('d','abandoned','D')"));
    ASSERT_TRUE(execute(conn, "PRAGMA user_version = 3"));
  }
  DatabaseManager manager{env.db_path(), std::nullopt};
  ASSERT_TRUE(initialize(manager));
  auto conn = *open_connection(env.db_path());
  auto statuses = *query_list(conn, "SELECT status FROM foreshadowing_threads ORDER BY id", {},
                              [](Row& r) { return r.text(0); });
  // Three old words are translated: planted to active, developing to triggered, recovered to
  // resolved. The word abandoned is the same in both sets and stays.
  EXPECT_EQ(statuses, (std::vector<std::string>{"active", "triggered", "resolved", "abandoned"}));
  auto type = *query_one(conn,
                         "SELECT type FROM pragma_table_info('foreshadowing_threads') WHERE name = "
                         "'abandoned_at'",
                         {}, [](Row& r) { return r.text(0); });
  // The upgrade adds this column as TEXT, while the schema tests list INTEGER for a newly created
  // table. The declared type therefore depends on how the store came about.
  EXPECT_EQ(type, "TEXT");
  // The odd books table still has its two columns: a table that exists under the right name is not
  // rebuilt or widened.
  EXPECT_EQ(*query_int(conn, "SELECT COUNT(*) FROM pragma_table_info('books')"), 2);
  EXPECT_EQ(*query_int(conn, "SELECT COUNT(*) FROM foreshadowing_threads WHERE title IS NULL"), 0);
  EXPECT_EQ(user_version(conn), 14);
}

// The view blocks the table of the same name, counts as empty, and then refuses the insert. That
// failure ends preparation before the version is set, yet the rest of the global state is still
// built.
TEST(DatabasePreparation, FailureIsReportedOnStandardErrorAndStartGoesOn) {
  testing::TempEnv env;
  std::filesystem::create_directories(env.data_home() / "pen_lark");
  {
    auto conn = *open_connection(env.db_path());
    // book_types as a view makes the count work but the insert fail.
    ASSERT_TRUE(execute(conn, "CREATE VIEW book_types AS SELECT 1 AS x WHERE 0"));
  }
  ::testing::internal::CaptureStderr();
  GlobalState state = build_global_state();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[初始化] "), std::string::npos) << err;
  // One line break means one reported line: the first failure is told once and brings no further
  // messages.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_TRUE(state.app.grpc && state.app.pairing && state.app.progress && state.app.ws_clients &&
              state.app.devices);
  auto conn = *open_connection(env.db_path());
  EXPECT_NE(user_version(conn), 14);  // later steps did not run
}

// Read in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, which is why the caller first asserts that it got something.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A start over a current store changes nothing: not a byte of the file (its change counter
// included), and no journal is left behind.
TEST(DatabasePreparation, StartOverACurrentStoreLeavesTheFileAsItWas) {
  testing::TempStore store;
  const std::string before = file_bytes(store.db_path());
  ASSERT_FALSE(before.empty());
  DatabaseManager again{store.db_path(), std::nullopt};
  ASSERT_TRUE(initialize(again));
  // Ends the manager's connection before the file is read again, so that whatever closing might
  // still write is part of the comparison.
  again.connection.reset();
  EXPECT_EQ(file_bytes(store.db_path()), before);
  EXPECT_FALSE(std::filesystem::exists(store.db_path() + "-journal"));
}

// Another connection writing while the program starts: preparation waits for it within the
// busy time-out, then migrates, where a read turned write would have failed at once.
TEST(DatabasePreparation, WaitsOutAWriteHeldElsewhere) {
  testing::TempStore store;
  {
    auto conn = *open_connection(store.db_path());
    // Together with the old version number this gives preparation something to write, so it cannot
    // finish without getting the write lock.
    ASSERT_TRUE(execute(conn, "ALTER TABLE foreshadowing_threads DROP COLUMN abandoned_at"));
    ASSERT_TRUE(execute(conn, "PRAGMA user_version = 3"));
  }
  auto writer = *open_connection(store.db_path());
  // IMMEDIATE takes the write lock at once and holds it until COMMIT, so preparation below meets a
  // locked store.
  ASSERT_TRUE(execute(writer, "BEGIN IMMEDIATE"));
  ASSERT_TRUE(execute(writer, "INSERT INTO book_types (name) VALUES ('held')"));
  // The thread uses writer by reference, and this thread leaves it alone until the join. The 400
  // milliseconds have to stay well below the busy time-out.
  std::thread commit_later([&writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    (void)execute(writer, "COMMIT");
  });
  DatabaseManager manager{store.db_path(), std::nullopt};
  auto prepared = initialize(manager);
  // The join comes before the assertion: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable terminates the process.
  commit_later.join();
  ASSERT_TRUE(prepared) << prepared.error().text;
  auto conn = *open_connection(store.db_path());
  EXPECT_EQ(user_version(conn), kUserVersion);
  EXPECT_EQ(*query_int(conn,
                       "SELECT COUNT(*) FROM pragma_table_info('foreshadowing_threads') "
                       "WHERE name = 'abandoned_at'"),
            1);
  // The row written under the lock is still there, so waiting did not cost the other connection
  // its work.
  EXPECT_EQ(*query_int(conn, "SELECT COUNT(*) FROM book_types WHERE name = 'held'"), 1);
}

// Opening only what is there: a missing file is an error, and nothing is made in its place.
TEST(DatabasePreparation, ExistingOnlyNeverMakesAStore) {
  testing::TempEnv env;
  const auto folder = env.root() / "gone";
  const std::string path = (folder / "unpacked.db").string();
  DatabaseManager manager{path, std::nullopt};
  auto missing = initialize(manager, Opening::ExistingOnly);
  ASSERT_FALSE(missing);
  // Searching backwards from position 0 matches at the very start or not at all, so this tests a
  // prefix and leaves the end of the message open.
  EXPECT_EQ(missing.error().text.rfind("unable to open database file", 0), 0u)
      << missing.error().text;
  EXPECT_FALSE(std::filesystem::exists(folder));
  std::filesystem::create_directories(folder);
  // The folder exists now, so an ordinary opening would create the file here. Only the opening
  // mode prevents that.
  EXPECT_FALSE(initialize(manager, Opening::ExistingOnly));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(open_connection(path, Opening::ExistingOnly));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A table gone from a store (one that is otherwise current) is made again on the next start.
TEST(DatabasePreparation, MissingTableIsMadeAgain) {
  testing::TempStore store;
  auto conn = *open_connection(store.db_path());
  const auto all = table_names(conn);
  ASSERT_TRUE(execute(conn, "DROP TABLE timeline_events"));
  DatabaseManager again{store.db_path(), std::nullopt};
  ASSERT_TRUE(initialize(again));
  auto names = table_names(conn);
  // The table made again goes to the end of sqlite_master, so the two lists agree only after
  // sorting.
  std::sort(names.begin(), names.end());
  auto expected = all;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// The preparation runs as one transaction, yet a step that fails keeps the steps before it:
// the tables created before the one that cannot be created stay.
TEST(DatabasePreparation, FailingTableKeepsTheTablesBeforeIt) {
  testing::TempEnv env;
  std::filesystem::create_directories(env.data_home() / "pen_lark");
  {
    auto conn = *open_connection(env.db_path());
    // An index of the name: "IF NOT EXISTS" passes over tables and views only.
    ASSERT_TRUE(execute(conn, "CREATE TABLE t0 (x)"));
    ASSERT_TRUE(execute(conn, "CREATE INDEX chapters ON t0 (x)"));
  }
  DatabaseManager manager{env.db_path(), std::nullopt};
  ASSERT_FALSE(initialize(manager));
  auto conn = *open_connection(env.db_path());
  // The tables ahead of chapters in creation order are present, and the ones after it were never
  // reached.
  EXPECT_EQ(table_names(conn), (std::vector<std::string>{"t0", "books", "sqlite_sequence",
                                                         "book_types", "book_rules"}));
  EXPECT_NE(user_version(conn), kUserVersion);
}

// Asking for the path creates the folder but not the store file, and asking again gives the same
// answer.
TEST(DatabaseLocation, PathAndConnections) {
  testing::TempEnv env;
  auto p1 = get_database_path();
  ASSERT_TRUE(p1) << p1.error();
  EXPECT_EQ(*p1, env.db_path());
  EXPECT_TRUE(std::filesystem::is_directory(env.data_home() / "pen_lark"));
  EXPECT_FALSE(std::filesystem::exists(*p1));
  EXPECT_EQ(*get_database_path(), *p1);

  // A file where the folder should be.
  std::filesystem::remove(env.data_home() / "pen_lark");
  { std::ofstream(env.data_home() / "pen_lark") << "x"; }
  auto blocked = get_database_path();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("创建目录失败: ", 0), 0u) << blocked.error();
}

// SQLite leaves foreign keys unenforced unless each connection switches them on, so the refusals
// below show that open_connection does it.
TEST(DatabaseLocation, ForeignKeysEnforcedOnEveryConnection) {
  testing::TempStore store;
  auto conn = *open_connection(store.db_path());
  auto bad = execute(conn, "INSERT INTO books (title, type_id) VALUES ('x', 99)");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "FOREIGN KEY constraint failed");
  // A NULL reference satisfies the constraint, whereas type 99 above has no parent row.
  ASSERT_TRUE(execute(conn, "INSERT INTO books (title, type_id) VALUES ('x', NULL)"));
  ASSERT_TRUE(execute(conn, "INSERT INTO chapters (book_id, title, content) VALUES (1, 't', '')"));
  ASSERT_TRUE(execute(conn,
                      "INSERT INTO chapter_versions (chapter_id, version_number, content, "
                      "created_at, user_id) VALUES (1, 1, '', 0, 0)"));
  // The version row still points at chapter 1, and no cascade is declared, so the delete is
  // refused.
  EXPECT_EQ(execute(conn, "DELETE FROM chapters WHERE id = 1").error().text,
            "FOREIGN KEY constraint failed");
  auto dup =
      "INSERT INTO layer_states (user_id, chapter_id, schema_version, layer1_tone, "
      "layer1_narrative_style, layer2_unresolved_threads, layer2_arc_phase, "
      "layer3_location, layer3_time, layer3_emotional_baseline, layer3_scene_status) "
      "VALUES (0, 1, 1, '', '', '', '', '', '', '', '')";
  ASSERT_TRUE(execute(conn, dup));
  // The same text runs twice: the first insert fills the pair of user 0 and chapter 1, and the
  // second collides with it.
  EXPECT_EQ(execute(conn, dup).error().text,
            "UNIQUE constraint failed: layer_states.user_id, layer_states.chapter_id");
}

}  // namespace
}  // namespace penlark::db
