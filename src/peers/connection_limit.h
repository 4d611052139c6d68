// How many connections the two local servers (the LAN server and the WebSocket server) hold
// at once. One limiter serves both: a few connections per peer address, and so few in total
// that a reserve of descriptors always stays for the store, the window and the writing
// service. Addresses nobody knows share the total but for a headroom, so a flood from many
// of them still leaves room for this machine and the paired phone. A connection over a bound
// is closed as soon as it is accepted, so it never holds a descriptor for long.
//
// Thread-safe; slots may be given back from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace penlark::peers {

struct ConnectionLimits {
  size_t per_peer = 16;  // of one address; this machine is not bound by it
  size_t total = 1024;   // both servers together
  // Of the total, what only this machine and known phones may use.
  size_t known_headroom = 64;
};

// Descriptors that connections never take: a quarter of the open-file limit, at least 256.
size_t descriptor_reserve(size_t open_file_limit);
// The bounds for a process with this open-file limit and this many descriptors already open.
ConnectionLimits limits_for_descriptors(size_t open_file_limit, size_t already_open);
// The same for this process: its soft open-file limit and its open descriptors now.
ConnectionLimits limits_for_this_process();

class ConnectionLimiter;

// One admitted connection's place; given back when destroyed.
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  ConnectionSlot(ConnectionSlot&& other) noexcept = default;
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept;
  ~ConnectionSlot();

 private:
  friend class ConnectionLimiter;
  void release();
  std::shared_ptr<ConnectionLimiter> owner_;
  std::optional<std::string> peer_;  // counted against this address
};

class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
 public:
  static std::shared_ptr<ConnectionLimiter> create(ConnectionLimits limits);
  explicit ConnectionLimiter(ConnectionLimits limits) : limits_(limits) {}

  // A place for a connection from `peer` (the address as text), or none: refuse it.
  // `known` (this machine, or a phone with a live pairing or registration) is asked only
  // when the strangers' share is used up.
  std::optional<ConnectionSlot> admit(const std::string& peer, bool own_machine,
                                      const std::function<bool()>& known);

  size_t open() const;
  const ConnectionLimits& limits() const { return limits_; }

 private:
  friend class ConnectionSlot;
  void give_back(const std::optional<std::string>& peer);

  const ConnectionLimits limits_;
  mutable std::mutex mutex_;
  size_t open_ = 0;
  std::unordered_map<std::string, size_t> per_peer_;
};

}  // namespace penlark::peers
