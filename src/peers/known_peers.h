// Who a connection to the local servers comes from: this machine (loopback, or the address
// the connection came in on), a known phone (the connection's own address has a live pairing
// session), or a stranger. A registered device is known through its session alone: it
// registers only from its session's address, and the address a registration names is where
// pulls go, never who is known. Known ends when the session does (expiry, disconnect,
// unpairing). The WebSocket server serves only the first two; the
// connection bounds keep room for them.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <functional>
#include <memory>
#include <string>

namespace penlark {
class PairingManager;
}  // namespace penlark

namespace penlark::peers {

using PeerCheck = std::function<bool(const boost::asio::ip::address& peer,
                                     const boost::asio::ip::address& local)>;

// An IPv4 peer seen through an IPv6 socket as the IPv4 address itself.
boost::asio::ip::address plain_address(const boost::asio::ip::address& address);

// Loopback, or the address the connection came in on.
bool this_machine(const boost::asio::ip::address& peer, const boost::asio::ip::address& local);

struct PeerRules {
  PeerCheck own_machine;  // none: this_machine (tests draw the line elsewhere on loopback)
  std::shared_ptr<const PairingManager> pairing;  // none: no phone is known

  bool is_own_machine(const boost::asio::ip::address& peer,
                      const boost::asio::ip::address& local) const;
  // This machine, or a phone with a live pairing session opened from `peer`.
  bool is_known(const boost::asio::ip::address& peer, const boost::asio::ip::address& local) const;
};

}  // namespace penlark::peers
