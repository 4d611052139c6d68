#include "peers/known_peers.h"

#include "pairing/state_manager.h"

namespace penlark::peers {

boost::asio::ip::address plain_address(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) return address.to_v6().to_v4();
  return address;
}

bool this_machine(const boost::asio::ip::address& peer, const boost::asio::ip::address& local) {
  auto p = plain_address(peer);
  return p.is_loopback() || p == plain_address(local);
}

bool PeerRules::is_own_machine(const boost::asio::ip::address& peer,
                               const boost::asio::ip::address& local) const {
  return own_machine ? own_machine(plain_address(peer), plain_address(local))
                     : this_machine(peer, local);
}

bool PeerRules::is_known(const boost::asio::ip::address& peer,
                         const boost::asio::ip::address& local) const {
  // Tested before pairing, so a peer on this machine is known even when pairing is null.
  if (is_own_machine(peer, local)) return true;
  const std::string address = plain_address(peer).to_string();
  return pairing && pairing->has_live_session_from(address);
}

}  // namespace penlark::peers
