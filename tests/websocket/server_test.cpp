/*
 * Drives the WebSocket server through real loopback connections. The fixture runs the server on
 * two background threads while the test thread plays the clients with blocking, deadline-bound
 * calls. Both sides share the client registry: broadcasts go out through it, and since connections
 * enter and leave it on the server's threads, tests wait for the expected count before relying on
 * it. The last tests need no fixture and cover the test client's own deadline, the origin rule and
 * the error message's JSON.
 */
#include "websocket/server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <thread>

#include "device_manager/device_manager.h"
#include "pairing/state_manager.h"
#include "support/wait_until.h"
#include "support/ws_client.h"

namespace penlark {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// The server on its own context and threads, on a loopback port of the system's choosing.
struct WsServerTest : ::testing::Test {
  // Declared first, so it is destroyed last, after the server that was started on it.
  asio::io_context io;
  // Keeps io.run() from returning while the server has nothing to do; TearDown lets go of it.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{
      io.get_executor()};
  std::vector<std::thread> threads;
  std::shared_ptr<WsClients> clients = WsClients::create();
  std::shared_ptr<WsServer> server;

  void start(std::vector<std::string> origins = {},
             const std::function<void(WsServerOptions&)>& adjust = {}) {
    WsServerOptions o;
    o.bind_host = "127.0.0.1";
    o.port = 0;
    o.allowed_origins = std::move(origins);
    // Kept small so that a client that stops reading overflows its queue soon.
    o.max_queued_messages = 8;
    // Runs after the defaults are set, so a test can override any of them.
    if (adjust) adjust(o);
    auto s = WsServer::start(io, clients, o);
    ASSERT_TRUE(s) << s.error();
    server = *s;
    // Threads start only once the server is up, so a failed start leaves none to join. With two of
    // them, handlers of different connections can run at the same time.
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
  }
  // The server is stopped while the threads still run its handlers; only then is the context
  // stopped and the threads joined, since destroying a joinable thread ends the process. After a
  // failed start there is no server to stop.
  void TearDown() override {
    if (server) server->stop();
    guard.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }

  // Every step of the client has a deadline of seconds.
  using Client = testing::WsTestClient;
  std::unique_ptr<Client> connect(const std::string& origin = "",
                                  const std::string& from = "127.0.0.1") {
    return Client::connect(server->port(), from, origin);
  }
  std::string read_text(Client& c) { return c.read_text(); }
  // The count is read again after the wait, so a time-out is reported with the number actually
  // reached.
  void wait_for_count(std::size_t n) {
    testing::wait_until([&] { return websocket_client_count(*clients) == n; });
    ASSERT_EQ(websocket_client_count(*clients), n);
  }
};

TEST_F(WsServerTest, BroadcastReachesTwoClientsInOrder) {
  start();
  websocket_broadcast(*clients, WsMessage::error("nobody"));  // no client: nothing happens
  auto a = connect();
  auto b = connect(kAppOrigin);
  wait_for_count(2);
  websocket_broadcast(*clients, WsMessage::sync_request({"to_desktop", "2025-01-01T00:00:00Z"}));
  LoginSuccessData login{{7, "作者", "a.png", 1, 0}, "Pixel", "t"};
  websocket_broadcast(*clients, WsMessage::login_success(login));
  for (auto* c : {a.get(), b.get()}) {
    EXPECT_EQ(
        read_text(*c),
        R"({"type":"sync_request","data":{"operation":"to_desktop","timestamp":"2025-01-01T00:00:00Z"}})");
    EXPECT_EQ(
        read_text(*c),
        R"({"type":"login_success","data":{"user":{"id":7,"nickname":"作者","avatar":"a.png","gender":1,"status":0},"device":"Pixel","timestamp":"t"}})");
  }
}

TEST_F(WsServerTest, PingsAndClose) {
  start();
  auto c = connect();
  c->write_text("ping");
  EXPECT_EQ(read_text(*c), "pong");
  c->write_text("PING");  // no reply to anything else
  // Had the server answered "PING" with some other text, the next read would return that instead
  // of "pong".
  c->write_text("ping");
  EXPECT_EQ(read_text(*c), "pong");

  bool got_pong = false;
  std::string payload;
  // Beast calls this only from within a read, so the control pong needs a later read to be
  // noticed. The text ping sent after it provides one: its answer comes behind the control pong on
  // the same connection.
  c->stream().control_callback([&](websocket::frame_type kind, beast::string_view p) {
    if (kind == websocket::frame_type::pong) {
      got_pong = true;
      payload = std::string(p);
    }
  });
  c->ping("hello");
  c->write_text("ping");
  EXPECT_EQ(read_text(*c), "pong");
  EXPECT_TRUE(got_pong);
  EXPECT_EQ(payload, "hello");

  wait_for_count(1);
  c->close();
  wait_for_count(0);
}

TEST_F(WsServerTest, ForeignOriginsAreRefused) {
  start({"http://127.0.0.1:5173"});
  EXPECT_NO_THROW(connect("http://127.0.0.1:5173"));
  try {
    connect("http://evil.example");
    ADD_FAILURE() << "a foreign origin was served";
  } catch (const beast::system_error& e) {
    // The handshake reports any answer other than a switch to WebSocket this way, so the refusal
    // arrives as an exception from connect.
    EXPECT_EQ(e.code(), websocket::error::upgrade_declined);
  }
}

TEST_F(WsServerTest, AClientThatDoesNotReadIsDropped) {
  start();
  auto slow = connect();
  auto fast = connect();
  wait_for_count(2);
  // Large messages fill the slow client's socket buffers, then its bounded queue.
  std::string big(256 * 1024, 'x');
  // At most 200 messages of 256 KiB, 50 MiB in all, are sent; the loop ends as soon as a client is
  // dropped.
  for (int i = 0; i < 200 && websocket_client_count(*clients) == 2; ++i) {
    websocket_broadcast(*clients, WsMessage::error(big));
    // Reading one message per broadcast keeps the fast client's queue near empty, so the one
    // dropped must be the slow one.
    fast->read_text();
  }
  wait_for_count(1);
}

TEST_F(WsServerTest, StopRefusesNewConnectionsAndEndsOpenOnes) {
  start();
  auto c = connect();
  wait_for_count(1);
  uint16_t port = server->port();
  EXPECT_TRUE(server->stop(2000ms));
  // Checked without waiting: once stop has returned true, the registry must already be empty.
  EXPECT_EQ(websocket_client_count(*clients), 0u);
  EXPECT_TRUE(c->ended_by_server());
  beast::error_code ec;
  asio::io_context cio;
  tcp::socket s(cio);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  EXPECT_TRUE(ec);
  EXPECT_TRUE(server->stop(100ms));  // a second stop is harmless
}

std::string upgrade_status_line(uint16_t port, const std::string& from) {
  return testing::ws_upgrade_status_line(port, from);
}

TEST_F(WsServerTest, OnlyThisMachineAndKnownPhonesHearTheSignIn) {
  // Shifts the pairing clock. It is atomic because the server's threads may read the clock while
  // this thread sets it.
  std::atomic<int64_t> offset_minutes{0};
  auto pairing = PairingManager::create([&] {
    return std::chrono::system_clock::now() + std::chrono::minutes(offset_minutes.load());
  });
  auto devices = DeviceManager::create(system_utc_clock());
  start({}, [&](WsServerOptions& o) {
    o.peers.own_machine = [](const asio::ip::address& peer, const asio::ip::address&) {
      return peer.to_string() == "127.0.0.1";
    };
    o.peers.pairing = pairing;
  });
  ASSERT_TRUE(pairing->create_session(pairing->generate_new_code(), "P", "paired", "127.0.0.2",
                                      SessionType::Sync));
  ASSERT_TRUE(devices->register_device("registered", "P", "127.0.0.3"));
  // The session is created on a clock set 61 minutes back; returning the offset to 0 makes it 61
  // minutes old at once. The live session was made before this, at offset 0.
  offset_minutes = -61;  // a session that has lapsed since
  ASSERT_TRUE(pairing->create_session(pairing->generate_new_code(), "P", "lapsed", "127.0.0.4",
                                      SessionType::Sync));
  offset_minutes = 0;

  struct Case {
    const char* from;
    const char* who;
    bool served;
  } cases[] = {
      {"127.0.0.1", "this machine", true},
      {"127.0.0.2", "a phone with a live pairing session", true},
      {"127.0.0.3", "a device registered there, with no session from there", false},
      {"127.0.0.4", "a phone whose session has lapsed", false},
      {"127.0.0.5", "a host that never paired", false},
  };
  // Holds the accepted connections open, so that the count below is the two served cases plus the
  // page's own, 3, with no refused host among them.
  std::vector<std::unique_ptr<Client>> served;
  for (const auto& c : cases) {
    if (c.served) {
      EXPECT_NO_THROW(served.push_back(connect("", c.from))) << c.who;
      continue;
    }
    // The raw status line shows the 403 itself, which the client's exception does not tell apart
    // from other refusals.
    EXPECT_EQ(upgrade_status_line(server->port(), c.from), "HTTP/1.1 403 Forbidden") << c.who;
    try {
      connect("", c.from);
      ADD_FAILURE() << c.who << " was served";
    } catch (const beast::system_error& e) {
      EXPECT_EQ(e.code(), websocket::error::upgrade_declined) << c.who;
    }
  }
  EXPECT_NO_THROW(served.push_back(connect(kAppOrigin))) << "the page's own connection";
  wait_for_count(served.size());
  LoginSuccessData login{{7, "作者", "a.png", 1, 0}, "Pixel", "t"};
  websocket_broadcast(*clients, WsMessage::login_success(login));
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  for (auto& c : served) EXPECT_EQ(read_text(*c).rfind(R"({"type":"login_success")", 0), 0u);
}

// A server that accepts and then never answers (or answers with silence after the upgrade)
// fails the test client's step within its deadline, not at the suite's time-out.
TEST(WsTestClient, GivesUpOnAServerThatNeverAnswersWithinItsDeadline) {
  // Nothing ever accepts from this socket: the system completes the TCP connection from the listen
  // queue, and the upgrade request then stays unanswered.
  asio::io_context sio;
  tcp::acceptor silent(sio, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = silent.local_endpoint().port();
  const auto start = std::chrono::steady_clock::now();
  try {
    testing::WsTestClient::connect(port, "127.0.0.1", "", 1s);
    ADD_FAILURE() << "a silent server was taken for a WebSocket server";
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::timed_out);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // Here the time-out comes back as an empty line, not as an exception. The limit below counts
  // from the same start, so it covers both one-second waits.
  EXPECT_EQ(testing::ws_upgrade_status_line(port, "127.0.0.1", "", 1s), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A missing origin and the app's own pass even with an empty list; any other must be listed.
TEST(WsOrigins, Rule) {
  std::string app = kAppOrigin, dev = "http://localhost:5173", other = "https://x.test";
  EXPECT_TRUE(ws_origin_allowed(nullptr, {}));
  EXPECT_TRUE(ws_origin_allowed(&app, {}));
  EXPECT_TRUE(ws_origin_allowed(&dev, {dev}));
  EXPECT_FALSE(ws_origin_allowed(&dev, {}));
  EXPECT_FALSE(ws_origin_allowed(&other, {dev}));
}

TEST(WsMessages, AnErrorCarriesABareString) {
  EXPECT_EQ(WsMessage::error("出错了 \"x\"").to_text(),
            R"({"type":"error","data":"出错了 \"x\""})");
}

}  // namespace
}  // namespace penlark
