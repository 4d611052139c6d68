// The one check of a store file, as each of its callers holds it: the export (version and
// tables), the import (version, integrity and tables) and a backup found with a journal beside
// it (integrity and tables: it is the store as it was).
#include <gtest/gtest.h>

#include <functional>

#include "support/temp_env.h"
#include "sync/backups.h"
#include "sync/export.h"
#include "sync/import.h"
#include "sync/store_fixtures.h"

namespace penlark::sync {
namespace {

using testing::exec_sql;

// One way of spoiling a fresh store and what each of the three callers must make of it. Refusals
// are compared as whole texts, so a case with two faults also fixes which is reported: with
// characters and chapters both gone, only chapters is named.
struct StoreFileCase {
  const char* name;
  std::function<void(const std::string& path)> spoil;
  const char* export_refusal;  // "" when the export takes it
  const char* import_refusal;
  bool whole_backup;
};

// An index whose declared order no longer matches its pages: the file opens and reads, and
// only the integrity check sees it.
void spoil_an_index(const std::string& path) {
  // The rows go in while the index is ascending, so its pages hold 1 before 2. Rewriting only the
  // text in sqlite_master leaves those pages alone, and the next connection, reading the index as
  // descending, misses row 2.
  exec_sql(path,
           "CREATE TABLE notes(a); CREATE INDEX notes_a ON notes(a); INSERT INTO notes VALUES "
           "(1), (2); PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE INDEX "
           "notes_a ON notes(a DESC)' WHERE name = 'notes_a';");
}

TEST(StoreFileCheck, EachCallerHoldsItsPartsWithTheSameTexts) {
  const std::vector<StoreFileCase> cases = {
      {"a store of the program", [](const std::string&) {}, "", "", true},
      {"version 13", [](const std::string& p) { exec_sql(p, "PRAGMA user_version = 13"); },
       "数据库版本不匹配：期望 14，实际 13", "数据库版本不匹配：期望 14，实际 13", true},
      {"version 15", [](const std::string& p) { exec_sql(p, "PRAGMA user_version = 15"); },
       "数据库版本不匹配：期望 14，实际 15", "数据库版本不匹配：期望 14，实际 15", true},
      {"version 0", [](const std::string& p) { exec_sql(p, "PRAGMA user_version = 0"); },
       "数据库版本不匹配：期望 14，实际 0", "数据库版本不匹配：期望 14，实际 0", true},
      {"an index out of order", spoil_an_index, "",
       "数据库完整性检查失败: row 2 missing from index notes_a", false},
      {"no book_types",
       [](const std::string& p) { exec_sql(p, "PRAGMA foreign_keys=OFF; DROP TABLE book_types;"); },
       "缺少表: book_types", "缺少表: book_types", false},
      {"no characters nor chapters",
       [](const std::string& p) { exec_sql(p, "DROP TABLE characters; DROP TABLE chapters;"); },
       "缺少表: chapters", "缺少表: chapters", false},
      {"version 13 and no books",
       [](const std::string& p) {
         // Two faults at once: export and import must name the version, not the table, so the
         // version has to be judged first. The backup check accepts other versions, as the rows
         // above show, and refuses this file for its missing table.
         exec_sql(p, "PRAGMA foreign_keys=OFF; DROP TABLE books; PRAGMA user_version = 13;");
       },
       "数据库版本不匹配：期望 14，实际 13", "数据库版本不匹配：期望 14，实际 13", false},
  };
  testing::TempEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (env.root() / "store.db").string();
    // The cases share one path, so the previous file has to go first; otherwise the next store
    // would be built on a spoiled one. Removing a file that is not there, as in the first round,
    // is no error.
    std::filesystem::remove(path);
    testing::make_program_store(path, "x", 1);
    c.spoil(path);

    auto sent = validate_database_file(path);
    EXPECT_EQ(sent ? "" : sent.error().message, c.export_refusal);
    if (!sent) EXPECT_EQ(sent.error().kind, SyncError::Kind::Validation);
    auto taken = verify_imported_database(path);
    EXPECT_EQ(taken ? "" : taken.error().message, c.import_refusal);
    if (!taken) EXPECT_EQ(taken.error().kind, SyncError::Kind::Validation);
    EXPECT_EQ(is_whole_database(path), c.whole_backup);
  }
}

TEST(StoreFileCheck, TheImportLogsEachStepAsItGoes) {
  testing::TempEnv env;
  const std::string path = (env.root() / "store.db").string();
  testing::make_program_store(path, "x", 1);
  // The version is still 14, so the check gets past its first step and fails at the second.
  spoil_an_index(path);
  ::testing::internal::CaptureStdout();
  ASSERT_FALSE(verify_imported_database(path));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[IMPORT] 数据库版本: 14\n[IMPORT] 执行完整性检查...\n"
                     "[IMPORT] 完整性检查结果: row 2 missing from index notes_a\n"
                     "[IMPORT] 完整性检查失败!\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("[IMPORT] 表 "), std::string::npos) << out;

  // The same file keeps its broken index, yet version 13 must end the check before the integrity
  // step is even logged.
  exec_sql(path, "PRAGMA user_version = 13");
  ::testing::internal::CaptureStdout();
  ASSERT_FALSE(verify_imported_database(path));
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[IMPORT] 数据库版本: 13\n[IMPORT] 版本不匹配: 期望=14, 实际=13\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("完整性"), std::string::npos) << out;
}

}  // namespace
}  // namespace penlark::sync
