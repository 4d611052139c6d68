#pragma once

#include <memory>

namespace penlark {

// WsClients: the registry of connected WebSocket clients.
// Built empty once at start-up and shared; it guards its own state.
class WsClients {
 public:
  static std::shared_ptr<WsClients> create() { return std::make_shared<WsClients>(); }
};

}  // namespace penlark
