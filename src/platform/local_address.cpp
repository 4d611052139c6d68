/*
 * Finds the desktop's IPv4 address by joining two system tables on the device name. The routing
 * table gives the devices that hold a default route, and the interface list then gives the first
 * address on one of them. Both readers drop entries they cannot use and report NotFound when
 * nothing is left.
 */
#include "platform/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace penlark::platform {
namespace {

AddressLookupError not_found() { return {AddressLookupError::Kind::NotFound, {}}; }

AddressLookupError system_error(int err) {
  return {AddressLookupError::Kind::System, std::strerror(err)};
}

// A legacy alias label ("eth0:1") names the device before the colon.
std::string device_of(const std::string& label) { return label.substr(0, label.find(':')); }

// Takes the first two columns of each row. A destination of "00000000" becomes 0, a default route;
// "0002A8C0" becomes a non-zero number whose byte order does not matter, since callers only
// compare it with 0.
Expected<std::vector<RouteRow>, AddressLookupError> read_proc_routes() {
  // Read whole through a close-on-exec descriptor ("e"): a child started meanwhile holds none of
  // it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen("/proc/net/route", "re"),
                                                       &std::fclose);
  if (!file) return fail(system_error(errno));
  std::string table;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) table.append(chunk, n);
  std::istringstream in(table);
  std::vector<RouteRow> rows;
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination;
    if (!(fields >> iface >> destination)) continue;
    RouteRow row{.interface = iface, .destination = 0};
    try {
      row.destination = static_cast<std::uint32_t>(std::stoul(destination, nullptr, 16));
    } catch (const std::exception&) {
      continue;
    }
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return fail(not_found());
  return rows;
}

Expected<std::vector<InterfaceAddress>, AddressLookupError> read_ifaddrs() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return fail(system_error(errno));
  std::vector<InterfaceAddress> out;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // An interface without an address has a null ifa_addr. The family check also makes the cast to
    // sockaddr_in below valid.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) == nullptr) continue;
    out.push_back({.interface = it->ifa_name ? it->ifa_name : "", .ipv4 = text});
  }
  // Names and addresses have been copied into out by now, and skipped entries use continue, so
  // they reach this call too.
  freeifaddrs(list);
  if (out.empty()) return fail(not_found());
  return out;
}

}  // namespace

std::string AddressLookupError::message() const {
  if (kind == Kind::NotFound)
    return "The Local IP Address wasn't available in the network interfaces list/table";
  return "An error occurred executing the underlying strategy error.\n" + os_message;
}

AddressQueries system_address_queries() { return {read_proc_routes, read_ifaddrs}; }

Expected<std::string, AddressLookupError> local_ipv4_address(const AddressQueries& queries) {
  auto routes = PL_TRY(queries.read_routes());
  std::vector<std::string> with_default;
  for (const auto& row : routes)
    if (row.destination == 0) with_default.push_back(device_of(row.interface));
  auto addresses = PL_TRY(queries.read_addresses());
  for (const auto& a : addresses)
    if (std::find(with_default.begin(), with_default.end(), device_of(a.interface)) !=
        with_default.end())
      return a.ipv4;
  // Also reached when routes exist but none is a default route, or its device has no IPv4 address.
  return fail(not_found());
}

Expected<std::string, AddressLookupError> local_ipv4_address() {
  // Initialised once, even with concurrent first calls, and only read afterwards.
  static const AddressQueries system = system_address_queries();
  return local_ipv4_address(system);
}

}  // namespace penlark::platform
