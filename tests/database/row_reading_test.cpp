/*
 * Pins down what the database layer returns for stored values, for failing statements and for
 * transactions, down to the exact error texts. The fixture opens a new file with a one-column
 * table, and the tests put values in and read them back through query_one, query_list or query_int
 * with a reader called on each row. The column has no type, so a value keeps the kind it was
 * written with, and the strict readers can be tested against each kind.
 */
#include <gtest/gtest.h>

#include <string>

#include "database/connection.h"
#include "support/temp_env.h"

namespace penlark::db {
namespace {

class RowReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here ends SetUp before conn_ is assigned, and GoogleTest then skips the test body.
    auto c = open_connection(env_.db_path_in_root());
    ASSERT_TRUE(c) << c.error().text;
    conn_ = std::move(*c);
    // No declared type means no affinity, so SQLite converts nothing on insert. In a TEXT column
    // the 5 would turn into '5', and the mismatch cases would vanish.
    ASSERT_TRUE(execute(conn_, "CREATE TABLE t (v)"));
  }
  // One stored value in a fresh table, then a read of it.
  void store(const std::string& sql_value) {
    ASSERT_TRUE(execute(conn_, "DELETE FROM t"));
    // The value is pasted in as SQL and not bound, which lets a case use blob literals and CAST
    // expressions.
    ASSERT_TRUE(execute(conn_, "INSERT INTO t (v) VALUES (" + sql_value + ")"));
  }
  // Reduces a read to "ok" or its error text. The alias matters: the messages quote the column
  // name, so the cases expect "name: value" and not "name: v".
  template <class F>
  std::string read(F reader) {
    auto r = query_one(conn_, "SELECT v AS value FROM t", {}, reader);
    return r ? "ok" : r.error().text;
  }

  // Gives the tests a file straight below the root, with no data folder needed.
  struct Env : testing::TempEnv {
    std::string db_path_in_root() const { return (root() / "rows.db").string(); }
  } env_;
  // Declared after env_, so it is destroyed first and the connection ends before the environment
  // that holds its file.
  Connection conn_;
};

TEST_F(RowReadingTest, StrictKindsAgainstStoredTypes) {
  struct Case {
    const char* stored;
    const char* kind;
    std::string expected;
  };
  // The int32 cases sit on the limits: 2147483647 is the largest value that fits, and one more is
  // refused. In the text cases, byte 0xff can never begin a UTF-8 sequence, while e4 b8 is the
  // start of a three-byte one cut short; both faults lie at index 1, after the valid 0x41.
  const Case cases[] = {
      {"5", "integer", "ok"},
      {"NULL", "integer", "Invalid column type Null at index: 0, name: value"},
      {"'2024-01-01 10:00:00'", "integer", "Invalid column type Text at index: 0, name: value"},
      {"1.5", "integer", "Invalid column type Real at index: 0, name: value"},
      {"x'00'", "integer", "Invalid column type Blob at index: 0, name: value"},
      {"NULL", "opt_integer", "ok"},
      {"'5'", "opt_integer", "Invalid column type Text at index: 0, name: value"},
      {"2147483647", "int32", "ok"},
      {"2147483648", "int32", "Integer 2147483648 out of range at index 0"},
      {"-2147483649", "opt_int32", "Integer -2147483649 out of range at index 0"},
      {"NULL", "int32", "Invalid column type Null at index: 0, name: value"},
      {"2", "boolean", "ok"},
      {"NULL", "boolean", "Invalid column type Null at index: 0, name: value"},
      {"5", "text", "Invalid column type Integer at index: 0, name: value"},
      {"'5'", "text", "ok"},
      {"NULL", "text", "Invalid column type Null at index: 0, name: value"},
      {"NULL", "opt_text", "ok"},
      {"x'41'", "opt_text", "Invalid column type Blob at index: 0, name: value"},
      {"CAST(x'41ff42' AS TEXT)", "text",
       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index "
       "1"},
      {"CAST(x'41e4b8' AS TEXT)", "opt_text",
       "Conversion error from type Text at index: 0, incomplete utf-8 byte sequence from index 1"},
  };
  for (const auto& c : cases) {
    store(c.stored);
    std::string kind = c.kind;
    // The values read are dropped, since the readers return different types. The constant 0 gives
    // the lambda a single return type, and only success or failure matters.
    std::string got = read([&](Row& r) {
      if (kind == "integer")
        r.integer(0);
      else if (kind == "opt_integer")
        r.opt_integer(0);
      else if (kind == "int32")
        r.int32(0);
      else if (kind == "opt_int32")
        r.opt_int32(0);
      else if (kind == "boolean")
        r.boolean(0);
      else if (kind == "text")
        r.text(0);
      else
        r.opt_text(0);
      return 0;
    });
    EXPECT_EQ(got, c.expected) << c.stored << " read as " << c.kind;
  }
}

// Zero alone reads as false; 2 and -1 both read as true.
TEST_F(RowReadingTest, ValuesReadBackAsStored) {
  store("2");
  EXPECT_TRUE(*query_one(conn_, "SELECT v FROM t", {}, [](Row& r) { return r.boolean(0); }));
  store("-1");
  EXPECT_TRUE(*query_one(conn_, "SELECT v FROM t", {}, [](Row& r) { return r.boolean(0); }));
  store("0");
  EXPECT_FALSE(*query_one(conn_, "SELECT v FROM t", {}, [](Row& r) { return r.boolean(0); }));
  store("''");
  auto empty = query_one(conn_, "SELECT v FROM t", {}, [](Row& r) { return r.opt_text(0); });
  // Two levels are checked: the query succeeded, and the optional inside holds a value. An empty
  // text is thus kept apart from NULL.
  ASSERT_TRUE(empty && empty->has_value());
  EXPECT_EQ(**empty, "");
  // Too large for 32 bits, so a reader that narrowed the value would be caught.
  store("3000000000");
  EXPECT_EQ(*query_one(conn_, "SELECT v FROM t", {}, [](Row& r) { return r.integer(0); }),
            3000000000);
  store("0");
  EXPECT_EQ(*query_one(conn_, "SELECT v FROM t", {}, [](Row& r) { return r.time_text(0); }),
            "1970-01-01 00:00:00");
  store("'[\"a\", \"b\"]'");
  EXPECT_EQ(*query_one(conn_, "SELECT v FROM t", {}, [](Row& r) { return r.text_list(0); }),
            (std::vector<std::string>{"a", "b"}));
  // A list of numbers, broken JSON, NULL and an object each give an empty list. Unlike the strict
  // readers, text_list does not turn bad content into an error.
  for (const char* lenient : {"'[1]'", "'not json'", "NULL", "'{\"a\":1}'"}) {
    store(lenient);
    auto list = query_one(conn_, "SELECT v FROM t", {}, [](Row& r) { return r.text_list(0); });
    ASSERT_TRUE(list) << lenient;
    EXPECT_TRUE(list->empty()) << lenient;
  }
}

TEST_F(RowReadingTest, ListIsAllOrNothing) {
  ASSERT_TRUE(execute(conn_, "INSERT INTO t (v) VALUES (1), (2), (NULL), (4)"));
  int built = 0;
  // The counter goes up before the read, so the NULL in row 3 is included in it, and row 4 is
  // never visited.
  auto list = query_list(conn_, "SELECT v AS n FROM t ORDER BY rowid", {}, [&](Row& r) {
    ++built;
    return r.integer(0);
  });
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text, "Invalid column type Null at index: 0, name: n");
  EXPECT_EQ(built, 3);  // stopped at the failing row
  auto none = query_list(conn_, "SELECT v FROM t WHERE 0", {}, [](Row& r) { return r.integer(0); });
  // For a list no rows is a success; query_int below reports the same situation as an error.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(RowReadingTest, AccessLayerFailures) {
  ASSERT_TRUE(execute(conn_, "INSERT INTO t (v) VALUES (1), (2)"));
  // Two rows match and the first one is taken without complaint, so the ORDER BY decides the
  // result.
  auto first = query_int(conn_, "SELECT v FROM t ORDER BY v DESC");
  EXPECT_EQ(*first, 2);

  auto none = query_int(conn_, "SELECT v FROM t WHERE v > 5");
  EXPECT_EQ(none.error().text, "Query returned no rows");
  EXPECT_TRUE(none.error().is_no_rows());

  auto too_many = execute(conn_, "UPDATE t SET v = v + 1 WHERE v = ?", {1, 2});
  EXPECT_EQ(too_many.error().text, "Wrong number of parameters passed to query. Got 2, needed 1");
  // The count goes by the highest parameter number: ?2 stands alone, yet it needs two values.
  auto too_few = query_int(conn_, "SELECT v FROM t WHERE v = ?2", {1});
  EXPECT_EQ(too_few.error().text, "Wrong number of parameters passed to query. Got 1, needed 2");
  // 1 + 2 is still 3, so the refused update did not run with part of its values.
  EXPECT_EQ(*query_int(conn_, "SELECT SUM(v) FROM t"), 3);  // nothing changed

  auto returns_rows = execute(conn_, "SELECT v FROM t");
  EXPECT_EQ(returns_rows.error().text, "Execute returned results - did you mean to call query?");

  auto bad_index = query_one(conn_, "SELECT v FROM t", {}, [](Row& r) { return r.integer(3); });
  EXPECT_EQ(bad_index.error().text, "Invalid column index: 3");

  auto syntax = execute(conn_, "SELEC 1");
  EXPECT_EQ(syntax.error().text, "near \"SELEC\": syntax error in SELEC 1 at offset 0");
  auto missing = execute(conn_, "DELETE FROM nowhere");
  // Whether the engine reports an offset for this one depends on its version.
  EXPECT_EQ(missing.error().text.rfind("no such table: nowhere", 0), 0u) << missing.error().text;

  // On success execute returns the number of rows changed, here both.
  EXPECT_EQ(*execute(conn_, "UPDATE t SET v = v * 10"), 2);
  // An empty optional is bound as NULL.
  ASSERT_TRUE(execute(conn_, "INSERT INTO t (v) VALUES (?)", {std::optional<std::string>{}}));
  EXPECT_GT(last_insert_rowid(conn_), 0);
}

TEST_F(RowReadingTest, TransactionRollsBackUnlessCommitted) {
  {
    auto tx = Transaction::begin(conn_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(execute(conn_, "INSERT INTO t (v) VALUES (1)"));
  }
  // The insert succeeded inside the block, but the transaction object went out of scope without a
  // commit and took the row with it.
  EXPECT_EQ(*query_int(conn_, "SELECT COUNT(*) FROM t"), 0);
  {
    auto tx = Transaction::begin(conn_, Transaction::Mode::Immediate);
    ASSERT_TRUE(execute(conn_, "INSERT INTO t (v) VALUES (1)"));
    ASSERT_TRUE(tx->commit());
  }
  // After a commit the end of the scope undoes nothing.
  EXPECT_EQ(*query_int(conn_, "SELECT COUNT(*) FROM t"), 1);
}

}  // namespace
}  // namespace penlark::db
