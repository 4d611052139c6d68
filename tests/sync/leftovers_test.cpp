// The start-up sweep of what an interrupted run left: only our own regular files go, links
// are never followed, and every file under a backup name afterwards is a whole database.
#include "sync/leftovers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "support/temp_env.h"
#include "sync/backups.h"
#include "sync/store_fixtures.h"

namespace penlark::sync {
namespace {

namespace fs = std::filesystem;
using testing::exec_sql;
using testing::query_count;
using testing::read_bytes;
using testing::write_bytes;

// Member order matters: env comes first because the paths below are computed from it during
// construction, store and transfer in turn from dir. After SetUp a test has a store with two books
// whose titles begin with "desk-" and an empty transfer folder.
struct LeftoversTest : ::testing::Test {
  testing::TempEnv env;
  fs::path dir = env.data_home() / "pen_lark";
  std::string store = (dir / "tamberly.db").string();
  fs::path transfer = dir / "transfer";
  fs::path outside = env.root() / "outside";

  void SetUp() override {
    fs::create_directories(dir);
    fs::create_directories(outside);
    testing::make_program_store(store, "desk", 2);
    fs::create_directory(transfer);
    // Replaces the mode with 0700, whatever umask create_directory ran under.
    fs::permissions(transfer, fs::perms::owner_all);
  }
  // Lists one level and gives bare names. Links and folders are included, so the comparison with
  // an expected set covers them too.
  std::set<std::string> names(const fs::path& folder) const {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }
};

// A database killed in the middle of a write: its pages partly on disk, a hot journal beside.
void kill_during_write(const std::string& path, const std::string& sql) {
  // The write runs in a child because _exit ends the process without sqlite3_close, which would
  // roll back and delete the journal. The kernel drops the child's file locks at exit, so the
  // parent can open the database afterwards.
  pid_t child = ::fork();
  // A fatal assertion returns from this helper alone; the calling test runs on after it.
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // With room for about one page in the cache, SQLite has to spill changed pages to the file
    // before any commit, and it writes the journal first. A small write in a roomy cache could
    // stay in memory and leave nothing to recover.
    sqlite3_exec(db, ("PRAGMA cache_size = 1; BEGIN; " + sql).c_str(), nullptr, nullptr, nullptr);
    ::_exit(0);  // no commit, no close
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The surviving journal proves that the child had begun to write: in the default journal mode a
  // commit or a rollback would have deleted it.
  ASSERT_TRUE(fs::exists(path + "-journal"));
}

TEST_F(LeftoversTest, TransferFolderLosesOnlyOurOwnRegularFiles) {
  const std::string tag = "0123456789abcdef";
  struct Planted {
    std::string name;
    // The last two kinds carry a name in the tagged form, so what protects them must be their file
    // type.
    enum { Ours, Foreign, LinkNamedOurs, FolderNamedOurs } kind;
  };
  // Six of the eleven entries must go. Two foreign names come close to the pattern, one with a
  // word in place of the tag and one with upper-case hex digits, so matching on the prefix alone
  // would fail the test.
  const Planted planted[] = {
      {"tamberly_push_" + tag + ".db.gz", Planted::Ours},
      {"tamberly_upload_" + tag + ".db.gz", Planted::Ours},
      {"tamberly_export_" + tag + ".db.gz.part-fedcba9876543210", Planted::Ours},
      {"unpack_" + tag + ".db", Planted::Ours},
      {"unpack_" + tag + ".db-journal", Planted::Ours},
      {"backup_" + tag + ".db", Planted::Ours},
      {"notes.txt", Planted::Foreign},
      {"tamberly_push_manual.db.gz", Planted::Foreign},
      {"unpack_0123456789ABCDEF.db", Planted::Foreign},
      {"tamberly_pull_" + tag + ".db.gz", Planted::LinkNamedOurs},
      {"snapshot_" + tag + ".db", Planted::FolderNamedOurs},
  };
  write_bytes(outside / "precious.db", "the writer's own file");
  uint64_t our_bytes = 0;
  std::set<std::string> expected_left;
  for (const auto& p : planted) {
    fs::path at = transfer / p.name;
    switch (p.kind) {
      case Planted::Ours:
        // The size depends on the length of the name, so the byte total also tells which files
        // were counted: the push file has a 36-character name and gets 1036 bytes.
        write_bytes(at, std::string(1000 + p.name.size(), 'x'));
        our_bytes += 1000 + p.name.size();
        break;
      case Planted::Foreign:
        write_bytes(at, "kept");
        break;
      case Planted::LinkNamedOurs:
        fs::create_symlink(outside / "precious.db", at);
        break;
      case Planted::FolderNamedOurs:
        fs::create_directory(at);
        break;
    }
    if (p.kind != Planted::Ours) expected_left.insert(p.name);
  }

  ::testing::internal::CaptureStdout();
  auto swept = sweep_leftovers_at_start(store);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(swept.files, 6u);
  EXPECT_EQ(swept.bytes, our_bytes);
  // Comparing whole sets catches a wrong removal as well as a file that was missed.
  EXPECT_EQ(names(transfer), expected_left);
  EXPECT_EQ(read_bytes(outside / "precious.db"), "the writer's own file");
  EXPECT_EQ(out,
            "[初始化] 已清理上次运行遗留的 6 个文件，共 " + std::to_string(our_bytes) + " 字节\n");

  // Nothing left: nothing printed.
  ::testing::internal::CaptureStdout();
  // The five survivors are still in the folder, and a second sweep must not count them.
  EXPECT_EQ(sweep_leftovers_at_start(store).files, 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(LeftoversTest, ATransferFolderThatIsALinkIsNotFollowed) {
  // The folder is still empty, so remove succeeds and frees the name for the link.
  fs::remove(transfer);
  fs::path elsewhere = outside / "elsewhere";
  fs::create_directory(elsewhere);
  // The target gets the mode of a proper transfer folder, so its permissions cannot be what stops
  // the sweep. The file in it has a name that the test above expects to be deleted from a real
  // folder.
  fs::permissions(elsewhere, fs::perms::owner_all);
  write_bytes(elsewhere / "tamberly_push_0123456789abcdef.db.gz", "someone else's");
  fs::create_directory_symlink(elsewhere, transfer);
  EXPECT_EQ(sweep_leftovers_at_start(store).files, 0u);
  EXPECT_TRUE(fs::exists(elsewhere / "tamberly_push_0123456789abcdef.db.gz"));
}

TEST_F(LeftoversTest, BackupsLeftHalfMadeGoAndWholeOnesStay) {
  // The stamps rise by one second each, which fixes the order expected from list_backups at the
  // end.
  std::string partial = (dir / "tamberly.db.20250101_000001").string();
  std::string whole_with_journal = (dir / "tamberly.db.20250101_000002").string();
  std::string empty_named = (dir / "tamberly.db.20250101_000003").string();
  std::string whole = (dir / "tamberly.db.20250101_000004").string();
  std::string orphan_journal = (dir / "tamberly.db.20250101_000005-journal").string();
  std::string foreign_journal = (dir / "notes.db-journal").string();

  // An interrupted copy into a fresh file: what an old copy straight to the backup name left.
  kill_during_write(partial,
                    "CREATE TABLE books (x); CREATE TABLE chapters (x); "
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                    "20000) INSERT INTO books SELECT randomblob(200) FROM n;");
  // A whole backup whose later write was interrupted: rolled back, it is whole again.
  fs::copy_file(store, whole_with_journal);
  // This transaction deletes the books and then writes about 4 MB of blobs. Removing the journal
  // without replaying it would leave those half-written changes in the backup.
  kill_during_write(whole_with_journal,
                    "DELETE FROM books; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                    "FROM n WHERE i < 20000) INSERT INTO book_types (name) SELECT randomblob(200) "
                    "FROM n;");
  // SQLite opens a zero-length file as a valid empty database, so opening without an error does
  // not show that a backup is whole.
  write_bytes(empty_named, "");
  fs::copy_file(store, whole);
  // No database file stands beside this journal, so there is nothing to roll it back into.
  write_bytes(orphan_journal, "stale");
  write_bytes(foreign_journal, "not ours");
  // The store's own hot journal, were there one, is the engine's to roll back.
  std::string store_before = read_bytes(store);

  auto swept = sweep_leftovers_at_start(store);
  // The journal reaches back to before the first CREATE TABLE, so even a rollback would leave no
  // books here.
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(partial + "-journal"));
  EXPECT_FALSE(fs::exists(empty_named));
  EXPECT_FALSE(fs::exists(orphan_journal));
  EXPECT_FALSE(fs::exists(whole_with_journal + "-journal"));
  EXPECT_TRUE(fs::exists(foreign_journal));
  EXPECT_EQ(read_bytes(store), store_before);
  // The partial copy, the empty one and the orphan; journals the engine rolled back are its own.
  EXPECT_GE(swept.files, 3u);
  for (const auto& b : {whole_with_journal, whole}) {
    SCOPED_TRACE(b);
    EXPECT_TRUE(is_whole_database(b));
    // Finding both titles again shows that the interrupted DELETE was undone, which an integrity
    // check alone would not.
    EXPECT_EQ(query_count(b, "SELECT COUNT(*) FROM books WHERE title LIKE 'desk-%'"), 2);
  }
  auto left = list_backups(store);
  // Fatal, because the lines below index into the list; the newest backup comes first.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].string(), whole);
  EXPECT_EQ(left[1].string(), whole_with_journal);
}

TEST(BackupNames, WhatCountsAsABackupOfTheStore) {
  const std::string store = "/data/pen_lark/tamberly.db";
  using namespace std::chrono;
  // The time point's own 08:15:02 must appear as 081502, with no shift to a local time zone.
  const auto stamped = sys_days{year{2025} / 3 / 14} + hours{8} + minutes{15} + seconds{2};
  EXPECT_EQ(make_backup_path(store, stamped), "/data/pen_lark/tamberly.db.20250314_081502");
  for (const char* name : {"tamberly.db.20250314_081502", "tamberly.db.20250314_081502_2",
                           "tamberly.db.20250314_081502_123"})
    EXPECT_TRUE(is_backup_name(name, store)) << name;
  // The near misses include the store itself, a backup's journal, a seven-digit date, a suffix
  // without digits and the backup of another database.
  for (const char* name :
       {"tamberly.db", "tamberly.db.20250314_081502-journal", "tamberly.db.20250314-081502",
        "tamberly.db.2025031_081502", "tamberly.db.20250314_081502_",
        "tamberly.db.20250314_081502_x", "tamberly.db.keep-me", "other.db.20250314_081502"})
    EXPECT_FALSE(is_backup_name(name, store)) << name;
}

}  // namespace
}  // namespace penlark::sync
