// The end-to-end rig's server: the embedded interface over loopback HTTP, and the page bridge
// (commands, replies and events, in one ordered stream) over a WebSocket at /__e2e/bridge,
// answered by the real command handler.
//
// Everything runs on the thread that runs `io`, which is the dispatcher's main thread: the
// dispatcher's main queue is drained there.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "dispatch/dispatcher.h"

namespace penlark::e2e {

struct ServerShared;

class BridgeServer {
 public:
  BridgeServer(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& at,
               const assets::AssetTable& assets, dispatch::Dispatcher& dispatcher);
  ~BridgeServer();

  unsigned short port() const;

 private:
  std::shared_ptr<ServerShared> shared_;
};

}  // namespace penlark::e2e
