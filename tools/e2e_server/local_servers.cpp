#include "local_servers.h"

#include <net/if.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/lan_server_config.h"
#include "app/run.h"
#include "lan_routes/server_thread.h"
#include "websocket/server.h"

namespace penlark::e2e {
namespace {

std::string link_of(const char* path) {
  char buffer[128] = {};
  ssize_t n = ::readlink(path, buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool accepts(uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

}  // namespace

bool in_machine_network() {
  const std::string mine = link_of("/proc/self/ns/net");
  const std::string first = link_of("/proc/1/ns/net");
  if (!mine.empty() && mine == first) return true;
  // The first process's namespace is often hidden; then any interface but loopback and the
  // test's own pair means a network that is not the test's.
  struct if_nameindex* names = ::if_nameindex();
  if (names == nullptr) return true;
  bool foreign = false;
  for (struct if_nameindex* it = names; it->if_index != 0 || it->if_name != nullptr; ++it) {
    const std::string name = it->if_name ? it->if_name : "";
    if (name != "lo" && name.rfind(kRigInterfacePrefix, 0) != 0) foreign = true;
  }
  ::if_freenameindex(names);
  return foreign;
}

Expected<std::function<void()>, std::string> start_local_servers(GlobalState& global,
                                                                 dispatch::Runtime& runtime,
                                                                 const std::string& page_origin,
                                                                 size_t pairing_checks) {
  auto config = lan_server_config(global, desktop_name());
  config.allowed_origins.push_back(page_origin);
  if (pairing_checks != 0) config.pairing_bounds.checks_per_code = pairing_checks;
  const uint16_t lan_port = config.port;

  WsServerOptions options = ws_server_options(global);
  options.allowed_origins.push_back(page_origin);
  auto ws = WsServer::start(runtime.io(), global.app.ws_clients, std::move(options));
  if (!ws) return fail("the WebSocket server did not start: " + ws.error());

  auto stop_lan = lan_routes::spawn_server_thread(std::move(config));
  // The LAN server's thread says nothing when its bind fails; a connection tells.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!accepts(lan_port)) {
    if (std::chrono::steady_clock::now() > until) {
      (*ws)->stop();
      return fail("the LAN server did not start on port " + std::to_string(lan_port));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::function<void()>([stop_lan, ws = *ws] {
    stop_lan();
    ws->stop();
  });
}

ControlRoutes pairing_clock_routes(GlobalState& global) {
  auto ahead = std::make_shared<std::atomic<int64_t>>(0);  // seconds
  global.app.pairing = PairingManager::create(
      [ahead] { return std::chrono::system_clock::now() + std::chrono::seconds(ahead->load()); });
  return [ahead](std::string_view method, std::string_view path,
                 const std::string& body) -> std::optional<ControlReply> {
    if (path != "/__e2e/pairing/age") return std::nullopt;
    const auto asked = nlohmann::json::parse(body, nullptr, false);
    if (method != "POST" || !asked.is_object() || !asked.contains("seconds") ||
        !asked["seconds"].is_number_integer())
      return ControlReply{400, "application/json", R"({"error":"POST {\"seconds\": N}"})"};
    *ahead += asked["seconds"].get<int64_t>();
    return ControlReply{200, "application/json", R"({"ok":true})"};
  };
}

}  // namespace penlark::e2e
