#include "grpc/auth.h"

#include <fmt/format.h>

#include <string>

#include "common/output_line.h"
#include "storage/user_storage.h"

namespace penlark::rpc {

namespace {

void warn(AuthForm form, std::string_view text) {
  if (form == AuthForm::Silent) return;
  out_line(fmt::format("[WARN] {}{}", form == AuthForm::Tagged ? "[世界观推断] " : "", text));
}

// The gRPC library takes only visible ASCII and blanks in a text header value; anything else
// would abort the process inside the library, so it is refused here.
bool usable_header_value(std::string_view value) {
  for (unsigned char c : value)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

Status<std::string> add_auth_metadata(Metadata& metadata, AuthForm form) {
  auto path = storage::user_config_file_path();
  if (!path) {
    if (form == AuthForm::Silent) return {};
    return fail("创建存储失败: " + path.error());
  }
  auto user = storage::user_storage_load(*path);
  if (!user || !user->has_value()) {
    warn(form, "未找到存储的用户信息");
    return {};
  }
  const auto& token = (*user)->jwt_token;
  if (!token) {
    warn(form, "用户信息中没有 JWT Token");
    return {};
  }
  std::string value = "Bearer " + *token;
  if (!usable_header_value(value))
    return fail("Invalid token format: failed to parse metadata value");
  metadata["authorization"] = std::move(value);
  return {};
}

}  // namespace penlark::rpc
