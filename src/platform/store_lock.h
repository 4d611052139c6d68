// One running program per store: an exclusive lock on the store's own folder, taken before the
// program touches anything else on disk and held until the process ends. The folder is what
// holds the store, its transfers and backups, so nothing can delete or swap the lock while
// the store lives there (a file beside the store could be deleted, or replaced by a FIFO or a
// link, by anything that cleans the folder). The lock is the kernel's (flock), so it goes with
// the process however it ends, and its descriptor is close-on-exec, so no child (the web
// view's processes, the probe's curl) ever holds it.
#pragma once

#include <string>

#include "common/expected.h"

namespace penlark::platform {

// The folder whose lock stands for the store: the one the store's file lies in.
std::string store_lock_path(const std::string& db_path);

struct StoreLockRefusal {
  // Another process holds the lock: a program is running on this store.
  bool held_elsewhere = false;
  // Otherwise why the folder could not be opened or locked (the system's text).
  std::string reason;
};

// Takes the store's lock for the rest of the process's life; a second call for a store this
// process holds already succeeds at once. Never waits, and makes nothing.
Expected<void, StoreLockRefusal> hold_store_lock(const std::string& db_path);

}  // namespace penlark::platform
