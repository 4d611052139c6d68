// Nothing the servers, the store or the HTTP and gRPC clients hold would be inherited by a
// child started now (the web view's processes start at any time): every such descriptor is
// close-on-exec while it is in use.
#include "support/descriptors.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

#include "database/connection.h"
#include "lan_routes/lan_fixture.h"
#include "peers/connection_limit.h"
#include "platform/close_on_exec.h"
#include "support/wait_until.h"
#include "support/ws_client.h"
#include "websocket/server.h"

namespace penlark {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using ::testing::IsEmpty;

// The test's own client end, made close-on-exec so only the program's side is looked at.
int connect_loopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct WsOnItsOwn {
  explicit WsOnItsOwn(std::shared_ptr<peers::ConnectionLimiter> connections) {
    WsServerOptions options;
    options.bind_host = "127.0.0.1";
    options.port = 0;
    options.connections = std::move(connections);
    auto started = WsServer::start(io, clients, options);
    if (started) server = *started;
    thread = std::thread([this] { io.run(); });
  }
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{
      io.get_executor()};
  std::thread thread;
  std::shared_ptr<WsClients> clients = WsClients::create();
  std::shared_ptr<WsServer> server;
  ~WsOnItsOwn() {
    if (server) server->stop();
    guard.reset();
    io.stop();
    thread.join();
  }
};

TEST(Descriptors, ServersStoreAndClientsAreCloseOnExecWhileInUse) {
  const auto before = testing::inheritable_descriptors();

  // Both servers count their connections in one place, so the test sees them accepted.
  auto connections = peers::ConnectionLimiter::create(peers::ConnectionLimits{});
  testing::LanFixture lan([&](lan_routes::ServerConfig& c) { c.connections = connections; });
  WsOnItsOwn ws(connections);
  ASSERT_TRUE(ws.server);

  // A WebSocket client signed on, and an idle connection on each server: accepted sockets.
  auto client = testing::WsTestClient::connect(ws.server->port());
  ASSERT_TRUE(testing::wait_until([&] { return websocket_client_count(*ws.clients) == 1; }));
  int idle_lan = connect_loopback(lan.port);
  int idle_ws = connect_loopback(ws.server->port());
  ASSERT_GE(idle_lan, 0);
  ASSERT_GE(idle_ws, 0);
  // A reply the LAN server has served: its accepted socket came and went through the loop.
  EXPECT_EQ(testing::http_get(lan.port, "/sync/pull-pending/d1").status, 200);
  // The signed-on client and both idle connections accepted; the served one gone.
  ASSERT_TRUE(testing::wait_until([&] { return connections->open() == 3; })) << connections->open();

  // The store in a write transaction: the database and its journal are open.
  auto conn = db::open_connection(lan.store.db_path());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(db::execute(*conn, "BEGIN IMMEDIATE"));
  ASSERT_TRUE(db::execute(*conn, "UPDATE books SET title = title"));

  // A gRPC channel's own sockets, polling and wake-up descriptors (its peer is no gRPC server;
  // the attempt is what opens them).
  auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(lan.port),
                                     grpc::InsecureChannelCredentials());
  channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::milliseconds(300));

  EXPECT_THAT(testing::new_inheritable_descriptors(before), IsEmpty());

  ASSERT_TRUE(db::execute(*conn, "COMMIT"));
  ::close(idle_lan);
  ::close(idle_ws);
  client->close();
}

// libcurl 7.88 keeps a wake-up socket pair of its own per handle that no option reaches;
// the connection socket is the one that talks to the phone, and that one is ours to open.
size_t check_active_socket(char*, size_t size, size_t count, void* data) {
  auto* curl = static_cast<CURL*>(data);
  curl_socket_t active = CURL_SOCKET_BAD;
  curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &active);
  if (active != CURL_SOCKET_BAD && !testing::is_close_on_exec(active))
    ADD_FAILURE() << "curl's connection socket " << active << " is inherited by children";
  return size * count;
}

TEST(Descriptors, CurlConnectionSocketIsCloseOnExec) {
  testing::LanFixture lan;
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  platform::curl_sockets_close_on_exec(curl);
  std::string url = "http://127.0.0.1:" + std::to_string(lan.port) + "/sync/pull-pending/d1";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &check_active_socket);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, curl);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  EXPECT_EQ(status, 200);
  curl_easy_cleanup(curl);
}

// Accepting through accept4 keeps the loop's behaviour: a burst of clients is each served, and
// closing the listener ends a pending accept with operation_aborted.
TEST(Descriptors, CloseOnExecAcceptServesABurstAndEndsOnClose) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  platform::open_close_on_exec(acceptor, tcp::v4(), ec);
  ASSERT_FALSE(ec) << ec.message();
  acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  acceptor.listen(128);
  EXPECT_TRUE(testing::is_close_on_exec(acceptor.native_handle()));
  const uint16_t port = acceptor.local_endpoint().port();

  constexpr int kClients = 40;
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(connect_loopback(port));
  int accepted = 0, inheritable = 0;
  std::function<void()> next;
  next = [&] {
    platform::async_accept_close_on_exec(acceptor, io.get_executor(),
                                         [&](boost::system::error_code e, tcp::socket peer) {
                                           if (e) return;
                                           ++accepted;
                                           if (!testing::is_close_on_exec(peer.native_handle()))
                                             ++inheritable;
                                           if (accepted < kClients) next();
                                         });
  };
  next();
  io.run_for(std::chrono::seconds(5));
  EXPECT_EQ(accepted, kClients);
  EXPECT_EQ(inheritable, 0);

  io.restart();
  tcp::socket peer(io);
  boost::system::error_code ended;
  bool done = false;
  platform::async_accept_close_on_exec(acceptor, peer, [&](boost::system::error_code e) {
    ended = e;
    done = true;
  });
  io.poll();
  acceptor.close();
  io.run_for(std::chrono::seconds(2));
  EXPECT_TRUE(done);
  EXPECT_EQ(ended, asio::error::operation_aborted);
  for (int fd : clients) ::close(fd);
}

}  // namespace
}  // namespace penlark
