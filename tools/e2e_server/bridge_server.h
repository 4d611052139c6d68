// The end-to-end rig's server: the embedded interface over loopback HTTP, and the page bridge
// (commands, replies and events, in one ordered stream) over a WebSocket at /__e2e/bridge,
// answered by the real command handler. /__e2e/fail makes named commands fail with a given
// error text or answer a given value (see respond_failing), for the stories of what a writer
// sees when a command fails or answers what the store alone cannot make it answer.
//
// Everything runs on the thread that runs `io`, which is the dispatcher's main thread: the
// dispatcher's main queue is drained there.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"
#include "dispatch/dispatcher.h"

namespace penlark::e2e {

struct ServerShared;

struct ControlReply {
  int status = 200;
  std::string content_type;
  std::string body;
};

// Further routes of the rig (any method), asked before the files; nothing: not theirs.
using ControlRoutes = std::function<std::optional<ControlReply>(
    std::string_view method, std::string_view path, const std::string& body)>;

class BridgeServer {
 public:
  BridgeServer(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& at,
               const assets::AssetTable& assets, dispatch::Dispatcher& dispatcher,
               ControlRoutes routes = {});
  ~BridgeServer();

  unsigned short port() const;

 private:
  std::shared_ptr<ServerShared> shared_;
};

}  // namespace penlark::e2e
