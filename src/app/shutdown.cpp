#include "app/shutdown.h"

#include <system_error>

#include "websocket/server.h"

namespace penlark {

void on_close_requested(const std::shared_ptr<StopSlot>& server_shutdown,
                        const std::shared_ptr<StopSlot>& ws_shutdown) {
  for (const auto* slot : {&server_shutdown, &ws_shutdown})
    if (*slot) (*slot)->try_take_and_fire();
}

PendingStops::~PendingStops() {
  for (auto& t : threads_)
    if (t.joinable()) t.detach();
}

void PendingStops::add(std::function<void()> wait) {
  std::lock_guard lock(mutex_);
  try {
    threads_.emplace_back(std::move(wait));
  } catch (const std::system_error&) {
    // No thread to wait on: the process ends without waiting, as it would have anyway.
  }
}

void PendingStops::join_all() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

PendingStops& pending_stops() {
  static PendingStops stops;
  return stops;
}

std::function<void()> ws_stop_sender(std::shared_ptr<WsServer> server, PendingStops& pending,
                                     std::chrono::milliseconds wait) {
  return [server = std::move(server), &pending, wait] {
    server->stop(std::chrono::milliseconds(0));  // the signal alone: nothing waited for here
    pending.add([server, wait] { server->stop(wait); });
  };
}

}  // namespace penlark
