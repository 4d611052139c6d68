// One running program per store: an exclusive lock on a file beside the store, taken before
// the program touches anything else on disk and held until the process ends. The lock is the
// kernel's (flock), so it goes with the process however it ends, and its descriptor is
// close-on-exec, so no child (the web view's processes, the probe's curl) ever holds it.
#pragma once

#include <string>

#include "common/expected.h"

namespace penlark::platform {

// "<store>.lock" ("tamberly.db.lock").
std::string store_lock_path(const std::string& db_path);

struct StoreLockRefusal {
  // Another process holds the lock: a program is running on this store.
  bool held_elsewhere = false;
  // Otherwise why the lock file could not be opened or locked (the system's text).
  std::string reason;
};

// Takes the store's lock for the rest of the process's life; a second call for a store this
// process holds already succeeds at once. Never waits.
Expected<void, StoreLockRefusal> hold_store_lock(const std::string& db_path);

}  // namespace penlark::platform
