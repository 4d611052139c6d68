/*
 * Wraps SQLite connections, statements, rows and transactions, and turns engine failures into
 * DatabaseError values. open_connection enters the gate, then reuses an idle connection for the
 * path or opens and sets up a new one; release hands a fit one back to the idle store and closes
 * the rest. A statement is prepared, bound and stepped, and a Row then reads its columns, keeping
 * the first error in itself so that a reader can check once after several reads. A transaction not
 * committed is rolled back by its destructor.
 */
#include "database/connection.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "common/time_text.h"
#include "common/utf8.h"
#include "database/store_file.h"

namespace penlark::db {
namespace {

// The message comes from the connection's last failure, so this has to run before another call on
// that connection replaces it. Without a connection or a message, the code's own description is
// used.
DatabaseError engine_error(sqlite3* db, int code) {
  // What the engine says of a file replaced under it ("attempt to write a readonly database",
  // "disk I/O error", "database disk image is malformed") would tell the writer the store is
  // broken; it is not: it is being replaced by the phone's.
  const int family = code & 0xff;
  // Extended codes keep the primary code in the low byte: 266, a failed read, gives 10,
  // SQLITE_IOERR.
  if ((family == SQLITE_READONLY || family == SQLITE_IOERR || family == SQLITE_CORRUPT) &&
      file_replaced(db))
    return {DatabaseError::Kind::EngineFailure, kStoreReplacedText};
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  if (msg && *msg) return {DatabaseError::Kind::EngineFailure, msg};
  return {DatabaseError::Kind::EngineFailure,
          fmt::format("Error code {}: {}", code, sqlite3_errstr(code))};
}

// Whether a store connection serves the next command as a fresh one would: on the thread
// whose slot it goes to, outside a transaction, no statement left, foreign keys enforced. A
// book's deletion switches enforcement off on its connection; it is switched back here, where
// no transaction is open, so it holds from the next command's first statement as on a fresh one.
bool fit_to_idle(sqlite3* db, const IdleHome& home) {
  if (home.thread != std::this_thread::get_id()) return false;
  if (sqlite3_get_autocommit(db) == 0 || sqlite3_next_stmt(db, nullptr) != nullptr) return false;
  int enforced = 0;
  // SQLite writes the resulting setting into enforced. A connection where it did not take hold is
  // closed, not kept.
  return sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enforced) == SQLITE_OK &&
         enforced == 1;
}

// A name of a file of its own: not the engine's memory or temporary store, nor a URI (which
// may name either).
bool names_plain_file(const std::string& path) {
  // A path refused here gets no home in open_connection, so release closes its connection instead
  // of keeping it.
  return !path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0;
}

const char* storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

DatabaseError no_rows_error() { return {DatabaseError::Kind::NoRows, "Query returned no rows"}; }

Connection::Connection(sqlite3* handle) : handle_(handle) {}

// With statements still unfinalized, sqlite3_close_v2 puts off the real close until the last of
// them is finalized.
void Connection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The connection held so far goes through release first, so it can still be kept idle;
    // overwriting the handle would simply close it.
    release();
    pass_ = std::move(other.pass_);
    handle_ = std::move(other.handle_);
    engine_words_ = other.engine_words_;
    home_ = std::move(other.home_);
  }
  return *this;
}

// Needs a home to keep the handle, which open_file does not give. Afterwards the object is empty,
// and a second call finds no handle to act on.
void Connection::release() {
  if (sqlite3* db = handle_.get(); db && home_ && fit_to_idle(db, *home_))
    keep_idle({handle_.release(), std::move(*home_)});
  handle_.reset();
  home_.reset();
  // Given up last, so the pass covers the hand-over or the close.
  pass_ = GatePass();
}

// Opens a file outside the gate and the idle store, without enforcing foreign keys. Neither mode
// creates a missing file.
DbResult<Connection> open_file(const std::string& path, FileOpening opening) {
  sqlite3* raw = nullptr;
  int flags = (opening == FileOpening::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
              SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Wrapped before rc is looked at, because a failed open can still return a handle that has to be
  // closed.
  Connection conn(raw);
  conn.engine_words_ = true;
  if (rc != SQLITE_OK) {
    const char* msg = raw ? sqlite3_errmsg(raw) : nullptr;
    return fail(
        DatabaseError{DatabaseError::Kind::EngineFailure, msg && *msg ? msg : "out of memory"});
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  return conn;
}

// Overwrites the main database of one connection with that of the other. Errors are read from the
// destination, where SQLite records them for a backup.
DbStatus copy_all_pages(Connection& from, Connection& to) {
  sqlite3_backup* b = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  if (!b) return fail(engine_error(to.get(), SQLITE_ERROR));
  int rc;
  int waits = 0;
  do {
    rc = sqlite3_backup_step(b, -1);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      // Allows 500 sleeps of 20 ms, about ten seconds. The next busy answer leaves the loop with
      // rc still busy, which is reported as a failure below.
      if (++waits > 500) break;
      sqlite3_sleep(20);
    }
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  // Finished on failure too, since the backup object would otherwise stay attached to both
  // connections.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) return fail(engine_error(to.get(), rc));
  return {};
}

DbResult<Connection> open_connection(const std::string& path, Opening opening) {
  GatePass pass = GatePass::enter();
  // An idle connection skips the setup below: its error codes and busy timeout stay with the
  // handle, and fit_to_idle has switched foreign keys back on.
  if (auto idle = take_idle(path)) {
    Connection conn(idle->db);
    conn.hold(std::move(pass));
    // The home travels back with the handle, so this connection can go idle again after use.
    conn.home_ = std::move(idle->home);
    return conn;
  }
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (opening == Opening::CreateWhenMissing) flags |= SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection conn(raw);
  conn.hold(std::move(pass));
  if (rc != SQLITE_OK) {
    auto err = engine_error(raw, rc);
    // The engine's message does not say which file could not be opened.
    if (rc == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_CANTOPEN) err.text += ": " + path;
    return fail(std::move(err));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  // Debian's engine leaves enforcement off by default; the schema's references rely on it.
  PL_TRY(execute(conn, "PRAGMA foreign_keys = ON"));
  // Noted after the engine's open: a file renamed over the path in between is caught when the
  // connection is taken again, by the engine's own check of the file it has open.
  if (auto file = names_plain_file(path) ? file_identity(path) : std::nullopt)
    conn.home_ = IdleHome{std::this_thread::get_id(), path, *file};
  return conn;
}

void Statement::Finalizer::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

// Compiles only the first statement of sql; text after it is ignored. The length is passed, so sql
// needs no terminating NUL. The statement keeps the raw connection pointer for its error messages.
DbResult<Statement> Statement::prepare(Connection& conn, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  sqlite3* db = conn.get();
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(raw);
    int offset = sqlite3_error_offset(db);
    // The offset is -1 when the error points at no place in the SQL. Otherwise the text and
    // position are added, as in: near "SELEC": syntax error in SELEC 1 at offset 0. Connections
    // marked engine_words get the engine's message alone.
    if ((rc & 0xff) == SQLITE_ERROR && offset >= 0 && !conn.engine_words()) {
      return fail(
          DatabaseError{DatabaseError::Kind::EngineInputFailure,
                        fmt::format("{} in {} at offset {}", sqlite3_errmsg(db), sql, offset)});
    }
    return fail(engine_error(db, rc));
  }
  return Statement(db, raw);
}

DbStatus Statement::bind(const Params& params) {
  int needed = sqlite3_bind_parameter_count(stmt_.get());
  size_t given = params.size();
  if (given != static_cast<size_t>(needed)) {
    // Surplus parameters are reported as one too many, however many there are: 5 given for 2 reads
    // "Got 3, needed 2", while 1 given reads "Got 1, needed 2".
    size_t shown = given > static_cast<size_t>(needed) ? needed + 1 : given;
    return fail(
        DatabaseError{DatabaseError::Kind::ParameterCountMismatch,
                      fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                                  shown, needed)});
  }
  for (int i = 0; i < needed; ++i) {
    const auto& v = params[i].value();
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(stmt_.get(), i + 1);
    } else if (auto n = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt_.get(), i + 1, *n);
    } else {
      std::string_view s = std::holds_alternative<std::string>(v)
                               ? std::string_view(std::get<std::string>(v))
                               : std::get<std::string_view>(v);
      // SQLITE_STATIC makes SQLite keep the pointer without copying, so the text behind params
      // must live unchanged until the statement is finished with it.
      rc = sqlite3_bind_text64(stmt_.get(), i + 1, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return fail(engine_error(db_, rc));
  }
  return {};
}

// True means a row is ready to read, false that the rows have ended. Both the end and a failure
// reset the statement, which ends its hold on the database and lets it run again.
DbResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt_.get());
    return false;
  }
  auto err = engine_error(db_, rc);
  sqlite3_reset(stmt_.get());
  return fail(std::move(err));
}

DbStatus Statement::reset() {
  // sqlite3_reset returns the code of a preceding failed step, so an error here need not mean that
  // the reset failed. Bound values are kept.
  int rc = sqlite3_reset(stmt_.get());
  if (rc != SQLITE_OK) return fail(engine_error(db_, rc));
  return {};
}

// Runs one statement that yields no rows; a single step carries it to its end. The returned count
// is meaningful after INSERT, UPDATE or DELETE; after others, such as BEGIN, it is still that of
// an earlier change.
DbResult<int64_t> execute(Connection& conn, std::string_view sql, const Params& params) {
  auto stmt = PL_TRY(Statement::prepare(conn, sql));
  PL_CHECK(stmt.bind(params));
  int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) {
    sqlite3_reset(stmt.get());
    return fail(DatabaseError{DatabaseError::Kind::ExecuteReturnedResults,
                              "Execute returned results - did you mean to call query?"});
  }
  if (rc != SQLITE_DONE) {
    auto err = engine_error(conn.get(), rc);
    sqlite3_reset(stmt.get());
    return fail(std::move(err));
  }
  PL_CHECK(stmt.reset());
  return static_cast<int64_t>(sqlite3_changes64(conn.get()));
}

int64_t last_insert_rowid(Connection& conn) { return sqlite3_last_insert_rowid(conn.get()); }

// A NULL in the first column is a type mismatch, so a SUM that may meet no rows needs a COALESCE
// in its SQL.
DbResult<int64_t> query_int(Connection& conn, std::string_view sql, const Params& params) {
  return query_one(conn, sql, params, [](Row& r) { return r.integer(0); });
}

// ---- Row -------------------------------------------------------------------

// Each column is fetched once per read and its type and contents taken from the value: the
// column calls each go through the statement's checks again.
Row::Row(sqlite3_stmt* stmt) : stmt_(stmt), columns_(sqlite3_column_count(stmt)) {}

// Column reads pass through here. Once an error is set it returns null, so later reads leave the
// first error in place. The value belongs to the statement and lasts only until its next step or
// reset.
sqlite3_value* Row::column(int col) {
  if (!ok()) return nullptr;
  if (col < 0 || col >= columns_) {
    error_ = DatabaseError{DatabaseError::Kind::ColumnIndexOutOfRange,
                           fmt::format("Invalid column index: {}", col)};
    return nullptr;
  }
  return sqlite3_column_value(stmt_, col);
}

// Names the type that was found, not the one wanted, as in: Invalid column type Text at index: 2,
// name: title.
void Row::mismatch(int col, int storage) {
  const char* name = sqlite3_column_name(stmt_, col);
  error_ = DatabaseError{DatabaseError::Kind::ColumnTypeMismatch,
                         fmt::format("Invalid column type {} at index: {}, name: {}",
                                     storage_name(storage), col, name ? name : "")};
}

// Takes stored integers only. The text '12' is a mismatch, although SQLite's own conversion would
// give 12.
std::optional<int64_t> Row::checked_integer(sqlite3_value* v, int col) {
  int t = sqlite3_value_type(v);
  if (t != SQLITE_INTEGER) {
    mismatch(col, t);
    return std::nullopt;
  }
  return sqlite3_value_int64(v);
}

// Gives 0 on failure as well, so only ok() tells a stored 0 from an error.
int64_t Row::integer(int col) {
  sqlite3_value* v = column(col);
  if (!v) return 0;
  return checked_integer(v, col).value_or(0);
}

std::optional<int64_t> Row::opt_integer(int col) {
  sqlite3_value* v = column(col);
  if (!v || sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
  return checked_integer(v, col);
}

int32_t Row::int32(int col) {
  sqlite3_value* v = column(col);
  if (!v) return 0;
  auto n = checked_integer(v, col);
  if (!n) return 0;
  // 3000000000 is stored without trouble but exceeds 2147483647, so it is an error here, not a
  // wrapped number.
  if (*n < INT32_MIN || *n > INT32_MAX) {
    error_ = DatabaseError{DatabaseError::Kind::IntegerOutOfRange,
                           fmt::format("Integer {} out of range at index {}", *n, col)};
    return 0;
  }
  return static_cast<int32_t>(*n);
}

std::optional<int32_t> Row::opt_int32(int col) {
  sqlite3_value* v = column(col);
  // NULL is sorted out first because int32 would record it as a mismatch. An empty result with
  // ok() still true therefore means NULL.
  if (!v || sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
  int32_t n = int32(col);
  return ok() ? std::optional<int32_t>(n) : std::nullopt;
}

bool Row::boolean(int col) { return integer(col) != 0; }

std::string_view Row::checked_text(sqlite3_value* v, int col) {
  int t = sqlite3_value_type(v);
  if (t != SQLITE_TEXT) {
    mismatch(col, t);
    return {};
  }
  // The text is fetched before its length, since fetching may convert the encoding and change the
  // byte count.
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  int n = sqlite3_value_bytes(v);
  std::string_view s(p ? p : "", static_cast<size_t>(n));
  if (!check_text_ || !find_utf8_fault(s)) [[likely]]
    return s;
  // Scans the text again to describe the fault, a cost paid only for bad text.
  if (auto bad = utf8_error(s)) {
    error_ =
        DatabaseError{DatabaseError::Kind::TextNotUtf8,
                      fmt::format("Conversion error from type Text at index: {}, {}", col, *bad)};
    return {};
  }
  return s;
}

// The view points into SQLite's memory and ends with the row; text makes a copy that outlives it.
std::string_view Row::text_view(int col) {
  sqlite3_value* v = column(col);
  if (!v) return {};
  return checked_text(v, col);
}

std::optional<std::string_view> Row::opt_text_view(int col) {
  sqlite3_value* v = column(col);
  if (!v || sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
  std::string_view s = checked_text(v, col);
  return ok() ? std::optional<std::string_view>(s) : std::nullopt;
}

std::string Row::text(int col) { return std::string(text_view(col)); }

std::optional<std::string> Row::opt_text(int col) {
  auto v = opt_text_view(col);
  return v ? std::optional<std::string>(std::in_place, *v) : std::nullopt;
}

TimeText Row::time(int col) {
  int64_t v = integer(col);
  // A failed read gives an empty text; formatting its 0 would show a believable 1970 date.
  return ok() ? unix_time_text(v) : TimeText();
}

std::optional<TimeText> Row::opt_time(int col) {
  auto v = opt_integer(col);
  if (!v) return std::nullopt;
  return unix_time_text(*v);
}

std::string Row::time_text(int col) { return time(col).str(); }

std::optional<std::string> Row::opt_time_text(int col) {
  auto t = opt_time(col);
  return t ? std::optional<std::string>(t->str()) : std::nullopt;
}

// NULL, malformed JSON and JSON that is not an array all give an empty list without setting an
// error.
std::vector<std::string> Row::text_list(int col) {
  auto raw = opt_text(col);
  std::vector<std::string> out;
  if (!raw) return out;
  auto parsed = nlohmann::json::parse(*raw, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return out;
  for (const auto& item : parsed) {
    // One item of another type empties the whole list: ["a", 1] gives nothing, not just "a".
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

// ---- Transaction -----------------------------------------------------------

DbResult<Transaction> Transaction::begin(Connection& conn, Mode mode) {
  // Immediate takes the write lock at once, deferred only at the first write. The transaction
  // keeps a pointer to conn, which must outlive it.
  PL_TRY(execute(conn, mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(&conn);
}

DbStatus Transaction::commit() {
  // A failed COMMIT leaves the transaction open: the destructor still rolls it back.
  PL_TRY(execute(*conn_, "COMMIT"));
  // Tells the destructor that there is nothing left to roll back.
  conn_ = nullptr;
  return {};
}

Transaction::~Transaction() {
  if (conn_) (void)execute(*conn_, "ROLLBACK");
}

}  // namespace penlark::db
