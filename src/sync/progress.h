#pragma once

#include <memory>

namespace penlark {

// SyncProgressTracker: the progress of the current database transfer.
// Built empty once at start-up and shared; it guards its own state.
class SyncProgressTracker {
 public:
  static std::shared_ptr<SyncProgressTracker> create() { return std::make_shared<SyncProgressTracker>(); }
};

}  // namespace penlark
