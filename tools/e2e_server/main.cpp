// The end-to-end test server: the built interface and the real command handler on loopback.
//
//   penlark_e2e_server [--port N] [--host ADDRESS]
//
// Port 0 (the default) picks a free port; the first line on standard output names the
// address. Runs until SIGINT or SIGTERM. Uses the user folders of its environment, so the
// test gives it temporary HOME and XDG folders.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/global_state.h"
#include "assets/embedded.h"
#include "bridge_server.h"
#include "dispatch/command.h"
#include "dispatch/dispatcher.h"
#include "dispatch/runtime.h"

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  unsigned long port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--port") {
      port = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (flag == "--host") {
      host = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--host ADDRESS]\n", argv[0]);
      return 2;
    }
  }
  if (port > 65535) {
    std::fprintf(stderr, "port out of range\n");
    return 2;
  }

  using namespace penlark;
  GlobalState& global = init_global_state();
  auto state = std::make_shared<const AppState>(app_state_from(global));
  dispatch::Dispatcher dispatcher(dispatch::build_command_table(), state,
                                  dispatch::shared_runtime());

  boost::asio::io_context io;
  try {
    const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address(host),
                                            static_cast<unsigned short>(port));
    e2e::BridgeServer server(io, at, assets::embedded_assets(), dispatcher);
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
