// Reading a request's body on a LAN connection (private to lan_transport/): decoded, within the
// route's limit, into memory, a file or the upload form, as the route's body kind says.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "lan_transport/config.h"
#include "lan_transport/lan_stream.h"
#include "lan_transport/message.h"
#include "lan_transport/route.h"

namespace penlark::lan_transport {

struct BodyLimits {
  uint64_t json = 0;                       // JSON bodies and bodies nobody reads
  uint64_t raw = 0;                        // raw uploads
  uint64_t upload = 0;                     // the upload form, decoded
  std::chrono::milliseconds idle_timeout;  // no body byte for this long
  // The whole body's end, for a caller not known (none: only the idle time-out bounds it).
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::chrono::milliseconds write_idle_timeout;  // the interim "100 Continue"
  BodyReads* reads = nullptr;                    // counted here when given
};

// Reads the body of `reading`'s request into `request`. A reply refuses the request; none: the
// body is read whole (when the parser is done) and the handler may run.
boost::asio::awaitable<std::optional<Reply>> read_body(LanReading reading, const BodyLimits& limits,
                                                       const Route& route, Request& request);

}  // namespace penlark::lan_transport
