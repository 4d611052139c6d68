/*
 * Runs push_database_to_app against loopback sockets and checks both ends: the request that
 * arrives, and the error text and log on the sender's side. FakePhone serves one connection from
 * its own thread, while SilentListener and closed ports produce failures to connect or to answer.
 * The sockets bind to port 0 and the test passes on the port that the kernel chose through
 * PushLimits, so a listener has to exist before its push starts. The remaining tests call the
 * error classifier and two small text helpers directly, without a network.
 */
#include "sync/push.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <thread>

#include "platform/lan_http.h"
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
  // io must stand before the acceptor that is built on it. The acceptor is bound and listening
  // once the members are constructed, so port() works and a client can connect before the thread
  // reaches accept.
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
        // Longer than the two-second limit that the hanging test sets, so the push has time to
        // give up by itself.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        return;
      }
      beast::flat_buffer b;
      http::request_parser<http::string_body> parser;
      // Beast stops a request body at 1 MB by default; this raises the limit to 64 MiB so that the
      // size of the store does not decide the test.
      parser.body_limit(64 << 20);
      http::read(s, b, parser, ec);
      got = parser.release();
      // Set after got is filled. A test must see this flag true before it reads got, which the
      // thread writes without a lock.
      received = true;
      http::response<http::string_body> res{
          mode == Phone::Accept ? http::status::ok : http::status::unauthorized, 11};
      // The body says false even in Accept mode, where the push is expected to succeed, so the
      // status code has to decide the outcome.
      res.body() = R"({"success":false})";
      // Sets Content-Length, from which the client knows where the answer ends.
      res.prepare_payload();
      http::write(s, res, ec);
    });
  }
  ~FakePhone() {
    beast::error_code ec;
    acceptor.close(ec);
    // Destroying a std::thread that is still joinable terminates the program. In Hang mode the
    // join also waits for the rest of the sleep.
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
  // The iterator throws if the transfer folder does not exist, and SetUp does not create it, so
  // this belongs after a push that got far enough to make the folder.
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
  // Fatal, because the checks below read phone.got.
  ASSERT_TRUE(phone.received);
  EXPECT_EQ(phone.got.method(), http::verb::post);
  EXPECT_EQ(phone.got.target(), "/sync/receive");
  EXPECT_EQ(phone.got["X-Device-Token"], "secret-token-value");
  EXPECT_EQ(phone.got["X-Device-Id"], "dev-1");
  EXPECT_EQ(phone.got["Content-Type"], "application/octet-stream");
  std::string plain = testing::gunzip_bytes(phone.got.body());
  // The unpacked copy must be as large as the store; opening it as a database below then shows
  // that its content is usable.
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
  // The token travels in a header but must not appear in the log, unlike the device id and the
  // paths.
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
    // The push may stall for two seconds, and the phone drops the connection after about four; the
    // five-second bound below covers both ways to end.
    limits.low_speed_seconds = 2;
    auto started = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    auto r = push_database_to_app(store, request(), limits);
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The phone hangs up after a while, or the push gives up first: either way the writer reads
    // what happened in Chinese, and libcurl's words stay in the log.
    EXPECT_TRUE(r.error() == "与手机 127.0.0.1 的连接中断，推送未完成" ||
                r.error() == "手机 127.0.0.1 长时间没有应答，推送已中止")
        << r.error();
    EXPECT_TRUE(
        out.find("[push_database_to_app] HTTP请求失败: Recv failure") != std::string::npos ||
        out.find("[push_database_to_app] HTTP请求失败: Operation too slow") != std::string::npos)
        << out;
  }
  {
    // Nothing listens there.
    asio::io_context io;
    // Binding and then closing yields a port number that was free a moment ago, so the connection
    // should be refused.
    tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    PushLimits limits;
    limits.port = a.local_endpoint().port();
    a.close();
    auto r = push_database_to_app(store, request(), limits);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("127.0.0.1"), std::string::npos) << r.error();
  }
  // The address must be exactly four numbers, with no name, port, path or user part. "1.2.3" is in
  // the list because lenient parsers such as inet_aton accept it.
  for (std::string bad :
       {"localhost", "127.0.0.1/evil", "127.0.0.1:80", "1.2.3", "::1", "127.0.0.1@x", ""}) {
    auto req = request();
    req.device_ip = bad;
    auto r = push_database_to_app(store, req, {});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "设备地址必须是IPv4地址");
  }
}

// A loopback socket that listens but never accepts: the kernel completes the handshake for the
// first caller, and with a backlog of 0 holds that one and drops every later handshake.
struct SilentListener {
  asio::io_context io;
  // Left unopened here because the backlog has to be given to listen() by hand; the one-step
  // constructor would use a large default.
  tcp::acceptor acceptor{io};
  tcp::socket filler{io};
  explicit SilentListener(bool queue_full) {
    acceptor.open(tcp::v4());
    acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor.listen(0);
    // filler is a member so that its connection keeps the queue occupied for as long as the
    // listener lives; closing it early could let the next handshake through.
    if (queue_full) filler.connect(acceptor.local_endpoint());
  }
  uint16_t port() const { return acceptor.local_endpoint().port(); }
};

struct PushFailure {
  std::string error;
  std::string out;
};

TEST_F(PushTest, PhoneOutOfReachReadsAsItsKindWithTheAddress) {
  auto push_to = [&](const std::string& ip, PushLimits limits) {
    auto req = request();
    req.device_ip = ip;
    ::testing::internal::CaptureStdout();
    auto r = push_database_to_app(store, req, limits);
    // Google Test allows one stdout capture at a time, so it is ended here whether the push failed
    // or not, before the check below and the next call.
    PushFailure f{r ? std::string() : r.error(), ::testing::internal::GetCapturedStdout()};
    EXPECT_FALSE(r) << ip;
    return f;
  };
  const std::string logged = "[push_database_to_app] HTTP请求失败: ";
  {
    // Nothing listens on the port: refused.
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    PushLimits limits;
    limits.port = a.local_endpoint().port();
    a.close();
    auto f = push_to("127.0.0.1", limits);
    EXPECT_EQ(f.error, "手机 127.0.0.1 拒绝了连接，请确认APP已打开同步功能");
    // libcurl's own description stays in the log, under the step's prefix.
    EXPECT_NE(
        f.out.find(logged + "Failed to connect to 127.0.0.1 port " + std::to_string(limits.port)),
        std::string::npos)
        << f.out;
  }
  {
    // The handshake is never answered: the connection attempt times out.
    SilentListener phone(true);
    PushLimits limits;
    limits.port = phone.port();
    // No answer will come, so a short limit just keeps the test quick.
    limits.connect_timeout_ms = 300;
    auto f = push_to("127.0.0.1", limits);
    EXPECT_EQ(f.error, "连接手机 127.0.0.1 超时，请确认手机在线且与电脑连在同一局域网");
    EXPECT_NE(f.out.find(logged + "Failed to connect to 127.0.0.1 port " +
                         std::to_string(limits.port) + " after"),
              std::string::npos)
        << f.out;
  }
  {
    // Connected, the request sent, and no answer ever comes.
    SilentListener phone(false);
    PushLimits limits;
    limits.port = phone.port();
    // Any rate counts as too slow, so the wait is the one second alone.
    limits.low_speed_bytes = 1 << 30;
    limits.low_speed_seconds = 1;
    auto f = push_to("127.0.0.1", limits);
    EXPECT_EQ(f.error, "手机 127.0.0.1 长时间没有应答，推送已中止");
    EXPECT_NE(f.out.find(logged + "Operation too slow"), std::string::npos) << f.out;
  }
  {
    // TCP cannot reach the broadcast address on any network.
    auto f = push_to("255.255.255.255", {});
    // The failure comes from the system's routing and not from a timer, so the text must differ
    // from the timeout above.
    EXPECT_EQ(f.error, "手机 255.255.255.255 不可达，请确认手机与电脑连在同一局域网");
    EXPECT_NE(f.out.find(logged), std::string::npos) << f.out;
  }
}

TEST(LanHttpFailure, KindOfEachLibcurlResult) {
  using F = platform::LanHttp::Failure;
  // The inputs of classify: libcurl's result, the system's errno behind it, and whether the
  // request had been sent.
  struct Case {
    CURLcode rc;
    long os_errno;
    bool sent;
    F kind;
  };
  for (auto c : {
           Case{CURLE_OK, 0, true, F::None},
           Case{CURLE_COULDNT_CONNECT, ECONNREFUSED, false, F::Refused},
           Case{CURLE_COULDNT_CONNECT, ENETUNREACH, false, F::Unreachable},
           Case{CURLE_COULDNT_CONNECT, EHOSTUNREACH, false, F::Unreachable},
           Case{CURLE_COULDNT_CONNECT, EHOSTDOWN, false, F::Unreachable},
           Case{CURLE_COULDNT_CONNECT, ETIMEDOUT, false, F::ConnectTimeout},
           Case{CURLE_COULDNT_CONNECT, EACCES, false, F::Other},
           Case{CURLE_COULDNT_CONNECT, 0, false, F::Other},
           Case{CURLE_OPERATION_TIMEDOUT, 0, false, F::ConnectTimeout},
           Case{CURLE_OPERATION_TIMEDOUT, 0, true, F::AnswerTimeout},
           Case{CURLE_RECV_ERROR, ECONNRESET, true, F::Dropped},
           Case{CURLE_SEND_ERROR, EPIPE, true, F::Dropped},
           Case{CURLE_GOT_NOTHING, 0, true, F::Dropped},
           Case{CURLE_WEIRD_SERVER_REPLY, 0, true, F::Other},
       }) {
    // For a failed connect the errno decides, and one without its own kind, such as EACCES or 0,
    // falls to Other. For a timeout it is the sent flag: the same libcurl code means
    // ConnectTimeout before sending and AnswerTimeout after it.
    EXPECT_EQ(platform::LanHttp::classify(c.rc, c.os_errno, c.sent), c.kind)
        << c.rc << " " << c.os_errno << " " << c.sent;
  }
}

TEST(DatabaseFolder, PathWithoutItsLastComponent) {
  EXPECT_EQ(database_folder("/home/w/.local/share/pen_lark/tamberly.db"),
            "/home/w/.local/share/pen_lark");
  // A bare file name gives an empty string, while an empty path gives "."; callers have to expect
  // both.
  EXPECT_EQ(database_folder("tamberly.db"), "");
  EXPECT_EQ(database_folder(""), ".");
}

TEST(HttpStatusText, Phrases) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  // 299 is in the valid range but has no standard phrase, so a placeholder follows the number.
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace penlark::sync
