// WsClients: the registry of connected WebSocket clients. Built empty once at start-up and
// shared; it guards its own state. A broadcast hands each client its own copy and never
// waits for one: each client's queue is bounded, and a client that lets it fill is dropped.
#pragma once

#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "websocket/messages.h"

namespace penlark {

// One connected client's end of the registry (implemented by its connection).
class WsClientSink {
 public:
  virtual ~WsClientSink() = default;
  // Hands the notification to the connection's own thread, which queues it for sending; never
  // blocks. A client that may no longer hear it (a phone whose session ended) is closed instead,
  // and one whose queue is full is dropped there.
  virtual void offer(const WsMessage& message) = 0;
  // The registry dropped this client (replaced, or the server stopped): end the connection.
  virtual void close() = 0;
};

class WsClients {
 public:
  static std::shared_ptr<WsClients> create() { return std::make_shared<WsClients>(); }

  // Registers a client under its id; an earlier client under the same id is closed.
  void add(const std::string& client_id, std::shared_ptr<WsClientSink> sink);
  // Removes the entry when it is still this sink's.
  void remove(const std::string& client_id, const WsClientSink* sink);
  // Closes and removes every client connected from this address (dotted text).
  void close_from(const std::string& address);
  // Empties the registry, closing every client.
  void clear();
  void broadcast(const WsMessage& message) const;
  std::size_t count() const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<WsClientSink>> clients_;
};

inline void websocket_broadcast(const WsClients& clients, const WsMessage& message) {
  clients.broadcast(message);
}
inline std::size_t websocket_client_count(const WsClients& clients) { return clients.count(); }

}  // namespace penlark
