// What happens when the window "main" is asked to close: both local servers are told to stop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/global_state.h"

namespace penlark {

class WsServer;

// Fires the LAN server's stop sender, then the WebSocket server's; a slot that is empty or
// whose lock is held is skipped without waiting. Never delays the close.
void on_close_requested(const std::shared_ptr<StopSlot>& server_shutdown,
                        const std::shared_ptr<StopSlot>& ws_shutdown);

// The waits a stop leaves behind. Each runs on a thread of its own from the moment it is
// added, so the close handler returns at once; start-up joins them before the process exits.
// Every wait must be bounded.
class PendingStops {
 public:
  PendingStops() = default;
  // A process that ends another way (a fatal stop) does not wait for what is left.
  ~PendingStops();
  PendingStops(const PendingStops&) = delete;
  PendingStops& operator=(const PendingStops&) = delete;

  void add(std::function<void()> wait);
  void join_all();

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

PendingStops& pending_stops();

// The WebSocket server's stop sender: stops accepting and drops every client at once, and
// leaves the wait for its connections to end (up to `wait`) to `pending`.
std::function<void()> ws_stop_sender(std::shared_ptr<WsServer> server, PendingStops& pending,
                                     std::chrono::milliseconds wait = std::chrono::seconds(2));

}  // namespace penlark
