// A store connection dropped between commands is taken again by its thread's next open of the
// same path, and only while it serves that command as a fresh one would: the same file at the
// path, no swap since, nothing of the last command left on it.
#include "database/idle_connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "database/connection.h"
#include "database/store_gate.h"
#include "support/descriptors.h"
#include "support/temp_env.h"

namespace penlark::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A setting only the connection it was made on carries: a fresh one has the engine's default.
void mark(Connection& conn) { ASSERT_TRUE(execute(conn, "PRAGMA cache_size = -777")); }
bool marked(Connection& conn) { return query_int(conn, "PRAGMA cache_size").value_or(0) == -777; }

// A store holding one note, its name; made outside our connections, so no slot is touched.
void make_store(const std::string& path, const std::string& name) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string sql = "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('" + name +
                          "'); CREATE TABLE parents (id INTEGER PRIMARY KEY);"
                          "CREATE TABLE children (parent INTEGER REFERENCES parents (id));";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

std::string notes(Connection& conn) {
  auto all = query_list(conn, "SELECT text FROM notes ORDER BY rowid", {},
                        [](Row& r) { return r.text(0); });
  if (!all) return "(" + all.error().message() + ")";
  std::string out;
  for (const auto& t : *all) out += (out.empty() ? "" : ",") + t;
  return out;
}

// The notes of the file at the path, read apart from our connections.
std::string notes_on_disk(const std::string& path) {
  auto file = open_file(path, FileOpening::ReadOnly);
  return file ? notes(*file) : "(" + file.error().message() + ")";
}

class IdleStoreConnection : public ::testing::Test {
 protected:
  void SetUp() override { make_store(store, "first"); }
  // Left idle, marked.
  void leave_marked() {
    auto conn = open_connection(store);
    ASSERT_TRUE(conn) << conn.error().message();
    mark(*conn);
  }
  testing::TempEnv env;
  const std::string store = (env.root() / "tamberly.db").string();
  const std::string other = (env.root() / "other.db").string();
};

TEST_F(IdleStoreConnection, TheNextOpenOnTheThreadTakesTheDroppedConnection) {
  sqlite3* first = nullptr;
  {
    auto conn = open_connection(store);
    ASSERT_TRUE(conn);
    mark(*conn);
    first = conn->get();
    auto beside = open_connection(store);  // the first is still in use: a connection of its own
    ASSERT_TRUE(beside);
    EXPECT_NE(beside->get(), first);
    EXPECT_FALSE(marked(*beside));
  }
  auto again = open_connection(store);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), first);
  EXPECT_TRUE(marked(*again));
  EXPECT_EQ(notes(*again), "first");
}

// A second name of the same file too: the engine names the journal after the path it opened.
TEST_F(IdleStoreConnection, AnotherPathOpensAConnectionOfItsOwn) {
  for (bool same_file : {false, true}) {
    SCOPED_TRACE(same_file ? "a hard link to the store" : "another store");
    fs::remove(other);
    if (same_file)
      fs::create_hard_link(store, other);
    else
      make_store(other, "other");
    leave_marked();
    {
      auto conn = open_connection(other);
      ASSERT_TRUE(conn);
      EXPECT_FALSE(marked(*conn));
      EXPECT_EQ(notes(*conn), same_file ? "first" : "other");
    }
    auto conn = open_connection(store);
    ASSERT_TRUE(conn);
    EXPECT_FALSE(marked(*conn));
    EXPECT_EQ(notes(*conn), "first");
  }
}

TEST_F(IdleStoreConnection, NotTakenOnceTheGateHasClosedSince) {
  leave_marked();
  ASSERT_TRUE(close_store_gate(1s));  // closed and, at the end of the statement, open again
  auto conn = open_connection(store);
  ASSERT_TRUE(conn);
  EXPECT_FALSE(marked(*conn));
}

TEST_F(IdleStoreConnection, TheGateClosesAtOnceWhileAConnectionIsIdle) {
  {
    auto open = open_connection(store);
    ASSERT_TRUE(open);
    EXPECT_FALSE(close_store_gate(50ms)) << "a connection in use holds the gate open";
  }
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(close_store_gate(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
}

TEST_F(IdleStoreConnection, ClosingTheThreadsIdleConnectionClosesTheFile) {
  leave_marked();
  EXPECT_EQ(testing::descriptors_on(store), 1);
  close_idle_connection();
  EXPECT_EQ(testing::descriptors_on(store), 0);
  auto conn = open_connection(store);
  ASSERT_TRUE(conn);
  EXPECT_FALSE(marked(*conn));
}

// What happens to the file at the path between two commands, and whether the second may take
// the first's connection.
struct FileChange {
  const char* name;
  std::function<void(const std::string& store, const std::string& other)> change;
  Opening opening;
  bool taken;
  std::string notes_seen;  // by the second command, before its write
};

TEST_F(IdleStoreConnection, TakenOnlyWhileThePathNamesTheSameFile) {
  const FileChange cases[] = {
      {"another store renamed over it",
       [](auto& s, auto& o) { ASSERT_EQ(std::rename(o.c_str(), s.c_str()), 0); },
       Opening::ExistingOnly, false, "other"},
      {"removed, a copy of another put there",
       [](auto& s, auto& o) {
         fs::remove(s);
         fs::copy_file(o, s);
       },
       Opening::ExistingOnly, false, "other"},
      {"removed, then made again by the open", [](auto& s, auto&) { fs::remove(s); },
       Opening::CreateWhenMissing, false, "(no such table: notes)"},
      {"written by another connection",
       [](auto& s, auto&) {
         auto file = open_file(s, FileOpening::ReadWrite);
         ASSERT_TRUE(file && execute(*file, "INSERT INTO notes VALUES ('beside')"));
       },
       Opening::ExistingOnly, true, "first,beside"},
      {"renamed away and back",
       [](auto& s, auto& o) {
         ASSERT_EQ(std::rename(s.c_str(), (s + ".away").c_str()), 0);
         ASSERT_EQ(std::rename((s + ".away").c_str(), s.c_str()), 0);
       },
       Opening::ExistingOnly, true, "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(store);
    fs::remove(other);
    make_store(store, "first");
    make_store(other, "other");
    leave_marked();
    c.change(store, other);
    auto conn = open_connection(store, c.opening);
    ASSERT_TRUE(conn) << conn.error().message();
    EXPECT_EQ(marked(*conn), c.taken);
    EXPECT_EQ(notes(*conn), c.notes_seen);
    if (c.notes_seen.front() == '(') continue;
    ASSERT_TRUE(execute(*conn, "INSERT INTO notes VALUES ('written')"));
    EXPECT_EQ(notes_on_disk(store), c.notes_seen + ",written") << "the write is in the file there";
  }
}

TEST_F(IdleStoreConnection, AMissingFileStillFailsAnOpenOfAnExistingStore) {
  leave_marked();
  fs::remove(store);
  auto conn = open_connection(store, Opening::ExistingOnly);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message(), "unable to open database file: " + store);
  EXPECT_FALSE(fs::exists(store));
}

TEST_F(IdleStoreConnection, ATransactionLeftOpenIsRolledBackWithItsConnection) {
  for (bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "committed" : "left open");
    {
      auto conn = open_connection(store);
      ASSERT_TRUE(conn);
      mark(*conn);
      ASSERT_TRUE(execute(*conn, "BEGIN"));
      ASSERT_TRUE(execute(*conn, "INSERT INTO notes VALUES ('in the transaction')"));
      if (committed) ASSERT_TRUE(execute(*conn, "COMMIT"));
    }
    auto conn = open_connection(store);
    ASSERT_TRUE(conn);
    EXPECT_EQ(marked(*conn), committed);
    EXPECT_EQ(notes(*conn), committed ? "first,in the transaction" : "first");
  }
}

TEST_F(IdleStoreConnection, ForeignKeysAreEnforcedAgainAfterAConnectionSwitchedThemOff) {
  for (bool with_transaction : {false, true}) {
    SCOPED_TRACE(with_transaction ? "then a transaction" : "alone");
    {
      auto conn = open_connection(store);
      ASSERT_TRUE(conn);
      ASSERT_TRUE(execute(*conn, "PRAGMA foreign_keys = OFF"));
      if (with_transaction) {
        auto tx = Transaction::begin(*conn, Transaction::Mode::Immediate);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(execute(*conn, "INSERT INTO children VALUES (7)"));  // no parent 7
        ASSERT_TRUE(tx->commit());
      }
    }
    auto conn = open_connection(store);
    ASSERT_TRUE(conn);
    EXPECT_EQ(query_int(*conn, "PRAGMA foreign_keys").value_or(-1), 1);
    EXPECT_FALSE(execute(*conn, "INSERT INTO children VALUES (8)"));
  }
}

TEST_F(IdleStoreConnection, AConnectionWithAStatementLeftIsClosed) {
  std::optional<Statement> left;
  {
    auto conn = open_connection(store);
    ASSERT_TRUE(conn);
    mark(*conn);
    auto stmt = Statement::prepare(*conn, "SELECT text FROM notes");
    ASSERT_TRUE(stmt);
    left.emplace(std::move(*stmt));
  }
  auto conn = open_connection(store);
  ASSERT_TRUE(conn);
  EXPECT_FALSE(marked(*conn));
  left.reset();
}

TEST_F(IdleStoreConnection, AConnectionDroppedOnAnotherThreadIsClosed) {
  auto conn = open_connection(store);
  ASSERT_TRUE(conn);
  mark(*conn);
  bool taken_there = true;
  std::thread([&, moved = std::move(*conn)]() mutable {
    { Connection dropped = std::move(moved); }
    auto again = open_connection(store);
    taken_there = !again || marked(*again);
  }).join();
  EXPECT_FALSE(taken_there);
  auto here = open_connection(store);
  ASSERT_TRUE(here);
  EXPECT_FALSE(marked(*here));
}

}  // namespace
}  // namespace penlark::db
