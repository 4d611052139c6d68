// The desktop's local IPv4 address: the first IPv4 address, in the system's order, of an
// interface that holds a default route. The two system queries sit behind AddressQueries so
// tests can feed their own tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/expected.h"

namespace penlark::platform {

struct AddressLookupError {
  enum class Kind { NotFound, System };
  Kind kind = Kind::NotFound;
  std::string os_message;  // the system's text, for Kind::System

  // The text the callers show.
  std::string message() const;
};

// One row of the IPv4 routing table.
struct RouteRow {
  std::string interface;
  std::uint32_t destination = 0;  // 0 is a default route, whatever its mask or gateway
};

// One IPv4 address of an interface, dotted decimal.
struct InterfaceAddress {
  std::string interface;
  std::string ipv4;
};

struct AddressQueries {
  // The routing table in table order; an empty table is "not found".
  std::function<Expected<std::vector<RouteRow>, AddressLookupError>()> read_routes;
  // The IPv4 addresses in the order the system lists them; none is "not found".
  std::function<Expected<std::vector<InterfaceAddress>, AddressLookupError>()> read_addresses;
};

// /proc/net/route and getifaddrs.
AddressQueries system_address_queries();

Expected<std::string, AddressLookupError> local_ipv4_address(const AddressQueries& queries);
// The same over the system's queries; any thread, no state.
Expected<std::string, AddressLookupError> local_ipv4_address();

}  // namespace penlark::platform
