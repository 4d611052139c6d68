// What every connection of the LAN server shares (private to lan_transport/): the settings, the
// route table, who may call from where, the handlers' pool and whether the server stops.
// Written once before the first connection; only `stopped` changes later.
#pragma once

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <vector>

#include "lan_transport/config.h"
#include "lan_transport/origins.h"
#include "lan_transport/route.h"
#include "peers/known_peers.h"

namespace penlark::lan_transport {

struct LanShared {
  LanShared(const TransportConfig& c, std::vector<Route> r);

  const TransportConfig config;
  const std::vector<Route> routes;
  const OriginPolicy origins;
  const peers::PeerRules peers;
  boost::asio::thread_pool handlers;  // where route handlers run; they may block
  std::atomic<bool> stopped{false};
};

}  // namespace penlark::lan_transport
