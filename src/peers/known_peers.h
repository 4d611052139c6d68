// Who a connection to the local servers comes from: this machine (loopback, or the address
// the connection came in on), a known phone (an address with a live pairing session or a
// registered device), or a stranger. The WebSocket server serves only the first two; the
// connection bounds keep room for them.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <functional>
#include <memory>
#include <string>

namespace penlark {
class PairingManager;
class DeviceManager;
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
  std::shared_ptr<const DeviceManager> devices;

  bool is_own_machine(const boost::asio::ip::address& peer,
                      const boost::asio::ip::address& local) const;
  // This machine, or a phone with a live pairing session or a registration at `peer`.
  bool is_known(const boost::asio::ip::address& peer, const boost::asio::ip::address& local) const;
};

}  // namespace penlark::peers
