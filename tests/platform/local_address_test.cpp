// The local address selection rule over fed routing and address tables.
#include "platform/local_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penlark::platform {
namespace {

using Routes = std::vector<RouteRow>;
using Addresses = std::vector<InterfaceAddress>;

AddressQueries feed(Routes routes, Addresses addresses) {
  return {[routes]() -> Expected<Routes, AddressLookupError> {
            if (routes.empty()) return fail(AddressLookupError{});
            return routes;
          },
          [addresses]() -> Expected<Addresses, AddressLookupError> {
            if (addresses.empty()) return fail(AddressLookupError{});
            return addresses;
          }};
}

std::string pick(Routes routes, Addresses addresses) {
  auto got = local_ipv4_address(feed(std::move(routes), std::move(addresses)));
  return got ? *got : "error: " + got.error().message();
}

const std::string kNotFound =
    "error: The Local IP Address wasn't available in the network interfaces list/table";

TEST(LocalAddress, SelectionRule) {
  struct Case {
    const char* name;
    Routes routes;
    Addresses addresses;
    std::string expected;
  };
  const Case cases[] = {
      {"one default route",
       {{"eth0", 0}, {"eth0", 0x0001A8C0}},
       {{"lo", "127.0.0.1"}, {"eth0", "192.168.1.20"}},
       "192.168.1.20"},
      {"first listed adapter wins, not the first route",
       {{"wlan0", 0}, {"eth0", 0}},
       {{"eth0", "10.0.0.5"}, {"wlan0", "192.168.1.7"}},
       "10.0.0.5"},
      {"first address of an adapter with several",
       {{"eth0", 0}},
       {{"eth0", "192.168.1.20"}, {"eth0", "192.168.1.21"}},
       "192.168.1.20"},
      {"adapter without a default route never chosen",
       {{"eth0", 0}, {"vbox0", 0x0038A8C0}},
       {{"vbox0", "192.168.56.1"}, {"eth0", "172.16.0.9"}},
       "172.16.0.9"},
      {"alias label belongs to its device",
       {{"eth0", 0}},
       {{"lo", "127.0.0.1"}, {"eth0:1", "10.1.1.1"}},
       "10.1.1.1"},
      {"no default route", {{"eth0", 0x0001A8C0}}, {{"eth0", "192.168.1.20"}}, kNotFound},
      {"empty routing table", {}, {{"eth0", "192.168.1.20"}}, kNotFound},
      {"no addresses", {{"eth0", 0}}, {}, kNotFound},
      {"default route on an adapter without IPv4",
       {{"ppp0", 0}},
       {{"eth0", "10.0.0.1"}},
       kNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(pick(c.routes, c.addresses), c.expected) << c.name;
}

TEST(LocalAddress, SystemFailureCarriesTheSystemText) {
  AddressQueries failing{
      []() -> Expected<Routes, AddressLookupError> {
        return fail(AddressLookupError{AddressLookupError::Kind::System, "Permission denied"});
      },
      []() -> Expected<Addresses, AddressLookupError> { return Addresses{}; }};
  auto got = local_ipv4_address(failing);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "An error occurred executing the underlying strategy error.\nPermission denied");
}

TEST(LocalAddress, SystemQueriesAnswerSomethingSane) {
  auto got = local_ipv4_address();
  if (got) {
    EXPECT_EQ(std::count(got->begin(), got->end(), '.'), 3) << *got;
  } else {
    EXPECT_FALSE(got.error().message().empty());
  }
}

}  // namespace
}  // namespace penlark::platform
