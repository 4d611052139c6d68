#pragma once

#include <memory>

namespace penlark {

// DeviceManager: the registry of phones announced to the LAN server.
// Built empty once at start-up and shared; it guards its own state.
class DeviceManager {
 public:
  static std::shared_ptr<DeviceManager> create() { return std::make_shared<DeviceManager>(); }
};

}  // namespace penlark
