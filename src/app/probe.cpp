#include "app/probe.h"

#include <fmt/format.h>

#include <thread>

#include "platform/process.h"

namespace penlark {

ProbeOptions default_probe_options() {
  return ProbeOptions{.delay = std::chrono::milliseconds(3000),
                      .port = 9527,
                      .curl_path = platform::find_system_tool("curl"),
                      .addresses = platform::system_address_queries()};
}

bool server_probe_thread(const ProbeOptions& options) {
  std::this_thread::sleep_for(options.delay);
  auto address = platform::local_ipv4_address(options.addresses);
  if (!address || !options.curl_path) return false;
  auto url = fmt::format("http://{}:{}", *address, options.port);
  return platform::spawn_detached(*options.curl_path, {url}).has_value();
}

}  // namespace penlark
