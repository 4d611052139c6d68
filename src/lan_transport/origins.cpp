/*
 * Decides whether a request's Host and page origin are acceptable, and writes the CORS headers for
 * browsers. The session calls host_allowed() first, then refuses() once the route is known, and
 * only after that answers a preflight. Other replies get their grant from add_cors_headers() after
 * the handler has run, if grants() agrees.
 */
#include "lan_transport/origins.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/system/error_code.hpp>

#include "lan_transport/config.h"

namespace penlark::lan_transport {
namespace {

// The host part of a Host value: "a.b.c.d:9527" → "a.b.c.d", "[::1]:80" → "::1".
std::string host_part(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    // An unclosed bracket is returned whole; it does not parse as an address, so host_allowed()
    // refuses it.
    if (close == std::string_view::npos) return std::string(host);
    return std::string(host.substr(1, close - 1));
  }
  size_t colon = host.rfind(':');
  // A port is cut only when there is a single colon. A bare "::1" has more and stays whole.
  if (colon != std::string_view::npos && host.find(':') == colon) host = host.substr(0, colon);
  return std::string(host);
}

constexpr std::string_view kMaxAge = "3600";

}  // namespace

bool host_allowed(std::optional<std::string_view> host, const boost::asio::ip::address& local) {
  if (!host) return true;
  std::string name = boost::algorithm::to_lower_copy(host_part(*host));
  if (name.empty()) return false;
  if (name == "localhost") return true;
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(name, ec);
  if (ec) return false;
  if (address.is_loopback()) return true;
  if (local.is_v6() && local.to_v6().is_v4_mapped() && address.is_v4())
    return address.to_v4() == local.to_v6().to_v4();
  return address == local;
}

OriginPolicy::OriginPolicy(std::vector<std::string> extra_origins)
    : origins_(std::move(extra_origins)) {
  // The app's own origin is in the list even when no extra ones are set.
  origins_.insert(origins_.begin(), kAppOrigin);
}

bool OriginPolicy::trusted(std::string_view origin) const {
  for (const auto& o : origins_) {
    if (o == origin) return true;
  }
  return false;
}

bool OriginPolicy::refuses(Origins answered, const Request& request) const {
  if (answered == Origins::kAnyPage) return false;
  // Origin decides alone when present; Sec-Fetch-Site is read only without it. There "same-site"
  // is refused too, and a request with neither header passes, as from clients that are not
  // browsers.
  if (auto origin = request.header("Origin")) return !trusted(*origin);
  if (auto site = request.header("Sec-Fetch-Site")) {
    return !(boost::algorithm::iequals(*site, "same-origin") ||
             boost::algorithm::iequals(*site, "none"));
  }
  return false;
}

bool OriginPolicy::grants(Origins answered, const Request& request) const {
  auto origin = request.header("Origin");
  if (!origin) return false;
  return answered == Origins::kAnyPage || trusted(*origin);
}

void add_cors_headers(Reply& reply, const Request& request) {
  auto origin = request.header("Origin");
  if (!origin) return;
  // The origin is echoed because browsers reject "*" on requests with credentials.
  reply.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
  reply.headers.emplace_back("Access-Control-Allow-Credentials", "true");
  std::string exposed;
  // Only headers already in the reply are listed, so call this after the route has added its own.
  // A reply with ETag and Allow exposes "ETag, Allow".
  for (const auto& [name, value] : reply.headers) {
    if (boost::algorithm::istarts_with(name, "Access-Control-")) continue;
    if (!exposed.empty()) exposed += ", ";
    exposed += name;
  }
  if (!exposed.empty()) reply.headers.emplace_back("Access-Control-Expose-Headers", exposed);
  reply.headers.emplace_back(
      "Vary", "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
}

bool is_preflight(const Request& request) {
  return request.method == http::verb::options && request.header("Origin") &&
         request.header("Access-Control-Request-Method");
}

// Grants whatever method and headers are asked for without looking at the origin, so refuses()
// must have passed the request first.
Reply preflight_reply(const Request& request) {
  Reply reply = empty_reply(http::status::ok);
  reply.headers.emplace_back("Access-Control-Allow-Origin",
                             std::string(request.header("Origin").value_or("")));
  reply.headers.emplace_back("Access-Control-Allow-Credentials", "true");
  reply.headers.emplace_back(
      "Access-Control-Allow-Methods",
      std::string(request.header("Access-Control-Request-Method").value_or("")));
  // Browsers leave this header out when the page adds no special headers, and the reply then names
  // none.
  if (auto headers = request.header("Access-Control-Request-Headers"))
    reply.headers.emplace_back("Access-Control-Allow-Headers", std::string(*headers));
  reply.headers.emplace_back("Access-Control-Max-Age", std::string(kMaxAge));
  reply.headers.emplace_back(
      "Vary", "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  return reply;
}

}  // namespace penlark::lan_transport
