#include "grpc/harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/user_storage.h"

namespace penlark::testing {

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{}{:02X}", out.empty() ? "" : " ", c);
  return out;
}

Harness::Harness(GrpcClientSettings settings) {
  settings.default_address = service.address();
  grpc = GrpcClient::create(settings);
  state = std::make_shared<dispatch::AppState>();
  state->grpc = grpc;
  dispatcher =
      std::make_unique<dispatch::Dispatcher>(commands::remote_service_commands(), state, runtime);
}

dispatch::Outcome Harness::call(std::string_view command, std::string_view args_json) {
  return dispatch::invoke_and_wait(*dispatcher, command, args_json);
}

void Harness::sign_in(std::optional<std::string> token) {
  storage::StoredUserInfo user;
  user.id = 7;
  user.nickname = "tester";
  user.jwt_token = std::move(token);
  auto path = storage::user_config_file_path();
  ASSERT_TRUE(path) << path.error();
  auto saved = storage::user_storage_save(*path, user);
  ASSERT_TRUE(saved) << saved.error();
}

}  // namespace penlark::testing
