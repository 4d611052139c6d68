// Writing a reply on a LAN connection (private to lan_transport/): from memory, or streamed from
// its file, which is removed once sent or once sending fails.
#pragma once

#include <chrono>

#include "lan_transport/lan_stream.h"
#include "lan_transport/message.h"

namespace penlark::lan_transport {

struct ReplyFrame {
  unsigned version = 11;  // the request's HTTP version
  bool keep_alive = false;
  std::chrono::milliseconds write_idle_timeout;  // no progress for this long ends the write
};

// True when every byte went out.
boost::asio::awaitable<bool> write_reply(LanStream& stream, Reply reply, ReplyFrame frame);

}  // namespace penlark::lan_transport
