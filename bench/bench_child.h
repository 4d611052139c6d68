// What the benchmarks that run a server in a child process share: the pipes to and from it,
// the LAN server's settings over a store as a bench child serves it (this machine is
// 127.0.0.1; the other loopback addresses play other hosts), and a client that polls its
// progress route.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bench_support.h"
#include "device_manager/device_manager.h"
#include "lan_routes/routes.h"
#include "lan_routes/server_config.h"
#include "lan_transport/lan_server.h"
#include "pairing/state_manager.h"
#include "sync/progress.h"
#include "websocket/clients.h"

namespace penlark::bench {

template <class T>
void send(int fd, const T& value) {
  if (::write(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) std::exit(1);
}
template <class T>
T receive(int fd) {
  T value{};
  size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = ::read(fd, reinterpret_cast<char*>(&value) + got, sizeof value - got);
    if (n <= 0) std::exit(1);
    got += static_cast<size_t>(n);
  }
  return value;
}

struct Child {
  pid_t pid = -1;
  int to = -1;    // commands
  int from = -1;  // answers
};

// Forks a child that runs serve(read end, write end); call it before any thread starts.
inline Child fork_child(const std::function<void(int, int)>& serve) {
  int down[2], up[2];
  if (::pipe(down) != 0 || ::pipe(up) != 0) std::exit(1);
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(down[1]);
    ::close(up[0]);
    quiet_stdout();
    serve(down[0], up[1]);
    _exit(0);
  }
  ::close(down[0]);
  ::close(up[1]);
  return {pid, down[1], up[0]};
}

// Sends 'q' and waits for the child to end.
inline void end_child(Child& child) {
  send(child.to, 'q');
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.to);
  ::close(child.from);
}

// The LAN server over `store` on a free port of 127.0.0.1, with managers of its own on one
// clock, as start-up makes them.
inline lan_routes::ServerConfig lan_server_config(const std::string& store) {
  lan_routes::ServerConfig config;
  config.host = "127.0.0.1";
  config.port = 0;
  config.desktop_name = "Desktop";
  config.app.db_path = store;
  config.app.pairing = PairingManager::create(config.app.clock);
  config.app.progress = SyncProgressTracker::create(config.app.clock);
  config.app.ws_clients = WsClients::create();
  config.app.devices = DeviceManager::create(config.app.clock);
  config.own_machine = [](const boost::asio::ip::address& peer, const boost::asio::ip::address&) {
    return peer == boost::asio::ip::make_address("127.0.0.1");
  };
  return config;
}

// In the child: starts the LAN server of `config` with the real route table and a paired phone
// (`device` from 127.0.0.1), and tells the parent the server's port and the phone's session
// token (read them with receive_server_start). Ends the child when it cannot start.
inline std::unique_ptr<lan_transport::LanServer> start_server_child(
    const lan_routes::ServerConfig& config, const char* device, int out) {
  auto state = lan_routes::ServerState::make(config);
  auto started = lan_transport::LanServer::start(state->config, lan_routes::route_table(state));
  if (!started) {
    std::fprintf(stderr, "the LAN server did not start: %s\n", started.error().c_str());
    _exit(1);
  }
  auto& pairing = *config.app.pairing;
  auto session = pairing.create_session(pairing.generate_new_code(), "Bench phone", device,
                                        "127.0.0.1", SessionType::Sync);
  if (!session) _exit(1);
  send(out, (*started)->port());
  std::array<char, 128> token{};
  std::strncpy(token.data(), session->token.c_str(), token.size() - 1);
  send(out, token);
  return std::move(*started);
}

struct ServerStart {
  uint16_t port = 0;
  std::string token;
};
inline ServerStart receive_server_start(const Child& child) {
  ServerStart start;
  start.port = receive<uint16_t>(child.from);
  start.token = receive<std::array<char, 128>>(child.from).data();
  return start;
}

// In the child: waits (two minutes at most) until no transfer holds the slot; whether the last
// transfer completed.
inline bool wait_for_transfers(const SyncProgressTracker& tracker) {
  auto until = Clock::now() + std::chrono::minutes(2);
  while (tracker.transfer_slot_held() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto last = tracker.get();
  return !tracker.transfer_slot_held() && (!last || last->status == SyncStatus::Completed);
}

// GETs /sync/progress on one kept-alive connection, a hundred times a second, as the sync
// screen does, until stopped (bounded: at most `minutes` of polls, whatever happens to the stop
// flag).
class Poller {
 public:
  Poller(uint16_t port, std::string token, int minutes = 10) : most_(minutes * 6000) {
    thread_ = std::thread([this, port, token = std::move(token)] { run(port, token); });
  }
  ~Poller() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int polls() const { return polls_; }
  int failures() const { return failures_; }
  double seconds() const { return seconds_; }

 private:
  void run(uint16_t port, const std::string& token) {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    asio::io_context ioc;
    asio::ip::tcp::endpoint at{asio::ip::make_address("127.0.0.1"), port};
    http::request<http::empty_body> req{http::verb::get, "/sync/progress", 11};
    req.set(http::field::host, fmt::format("127.0.0.1:{}", port));
    req.set(http::field::authorization, "Bearer " + token);
    req.keep_alive(true);
    auto t0 = Clock::now();
    auto next = t0;
    std::optional<asio::ip::tcp::socket> socket;
    boost::beast::flat_buffer buffer;
    for (int i = 0; i < most_ && !stop_; ++i) {
      boost::beast::error_code ec;
      if (!socket) {
        socket.emplace(ioc);
        socket->connect(at, ec);
      }
      http::response<http::string_body> res;
      if (!ec) http::write(*socket, req, ec);
      if (!ec) http::read(*socket, buffer, res, ec);
      if (ec || res.result() != http::status::ok) {
        ++failures_;
        socket.reset();
        buffer.clear();
      }
      ++polls_;
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
    seconds_ = std::chrono::duration<double>(Clock::now() - t0).count();
  }

  const int most_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> polls_{0}, failures_{0};
  std::atomic<double> seconds_{0};
};

}  // namespace penlark::bench
