// What the LAN transport is told: where to listen, its time-outs and body limits, the page
// origins it trusts besides the app's own, who counts as this machine or a known phone, and
// the bounds and counters it shares with the rest of the process.
#pragma once

#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lan_transport/message.h"

namespace penlark {
class PairingManager;
}  // namespace penlark

namespace penlark::peers {
class ConnectionLimiter;
}  // namespace penlark::peers

namespace penlark::lan_transport {

// The page of the desktop itself.
inline constexpr const char* kAppOrigin = "penlark://localhost";

inline constexpr uint64_t kJsonBodyLimit = 2'097'152;  // 2 MiB
inline constexpr uint64_t kRawBodyLimit = 52'428'800;  // 50 MiB

// The reads bodies took from their connections, and the bytes those brought: how a framing
// is read shows in the bytes per read (tests compare framings by it).
struct BodyReads {
  std::atomic<uint64_t> reads{0};
  std::atomic<uint64_t> bytes{0};
};

struct TransportConfig {
  std::string host = "0.0.0.0";
  uint16_t port = 9527;  // 0: any free port (tests)

  // Origins besides the app's own that may use the routes without a token (the interface's
  // development server, the end-to-end test server).
  std::vector<std::string> allowed_origins;

  std::chrono::milliseconds head_timeout{5000};        // a request head, first or next
  std::chrono::milliseconds body_idle_timeout{30000};  // no body byte for this long
  // The whole body of a request from a connection not known by then (neither this machine,
  // a phone's address nor a live token in the head): what strangers send (a pairing code, a
  // sign-in) is a few hundred bytes, so one trickling a body cannot hold its connection long.
  std::chrono::milliseconds stranger_body_timeout{10000};
  std::chrono::milliseconds write_idle_timeout{30000};

  uint64_t json_limit = kJsonBodyLimit;
  uint64_t raw_limit = kRawBodyLimit;
  // The upload form, decoded; an import could not take more than this anyway.
  uint64_t upload_limit = 4ull << 30;

  unsigned io_threads = 2;
  unsigned handler_threads = 8;

  // Whether a peer is this machine; by default a loopback peer or one that connected from
  // the address it connected to. Tests may draw the line elsewhere on loopback.
  std::function<bool(const boost::asio::ip::address& peer, const boost::asio::ip::address& local)>
      own_machine;
  // Besides this machine, the connection bounds keep room for known phones: one with a live
  // pairing session opened from its address (none: no phone is known by its address), or
  // one whose request showed it is (a live token; none: no request shows it). The routes set
  // both from the managers they check.
  std::shared_ptr<const PairingManager> paired_phones;
  std::function<bool(const Request&)> shows_known_phone;

  // The bounds on connections, shared with the WebSocket server; none: bounds of its own,
  // sized for this process.
  std::shared_ptr<peers::ConnectionLimiter> connections;

  // Where the reads of bodies are counted; none: not counted.
  std::shared_ptr<BodyReads> body_reads;
};

}  // namespace penlark::lan_transport
