// The TLS path on port 443. The port is bound only inside a private network namespace that
// the test makes for itself: the outer test re-runs this binary there, filtered to the inner
// tests, which skip themselves anywhere else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "grpc/harness.h"
#include "grpc/service_calls.h"

namespace penlark::testing {
namespace {

// This environment variable tells the two runs of the binary apart: the outer test sets it for its
// child, and the fixture below skips unless it is present.
constexpr char kInside[] = "PENLARK_TEST_PRIVATE_NETWORK";

std::string self_path() {
  char buf[PATH_MAX] = {};
  // readlink does not add a terminating zero, so the returned length decides the string; a failure
  // returns -1 and gives an empty path.
  auto n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(TlsPath, RunsOnPort443InAPrivateNetwork) {
  if (std::getenv(kInside)) GTEST_SKIP() << "already inside";
  // A harmless trial run of the same unshare options separates "not permitted here", a skip, from
  // a real failure of the inner tests.
  if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "unshare --user --map-root-user --net is not permitted here; the TLS path "
                    "on port 443 is not exercised";
  // A new network namespace starts with its loopback interface down, so lo is brought up before
  // anything can use localhost. Being mapped to root there allows binding port 443. exec replaces
  // the shell, so the exit status of the test binary is what std::system sees.
  std::string command = "unshare -rn sh -c 'ip link set lo up && " + std::string(kInside) +
                        "=1 exec " + self_path() + " --gtest_filter=TlsInside.*' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0)
      << "the TLS tests failed inside the private network; run: " << command;
}

class TlsInside : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies can
    // rely on pki_ being filled.
    if (!std::getenv(kInside)) GTEST_SKIP() << "runs inside the private network namespace only";
    auto pki = make_test_pki(env.root().string());
    ASSERT_TRUE(pki) << "openssl could not make the test certificates";
    pki_ = *pki;
  }
  TempEnv env;
  TestPki pki_;
};

TEST_F(TlsInside, TestRootsConnectAndCallsWork) {
  FakeWritingService service("localhost:443", pki_.server);
  ASSERT_EQ(service.port(), 443);
  service.set([](FakeBehaviour& b) {
    b.get_hot_ideas = [](const auto&, hot_idea::GetHotIdeasResponse* r) {
      r->add_ideas()->set_book_name("加密");
      return grpc::Status::OK;
    };
  });
  // All three spellings mean port 443 once read as a number, and the log lines checked below
  // require each of them to take the TLS path.
  for (const char* address : {"localhost:443", "localhost:+443", "localhost:0443"}) {
    GrpcClientSettings settings;
    settings.root_certificates = pki_.ca_certificate;
    // A new client for each address keeps an earlier connection from answering for a later one.
    auto m = GrpcClient::create(settings);
    ::testing::internal::CaptureStderr();
    auto connected = grpc_client_connect(*m, address);
    // The capture is ended before the assertions, which may leave the test early.
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(connected) << address << ": " << connected.error() << "\n" << log;
    EXPECT_NE(log.find("[gRPC Client] 使用 TLS (HTTPS) 连接\n"), std::string::npos);
    EXPECT_NE(log.find("[gRPC Client] TLS 配置已创建，SNI domain: localhost\n"), std::string::npos);
    auto reply = rpc::hot_idea_service_get_hot_ideas(*grpc_client_get_hot_idea_client(*m), {});
    ASSERT_TRUE(reply) << rpc::status_text(reply.error());
    EXPECT_EQ(reply->ideas(0).book_name(), "加密");
  }
}

// The server is the same as above, but its certificate comes from the test authority, which the
// default roots do not include. The handshake fails and no call reaches the service.
TEST_F(TlsInside, ProductionRootsRefuseTheTestCertificate) {
  FakeWritingService service("localhost:443", pki_.server);
  auto m = GrpcClient::create();  // the embedded public roots
  auto r = grpc_client_connect(*m, "localhost:443");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "TLS connection failed: transport error");
  EXPECT_TRUE(service.calls().empty());
}

// No service is started and connect is never called: asking for a client is enough to try
// default_address, and the failure comes back from that request.
TEST_F(TlsInside, NothingListeningOn443) {
  GrpcClientSettings settings;
  settings.root_certificates = pki_.ca_certificate;
  settings.default_address = "localhost:443";
  auto m = GrpcClient::create(settings);
  auto client = grpc_client_get_hot_idea_client(*m);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), "TLS connection failed: transport error");
}

}  // namespace
}  // namespace penlark::testing
