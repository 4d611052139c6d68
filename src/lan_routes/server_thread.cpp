/*
 * Runs the LAN sync server on a detached thread that builds the state, starts listening, then
 * sleeps on a future until the returned function fulfils its promise. A failed start reaches the
 * caller only as an error line.
 */
#include "lan_routes/server_thread.h"

#include <fmt/format.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/output_line.h"
#include "lan_routes/routes.h"
#include "lan_transport/lan_server.h"

namespace penlark::lan_routes {

std::function<void()> spawn_server_thread(ServerConfig config) {
  auto signal = std::make_shared<std::promise<void>>();
  auto fired = std::make_shared<std::once_flag>();
  std::future<void> stopped = signal->get_future();
  try {
    std::thread([config = std::move(config), stopped = std::move(stopped)]() mutable {
      auto state = ServerState::make(std::move(config));
      auto server = lan_transport::LanServer::start(state->config, route_table(state));
      if (!server) {
        // The port is taken or not ours: the program runs on without the phone's server.
        err_line(
            fmt::format("[局域网同步] 无法监听端口 {}: {}", state->config.port, server.error()));
        return;
      }
      // Destroying the last copy of the sender wakes this too, since an abandoned promise makes
      // its future ready; the caller must hold it while the server should run.
      stopped.wait();
      (*server)->stop();
    }).detach();
  } catch (const std::system_error& e) {
    err_line(fmt::format("failed to spawn thread: {}", e.what()));
    std::exit(101);
  }
  // A second set_value() would throw; copies of the function share the flag, so one firing counts
  // for all.
  return [signal, fired] { std::call_once(*fired, [&] { signal->set_value(); }); };
}

}  // namespace penlark::lan_routes
