// One SQLite connection per repository call; statements, rows and transactions over it.
//
// A Connection is used by the thread that opened it only (the engine's mutex is off). A store
// connection dropped between commands is kept idle for the thread's next one (idle_connection.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/time_text.h"
#include "database/error.h"
#include "database/idle_connection.h"
#include "database/store_gate.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace penlark::db {

// How open_file opens a file (below).
enum class FileOpening { ReadOnly, ReadWrite };

// Whether opening may make the file: a store is made on a first start, never for a file that
// should be there and is not (it would be an empty store taken for the real one).
enum class Opening { CreateWhenMissing, ExistingOnly };

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* handle);
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection() { release(); }
  sqlite3* get() const { return handle_.get(); }
  explicit operator bool() const { return handle_ != nullptr; }
  // Keeps the store gate's pass for as long as the handle is open.
  void hold(GatePass pass) { pass_ = std::move(pass); }
  // Whether a failure is worded by the engine alone (a file opened with open_file).
  bool engine_words() const { return engine_words_; }

 private:
  friend DbResult<Connection> open_file(const std::string& path, FileOpening opening);
  friend DbResult<Connection> open_connection(const std::string& path, Opening opening);
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  // Leaves the handle idle on its thread when it can serve the next command as a fresh one,
  // else closes it; then gives up the pass.
  void release();
  GatePass pass_;  // declared first: released after the handle is closed
  std::unique_ptr<sqlite3, Closer> handle_;
  bool engine_words_ = false;
  std::optional<IdleHome> home_;  // a store connection's: where it may go idle
};

// The store's connections: through the store gate; read-write, created when missing (unless
// ExistingOnly), URI names, no mutex, extended codes, busy timeout 5000 ms and foreign keys
// enforced. A file that cannot be opened is named in the error. The connection this thread
// left idle on the same file is taken instead of a new one.
DbResult<Connection> open_connection(const std::string& path,
                                     Opening opening = Opening::CreateWhenMissing);

// The files the transfer code checks and copies: a received file, a snapshot, the two ends of
// a backup, the store itself while a swap holds the gate closed. Never created, outside the
// store gate (whoever reads the store through it holds a pass), no mutex, extended codes, busy
// timeout 5000 ms and no other setting; a failure is the engine's message alone, as the
// transfer steps report it.
DbResult<Connection> open_file(const std::string& path, FileOpening opening);

// Copies every page of `from` into `to` in one step of the engine's backup API: a consistent
// snapshot, the source's read lock held throughout while writers wait (a writer holding the
// source for more than about 10 s fails the copy).
DbStatus copy_all_pages(Connection& from, Connection& to);

// The engine's own files beside a database file "X": "X-journal", "X-wal", "X-shm".
inline constexpr const char* kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// A positional value bound to "?" / "?N" parameters.
class Param {
 public:
  using Value = std::variant<std::monostate, int64_t, std::string_view, std::string>;

  Param(std::nullptr_t) {}
  Param(std::nullopt_t) {}
  template <class I>
  requires std::is_integral_v<I> Param(I v) : v_(static_cast<int64_t>(v)) {}
  Param(const char* s) : v_(std::string_view(s)) {}
  Param(std::string_view s) : v_(s) {}
  Param(const std::string& s) : v_(std::string_view(s)) {}
  Param(std::string&& s) : v_(std::move(s)) {}
  // Taken by value: an optional's text is owned, never viewed.
  template <class T>
  Param(std::optional<T> o) {
    if (o) *this = Param(std::move(*o));
  }

  const Value& value() const { return v_; }

 private:
  Value v_;
};
using Params = std::vector<Param>;

class Row;

class Statement {
 public:
  static DbResult<Statement> prepare(Connection& conn, std::string_view sql);
  DbStatus bind(const Params& params);
  // true when a row is ready, false at the end of the result.
  DbResult<bool> step();
  DbStatus reset();
  sqlite3_stmt* get() const { return stmt_.get(); }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* s) : db_(db), stmt_(s) {}
  sqlite3* db_ = nullptr;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// Strict column reads by position. The first failing read is kept and every
// later read gives a default value, so readers can build a record in one
// expression and the query checks error() once.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt);

  int64_t integer(int col);
  std::optional<int64_t> opt_integer(int col);
  int32_t int32(int col);
  std::optional<int32_t> opt_int32(int col);
  bool boolean(int col);
  std::string text(int col);
  std::optional<std::string> opt_text(int col);
  // The same checks, the text left in the engine's buffer: valid until the next step.
  std::string_view text_view(int col);
  std::optional<std::string_view> opt_text_view(int col);
  // For a second walk over rows this snapshot has already read and checked: their texts are
  // not checked for UTF-8 again.
  void assume_checked_text() { check_text_ = false; }
  // Unix seconds turned into record time text.
  std::string time_text(int col);
  std::optional<std::string> opt_time_text(int col);
  // The same text held in place, for rows written straight into an answer.
  TimeText time(int col);
  std::optional<TimeText> opt_time(int col);
  // A column holding JSON array text of texts; anything else gives an empty list.
  std::vector<std::string> text_list(int col);

  // The reads above chosen by the member they fill, for a record template that is read both
  // as owned copies and as a view into the row.
  void read_text(int col, std::string& out) { out = text(col); }
  void read_text(int col, std::string_view& out) { out = text_view(col); }
  void read_text(int col, std::optional<std::string>& out) { out = opt_text(col); }
  void read_text(int col, std::optional<std::string_view>& out) { out = opt_text_view(col); }
  void read_time(int col, std::string& out) { out = time_text(col); }
  void read_time(int col, TimeText& out) { out = time(col); }
  void read_time(int col, std::optional<std::string>& out) { out = opt_time_text(col); }
  void read_time(int col, std::optional<TimeText>& out) { out = opt_time(col); }

  bool ok() const { return !error_.has_value(); }
  const std::optional<DatabaseError>& error() const { return error_; }
  DatabaseError take_error() { return std::move(*error_); }

 private:
  // The column's value when the index is in range and no read failed before; it stays
  // valid until the next read of the same column or the next step.
  sqlite3_value* column(int col);
  std::optional<int64_t> checked_integer(sqlite3_value* v, int col);
  std::string_view checked_text(sqlite3_value* v, int col);
  void mismatch(int col, int storage);
  sqlite3_stmt* stmt_;
  int columns_;  // fixed for the statement: counted once, not on every read
  std::optional<DatabaseError> error_;
  bool check_text_ = true;
};

// Executes a statement that yields no row; gives the number of changed rows.
DbResult<int64_t> execute(Connection& conn, std::string_view sql, const Params& params = {});

int64_t last_insert_rowid(Connection& conn);

template <class F>
using RowRecord = std::invoke_result_t<F, Row&>;

// Every row through the reader, in row order; the first failure fails the whole list.
template <class F>
DbResult<std::vector<RowRecord<F>>> query_list(Connection& conn, std::string_view sql,
                                               const Params& params, F&& reader) {
  auto stmt = PL_TRY(Statement::prepare(conn, sql));
  PL_CHECK(stmt.bind(params));
  std::vector<RowRecord<F>> out;
  for (;;) {
    bool has_row = PL_TRY(stmt.step());
    if (!has_row) break;
    Row row(stmt.get());
    auto record = reader(row);
    if (!row.ok()) return fail(row.take_error());
    out.push_back(std::move(record));
  }
  return out;
}

// The first row through the reader; no row is NoRows.
template <class F>
DbResult<RowRecord<F>> query_one(Connection& conn, std::string_view sql, const Params& params,
                                 F&& reader) {
  auto stmt = PL_TRY(Statement::prepare(conn, sql));
  PL_CHECK(stmt.bind(params));
  bool has_row = PL_TRY(stmt.step());
  if (!has_row) return fail(no_rows_error());
  Row row(stmt.get());
  auto record = reader(row);
  if (!row.ok()) return fail(row.take_error());
  return record;
}

// query_one with NoRows taken as absence.
template <class F>
DbResult<std::optional<RowRecord<F>>> query_optional(Connection& conn, std::string_view sql,
                                                     const Params& params, F&& reader) {
  auto r = query_one(conn, sql, params, std::forward<F>(reader));
  if (!r) {
    if (r.error().is_no_rows()) return std::optional<RowRecord<F>>{};
    return fail(std::move(r).error());
  }
  return std::optional<RowRecord<F>>(std::move(r).value());
}

// One integer from the first column of the first row (COUNT(*) and the like).
DbResult<int64_t> query_int(Connection& conn, std::string_view sql, const Params& params = {});

// Rolls back in its destructor unless committed.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate };
  static DbResult<Transaction> begin(Connection& conn, Mode mode = Mode::Deferred);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  DbStatus commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

}  // namespace penlark::db
