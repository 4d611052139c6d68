#pragma once

#include <memory>

namespace penlark {

// GrpcClient: the writing-service connection manager; its client slots are filled by connect.
// Built empty once at start-up and shared; it guards its own state.
class GrpcClient {
 public:
  static std::shared_ptr<GrpcClient> create() { return std::make_shared<GrpcClient>(); }
};

}  // namespace penlark
