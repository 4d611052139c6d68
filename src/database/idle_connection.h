// One idle store connection per thread, taken again by the thread's next open of the same
// path: a fresh connection costs the engine a parse of the whole schema on its first
// statement, more than most commands' own reads. An idle connection holds no pass of the store
// gate, so a swap never waits for it; it is closed instead of taken once the gate has closed
// since, or once its path names another file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "database/store_file.h"

struct sqlite3;

namespace penlark::db {

// Where a store connection may go idle: the thread that opened it (whose slot it is), its
// path and the file the path named when it was opened.
struct IdleHome {
  std::thread::id thread;
  std::string path;
  FileIdentity file;
};

struct IdleConnection {
  sqlite3* db = nullptr;
  IdleHome home;
};

// Leaves the connection idle in this thread's slot; the one idle there before is closed. The
// caller still holds its gate pass, so no swap comes between its last statement and the
// generation noted here.
void keep_idle(IdleConnection idle);

// This thread's idle connection for `path` when the gate has not closed since it went idle
// and its file is still the one at the path; any other idle connection is closed.
std::optional<IdleConnection> take_idle(const std::string& path);

// Closes this thread's idle connection, for a caller that needs the store file closed by it.
void close_idle_connection();

}  // namespace penlark::db
