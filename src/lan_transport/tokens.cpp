#include "lan_transport/tokens.h"

namespace penlark::lan_transport {
namespace {

bool visible_ascii(std::string_view v) {
  for (unsigned char c : v) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::optional<std::string> usable_header(const Request& request, std::string_view name) {
  auto value = request.header(name);
  if (!value || !visible_ascii(*value)) return std::nullopt;
  return std::string(*value);
}

constexpr std::string_view kBearer = "Bearer ";

}  // namespace

std::optional<std::string> extract_auth_token(const Request& request) {
  if (auto auth = usable_header(request, "Authorization");
      auth && auth->compare(0, kBearer.size(), kBearer) == 0) {
    return auth->substr(kBearer.size());
  }
  return usable_header(request, "X-Auth-Token");
}

std::optional<std::string> device_token_header(const Request& request) {
  return usable_header(request, "X-Device-Token");
}

}  // namespace penlark::lan_transport
