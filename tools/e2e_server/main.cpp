// The end-to-end test server: the built interface and the real command handler on loopback.
//
//   penlark_e2e_server [--port N] [--host ADDRESS] [--scripted-service] [--lan]
//                      [--pairing-checks N] [--allow-non-loopback]
//
// Port 0 (the default) picks a free port; the first line on standard output names the
// address. With --scripted-service the writing-service client talks to a scripted fake
// service instead (see scripted_service.h for its control routes). Runs until SIGINT or SIGTERM.
// With --lan it also runs the program's LAN sync server (9527) and WebSocket server (9528),
// which trust the rig's page; only inside a network namespace of the test's own. There the
// pairing's clock can be moved on (local_servers.h), and --pairing-checks bounds one code's
// checks.
// Uses the user folders of its environment, so the test gives it temporary HOME and XDG folders;
// like the program, it does not start on a store another one holds.
// The server runs every command of the program for whoever reaches it, so it binds only
// loopback addresses unless --allow-non-loopback is given.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/global_state.h"
#include "app/single_program.h"
#include "assets/embedded.h"
#include "bridge_server.h"
#include "commands/command_table.h"
#include "dispatch/command.h"
#include "dispatch/dispatcher.h"
#include "dispatch/runtime.h"
#include "local_servers.h"
#include "scripted_service.h"

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  unsigned long port = 0;
  unsigned long pairing_checks = 0;
  bool scripted = false;
  bool allow_non_loopback = false;
  bool lan = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--scripted-service") {
      scripted = true;
    } else if (flag == "--lan") {
      lan = true;
    } else if (flag == "--allow-non-loopback") {
      allow_non_loopback = true;
    } else if (flag == "--port" && i + 1 < argc) {
      port = std::strtoul(argv[++i], nullptr, 10);
    } else if (flag == "--pairing-checks" && i + 1 < argc) {
      pairing_checks = std::strtoul(argv[++i], nullptr, 10);
    } else if (flag == "--host" && i + 1 < argc) {
      host = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--port N] [--host ADDRESS] [--scripted-service] [--lan] "
                   "[--pairing-checks N] [--allow-non-loopback]\n",
                   argv[0]);
      return 2;
    }
  }
  if (port > 65535) {
    std::fprintf(stderr, "port out of range\n");
    return 2;
  }

  // Refused before anything is built: no store is made for a server that will not run.
  boost::system::error_code bad_host;
  const auto address = boost::asio::ip::make_address(host, bad_host);
  if (bad_host) {
    std::fprintf(stderr, "e2e_server: %s is not an address\n", host.c_str());
    return 2;
  }
  if (!address.is_loopback() && !allow_non_loopback) {
    std::fprintf(stderr, "e2e_server: %s is not a loopback address (--allow-non-loopback)\n",
                 host.c_str());
    return 2;
  }

  if (lan && penlark::e2e::in_machine_network()) {
    std::fprintf(stderr, "e2e_server: --lan takes fixed ports; run it in a network namespace\n");
    return 2;
  }

  using namespace penlark;
  // The program's own rule: one server per store, so two never swap the store under each other.
  if (auto claimed = claim_the_store(); !claimed) {
    std::fprintf(stderr, "e2e_server: %s\n", claimed.error().c_str());
    return kAlreadyRunningStatus;
  }
  GlobalState& global = init_global_state();
  e2e::ControlRoutes lan_routes;
  if (lan) lan_routes = e2e::pairing_clock_routes(global);
  dispatch::AppState app = global.app;
  std::unique_ptr<e2e::ScriptedService> service;
  if (scripted) {
    std::string why_not;
    service = e2e::ScriptedService::start(why_not);
    if (!service) {
      std::fprintf(stderr, "e2e_server: the scripted writing service did not start: %s\n",
                   why_not.c_str());
      return 1;
    }
    app.grpc = GrpcClient::create(service->client_settings());
    std::fprintf(stderr, "e2e_server: scripted writing service, %s\n", service->describe().c_str());
  }
  auto state = std::make_shared<const dispatch::AppState>(std::move(app));
  dispatch::Dispatcher dispatcher(commands::build_command_table(), state,
                                  dispatch::shared_runtime());
  e2e::ControlRoutes routes = [&service, &lan_routes](std::string_view method,
                                                      std::string_view path,
                                                      const std::string& body) {
    std::optional<e2e::ControlReply> reply;
    if (service) reply = service->route(method, path, body);
    if (!reply && lan_routes) reply = lan_routes(method, path, body);
    return reply;
  };

  boost::asio::io_context io;
  try {
    const boost::asio::ip::tcp::endpoint at(address, static_cast<unsigned short>(port));
    e2e::BridgeServer server(io, at, assets::embedded_assets(), dispatcher, std::move(routes));
    std::function<void()> stop_local_servers;
    if (lan) {
      const std::string origin = "http://" + host + ":" + std::to_string(server.port());
      auto started =
          e2e::start_local_servers(global, dispatch::shared_runtime(), origin, pairing_checks);
      if (!started) {
        std::fprintf(stderr, "e2e_server: %s\n", started.error().c_str());
        return 1;
      }
      stop_local_servers = std::move(*started);
      std::fprintf(stderr, "e2e_server: LAN server on 9527, WebSocket server on 9528\n");
    }
    std::printf("e2e_server listening on http://%s:%u/\n", host.c_str(), server.port());
    std::fflush(stdout);

    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
    io.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "e2e_server: %s\n", e.what());
    return 1;
  }
  std::fflush(stdout);
  // Workers of the shared runtime may still hold calls; nothing of theirs is wanted now.
  std::_Exit(0);
}
