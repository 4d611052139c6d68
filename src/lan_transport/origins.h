// Where a route may be called from: the Host check against DNS rebinding, the page origins a
// route answers, and the CORS headers and preflights. Who the caller is (a session, a device
// token, a pairing code) is the route's to check, not this.
//
// Routes whose caller proves itself by a token or a pairing code answer pages of any origin
// (the phone may run in a web view; the token guards them). The others answer only the app's
// own page and the origins passed in as a setting; a browser request from any other page is
// refused before the route runs.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lan_transport/message.h"

namespace penlark::lan_transport {

// The pages a route answers.
enum class Origins {
  kAnyPage,       // any origin: its caller proves itself with a token or a pairing code
  kTrustedPages,  // the app's own page and the listed origins only
};

// The Host header names this machine: "localhost", a loopback address, or the address the
// connection came in on (any port). A request without Host is let through (only browsers
// can be tricked into rebinding, and they always send it).
bool host_allowed(std::optional<std::string_view> host, const boost::asio::ip::address& local);

class OriginPolicy {
 public:
  explicit OriginPolicy(std::vector<std::string> extra_origins);
  // The app's own origin or one of the extra ones, compared exactly.
  bool trusted(std::string_view origin) const;
  // Whether a request to a route of this kind is refused for where it comes from: an Origin
  // that is not trusted, or (without Origin) a browser fetch marked cross-site.
  bool refuses(Origins answered, const Request& request) const;
  // Whether replies to this request carry CORS grants.
  bool grants(Origins answered, const Request& request) const;

 private:
  std::vector<std::string> origins_;
};

// Adds the CORS grant for the request's origin to a reply (credentials allowed, the
// reply's headers exposed, Vary).
void add_cors_headers(Reply& reply, const Request& request);
// The answer to a preflight (OPTIONS with Origin and Access-Control-Request-Method).
Reply preflight_reply(const Request& request);
bool is_preflight(const Request& request);

}  // namespace penlark::lan_transport
