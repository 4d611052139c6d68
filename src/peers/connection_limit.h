// How many connections the two local servers (the LAN server and the WebSocket server) hold
// at once. One limiter serves both: a few connections per peer address, and so few in total
// that a reserve of descriptors always stays for the store, the window and the writing
// service. Addresses nobody knows share the total but for a headroom, so a flood from many
// of them still leaves room for this machine and the paired phone. When the strangers' share
// is full, a stranger's new connection takes the place of the stranger connection idle
// longest, so a flood cannot keep a new phone from pairing. A connection is a stranger's
// until a request shows who it is (a phone's token, or an address that paired since), and
// one being served is never replaced: a known caller's from its request's head on (a phone's
// push is not cut by a flood), a stranger's once its body is in (a stranger trickling a body
// holds nothing a newcomer needs). A connection over a bound is closed as soon as it is accepted,
// so it never holds a descriptor for long.
//
// When a flood has gone (the connections open fell to half of their peak), the memory its
// connections left free in the allocator's arenas goes back to the system.
//
// Thread-safe; slots may be given back from any thread.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace penlark::peers {

// Both servers' listen backlog: a connect storm waits in the queue rather than on the
// client's SYN retries (seconds each); what is admitted is the limiter's to say.
inline constexpr int kListenBacklog = 1024;

struct ConnectionLimits {
  size_t per_peer = 16;  // of one address; this machine is not bound by it
  size_t total = 1024;   // both servers together
  // Of the total, what only this machine and known phones may use.
  size_t known_headroom = 64;
  // Freed memory goes back to the system once this many connections have ended since the
  // peak and at most half of the peak are open.
  size_t give_back_after = 256;
};

// Descriptors that connections never take: a quarter of the open-file limit, at least 256.
size_t descriptor_reserve(size_t open_file_limit);
// The bounds for a process with this open-file limit and this many descriptors already open.
ConnectionLimits limits_for_descriptors(size_t open_file_limit, size_t already_open);
// The same for this process: its soft open-file limit and its open descriptors now.
ConnectionLimits limits_for_this_process();

class ConnectionLimiter;

// A connection from another host, which a newcomer may replace while it is a stranger's and
// idle (private to the limiter).
struct PeerConnection {
  int descriptor = -1;  // shut down to make it end
  // The peer it was accepted from: a time-out may close the descriptor before the slot is
  // given back, and a descriptor of the same number that another connection got since is
  // told apart by its peer.
  sockaddr_storage peer{};
  socklen_t peer_size = 0;
  bool serving = false;
  bool known = false;    // a known phone's, as last judged
  bool leaving = false;  // replaced, still closing

  bool replaceable() const { return !serving && !known && !leaving; }
};
using PeerList = std::list<PeerConnection>;

// One admitted connection's place; given back when destroyed. Give it back before the
// socket's descriptor is closed: a replaced connection is ended through that descriptor.
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  ConnectionSlot(ConnectionSlot&& other) noexcept;
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept;
  ~ConnectionSlot();

  // While a request is served (from its head through the body and the handler to the
  // reply's last byte) the connection is not replaced; once it has been, it counts as
  // freshly active.
  void serving(bool now_serving);
  // Its standing, judged again by what a request showed: a known phone's connection is never
  // replaced, a stranger's may be whenever it is idle.
  void known(bool now_known);
  void release();

 private:
  friend class ConnectionLimiter;
  std::shared_ptr<ConnectionLimiter> owner_;
  std::optional<std::string> peer_;            // counted against this address
  std::optional<PeerList::iterator> tracked_;  // another host's, with a descriptor
};

class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
 public:
  static std::shared_ptr<ConnectionLimiter> create(ConnectionLimits limits);
  explicit ConnectionLimiter(ConnectionLimits limits) : limits_(limits) {}

  // A place for a connection from `peer` (the address as text), or none: refuse it.
  // `known`: a phone with a live pairing session (never replaced). `descriptor` is the accepted
  // socket's, by which a stranger's connection is ended when a newcomer replaces it (-1: never
  // replaced).
  std::optional<ConnectionSlot> admit(const std::string& peer, bool own_machine,
                                      const std::function<bool()>& known, int descriptor = -1);

  size_t open() const;
  // Stranger connections ended to make room for newcomers, so far.
  size_t replaced() const;
  // Times freed memory was given back to the system after a flood, so far.
  size_t memory_given_back() const;
  // The buckets of the per-address table: it grows with a flood's addresses and shrinks
  // again once they have gone.
  size_t address_buckets() const;
  const ConnectionLimits& limits() const { return limits_; }

 private:
  friend class ConnectionSlot;
  void give_back(ConnectionSlot& slot);
  // Changes a connection's flags, then files it where they say.
  void update(PeerList::iterator connection, bool PeerConnection::*flag, bool value);
  // Ends the stranger connection idle longest; false when none may be ended.
  bool replace_idle_stranger();
  // Whether the connections open have fallen far enough below their peak that the memory
  // freed since goes back now (and the peak starts again from here).
  bool flood_gone();

  const ConnectionLimits limits_;
  mutable std::mutex mutex_;
  size_t open_ = 0;
  size_t peak_ = 0;     // the most open since memory was last given back
  size_t leaving_ = 0;  // replaced connections not yet given back
  size_t replaced_ = 0;
  size_t given_back_ = 0;
  std::unordered_map<std::string, size_t> per_peer_;
  PeerList idle_strangers_;  // replaceable, idle longest first
  PeerList held_;            // served, known or replaced and still closing
};

}  // namespace penlark::peers
