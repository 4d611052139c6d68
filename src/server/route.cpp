#include "server/route.h"

namespace penlark::server {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

RouteMatch match_route(const std::vector<Route>& routes, std::string_view path) {
  for (const Route& route : routes) {
    std::string_view pattern = route.pattern;
    size_t brace = pattern.find('{');
    if (brace == std::string_view::npos) {
      if (pattern == path) return {&route, {}};
      continue;
    }
    std::string_view prefix = pattern.substr(0, brace);
    if (path.size() <= prefix.size() || path.substr(0, prefix.size()) != prefix) continue;
    std::string_view segment = path.substr(prefix.size());
    if (segment.find('/') != std::string_view::npos) continue;
    return {&route, percent_decode(segment)};
  }
  return {};
}

}  // namespace penlark::server
