/*
 * Runs pushed files through the import and checks that the store is left whole in every outcome:
 * the old one before the rename, the new one after it. An import unpacks the file into a private
 * folder, verifies and prepares it there, backs up the current store, shuts out connections and
 * renames the new file into place. A hook called at each stage lets the tests fail, kill or delay
 * an import at a chosen point, and a second one replaces the system calls that name a backup. Both
 * are set outside the fixture and have to be cleared after use. The last tests run the same import
 * as a task, with its progress record and transfer slot.
 */
#include "sync/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "database/connection.h"
#include "repositories/book.h"
#include "support/descriptors.h"
#include "support/temp_env.h"
#include "sync/export.h"
#include "sync/import_task.h"
#include "sync/leftovers.h"
#include "sync/store_fixtures.h"
#include "sync/transfer_files.h"

namespace penlark::sync {
namespace {

namespace fs = std::filesystem;
using testing::exec_sql;
using testing::query_count;
using testing::read_bytes;
using testing::write_bytes;

struct ImportTest : ::testing::Test {
  testing::TempEnv env;
  fs::path dir = env.data_home() / "pen_lark";
  std::string store = (dir / "tamberly.db").string();
  fs::path incoming = env.root() / "incoming";

  void SetUp() override {
    fs::create_directories(dir);
    fs::create_directories(incoming);
    testing::make_program_store(store, "desk", 3);
  }
  // Both settings outlive the test object. A test that ends early on an ASSERT would otherwise
  // leave the next one a hook with references to locals that no longer exist.
  void TearDown() override {
    set_import_fault_hook(nullptr);
    set_backup_naming({});
  }
  // Puts back a store of three "desk" books and no backups, for tests that import in a loop. The
  // old backups go first because the temporary name also begins with "tamberly.db." and would
  // count as one while it exists.
  void fresh_store() {
    for (const auto& b : backups()) fs::remove(b);
    testing::make_program_store(store + ".fresh", "desk", 3);
    fs::rename(store + ".fresh", store);
  }

  std::string fixture(const std::string& name) { return (incoming / name).string(); }
  // Takes every name that begins with "tamberly.db.", whether or not a time stamp follows, so
  // look-alike files are included. A journal, "tamberly.db-journal", is not. The order is the
  // directory's own, so callers sort before comparing lists.
  std::vector<std::string> backups() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("tamberly.db.", 0) == 0)
        out.push_back(e.path().string());
    return out;
  }
  // Nothing is left behind in the private folder or beside the store.
  void expect_no_leftovers() {
    // The private folder need not exist, as before a first import, and iterating over a missing
    // folder would throw.
    if (fs::exists(dir / "transfer"))
      for (auto& e : fs::directory_iterator(dir / "transfer")) ADD_FAILURE() << e.path();
    for (auto& e : fs::directory_iterator(dir)) {
      auto n = e.path().filename().string();
      if (n.find("-journal") != std::string::npos || n.find(".tmp") != std::string::npos)
        ADD_FAILURE() << n;
    }
  }
  // The default cap is 64 MiB, ample for the stores made here; the test of refused files passes 1
  // MiB to reach it.
  ImportOptions options(uint64_t cap = 64ull << 20) {
    ImportOptions o;
    o.max_unpacked_bytes = cap;
    // The clock stands still, so backups made with these options share the stamp 20250314_081502
    // and differ only by the number added after it.
    o.clock = [] {
      using namespace std::chrono;
      return sys_days{year{2025} / 3 / 14} + hours{8} + minutes{15} + seconds{2};
    };
    return o;
  }
};

TEST_F(ImportTest, ValidPushReplacesStoreAndKeepsBackup) {
  std::string phone = fixture("phone.db");
  testing::make_program_store(phone, "phone", 5);
  std::string phone_bytes = read_bytes(phone);
  std::string old_bytes = read_bytes(store);
  write_bytes(fixture("phone.db.gz"), testing::gzip_bytes(phone_bytes));

  std::vector<int> percents;
  auto r = import_database(fixture("phone.db.gz"), store, options(),
                           [&](const ImportReport& rep) { percents.push_back(rep.percent); });
  ASSERT_TRUE(r) << r.error().debug();
  // The whole sequence is compared, so a step that is added, dropped or reported twice fails the
  // test.
  EXPECT_EQ(percents, (std::vector<int>{0, 10, 20, 30, 60, 70, 80, 100}));
  EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books"), 5);
  EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books WHERE title LIKE 'phone-%'"), 5);
  EXPECT_EQ(testing::integrity(store), "ok");
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(backups()[0], *r);
  EXPECT_EQ(*r, store + ".20250314_081502");  // stamped by the import's clock
  // The rows are those of the replaced store: the backup was taken before the new file came in.
  EXPECT_EQ(query_count(*r, "SELECT COUNT(*) FROM books WHERE title LIKE 'desk-%'"), 3);
  EXPECT_EQ(testing::integrity(*r), "ok");
  struct stat st {};
  ASSERT_EQ(::stat(r->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fs::exists(fixture("phone.db.gz")));  // the source is the caller's
  expect_no_leftovers();

  // A second import in the same second keeps both backups.
  auto second = import_database(phone, store, options(), nullptr);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, store + ".20250314_081502_2");
  EXPECT_EQ(backups().size(), 2u);
}

// Preparing the unpacked file leaves a connection idle on the import's thread; that file is
// the store once renamed.
TEST_F(ImportTest, NoConnectionOfTheImportsThreadIsLeftOnTheNewStore) {
  std::string phone = fixture("phone.db");
  testing::make_program_store(phone, "phone", 2);
  ASSERT_TRUE(import_database(phone, store, options(), nullptr));
  EXPECT_EQ(testing::descriptors_on(store), 0);
}

TEST_F(ImportTest, PrintedLinesComeInTheirOrder) {
  std::string phone = fixture("phone.db");
  testing::make_program_store(phone, "phone", 1);
  ::testing::internal::CaptureStdout();
  auto r = import_database(phone, store, options(), nullptr);
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r) << r.error().debug();
  // The file is not compressed, so the size before and after the copy is the same number. Its
  // first two bytes are "SQ", 53 51 in hex, where gzip would have 1f 8b.
  const std::string lines[] = {
      "[IMPORT] 文件类型检测: magic=53 51, is_gzip=false\n",
      "[IMPORT] 源文件大小: " + std::to_string(fs::file_size(phone)) + " 字节\n",
      "[IMPORT] 正在复制原始数据（无压缩）...\n",
      "[IMPORT] 复制/解压后文件大小: " + std::to_string(fs::file_size(phone)) + " 字节\n",
      "[IMPORT] 文件头字节: [53, 51, 4c, 69, 74, 65, 20, 66, 6f, 72, 6d, 61, 74, 20, 33, 00]\n",
      "[IMPORT] 文件头字符串: \"SQLite format 3\\0\"\n",
      "[IMPORT] 开始验证数据库文件: \"",
      "[IMPORT] 数据库版本: 14\n",
      "[IMPORT] 完整性检查结果: ok\n",
      "[IMPORT] 表 books 存在\n[IMPORT] 表 chapters 存在\n[IMPORT] 表 characters 存在\n"
      "[IMPORT] 表 book_types 存在\n[IMPORT] 数据库验证通过!\n",
  };
  std::size_t at = 0;
  for (const auto& line : lines) {
    // Each search starts where the last match ended. That enforces the order but lets other output
    // stand between the lines.
    auto found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << out;
    at = found + line.size();
  }
  EXPECT_EQ(out.find("源文件大小"), out.find(lines[1]) + std::string("[IMPORT] ").size());
}

TEST_F(ImportTest, NoStoreYetNoBackup) {
  fs::remove(store);
  std::string phone = fixture("phone.db");
  testing::make_program_store(phone, "phone", 2);
  std::vector<int> percents;
  auto r = import_database(phone, store, options(),
                           [&](const ImportReport& rep) { percents.push_back(rep.percent); });
  ASSERT_TRUE(r) << r.error().debug();
  // With nothing to back up the import still succeeds, and the empty string in place of a backup
  // path says that none was made.
  EXPECT_EQ(*r, "");
  // The 20 seen when a store exists is absent: that report belongs to the backup.
  EXPECT_EQ(percents, (std::vector<int>{0, 10, 30, 60, 70, 80, 100}));
  EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books"), 2);
  EXPECT_TRUE(backups().empty());
}

// One file that the import has to refuse: `make` writes it to the given path. The message is
// compared as a prefix, so an empty one matches any text and leaves only the kind to be tested.
struct BadFixture {
  const char* name;
  std::function<void(const std::string& path)> make;
  SyncError::Kind kind;
  const char* message;  // the start of the error's message
};

TEST_F(ImportTest, RefusedFilesLeaveStoreByteIdentical) {
  // 8 MiB of zeros pack into a small gzip file but exceed the cap of 1 << 20 = 1,048,576 bytes
  // once unpacked, so the size of the pushed file alone would not show the problem.
  std::string huge_zeros(8 << 20, '\0');
  std::vector<BadFixture> cases = {
      {"v13.db",
       [](const std::string& p) {
         testing::make_program_store(p, "x", 1);
         exec_sql(p, "PRAGMA user_version = 13");
       },
       SyncError::Kind::Validation, "数据库版本不匹配：期望 14，实际 13"},
      {"missing_book_types.db",
       [](const std::string& p) {
         testing::make_program_store(p, "x", 1);
         // With foreign keys enforced, SQLite deletes a table's rows before dropping it, and rows
         // that refer to them can make that fail.
         exec_sql(p, "PRAGMA foreign_keys=OFF; DROP TABLE book_types;");
       },
       SyncError::Kind::Validation, "缺少表: book_types"},
      {"chapters_without_book_id.db",
       [](const std::string& p) {
         testing::make_program_store(p, "x", 1);
         exec_sql(p, "ALTER TABLE chapters DROP COLUMN book_id");
       },
       SyncError::Kind::Validation, "缺少列: chapters.book_id"},
      {"world_rules_without_is_core.db",
       [](const std::string& p) {
         testing::make_program_store(p, "x", 1);
         exec_sql(p, "ALTER TABLE world_rules DROP COLUMN is_core");
       },
       SyncError::Kind::Validation, "缺少列: world_rules.is_core"},
      {"corrupted_page.db",
       [](const std::string& p) {
         // The loop below overwrites 8192 bytes from the middle on, so the file must be at least
         // 16,384 bytes long; hence the many rows. With the header intact the file still opens as
         // a database, and the damage shows up as a malformed image.
         testing::make_program_store(p, "x", 400);
         std::string bytes = read_bytes(p);
         // Scribble over the middle of the file, leaving the header alone.
         for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4096 * 2; ++i)
           bytes[i] = static_cast<char>(0xA5);
         write_bytes(p, bytes);
       },
       SyncError::Kind::Database, "database disk image is malformed"},
      {"empty.db", [](const std::string& p) { write_bytes(p, ""); }, SyncError::Kind::Io, ""},
      {"one_byte.db", [](const std::string& p) { write_bytes(p, "S"); }, SyncError::Kind::Io, ""},
      {"text.db", [](const std::string& p) { write_bytes(p, "hello, this is not a store\n"); },
       SyncError::Kind::Database, "file is not a database"},
      {"damaged.gz",
       [](const std::string& p) { write_bytes(p, std::string("\x1f\x8b\x08\x00garbage", 11)); },
       SyncError::Kind::Io, ""},
      {"bomb.gz", [&](const std::string& p) { write_bytes(p, testing::gzip_bytes(huge_zeros)); },
       SyncError::Kind::Io, "解压后的数据超过上限 1048576 字节"},
  };
  std::string before = read_bytes(store);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = fixture(c.name);
    c.make(path);
    auto r = import_database(path, store, options(1 << 20), nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().debug();
    EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << r.error().debug();
    EXPECT_EQ(read_bytes(store), before);
    expect_no_leftovers();
  }
  // Not one of the refused files got as far as the backup, so refused pushes cannot crowd out real
  // backups.
  EXPECT_TRUE(backups().empty());
}

TEST_F(ImportTest, ForeignStoreIsPreparedForNewBooks) {
  std::string phone = fixture("foreign.db");
  testing::make_foreign_store(phone);
  auto r = import_database(phone, store, options(), nullptr);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books WHERE title = 'phone-book'"), 1);
  Book book;
  book.title = "新书";
  book.type_id = 1;
  book.created_at = "2025-01-01 00:00:00";
  // Uses the program's own insert, not plain SQL, so whatever that insert needs has to be present
  // in the store after the import.
  auto id = repositories::book::create_book(store, book);
  ASSERT_TRUE(id) << id.error().text;
  EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books"), 2);
  EXPECT_EQ(query_count(store, "PRAGMA user_version"), 14);
}

// What a newer phone may add, and what preparation makes good, is taken in.
TEST_F(ImportTest, ExtraTablesAndColumnsAndWhatPreparationAddsAreAccepted) {
  const std::pair<const char*, const char*> cases[] = {
      {"extra_table_and_column.db",
       "CREATE TABLE phone_notes (id INTEGER PRIMARY KEY, body TEXT);"
       "ALTER TABLE chapters ADD COLUMN phone_mood TEXT;"},
      {"column_names_in_capitals.db", "ALTER TABLE chapters RENAME COLUMN book_id TO BOOK_ID;"},
      {"without_world_items.db", "DROP TABLE world_items;"},
      {"without_abandoned_at.db", "ALTER TABLE foreshadowing_threads DROP COLUMN abandoned_at;"},
  };
  for (const auto& [name, sql] : cases) {
    SCOPED_TRACE(name);
    std::string phone = fixture(name);
    testing::make_program_store(phone, "phone", 2);
    exec_sql(phone, sql);
    auto r = import_database(phone, store, options(), nullptr);
    ASSERT_TRUE(r) << r.error().debug();
    // Counts through the join, so it also shows that book_id still works as a column name when the
    // file spells it in capitals. Two books with one chapter each give 2.
    EXPECT_EQ(query_count(store,
                          "SELECT COUNT(*) FROM chapters c JOIN books b ON b.id = c.book_id"
                          " WHERE b.title LIKE 'phone-%'"),
              2);
    // These two queries name the table and the column that the last two cases dropped. They can
    // only be answered if preparation put them back, empty.
    EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM world_items"), 0);
    EXPECT_EQ(query_count(store, "SELECT COUNT(abandoned_at) FROM foreshadowing_threads"), 0);
    expect_no_leftovers();
  }
}

TEST_F(ImportTest, AFailureAtEveryStageLeavesAWholeStore) {
  std::string phone = fixture("phone.db");
  testing::make_program_store(phone, "phone", 4);
  // Goes through the stages by number, which relies on them counting up from 0 with DirSynced as
  // the last. A stage added after it would not be covered until this bound is changed.
  for (int n = 0; n <= static_cast<int>(ImportStage::DirSynced); ++n) {
    SCOPED_TRACE(n);
    // Each round starts from a new "desk" store, because the rounds that fail late leave the
    // phone's store in place. It is built under another name and moved over the old one.
    testing::make_program_store(store + ".fresh", "desk", 3);
    fs::rename(store + ".fresh", store);
    std::string before = read_bytes(store);
    set_import_fault_hook([n](ImportStage s) -> SyncStatusResult {
      if (static_cast<int>(s) == n) return fail(SyncError::io_other("injected"));
      return {};
    });
    auto r = import_database(phone, store, options(), nullptr);
    set_import_fault_hook(nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "injected");
    EXPECT_EQ(testing::integrity(store), "ok");
    // The rename is the dividing line. A failure before it leaves the old bytes untouched; one at
    // or after it is still reported as a failure, although the new store with its four books is
    // already in place.
    if (n < static_cast<int>(ImportStage::Renamed)) {
      EXPECT_EQ(read_bytes(store), before);
    } else {
      EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books WHERE title LIKE 'phone-%'"), 4);
    }
    expect_no_leftovers();
    // The gate is open again: connections work.
    EXPECT_TRUE(db::open_connection(store));
  }
}

TEST_F(ImportTest, AKillAtEveryStageLeavesAWholeStore) {
  std::string phone = fixture("phone.db");
  testing::make_program_store(phone, "phone", 4);
  for (int n = 0; n <= static_cast<int>(ImportStage::DirSynced); ++n) {
    SCOPED_TRACE(n);
    testing::make_program_store(store + ".fresh", "desk", 3);
    fs::rename(store + ".fresh", store);
    // The import runs in a child process, so that it can die at any point while this process stays
    // to inspect the files.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      set_import_fault_hook([n](ImportStage s) -> SyncStatusResult {
        // _exit runs no destructors and flushes no buffers, so the import's own cleanup does not
        // happen, as in a real kill. The code 42 tells the parent that stage n was reached; a
        // child that got through the whole import would end with 0.
        if (static_cast<int>(s) == n) ::_exit(42);
        return {};
      });
      (void)import_database(phone, store, options(), nullptr);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_EQ(testing::integrity(store), "ok");
    auto phone_rows = query_count(store, "SELECT COUNT(*) FROM books WHERE title LIKE 'phone-%'");
    auto desk_rows = query_count(store, "SELECT COUNT(*) FROM books WHERE title LIKE 'desk-%'");
    // Either all four phone books and no desk book, or the three desk books and no phone book; a
    // mixture would mean that the store was changed in place.
    EXPECT_TRUE((phone_rows == 4 && desk_rows == 0) || (phone_rows == 0 && desk_rows == 3));
    // The next start: nothing half made is left, and every backup holds the replaced store.
    (void)sweep_leftovers_at_start(store);
    expect_no_leftovers();
    for (const auto& b : backups()) {
      SCOPED_TRACE(b);
      EXPECT_EQ(testing::integrity(b), "ok");
      EXPECT_EQ(query_count(b, "SELECT COUNT(*) FROM books WHERE title LIKE 'desk-%'"), 3);
    }
    // A backup name appears once the copy is whole, and not before.
    auto expected_backups = n >= static_cast<int>(ImportStage::BackedUp) ? 1u : 0u;
    // From BackedUp on there is exactly one backup, before it none. They are deleted at the end of
    // each round so that the next count starts at zero.
    EXPECT_EQ(backups().size(), expected_backups);
    for (const auto& b : backups()) fs::remove(b);
  }
  // The next import also clears what the killed ones left in the private folder.
  ASSERT_TRUE(import_database(phone, store, options(), nullptr));
  expect_no_leftovers();
}

// Seven imports in a row: the five newest backups stay, each a whole copy of the store it
// replaced; an older backup goes, a file that only looks like one stays.
TEST_F(ImportTest, TheFiveNewestBackupsAreKept) {
  // Its stamp is years older than the import's clock, so it has to be the first to go once there
  // are more than five.
  std::string old_backup = (dir / "tamberly.db.20200101_000000").string();
  fs::copy_file(store, old_backup);
  testing::write_bytes(dir / "tamberly.db.keep-me", "not a backup");
  std::vector<std::string> made;
  for (int i = 1; i <= 7; ++i) {
    std::string phone = fixture("phone" + std::to_string(i) + ".db");
    // Store i holds i books titled "p<i>-", so both the titles and the count show which import a
    // backup came from.
    testing::make_program_store(phone, "p" + std::to_string(i), i);
    auto r = import_database(phone, store, options(), nullptr);
    ASSERT_TRUE(r) << r.error().debug();
    made.push_back(*r);
  }
  // All seven imports share one second, so age has to be read from the number after the stamp as
  // well. The last five entries, made by imports 3 to 7, are the ones to stay.
  std::vector<std::string> newest(made.end() - 5, made.end());
  std::vector<std::string> left = backups();
  // The helper matches by prefix and so lists this file too; it is taken out here and checked by
  // itself below.
  std::erase(left, (dir / "tamberly.db.keep-me").string());
  std::sort(newest.begin(), newest.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, newest);
  for (int i = 3; i <= 7; ++i) {
    // The backup made by import i holds the store of import i - 1.
    const std::string& b = made[i - 1];
    SCOPED_TRACE(b);
    EXPECT_EQ(testing::integrity(b), "ok");
    EXPECT_EQ(query_count(b, "SELECT COUNT(*) FROM books WHERE title LIKE 'p" +
                                 std::to_string(i - 1) + "-%'"),
              i - 1);
    EXPECT_EQ(query_count(b, "SELECT COUNT(*) FROM books"), i - 1);
  }
  EXPECT_FALSE(fs::exists(old_backup));
  EXPECT_TRUE(fs::exists(dir / "tamberly.db.keep-me"));
  // The list starts with the newest backup.
  EXPECT_EQ(list_backups(store).front().filename(), fs::path(made.back()).filename());
}

TEST_F(ImportTest, AWriteThatWaitedLandsInTheNewStore) {
  std::string phone = fixture("phone.db");
  testing::make_program_store(phone, "phone", 2);
  std::atomic<bool> gate_closed{false};
  std::thread writer;
  set_import_fault_hook([&](ImportStage s) -> SyncStatusResult {
    // The writer starts only once connections are shut out, so its open call cannot get through to
    // the old store.
    if (s == ImportStage::GateClosed) {
      writer = std::thread([&] {
        auto conn = db::open_connection(store);  // waits for the swap
        ASSERT_TRUE(conn);
        ASSERT_TRUE(db::execute(*conn,
                                "INSERT INTO books (title, type_id, created_at) VALUES "
                                "('waited', 1, 0)"));
      });
      // Gives the writer time to reach the closed gate while the import is held inside the hook.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      gate_closed = true;
    }
    return {};
  });
  ASSERT_TRUE(import_database(phone, store, options(), nullptr));
  writer.join();
  EXPECT_TRUE(gate_closed);
  // Had the connection been opened on the old file, the row would have gone into the replaced
  // store and be missing here. The total below is the phone's 2 books and this one.
  EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books WHERE title = 'waited'"), 1);
  EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books"), 3);
}

TEST_F(ImportTest, AnOpenConnectionMakesTheSwapWaitThenGiveUp) {
  std::string phone = fixture("phone.db");
  testing::make_program_store(phone, "phone", 2);
  std::string before = read_bytes(store);
  auto held = db::open_connection(store);
  ASSERT_TRUE(held);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Assigning an empty connection drops the open one after 300 ms. Until then the import has to
    // wait, since a connection that outlived the rename would go on using the replaced file.
    held = db::DbResult<db::Connection>(db::Connection());
  });
  auto r = import_database(phone, store, options(), nullptr);  // waits for the connection
  closer.join();
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books"), 2);
}

// The unpacked file gone from the private folder (removed by something else) before it is
// verified or prepared: the import fails, nothing is made in its place, the store stays.
TEST_F(ImportTest, AnUnpackedFileThatVanishedFailsTheImport) {
  std::string phone = fixture("phone.db");
  testing::make_program_store(phone, "phone", 2);
  // The stage after which the file is deleted decides which step misses it: after Unpacked the
  // failure is a file error, after Verified it is SQLite failing to open the database.
  const std::pair<ImportStage, const char*> cases[] = {
      {ImportStage::Unpacked, "导入失败: Io("},
      {ImportStage::Verified, "导入失败: Database(\"unable to open database file"},
  };
  auto tracker = SyncProgressTracker::create(system_utc_clock());
  for (const auto& [stage, failure] : cases) {
    SCOPED_TRACE(failure);
    std::string before = read_bytes(store);
    std::vector<fs::path> removed;
    // `stage` is copied into a capture of its own because it is a structured binding, which a
    // plain capture by reference does not portably cover.
    set_import_fault_hook([&, stage = stage](ImportStage s) -> SyncStatusResult {
      if (s != stage) return {};
      for (const auto& e : fs::directory_iterator(dir / "transfer"))
        if (is_transfer_file_name(e.path().filename().string(), "unpack_")) {
          // Only names with the "unpack_" prefix reach this line. The received file lies in the
          // same folder under another prefix and has to stay, or the import would fail for a
          // different reason.
          removed.push_back(e.path());
          fs::remove(e.path());
        }
      return {};
    });
    auto received = create_transfer_file(store, "tamberly_push_");
    ASSERT_TRUE(received);
    write_bytes(received->path(), read_bytes(phone));
    auto lease = tracker->try_lease_transfer();
    ASSERT_TRUE(lease);
    tracker->start(SyncDirection::Import, fs::file_size(received->path()));
    // Called directly, not on another thread, so the record and the files are final when it
    // returns.
    sync_import_task("dev-1", std::move(*received), store, tracker, std::move(*lease), options());
    set_import_fault_hook(nullptr);
    auto p = *tracker->get();
    EXPECT_EQ(p.status, SyncStatus::Failed);
    EXPECT_EQ(p.error.value_or("").rfind(failure, 0), 0u) << p.error.value_or("");
    ASSERT_EQ(removed.size(), 1u);
    // The path must still be free: opening the missing database in a mode that creates files would
    // have left an empty one here.
    EXPECT_FALSE(fs::exists(removed[0]));
    EXPECT_EQ(read_bytes(store), before);
    EXPECT_TRUE(backups().empty());
    expect_no_leftovers();
  }
}

// Where the file system refuses hard links, the backup takes its name by a rename that never
// replaces a file: a file that appears under the name meanwhile stays as it was and the backup
// takes the next number, with or without the kernel's no-replace rename.
TEST_F(ImportTest, BackupIsRenamedWhereHardLinksAreRefused) {
  std::string phone = fixture("phone.db");
  testing::make_program_store(phone, "phone", 2);
  struct Case {
    const char* name;
    int refusal;
    bool without_no_replace;
  };
  const Case cases[] = {
      {"EPERM", EPERM, false},
      {"EOPNOTSUPP", EOPNOTSUPP, false},
      {"EXDEV", EXDEV, false},
      {"EPERM, no no-replace rename", EPERM, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_store();
    std::string taken;
    BackupNaming naming;
    // Stands in for the link call. The first time, it puts a foreign file under the wanted name
    // and then reports the refusal, so the rename that follows finds the name taken. `taken` is
    // captured by reference to bring that name back to the test.
    naming.link = [&taken, refusal = c.refusal](const char*, const char* to) {
      if (taken.empty()) {
        taken = to;
        write_bytes(to, "taken meanwhile");
      }
      errno = refusal;
      return -1;
    };
    if (c.without_no_replace)
      naming.rename_no_replace = [](const char*, const char*) {
        // EINVAL is how the kernel says that the file system does not support the no-replace flag,
        // which sends the backup to its remaining way of taking a name.
        errno = EINVAL;
        return -1;
      };
    set_backup_naming(naming);
    auto r = import_database(phone, store, options(), nullptr);
    set_backup_naming({});
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_NE(*r, taken);
    // A rename that replaces its target would have destroyed this text.
    EXPECT_EQ(read_bytes(taken), "taken meanwhile");
    EXPECT_EQ(testing::integrity(*r), "ok");
    EXPECT_EQ(query_count(*r, "SELECT COUNT(*) FROM books WHERE title LIKE 'desk-%'"), 3);
    struct stat st {};
    ASSERT_EQ(::stat(r->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books WHERE title LIKE 'phone-%'"), 2);
    EXPECT_EQ(backups().size(), 2u);  // the backup and the file that took the first name
    expect_no_leftovers();
  }
}

// A link that fails for another reason than a file system without links fails the import.
TEST_F(ImportTest, ABackupLinkFailingOtherwiseFailsTheImport) {
  std::string phone = fixture("phone.db");
  testing::make_program_store(phone, "phone", 2);
  std::string before = read_bytes(store);
  // EIO is a real failure, not a sign that links are unsupported, so no other way of naming is
  // tried. The import stops before the store is touched.
  set_backup_naming({.link =
                         [](const char*, const char*) {
                           errno = EIO;
                           return -1;
                         },
                     .rename_no_replace = {}});
  auto r = import_database(phone, store, options(), nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SyncError::Kind::Io) << r.error().debug();
  EXPECT_EQ(read_bytes(store), before);
  EXPECT_TRUE(backups().empty());
  expect_no_leftovers();
}

TEST_F(ImportTest, ImportTaskRecordsOutcomeAndFreesTheSlot) {
  auto tracker = SyncProgressTracker::create(system_utc_clock());
  // The good file is pushed compressed, the bad one as it is. Both rounds use one tracker, so the
  // second can only get its lease if the first gave the slot back.
  for (bool good : {true, false}) {
    SCOPED_TRACE(good);
    auto received = create_transfer_file(store, "push_");
    ASSERT_TRUE(received);
    if (good) {
      std::string tmp = fixture("good.db");
      testing::make_program_store(tmp, "phone", 1);
      write_bytes(received->path(), testing::gzip_bytes(read_bytes(tmp)));
    } else {
      std::string tmp = fixture("v3.db");
      testing::make_program_store(tmp, "bad", 1);
      exec_sql(tmp, "PRAGMA user_version = 3");
      write_bytes(received->path(), read_bytes(tmp));
    }
    auto lease = tracker->try_lease_transfer();
    ASSERT_TRUE(lease);
    tracker->start(SyncDirection::Import, fs::file_size(received->path()));
    // The path is kept because the file object is moved into the task, which leaves nothing to ask
    // afterwards.
    fs::path received_path = received->path();
    sync_import_task("dev-1", std::move(*received), store, tracker, std::move(*lease), options());
    auto p = *tracker->get();
    if (good) {
      EXPECT_EQ(p.status, SyncStatus::Completed);
      EXPECT_EQ(p.progress, 100);
    } else {
      EXPECT_EQ(p.status, SyncStatus::Failed);
      // The recorded error is a fixed prefix followed by the debug form of the import's error,
      // quotes included.
      EXPECT_EQ(*p.error, "导入失败: Validation(\"数据库版本不匹配：期望 14，实际 3\")");
    }
    EXPECT_FALSE(tracker->transfer_slot_held());
    // The task owns the received file and removes it whether the import succeeds or fails;
    // import_database by itself leaves its source in place.
    EXPECT_FALSE(fs::exists(received_path));
  }
}

}  // namespace
}  // namespace penlark::sync
