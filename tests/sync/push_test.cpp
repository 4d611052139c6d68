#include "sync/push.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <thread>

#include "support/temp_env.h"
#include "sync/store_fixtures.h"

namespace penlark::sync {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
namespace fs = std::filesystem;

enum class Phone { Accept, Reject401, Hang };

// The phone's receiver on a loopback port: records one request and answers as told.
struct FakePhone {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;
  http::request<http::string_body> got;
  std::atomic<bool> received{false};

  explicit FakePhone(Phone mode) {
    thread = std::thread([this, mode] {
      beast::error_code ec;
      tcp::socket s(io);
      acceptor.accept(s, ec);
      if (ec) return;
      if (mode == Phone::Hang) {
        // Never reads or answers; holds the connection until the client gives up.
        char byte;
        s.read_some(asio::buffer(&byte, 1), ec);
        std::this_thread::sleep_for(std::chrono::seconds(4));
        return;
      }
      beast::flat_buffer b;
      http::request_parser<http::string_body> parser;
      parser.body_limit(64 << 20);
      http::read(s, b, parser, ec);
      got = parser.release();
      received = true;
      http::response<http::string_body> res{
          mode == Phone::Accept ? http::status::ok : http::status::unauthorized, 11};
      res.body() = R"({"success":false})";
      res.prepare_payload();
      http::write(s, res, ec);
    });
  }
  ~FakePhone() {
    beast::error_code ec;
    acceptor.close(ec);
    thread.join();
  }
  uint16_t port() const { return acceptor.local_endpoint().port(); }
};

struct PushTest : ::testing::Test {
  testing::TempEnv env;
  fs::path dir = env.data_home() / "pen_lark";
  std::string store = (dir / "tamberly.db").string();
  void SetUp() override {
    fs::create_directories(dir);
    testing::make_program_store(store, "desk", 20);
  }
  PushRequest request() { return {"127.0.0.1", "dev-1", "secret-token-value"}; }
  void expect_no_copy_left() {
    for (auto& e : fs::directory_iterator(dir / "transfer")) ADD_FAILURE() << e.path();
  }
};

TEST_F(PushTest, PhoneGetsHeadersAndTheCompressedStore) {
  FakePhone phone(Phone::Accept);
  PushLimits limits;
  limits.port = phone.port();
  ::testing::internal::CaptureStdout();
  auto r = push_database_to_app(store, request(), limits);
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(phone.received);
  EXPECT_EQ(phone.got.method(), http::verb::post);
  EXPECT_EQ(phone.got.target(), "/sync/receive");
  EXPECT_EQ(phone.got["X-Device-Token"], "secret-token-value");
  EXPECT_EQ(phone.got["X-Device-Id"], "dev-1");
  EXPECT_EQ(phone.got["Content-Type"], "application/octet-stream");
  std::string plain = testing::gunzip_bytes(phone.got.body());
  EXPECT_EQ(plain.size(), fs::file_size(store));
  std::string copy = (env.root() / "received.db").string();
  testing::write_bytes(copy, plain);
  EXPECT_EQ(testing::query_count(copy, "SELECT COUNT(*) FROM books"), 20);
  EXPECT_NE(out.find("[push_database_to_app] HTTP响应状态: 200 OK"), std::string::npos);
  EXPECT_NE(out.find("[push_database_to_app] device_id: dev-1"), std::string::npos);
  EXPECT_NE(out.find("[push_database_to_app] db_path: " + store + "\n"), std::string::npos);
  EXPECT_NE(out.find("[push_database_to_app] app_dir: " + dir.string() + "\n"), std::string::npos);
  EXPECT_NE(out.find(fmt::format("[push_database_to_app] 压缩文件大小: {} bytes\n",
                                 phone.got.body().size())),
            std::string::npos);
  EXPECT_EQ(out.find("secret-token-value"), std::string::npos);
  expect_no_copy_left();
}

TEST_F(PushTest, RefusalAndHangAndBadAddresses) {
  {
    FakePhone phone(Phone::Reject401);
    PushLimits limits;
    limits.port = phone.port();
    auto r = push_database_to_app(store, request(), limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "APP rejected: 401 Unauthorized");
    expect_no_copy_left();
  }
  {
    FakePhone phone(Phone::Hang);
    PushLimits limits;
    limits.port = phone.port();
    limits.low_speed_seconds = 2;
    auto started = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    auto r = push_database_to_app(store, request(), limits);
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_NE(out.find("[push_database_to_app] HTTP请求失败: " + r.error()), std::string::npos);
  }
  {
    // Nothing listens there.
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    PushLimits limits;
    limits.port = a.local_endpoint().port();
    a.close();
    auto r = push_database_to_app(store, request(), limits);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("127.0.0.1"), std::string::npos) << r.error();
  }
  for (std::string bad :
       {"localhost", "127.0.0.1/evil", "127.0.0.1:80", "1.2.3", "::1", "127.0.0.1@x", ""}) {
    auto req = request();
    req.device_ip = bad;
    auto r = push_database_to_app(store, req, {});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "设备地址必须是IPv4地址");
  }
}

TEST(DatabaseFolder, PathWithoutItsLastComponent) {
  EXPECT_EQ(database_folder("/home/w/.local/share/pen_lark/tamberly.db"),
            "/home/w/.local/share/pen_lark");
  EXPECT_EQ(database_folder("tamberly.db"), "");
  EXPECT_EQ(database_folder(""), ".");
}

TEST(HttpStatusText, Phrases) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace penlark::sync
