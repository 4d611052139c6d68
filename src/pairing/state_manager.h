#pragma once

#include <memory>

namespace penlark {

// PairingManager: the current pairing code and the pairing sessions.
// Built empty once at start-up and shared; it guards its own state.
class PairingManager {
 public:
  static std::shared_ptr<PairingManager> create() { return std::make_shared<PairingManager>(); }
};

}  // namespace penlark
