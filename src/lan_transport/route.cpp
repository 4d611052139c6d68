#include "lan_transport/route.h"

#include "common/percent_decode.h"

namespace penlark::lan_transport {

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
    return {&route, percent_decode_bytes(segment)};
  }
  return {};
}

}  // namespace penlark::lan_transport
