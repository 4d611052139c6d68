// A fake service, a manager pointed at it and the real dispatcher with the writing-service
// commands, all in a temporary home.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "commands/remote_service.h"
#include "dispatch/dispatcher.h"
#include "fake_service/fake_service.h"
#include "grpc/client.h"
#include "support/temp_env.h"

namespace penlark::testing {

// Hex of bytes, "10 01 18 01".
std::string hex(std::string_view bytes);

struct Harness {
  explicit Harness(GrpcClientSettings settings = {});

  dispatch::Outcome call(std::string_view command, std::string_view args_json);
  // Stores a signed-in user whose token is `token` (none: a user without a token).
  void sign_in(std::optional<std::string> token);

  TempEnv env;
  FakeWritingService service;
  std::shared_ptr<GrpcClient> grpc;
  dispatch::Runtime runtime{2, 2};
  std::shared_ptr<dispatch::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> dispatcher;
};

}  // namespace penlark::testing
