// The desktop's resident memory over many transfers with the phone: each cycle the desktop
// pushes its store to the phone's receiver, the phone pushes a store of the same size (imported
// in the background) and pulls the desktop's store through the export, as a writer who syncs
// all day does. Whether the memory levels off or keeps what each transfer took, and how much
// of it the allocator holds free.
//
// The LAN server and the push run in a child process over a private home (the desktop); the
// phone's side (curl, and a receiver that drops what it is sent) in this one. A client polls
// the progress route a hundred times a second throughout, as the sync screen does.
//
// Usage: bench_transfer_cycles [cycles (50)] [chapters of the store (a store of about 40 MB)];
// -- flags are ignored.
#include <malloc.h>

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include "bench_child.h"
#include "bench_support.h"
#include "lan_routes/routes.h"
#include "lan_transport/lan_server.h"
#include "sync/push.h"

namespace {

using namespace penlark::bench;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr const char* kDevice = "bench-phone";
constexpr int kChaptersFor40MB = kChaptersFor50MB * 4 / 5;

// What the desktop's memory is made of at a moment, in KiB.
struct Memory {
  long resident = 0;
  long allocator_in_use = 0;  // handed out by malloc and not freed
  long allocator_free = 0;    // freed into its arenas (resident until handed back)
};

Memory memory_now() {
  struct mallinfo2 info = mallinfo2();
  return {penlark::platform::status_kib("VmRSS:"),
          static_cast<long>((info.uordblks + info.hblkhd) / 1024),
          static_cast<long>(info.fordblks / 1024)};
}

// ---- the desktop: the LAN server and the push, in a child ---------------------------------
// Commands: 'd' + port pushes the store to the phone's receiver on that port and answers
// whether it went through, 'w' waits until no transfer holds the slot and answers whether the
// last one completed, 'm' answers the memory now, 'q' stops.

void serve_desktop(const std::string& store, int in, int out) {
  using namespace penlark;
  auto config = lan_server_config(store);
  auto tracker = config.app.progress;
  auto server = start_server_child(config, kDevice, out);
  for (;;) {
    char cmd = receive<char>(in);
    if (cmd == 'd') {
      sync::PushLimits limits;
      limits.port = receive<uint16_t>(in);
      auto pushed = sync::push_database_to_app(store, {"127.0.0.1", kDevice, "bench"}, limits);
      send(out, static_cast<char>(static_cast<bool>(pushed)));
    } else if (cmd == 'w') {
      send(out, static_cast<char>(wait_for_transfers(*tracker)));
    } else if (cmd == 'm') {
      send(out, memory_now());
    } else {
      server->stop();
      return;
    }
  }
}

// ---- the phone: its receiver, its curl and its poll ----------------------------------------

// Takes POSTs and drops their bodies, answering 200, until the process ends.
uint16_t start_receiver() {
  static asio::io_context ioc;
  static tcp::acceptor acceptor(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  std::thread([] {
    for (;;) {
      tcp::socket socket(ioc);
      beast::error_code ec;
      acceptor.accept(socket, ec);
      if (ec) return;
      beast::flat_buffer buffer;
      http::request_parser<http::string_body> request;
      request.body_limit(std::numeric_limits<uint64_t>::max());
      http::read(socket, buffer, request, ec);
      http::response<http::empty_body> done{http::status::ok, 11};
      done.keep_alive(false);
      done.prepare_payload();
      if (!ec) http::write(socket, done, ec);
    }
  }).detach();
  return acceptor.local_endpoint().port();
}

void curl_or_exit(const std::string& args) {
  if (!shell("curl -sSf --max-time 120 -H 'Expect:' " + args)) {
    std::fprintf(stderr, "curl %s failed\n", args.c_str());
    std::exit(1);
  }
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  int cycles = 50, chapters = kChaptersFor40MB;
  int given = 0;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    (given++ == 0 ? cycles : chapters) = std::max(1, std::atoi(argv[i]));
  }
  fs::path root = make_private_home("cycles");
  fs::path dir = root / "data" / "pen_lark";
  std::string store = (dir / "tamberly.db").string();
  std::string phone_store = (root / "phone.db").string();
  if (!make_store(store, chapters) || !make_store(phone_store, chapters)) {
    std::fprintf(stderr, "seeding the stores failed\n");
    return 1;
  }
  std::string body = (root / "phone.db.gz").string();
  if (!shell("gzip -6 -c " + sh_quoted(phone_store) + " > " + sh_quoted(body))) return 1;
  std::printf("load before: %s\n", load_average().c_str());
  std::printf(
      "store %.1f MiB, the phone's push %.1f MiB; %d cycles of push to the phone, the "
      "phone's push (imported) and its pull (the export), polled 100/s\n",
      static_cast<double>(fs::file_size(store)) / (1 << 20),
      static_cast<double>(fs::file_size(body)) / (1 << 20), cycles);

  Child desktop = fork_child([&](int in, int out) { serve_desktop(store, in, out); });
  const auto [port, token] = receive_server_start(desktop);
  const uint16_t receiver = start_receiver();
  const std::string url = fmt::format("http://127.0.0.1:{}", port);
  const std::string auth = " -H " + sh_quoted("Authorization: Bearer " + token);
  const std::string push = "-o /dev/null -X POST -H 'Content-Type: application/octet-stream'" +
                           auth + " -T " + sh_quoted(body) + " " + url + "/sync/push/" + kDevice;
  const std::string pull = "-o /dev/null -X POST -H 'Content-Type: application/json' -d '{}'" +
                           auth + " " + url + "/sync/database/export";
  auto memory = [&] {
    send(desktop.to, 'm');
    return receive<Memory>(desktop.from);
  };

  const Memory at_start = memory();
  std::printf("  %6s %12s %14s %16s\n", "cycle", "resident", "malloc in use", "malloc free");
  auto row = [](const char* name, const Memory& m) {
    std::printf("  %6s %8.1f MiB %10.1f MiB %12.1f MiB\n", name, mib(m.resident),
                mib(m.allocator_in_use), mib(m.allocator_free));
    std::fflush(stdout);
  };
  row("start", at_start);
  Memory last = at_start, highest = at_start;
  {
    Poller poller(port, token, 60);
    for (int i = 1; i <= cycles; ++i) {
      send(desktop.to, 'd');
      send(desktop.to, receiver);
      if (!receive<char>(desktop.from)) {
        std::fprintf(stderr, "the push to the phone failed\n");
        return 1;
      }
      curl_or_exit(push);
      send(desktop.to, 'w');
      if (!receive<char>(desktop.from)) {
        std::fprintf(stderr, "the phone's push was not imported\n");
        return 1;
      }
      remove_backups(dir);
      curl_or_exit(pull);
      last = memory();
      highest.resident = std::max(highest.resident, last.resident);
      if (i <= 3 || i % 5 == 0) row(std::to_string(i).c_str(), last);
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Memory rested = memory();
  row("rested", rested);
  std::printf(
      "  resident: %.1f MiB at the start, %.1f MiB at the most, %.1f MiB after %d cycles "
      "(%+.1f MiB)\n",
      mib(at_start.resident), mib(highest.resident), mib(rested.resident), cycles,
      mib(rested.resident - at_start.resident));
  std::printf("load after: %s\n", load_average().c_str());
  end_child(desktop);
  return 0;
}
