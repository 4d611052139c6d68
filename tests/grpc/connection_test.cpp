// The connection manager's states: address errors, one channel for the four clients,
// copies that outlive a reconnect, and attempts that overlap.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "fake_service/fake_service.h"
#include "grpc/endpoint.h"
#include "grpc/service_calls.h"
#include "support/wait_until.h"

namespace penlark::testing {
namespace {

bool all_empty(GrpcClient& m) {
  return !m.hot_idea_client->client && !m.writing_tool_client->client &&
         !m.sensitive_word_client->client && !m.feedback_client->client;
}

void script_unary(FakeWritingService& s) {
  s.set([](FakeBehaviour& b) {
    b.get_hot_ideas = [](const auto&, auto*) { return grpc::Status::OK; };
    b.get_tools = [](const auto&, auto*) { return grpc::Status::OK; };
    b.check_text = [](const auto&, auto*) { return grpc::Status::OK; };
    b.submit_feedback = [](const auto&, auto*) { return grpc::Status::OK; };
  });
}

// Accepts TCP connections and never answers, so a connect attempt hangs until released.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 8);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      int c = accept(fd_, nullptr, nullptr);
      released_.get_future().wait();
      if (c >= 0) close(c);
    });
  }
  ~SilentListener() {
    release();
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  void release() {
    if (!done_.exchange(true)) released_.set_value();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::promise<void> released_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

void wait_until_connecting(GrpcClient& m) {
  ASSERT_TRUE(wait_until([&] { return m.is_connecting->load(); }, std::chrono::seconds(20)));
}

TEST(ConnectAddress, MalformedAddressesFailWithTheirTexts) {
  struct Case {
    std::string address;
    std::string error;
  } cases[] = {
      {"localhost", "Invalid server address format: localhost, expected host:port"},
      {"a:1:2", "Invalid server address format: a:1:2, expected host:port"},
      {"[::1]:443", "Invalid server address format: [::1]:443, expected host:port"},
      {"localhost:", "Invalid port number: cannot parse integer from empty string"},
      {"localhost:65536", "Invalid port number: number too large to fit in target type"},
      {"localhost:-1", "Invalid port number: invalid digit found in string"},
      {"localhost:+", "Invalid port number: invalid digit found in string"},
      {"localhost:44 3", "Invalid port number: invalid digit found in string"},
  };
  FakeWritingService service;
  script_unary(service);
  auto m = GrpcClient::create();
  ASSERT_TRUE(grpc_client_connect(*m, service.address()));
  for (const auto& c : cases) {
    auto r = grpc_client_connect(*m, c.address);
    ASSERT_FALSE(r) << c.address;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(all_empty(*m)) << "the attempt emptied the slots first";
    EXPECT_FALSE(m->is_connecting->load());
  }
  auto dns = grpc_client_connect(*m, "no-such-host.invalid:80");
  ASSERT_FALSE(dns);
  EXPECT_EQ(dns.error().rfind("DNS resolution failed: ", 0), 0u) << dns.error();
}

TEST(ConnectAddress, PlusSignAndLeadingZerosReadAsThePort) {
  FakeWritingService service;
  script_unary(service);
  auto port = std::to_string(service.port());
  for (auto address : {"127.0.0.1:+" + port, "127.0.0.1:00" + port}) {
    auto m = GrpcClient::create();
    ASSERT_TRUE(grpc_client_connect(*m, address)) << address;
    auto client = grpc_client_get_hot_idea_client(*m);
    ASSERT_TRUE(client);
    EXPECT_TRUE(rpc::hot_idea_service_get_hot_ideas(*client, {}));
  }
  auto m = GrpcClient::create();
  auto refused = grpc_client_connect(*m, "127.0.0.1:1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "HTTP connection failed: transport error");
}

TEST(ConnectionManager, OneChannelServesAllFourClients) {
  FakeWritingService service;
  script_unary(service);
  GrpcClientSettings settings;
  settings.default_address = service.address();
  auto m = GrpcClient::create(settings);
  EXPECT_TRUE(all_empty(*m));

  auto feedback = grpc_client_get_feedback_client(*m);  // connects on demand
  auto hot = grpc_client_get_hot_idea_client(*m);
  auto tools = grpc_client_get_writing_tool_client(*m);
  auto words = grpc_client_get_sensitive_word_client(*m);
  ASSERT_TRUE(feedback && hot && tools && words) << feedback.error();
  EXPECT_EQ(feedback->channel, hot->channel);
  EXPECT_EQ(tools->channel, words->channel);
  EXPECT_EQ(hot->channel, tools->channel);

  ASSERT_TRUE(rpc::feedback_service_submit_feedback(*feedback, {}));
  ASSERT_TRUE(rpc::hot_idea_service_get_hot_ideas(*hot, {}));
  ASSERT_TRUE(rpc::writing_tool_service_get_tools(*tools, {}));
  ASSERT_TRUE(rpc::sensitive_word_service_check_text(*words, {}));
  auto calls = service.calls();
  ASSERT_EQ(calls.size(), 4u);
  for (const auto& c : calls) EXPECT_EQ(c.peer, calls[0].peer) << "one connection";
}

TEST(ConnectionManager, ClientCopyOutlivesAReconnect) {
  FakeWritingService service;
  script_unary(service);
  auto m = GrpcClient::create();
  ASSERT_TRUE(grpc_client_connect(*m, service.address()));
  auto old_client = *grpc_client_get_hot_idea_client(*m);
  ASSERT_TRUE(grpc_client_connect(*m, service.address()));
  auto new_client = *grpc_client_get_hot_idea_client(*m);
  EXPECT_NE(old_client.channel, new_client.channel);

  ASSERT_TRUE(rpc::hot_idea_service_get_hot_ideas(old_client, {}));
  ASSERT_TRUE(rpc::hot_idea_service_get_hot_ideas(new_client, {}));
  auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].peer, calls[1].peer) << "each attempt has a connection of its own";

  // A failed attempt empties the slots; the copy keeps its old channel.
  ASSERT_FALSE(grpc_client_connect(*m, "bad"));
  EXPECT_TRUE(all_empty(*m));
  EXPECT_TRUE(rpc::hot_idea_service_get_hot_ideas(old_client, {}));
}

TEST(ConnectionManager, OverlappingAttemptIsRefusedAndAGetterWaitsForIt) {
  FakeWritingService service;
  script_unary(service);
  SilentListener silent;
  GrpcClientSettings settings;
  settings.default_address = service.address();
  auto m = GrpcClient::create(settings);

  auto first =
      std::async(std::launch::async, [&] { return grpc_client_connect(*m, silent.address()); });
  wait_until_connecting(*m);
  auto refused = grpc_client_connect(*m, service.address());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Connection already in progress");
  EXPECT_TRUE(m->is_connecting->load()) << "the refusal leaves the running attempt's flag";

  ::testing::internal::CaptureStderr();
  auto waiter =
      std::async(std::launch::async, [&] { return grpc_client_get_sensitive_word_client(*m); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  silent.release();  // the silent attempt fails; the waiter then connects by itself
  auto first_result = first.get();
  auto waited = waiter.get();
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(first_result);
  EXPECT_EQ(first_result.error(), "HTTP connection failed: transport error");
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_NE(log.find("[gRPC Client] 连接正在进行中，等待连接完成...\n"), std::string::npos);
  EXPECT_NE(log.find("[gRPC Client] 连接尝试已结束，尝试重新连接...\n"), std::string::npos);
  EXPECT_TRUE(rpc::sensitive_word_service_check_text(*waited, {}));
  EXPECT_FALSE(m->is_connecting->load());
}

TEST(ConnectionManager, GetterDuringTheStartupAttemptUsesItsConnection) {
  FakeWritingService service;
  script_unary(service);
  GrpcClientSettings settings;
  settings.default_address = service.address();
  auto m = GrpcClient::create(settings);
  ::testing::internal::CaptureStderr();
  std::thread startup(grpc_client_startup_connect, m);
  wait_until_connecting(*m);
  auto client = grpc_client_get_writing_tool_client(*m);
  startup.join();
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(client) << client.error();
  EXPECT_NE(log.find("[gRPC Client] 连接已就绪\n"), std::string::npos) << log;
  size_t attempts = 0;
  for (size_t at = 0; (at = log.find("开始连接，目标地址", at)) != std::string::npos; ++at)
    ++attempts;
  EXPECT_EQ(attempts, 1u);
}

TEST(ConnectionManager, ServiceGoneAfterConnectingIsNotReady) {
  auto service = std::make_unique<FakeWritingService>();
  script_unary(*service);
  auto m = GrpcClient::create();
  ASSERT_TRUE(grpc_client_connect(*m, service->address()));
  auto client = *grpc_client_get_hot_idea_client(*m);
  service.reset();
  auto reply = rpc::hot_idea_service_get_hot_ideas(client, {});
  ASSERT_FALSE(reply);
  EXPECT_EQ(
      rpc::status_text(reply.error()),
      R"(status: Unknown, message: "Service was not ready: transport error", details: [], metadata: {})");
}

TEST(Endpoint, KeepaliveIsAddedAndEverythingElseKept) {
  rpc::EndpointSettings plain{"http://h:80", std::chrono::milliseconds(1234), std::nullopt,
                              std::nullopt};
  auto with = rpc::grpc_endpoint_with_tcp_keepalive(plain);
  EXPECT_EQ(with.uri, "http://h:80");
  EXPECT_EQ(with.request_timeout, std::chrono::milliseconds(1234));
  EXPECT_EQ(with.tcp_keepalive, std::chrono::seconds(60));
  EXPECT_FALSE(with.tls);

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_TRUE(rpc::set_tcp_keepalive(fd, std::chrono::seconds(60)));
  int on = 0, idle = 0;
  socklen_t len = sizeof on;
  getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len);
  len = sizeof idle;
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len);
  close(fd);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(idle, 60);

  EXPECT_EQ(rpc::check_endpoint_uri("https://bad host"), "invalid URI");
  EXPECT_FALSE(rpc::check_endpoint_uri("http://127.0.0.1:80"));
}

}  // namespace
}  // namespace penlark::testing
