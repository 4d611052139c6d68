// A write on a connection whose store was replaced under it (another process renamed a new
// store over the path, as a phone's import does) is refused with words that say so, never
// as a broken store; the same refusals on a file still in its place keep the engine's words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "database/connection.h"
#include "support/temp_env.h"

namespace penlark::db {
namespace {

namespace fs = std::filesystem;

void make_store(const std::string& path) {
  auto conn = open_connection(path);
  ASSERT_TRUE(conn) << conn.error().message();
  ASSERT_TRUE(execute(*conn, "CREATE TABLE notes (text TEXT)"));
}

TEST(StoreReplaced, AWriteOnAConnectionWhoseStoreWasReplacedSaysSo) {
  testing::TempEnv env;
  const std::string store = (env.root() / "tamberly.db").string();
  const std::string phones = (env.root() / "phone.db").string();
  make_store(store);
  make_store(phones);
  auto open = open_connection(store);
  ASSERT_TRUE(open);
  ASSERT_TRUE(execute(*open, "INSERT INTO notes VALUES ('before')")) << "the store in its place";

  ASSERT_EQ(std::rename(phones.c_str(), store.c_str()), 0);  // the phone's store takes its place

  auto refused = execute(*open, "INSERT INTO notes VALUES ('during')");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kStoreReplacedText);
  auto fresh = open_connection(store);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(execute(*fresh, "INSERT INTO notes VALUES ('after')")) << "a new connection writes";
}

TEST(StoreReplaced, TheSameRefusalsOnAFileInItsPlaceKeepTheEnginesWords) {
  testing::TempEnv env;
  const std::string store = (env.root() / "tamberly.db").string();
  make_store(store);
  auto read_only = open_file(store, FileOpening::ReadOnly);
  ASSERT_TRUE(read_only);
  auto refused = execute(*read_only, "INSERT INTO notes VALUES ('x')");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "attempt to write a readonly database");
  auto open = open_connection(store);
  ASSERT_TRUE(open);
  auto missing = execute(*open, "INSERT INTO nowhere VALUES ('x')");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no such table: nowhere");
}

}  // namespace
}  // namespace penlark::db
