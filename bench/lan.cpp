// Transfers over loopback: the phone's push of a whole store and the export to the phone,
// each beside `curl` moving the same bytes to and from a plain file server, and each again
// while a client polls /sync/progress a hundred times a second.
//
// The LAN server runs in a child process of its own over a private home, so its peak
// resident memory above the level before each transfer is measured alone; the plain file
// server (a bare Beast loop: PUT writes the body to a file, GET sends one) in another. The
// same curl moves the bytes on both sides, so only the servers differ. The export's bare
// side also gzips a consistent copy of the store (the export must compress what it sends);
// the transport alone is shown beside it. Two store sizes show whether memory grows with
// the body.
//
// The push again in chunks of 64, 16, 8 and 2 KiB (libcurl sending the same chunks to both
// servers), until the reply.
//
// Then the memory an idle connection costs the LAN server: 1,000 connections that send
// nothing, 1,000 that sent a request head and wait to send its body, and 1,000 that trickle
// a body (a byte, then another a while later), each set against a fresh server child; the
// rise of its resident memory divided by 1,000, beside the goal. And a flood of idle
// connections from 600 addresses: whether a new phone pairs through it, and the server's
// resident memory at rest, in the flood and once it has gone.
//
// Usage: bench_lan [chapters of the large store]; -- flags are ignored.
#include <curl/curl.h>

#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include "bench_child.h"
#include "bench_support.h"
#include "device_manager/device_manager.h"
#include "lan_routes/pairing_throttle.h"
#include "lan_routes/routes.h"
#include "lan_routes/server_config.h"
#include "lan_transport/lan_server.h"
#include "pairing/code_generator.h"
#include "pairing/state_manager.h"
#include "peers/connection_limit.h"
#include "sync/progress.h"
#include "websocket/clients.h"

namespace {

using namespace penlark::bench;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr int kRuns = 5;
constexpr const char* kDevice = "bench-phone";
constexpr int kIdleConnections = 1000;
constexpr double kIdleGoalKib = 16;

// ---- the LAN server child ----------------------------------------------------------------
// Commands: 'r' resets the peak memory, 'm' answers the peak above the reset level (KiB),
// 'n' the resident memory now above that level (KiB), 'a' the resident memory now (KiB),
// 'c' the connections it holds,
// 'w' waits until no transfer holds the slot and answers whether the last one completed,
// 'p' makes a new pairing code and answers it, 'q' stops the server.

void serve_lan(const std::string& store, int in, int out) {
  using namespace penlark;
  lan_routes::ServerConfig config = lan_server_config(store);
  // Idle connections stay while they are counted.
  config.head_timeout = std::chrono::seconds(60);
  config.body_idle_timeout = std::chrono::seconds(60);
  auto connections = peers::ConnectionLimiter::create(peers::limits_for_this_process());
  config.connections = connections;
  auto tracker = config.app.progress;
  auto pairing = config.app.pairing;
  auto server = start_server_child(config, kDevice, out);
  long base = 0;
  for (;;) {
    char cmd = receive<char>(in);
    if (cmd == 'r') {
      reset_peak_rss();
      base = status_kib("VmRSS:");
      send(out, base);
    } else if (cmd == 'm') {
      send(out, status_kib("VmHWM:") - base);
    } else if (cmd == 'n') {
      send(out, status_kib("VmRSS:") - base);
    } else if (cmd == 'a') {
      send(out, status_kib("VmRSS:"));
    } else if (cmd == 'c') {
      send(out, static_cast<long>(connections->open()));
    } else if (cmd == 'p') {
      std::array<char, 8> code{};
      std::strncpy(code.data(), pairing->generate_new_code().c_str(), code.size() - 1);
      send(out, code);
    } else if (cmd == 'w') {
      send(out, static_cast<char>(wait_for_transfers(*tracker)));
    } else {
      server->stop();
      return;
    }
  }
}

// ---- the plain file server child ---------------------------------------------------------

// Not boost::none: this Boost compares a body length with an empty limit as over it.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

void serve_files(const fs::path& dir, int in, int out) {
  asio::io_context ioc;
  tcp::acceptor acceptor(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  send(out, acceptor.local_endpoint().port());
  std::thread([&ioc, &acceptor, dir] {
    for (;;) {
      tcp::socket socket(ioc);
      beast::error_code ec;
      acceptor.accept(socket, ec);
      if (ec) return;
      beast::flat_buffer buffer;
      buffer.reserve(64 * 1024);  // bodies in 64 KiB reads, as the LAN server takes them
      for (;;) {
        http::request_parser<http::empty_body> head;
        head.body_limit(kNoLimit);
        http::read_header(socket, buffer, head, ec);
        if (ec) break;
        std::string name(head.get().target().substr(1));
        fs::path path = dir / fs::path(name).filename();
        http::response<http::empty_body> done{http::status::created, 11};
        if (head.get().method() == http::verb::put) {
          http::request_parser<http::file_body> body{std::move(head)};
          body.body_limit(kNoLimit);
          body.get().body().open(path.c_str(), beast::file_mode::write, ec);
          if (!ec) http::read(socket, buffer, body, ec);
          if (ec) break;
          done.keep_alive(body.get().keep_alive());
          done.prepare_payload();
          http::write(socket, done, ec);
        } else {
          http::response<http::file_body> res{http::status::ok, 11};
          res.body().open(path.c_str(), beast::file_mode::scan, ec);
          if (ec) break;
          res.set(http::field::content_type, "application/octet-stream");
          res.prepare_payload();
          res.keep_alive(head.get().keep_alive());
          http::write(socket, res, ec);
        }
        if (ec || !head.get().keep_alive()) break;
      }
    }
  }).detach();
  (void)receive<char>(in);
}

// ---- the client side ---------------------------------------------------------------------

struct Lan {
  Child child;
  uint16_t port = 0;
  std::string token;
  std::string url(const std::string& path) const {
    return fmt::format("http://127.0.0.1:{}{}", port, path);
  }
  void reset_peak() {
    send(child.to, 'r');
    (void)receive<long>(child.from);
  }
  double peak_mib() {
    send(child.to, 'm');
    return receive<long>(child.from) / 1024.0;
  }
  bool wait_idle() {
    send(child.to, 'w');
    return receive<char>(child.from) != 0;
  }
  double rss_mib() {
    send(child.to, 'a');
    return receive<long>(child.from) / 1024.0;
  }
  long connections() {
    send(child.to, 'c');
    return receive<long>(child.from);
  }
};

// A curl run, timed from here; exits on failure. `sending` is the time from the reply's
// first byte to its last, as curl saw it.
struct Curled {
  double ms = 0;
  double sending_ms = 0;
};
Curled curl_timed(const std::string& args) {
  auto t0 = Clock::now();
  std::string cmd =
      "curl -sSf --max-time 60 -H 'Expect:' -w '%{time_starttransfer} %{time_total}' " + args;
  FILE* out = ::popen(cmd.c_str(), "r");
  double first = 0, total = 0;
  bool read = out && std::fscanf(out, "%lf %lf", &first, &total) == 2;
  bool ok = out && ::pclose(out) == 0 && read;
  if (!ok) {
    std::fprintf(stderr, "curl %s failed\n", args.c_str());
    std::exit(1);
  }
  return {ms_since(t0), (total - first) * 1000.0};
}
double curl(const std::string& args) { return curl_timed(args).ms; }

// Sends the file in chunks of `chunk` bytes (each of libcurl's reads gives one), as a phone's
// HTTP stack sends a body it streams; the time until the reply. Exits on failure.
double curl_chunked(const std::string& method, const std::string& url, const std::string& file,
                    size_t chunk, const std::vector<std::string>& headers) {
  struct Source {
    FILE* in;
    size_t chunk;
  } source{std::fopen(file.c_str(), "rb"), chunk};
  CURL* easy = curl_easy_init();
  if (!source.in || !easy) std::exit(1);
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  list = curl_slist_append(list, "Transfer-Encoding: chunked");
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(2 * chunk + 1024));
  curl_easy_setopt(easy, CURLOPT_READDATA, &source);
  curl_easy_setopt(
      easy, CURLOPT_READFUNCTION, +[](char* to, size_t size, size_t n, void* data) -> size_t {
        auto* s = static_cast<Source*>(data);
        return std::fread(to, 1, std::min(size * n, s->chunk), s->in);
      });
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION,
      +[](char*, size_t size, size_t n, void*) -> size_t { return size * n; });
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 60L);
  auto t0 = Clock::now();
  CURLcode done = curl_easy_perform(easy);
  double ms = ms_since(t0);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(list);
  curl_easy_cleanup(easy);
  std::fclose(source.in);
  if (done != CURLE_OK || status < 200 || status > 299) {
    std::fprintf(stderr, "a chunked %s to %s failed: %s, HTTP %ld\n", method.c_str(), url.c_str(),
                 curl_easy_strerror(done), status);
    std::exit(1);
  }
  return ms;
}

// The LAN server's rise of resident memory per idle connection, in KiB: kIdleConnections
// connections from this machine, each after sending `first` (nothing, or a head), and then,
// when given, `then` a second later.
double idle_kib_each(Lan& lan, const std::string& first, const std::string& then = "") {
  lan.reset_peak();
  asio::io_context ioc;
  std::vector<tcp::socket> sockets;
  tcp::endpoint at{asio::ip::make_address("127.0.0.1"), lan.port};
  for (int i = 0; i < kIdleConnections; ++i) {
    sockets.emplace_back(ioc);
    beast::error_code ec;
    sockets.back().connect(at, ec);
    if (!ec && !first.empty()) asio::write(sockets.back(), asio::buffer(first), ec);
    if (ec) {
      std::fprintf(stderr, "idle connection %d failed: %s\n", i, ec.message().c_str());
      std::exit(1);
    }
  }
  auto until = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    send(lan.child.to, 'c');
    if (receive<long>(lan.child.from) >= kIdleConnections) break;
    if (Clock::now() > until) {
      std::fprintf(stderr, "the server did not take every idle connection\n");
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the heads are read
  if (!then.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (auto& socket : sockets) {
      beast::error_code ec;
      asio::write(socket, asio::buffer(then), ec);
      if (ec) {
        std::fprintf(stderr, "a trickling connection failed: %s\n", ec.message().c_str());
        std::exit(1);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the bytes are read
  }
  send(lan.child.to, 'n');
  long rise = receive<long>(lan.child.from);
  sockets.clear();
  return static_cast<double>(rise) / kIdleConnections;
}

void idle_row(const char* name, double kib) {
  std::printf("  %-36s %6.1f KiB / %4.0f KiB goal  %6.2fx\n", name, kib, kIdleGoalKib,
              kib / kIdleGoalKib);
}

// Guessing pairing codes from 2,000 addresses over one code's life, each address trying
// every 100 ms whenever the throttle lets it, on the throttle's own clock and the server's
// default settings: the codes checked, and the chance that one of them was the code.
void guessing_row(int addresses) {
  penlark::lan_routes::ServerConfig defaults;
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  penlark::lan_routes::PairingThrottle throttle(
      defaults.pairing_failures_before_delay, defaults.pairing_failure_delay,
      [now] { return *now; }, defaults.pairing_bounds);
  size_t checks = 0;
  for (auto t = std::chrono::milliseconds(0); t < penlark::pairing::kCodeLifetime;
       t += std::chrono::milliseconds(100)) {
    for (int a = 0; a < addresses; ++a)
      checks +=
          throttle.allow_check(fmt::format("10.{}.{}.{}", a >> 16, (a >> 8) & 255, a & 255), 1);
    *now += std::chrono::milliseconds(100);
  }
  const bool clean_pairs = throttle.allow_check("10.255.255.254", 1);
  std::printf(
      "  %d addresses: %zu codes checked over one code's life (goal <= 10000), chance "
      "%.1e; a clean address %s at its first try\n",
      addresses, checks, static_cast<double>(checks) / std::pow(32.0, 6),
      clean_pairs ? "is checked" : "is REFUSED");
}

// Idle connections from many addresses fill the strangers' share; then a phone that never
// paired posts the code from an address of its own: whether its first try pairs, and how long
// it took.
void flood_row(Lan& lan, int addresses, int each) {
  const double at_rest = lan.rss_mib();
  asio::io_context ioc;
  std::vector<tcp::socket> sockets;
  tcp::endpoint at{asio::ip::make_address("127.0.0.1"), lan.port};
  for (int a = 0; a < addresses; ++a) {
    auto from = asio::ip::make_address(fmt::format("127.1.{}.{}", a / 250, 1 + a % 250));
    for (int i = 0; i < each; ++i) {
      sockets.emplace_back(ioc);
      beast::error_code ec;
      sockets.back().open(tcp::v4(), ec);
      if (!ec) sockets.back().bind(tcp::endpoint(from, 0), ec);
      if (!ec) sockets.back().connect(at, ec);
      if (ec) {
        std::fprintf(stderr, "flood connection failed: %s\n", ec.message().c_str());
        std::exit(1);
      }
    }
  }
  long held = 0, before = -1;
  for (int i = 0; i < 100 && held != before; ++i) {
    before = held;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    send(lan.child.to, 'c');
    held = receive<long>(lan.child.from);
  }
  send(lan.child.to, 'p');
  std::string code = receive<std::array<char, 8>>(lan.child.from).data();
  auto t0 = Clock::now();
  std::string cmd = fmt::format(
      "curl -s --max-time 10 --interface 127.2.0.1 -o /dev/null -w '%{{http_code}}' "
      "-H 'Content-Type: application/json' -d "
      "'{{\"code\":\"{}\",\"device_name\":\"new phone\",\"device_id\":\"new\"}}' {}",
      code, lan.url("/pair"));
  FILE* out = ::popen(cmd.c_str(), "r");
  int status = 0;
  if (!out || std::fscanf(out, "%d", &status) != 1) status = 0;
  if (out) ::pclose(out);
  double ms = ms_since(t0);
  std::printf(
      "  %d addresses x %d idle connections (%zu; the server holds %ld): a new phone's "
      "first try %s (HTTP %d) in %.1f ms\n",
      addresses, each, sockets.size(), held, status == 200 ? "pairs" : "FAILS", status, ms);
  const double flooded = lan.rss_mib();
  sockets.clear();
  for (int i = 0; i < 150 && lan.connections() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // quiet
  const double after = lan.rss_mib();
  std::printf(
      "  the server's resident memory: %.1f MiB at rest, %.1f MiB in the flood, %.1f MiB once "
      "it has gone (%+.1f MiB; goal within 50)\n",
      at_rest, flooded, after, after - at_rest);
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void row(const char* name, double ours, double bare, double peak) {
  std::printf("  %-28s %9.1f ms %9.1f ms %6.2fx   %8.1f MiB\n", name, ours, bare,
              ours / std::max(bare, 1e-9), peak);
}
void row_polled(const char* name, double polled, double quiet, const Poller& p) {
  std::printf("  %-28s %9.1f ms %9.1f ms %6.2fx   %.0f polls/s, %d failed\n", name, polled, quiet,
              polled / std::max(quiet, 1e-9), p.polls() / std::max(p.seconds(), 1e-9),
              p.failures());
}

struct Paths {
  fs::path root, store_dir, files;
  std::string store;
};

void run_size(Lan& lan, uint16_t files_port, const Paths& p, const std::string& body) {
  std::string auth = " -H " + sh_quoted("Authorization: Bearer " + lan.token);
  std::string push = "-o /dev/null -X POST -H 'Content-Type: application/octet-stream'" + auth +
                     " -T " + sh_quoted(body) + " " + lan.url(std::string("/sync/push/") + kDevice);
  std::string exported = (p.root / "exported.db.gz").string();
  std::string export_cmd = "-o " + sh_quoted(exported) +
                           " -X POST -H 'Content-Type: application/json' -d '{}'" + auth + " " +
                           lan.url("/sync/database/export");
  std::string files_url = fmt::format("http://127.0.0.1:{}/", files_port);
  std::string copy = (p.root / "copy.db").string();
  std::string copy_gz = (p.root / "copy.db.gz").string();

  // The store becomes the pushed body, as the phone's push leaves it.
  curl(push);
  if (!lan.wait_idle()) {
    std::fprintf(stderr, "the warm-up push was not imported\n");
    std::exit(1);
  }
  remove_backups(p.store_dir);
  curl(export_cmd);
  fs::copy_file(exported, p.files / "export.db.gz", fs::copy_options::overwrite_existing);
  fs::copy_file(p.store, copy, fs::copy_options::overwrite_existing);  // nothing writes now
  std::printf("body %.1f MiB pushed; store %.1f MiB exported as %.1f MiB\n",
              mib(fs::file_size(body)), mib(fs::file_size(p.store)), mib(fs::file_size(exported)));

  std::vector<double> push_reply, push_whole, push_polled, put, exp, exp_polled, get, gzip;
  std::vector<double> exp_sending, get_sending;
  double push_peak = 0, export_peak = 0;
  std::optional<Poller> push_poller, export_poller;
  for (int i = 0; i < kRuns; ++i) {
    lan.reset_peak();
    auto t0 = Clock::now();
    push_reply.push_back(curl(push));
    if (!lan.wait_idle()) std::exit(1);
    push_whole.push_back(ms_since(t0));
    push_peak = std::max(push_peak, lan.peak_mib());
    remove_backups(p.store_dir);

    put.push_back(curl("-o /dev/null -T " + sh_quoted(body) + " " + files_url + "pushed.db"));

    push_poller.emplace(lan.port, lan.token);
    t0 = Clock::now();
    curl(push);
    if (!lan.wait_idle()) std::exit(1);
    push_polled.push_back(ms_since(t0));
    push_poller->stop();
    remove_backups(p.store_dir);

    lan.reset_peak();
    auto exported_run = curl_timed(export_cmd);
    exp.push_back(exported_run.ms);
    exp_sending.push_back(exported_run.sending_ms);
    export_peak = std::max(export_peak, lan.peak_mib());

    t0 = Clock::now();
    if (!shell("gzip -6 -c " + sh_quoted(copy) + " > " + sh_quoted(copy_gz))) std::exit(1);
    gzip.push_back(ms_since(t0));
    auto got = curl_timed("-o " + sh_quoted(copy_gz) + " " + files_url + "export.db.gz");
    get.push_back(got.ms);
    get_sending.push_back(got.sending_ms);

    export_poller.emplace(lan.port, lan.token);
    exp_polled.push_back(curl(export_cmd));
    export_poller->stop();
  }
  std::printf("  %-28s %12s %12s %7s   %12s\n", "", "ours", "bare", "ratio", "server peak+");
  row("push, until the reply", median_of(push_reply), median_of(put), push_peak);
  std::printf("  %-28s %9.1f ms %12s %7s   (the import runs after the reply)\n",
              "push, until imported", median_of(push_whole), "", "");
  double gzip_get = median_of(gzip) + median_of(get);
  row("export vs gzip -6 + GET", median_of(exp), gzip_get, export_peak);
  row("export vs GET alone", median_of(exp), median_of(get), export_peak);
  row("export, its reply's bytes", median_of(exp_sending), median_of(get_sending), export_peak);
  for (size_t chunk : {64 * 1024, 16 * 1024, 8 * 1024, 2 * 1024}) {
    std::vector<double> ours, bare;
    for (int i = 0; i < kRuns; ++i) {
      ours.push_back(curl_chunked(
          "POST", lan.url(std::string("/sync/push/") + kDevice), body, chunk,
          {"Content-Type: application/octet-stream", "Authorization: Bearer " + lan.token}));
      if (!lan.wait_idle()) std::exit(1);
      remove_backups(p.store_dir);
      bare.push_back(curl_chunked("PUT", files_url + "pushed.db", body, chunk, {}));
    }
    std::printf("  %-28s %9.1f ms %9.1f ms %6.2fx\n",
                fmt::format("push, {} KiB chunks", chunk / 1024).c_str(), median_of(ours),
                median_of(bare), median_of(ours) / std::max(median_of(bare), 1e-9));
  }
  std::printf("  %-28s %12s %12s\n", "while polled", "polled", "quiet");
  row_polled("push, until imported", median_of(push_polled), median_of(push_whole), *push_poller);
  row_polled("export", median_of(exp_polled), median_of(exp), *export_poller);
  std::fflush(stdout);
  fs::remove(copy);
  fs::remove(copy_gz);
  fs::remove(exported);
  fs::remove(p.files / "pushed.db");
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int chapters = kChaptersFor50MB;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') chapters = std::max(1, std::atoi(argv[i]));
  Paths p;
  p.root = make_private_home("lan");
  p.store_dir = p.root / "data" / "pen_lark";
  p.store = (p.store_dir / "tamberly.db").string();
  p.files = p.root / "files";
  fs::create_directories(p.files);
  std::string small = (p.root / "small.db").string(), large = (p.root / "large.db").string();
  if (!make_store(p.store, 1) || !make_store(small, std::max(1, chapters / 5)) ||
      !make_store(large, chapters)) {
    std::fprintf(stderr, "seeding the stores failed\n");
    return 1;
  }
  if (fs::file_size(large) > penlark::lan_transport::kRawBodyLimit) {
    std::fprintf(stderr, "the large store (%.1f MiB) is over the push limit; fewer chapters\n",
                 mib(fs::file_size(large)));
    return 1;
  }
  std::printf("load before: %s\n", load_average().c_str());
  std::printf("medians of %d runs; server peak+ is the LAN server's rise of resident memory\n",
              kRuns);

  // Both servers start before any thread of this process does.
  Lan lan;
  lan.child = fork_child([&](int in, int out) { serve_lan(p.store, in, out); });
  auto start = receive_server_start(lan.child);
  lan.port = start.port;
  lan.token = start.token;
  Child files = fork_child([&](int in, int out) { serve_files(p.files, in, out); });
  uint16_t files_port = receive<uint16_t>(files.from);
  // A fresh server for each kind of idle connection, so neither reuses the other's memory.
  Lan silent, waiting, trickling, flooded;
  for (Lan* idle : {&silent, &waiting, &trickling, &flooded}) {
    idle->child = fork_child([&](int in, int out) { serve_lan(p.store, in, out); });
    auto idle_start = receive_server_start(idle->child);
    idle->port = idle_start.port;
    idle->token = idle_start.token;
  }

  std::printf("memory per idle connection (%d connections, the server's rise / %d)\n",
              kIdleConnections, kIdleConnections);
  idle_row("silent (waiting for a head)", idle_kib_each(silent, ""));
  idle_row("head sent (waiting for a body)",
           idle_kib_each(waiting,
                         "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                         "application/json\r\nContent-Length: 100\r\n\r\n"));
  idle_row("body trickling (a byte at a time)",
           idle_kib_each(trickling,
                         "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                         "application/json\r\nContent-Length: 100\r\n\r\n{",
                         "\""));
  end_child(silent.child);
  end_child(waiting.child);
  end_child(trickling.child);

  std::printf("pairing codes guessed from many addresses\n");
  guessing_row(2000);
  guessing_row(20000);
  std::printf("a new phone pairing during a flood of idle connections from many addresses\n");
  flood_row(flooded, 600, 14);
  end_child(flooded.child);

  run_size(lan, files_port, p, small);
  run_size(lan, files_port, p, large);
  std::printf("load after: %s\n", load_average().c_str());
  end_child(lan.child);
  end_child(files);
  fs::remove_all(p.root);
  return 0;
}
