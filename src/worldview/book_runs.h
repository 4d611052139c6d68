// One inference run per book at a time: a run reads what the previous one wrote, so two
// saves in a row never insert the same element twice nor number two snapshots alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace penlark::worldview {

// Held for the whole run; other runs of the same book (same store) wait for it. Runs of
// other books go on at once.
class BookRunLock {
 public:
  BookRunLock(std::string db_path, int64_t book_id);
  ~BookRunLock();
  BookRunLock(const BookRunLock&) = delete;
  BookRunLock& operator=(const BookRunLock&) = delete;

  struct Entry;

 private:
  std::string key_;
  std::shared_ptr<Entry> entry_;
};

}  // namespace penlark::worldview
