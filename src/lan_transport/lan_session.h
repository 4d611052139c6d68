// One LAN connection (private to lan_transport/): its requests one after another, each with a
// fresh parser, until it closes, fails, times out or the server stops.
#pragma once

// Before Asio's awaitable.hpp, which in Boost 1.74 uses std::exchange without it (kept
// first by hand: the include sorter would move it below).
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "peers/connection_limit.h"

namespace penlark::lan_transport {

struct LanShared;

// `slot` is the connection's place within the bounds, held until it ends.
boost::asio::awaitable<void> serve_connection(LanShared& shared,
                                              boost::asio::ip::tcp::socket socket,
                                              peers::ConnectionSlot slot);

}  // namespace penlark::lan_transport
