// Who a connection comes from, judged on the addresses alone: an IPv4 peer seen through an
// IPv6 socket is that IPv4 address, this machine is loopback or the address the connection
// came in on, and a phone is known only by a live pairing session from its own address.
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "pairing/state_manager.h"
#include "peers/known_peers.h"

namespace penlark::peers {
namespace {

using boost::asio::ip::make_address;

TEST(PeerAddress, AMappedIPv4PeerIsThatAddress) {
  struct Case {
    const char* seen;
    const char* plain;
  } cases[] = {
      {"::ffff:192.168.1.9", "192.168.1.9"},
      {"::ffff:127.0.0.2", "127.0.0.2"},
      {"192.168.1.9", "192.168.1.9"},
      {"::1", "::1"},
      {"fe80::1", "fe80::1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plain_address(make_address(c.seen)).to_string(), c.plain) << c.seen;
}

TEST(PeerAddress, ThisMachineIsLoopbackOrTheAddressConnectedTo) {
  struct Case {
    const char* peer;
    const char* local;
    bool own;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.77", "127.0.0.1", true},  // all of 127.0.0.0/8
      {"::1", "::1", true},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1", true},
      {"192.168.1.5", "192.168.1.5", true},
      {"::ffff:192.168.1.5", "192.168.1.5", true},
      {"192.168.1.5", "::ffff:192.168.1.5", true},
      {"192.168.1.6", "192.168.1.5", false},
      {"192.168.1.50", "192.168.1.5", false},
      {"::2", "::1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(this_machine(make_address(c.peer), make_address(c.local)), c.own)
        << c.peer << " on " << c.local;
}

TEST(PeerAddress, APhoneIsKnownBySessionsFromItsOwnAddressOnly) {
  auto pairing = PairingManager::create(system_utc_clock());
  std::string code = pairing->generate_new_code();
  ASSERT_TRUE(pairing->create_session(code, "Pixel", "phone", "192.168.1.20", SessionType::Sync));
  const auto local = make_address("192.168.1.5");

  PeerRules none;
  EXPECT_FALSE(none.is_known(make_address("192.168.1.20"), local)) << "no pairing: no phone";
  EXPECT_TRUE(none.is_known(make_address("127.0.0.1"), local)) << "this machine always is";

  PeerRules rules{.own_machine = {}, .pairing = pairing};
  struct Case {
    const char* peer;
    bool known;
  } cases[] = {
      {"192.168.1.20", true},   {"::ffff:192.168.1.20", true}, {"192.168.1.2", false},
      {"192.168.1.200", false}, {"192.168.1.21", false},       {"192.168.1.5", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules.is_known(make_address(c.peer), local), c.known) << c.peer;

  PeerRules drawn{.own_machine = [](const auto& peer,
                                    const auto&) { return peer == make_address("127.0.0.1"); },
                  .pairing = pairing};
  EXPECT_FALSE(drawn.is_own_machine(make_address("127.0.0.2"), make_address("127.0.0.1")));
  EXPECT_TRUE(drawn.is_own_machine(make_address("::ffff:127.0.0.1"), make_address("127.0.0.1")))
      << "the drawn line sees the plain address";
}

}  // namespace
}  // namespace penlark::peers
