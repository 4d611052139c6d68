/*
 * Serialises runs through a process-wide table with one counted mutex per key; the constructor
 * joins or creates the entry, then waits on its mutex, and the last holder to leave removes it.
 */
#include "worldview/book_runs.h"

#include <map>
#include <mutex>

namespace penlark::worldview {

struct BookRunLock::Entry {
  std::mutex run;
  int holders = 0;  // guarded by the registry's mutex
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<BookRunLock::Entry>> entries;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives detached runs at exit
  return *r;
}

}  // namespace

BookRunLock::BookRunLock(std::string db_path, int64_t book_id)
    : key_(std::to_string(book_id) + '\n' + std::move(db_path)) {
  auto& r = registry();
  {
    std::lock_guard lock(r.mutex);
    auto& slot = r.entries[key_];
    if (!slot) slot = std::make_shared<Entry>();
    // Counted before the wait below, so a waiting run keeps the entry mapped and later runs meet
    // the same mutex.
    ++slot->holders;
    entry_ = slot;
  }
  entry_->run.lock();
}

BookRunLock::~BookRunLock() {
  entry_->run.unlock();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (--entry_->holders == 0) r.entries.erase(key_);
}

}  // namespace penlark::worldview
