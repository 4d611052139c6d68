// Start-up's entry to the LAN sync server: the server on a detached thread of its own.
#pragma once

#include <functional>

#include "lan_routes/server_config.h"

namespace penlark::lan_routes {

// Starts the server thread and returns its one-shot stop sender at once (firing it again
// does nothing). When the bind fails the thread ends silently and the desktop runs on
// without the server.
std::function<void()> spawn_server_thread(ServerConfig config);

}  // namespace penlark::lan_routes
