#include "database/idle_connection.h"

#include <sqlite3.h>

#include <utility>

#include "database/store_gate.h"

namespace penlark::db {
namespace {

struct IdleSlot {
  IdleConnection idle;
  uint64_t generation = 0;
  ~IdleSlot();
};

// Set when the thread's slot is gone at its exit: a connection dropped later (by another
// thread-exit destructor) is closed, never kept in a destroyed slot.
thread_local bool slot_ended = false;

IdleSlot::~IdleSlot() {
  sqlite3_close_v2(idle.db);
  slot_ended = true;
}

IdleSlot* this_thread_slot() {
  if (slot_ended) return nullptr;
  thread_local IdleSlot slot;
  return &slot;
}

}  // namespace

void keep_idle(IdleConnection idle) {
  IdleSlot* slot = this_thread_slot();
  if (!slot) {
    sqlite3_close_v2(idle.db);
    return;
  }
  sqlite3_close_v2(slot->idle.db);
  slot->idle = std::move(idle);
  slot->generation = store_generation();
}

std::optional<IdleConnection> take_idle(const std::string& path) {
  IdleSlot* slot = this_thread_slot();
  if (!slot || !slot->idle.db) return std::nullopt;
  IdleConnection idle = std::exchange(slot->idle, {});
  // The file noted at the open against the path's now, and the engine's check of the file it
  // has open (by inode alone) against the path's.
  if (idle.home.path == path && slot->generation == store_generation() &&
      file_identity(path) == idle.home.file && !file_replaced(idle.db))
    return idle;
  sqlite3_close_v2(idle.db);
  return std::nullopt;
}

void close_idle_connection() {
  if (IdleSlot* slot = this_thread_slot()) sqlite3_close_v2(std::exchange(slot->idle.db, nullptr));
}

}  // namespace penlark::db
