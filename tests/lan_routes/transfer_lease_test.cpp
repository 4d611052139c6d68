// One transfer at a time, decided on the request's head: a push holds the transfer slot from
// its head on, so a second transfer is refused before any byte of its body is sent, and a push
// whose body never comes gives the slot back with its connection.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "common/json.h"
#include "lan_routes/lan_fixture.h"
#include "support/wait_until.h"

namespace penlark::testing {
namespace {

namespace asio = boost::asio;

// A request written by hand from the phone's address: its head, then as much of its body as
// the test sends; the reply as the server gives it (bounded by the socket's own time-out).
class HandRequest {
 public:
  HandRequest(uint16_t port, const std::string& head) : socket_(ioc_) {
    socket_.open(asio::ip::tcp::v4());
    socket_.bind({asio::ip::make_address(kPhoneAddress), 0});
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    timeval wait{10, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    send(head);
  }
  void send(const std::string& bytes) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(bytes), ec);
  }
  void close() {
    boost::system::error_code ec;
    socket_.close(ec);
  }
  // "<status line> | <the body's first 200 bytes>", or "no reply" when none came in time.
  std::string reply() {
    std::string got;
    boost::system::error_code ec;
    asio::read(socket_, asio::dynamic_buffer(got), ec);
    auto line_end = got.find("\r\n");
    auto body_at = got.find("\r\n\r\n");
    if (line_end == std::string::npos || body_at == std::string::npos) return "no reply";
    return got.substr(0, line_end) + " | " + got.substr(body_at + 4, 200);
  }

 private:
  asio::io_context ioc_;
  asio::ip::tcp::socket socket_;
};

std::string head_of(const std::string& target, const std::vector<std::string>& headers,
                    uint64_t length) {
  std::string head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& h : headers) head += h + "\r\n";
  return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

constexpr uint64_t k48MiB = 48ull << 20;

TEST(TransferLease, ASecondTransferIsRefusedOnItsHeadWhileAPushBodyComes) {
  LanFixture lan;
  std::string session;
  const std::string device_token = lan.register_phone("p1", &session);
  const std::string pushed = gzip_bytes(store_with_book(lan.store, "先到"));
  const std::string push_head = head_of(
      "/sync/push/p1",
      {"X-Device-Token: " + device_token, "Content-Type: application/octet-stream"}, pushed.size());
  const std::string auth = "Authorization: Bearer " + session;
  const std::string busy_map = R"({"error":"已有同步操作进行中","success":false})";
  struct Case {
    const char* what;
    std::string head;
    std::string body;  // sent with the head: only the export's small JSON body
    std::string expected;
  };
  const Case cases[] = {
      {"a second push",
       head_of("/sync/push/p1",
               {"X-Device-Token: " + device_token, "Content-Type: application/octet-stream"},
               k48MiB),
       "",
       "HTTP/1.1 409 Conflict | "
       R"({"code":"OPERATION_IN_PROGRESS","message":"有其他导入操作正在进行，请稍后再试","success":false})"},
      {"an upload",
       head_of("/sync/database/import", {auth, "Content-Type: multipart/form-data; boundary=zz"},
               k48MiB),
       "", "HTTP/1.1 409 Conflict | " + busy_map},
      {"an export", head_of("/sync/database/export", {auth, "Content-Type: application/json"}, 2),
       "{}", "HTTP/1.1 409 Conflict | " + busy_map},
  };

  // The first push has sent its head and a part of its body, and waits.
  HandRequest first(lan.port, push_head);
  first.send(pushed.substr(0, 1000));
  // Its body file is made once its head was admitted.
  ASSERT_TRUE(wait_until([&] { return !transfer_files(lan).empty(); }));
  const auto files_of_the_first = transfer_files(lan);
  for (const Case& c : cases) {
    HandRequest second(lan.port, c.head);
    if (!c.body.empty()) second.send(c.body);
    EXPECT_EQ(second.reply(), c.expected) << c.what << ": refused with no body byte sent";
    EXPECT_EQ(transfer_files(lan), files_of_the_first) << c.what << ": nothing of it is kept";
  }

  first.send(pushed.substr(1000));
  EXPECT_EQ(first.reply(),
            R"(HTTP/1.1 200 OK | {"message":"Database received successfully","success":true})");
  ASSERT_TRUE(lan.wait_until_idle());
  auto titles = book_titles(lan.store.db_path());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "先到"), titles.end()) << "the first went on";
}

// The slot goes with the request: a push that stops halfway, or is refused for its size,
// leaves the next push free to come.
TEST(TransferLease, APushThatEndsBeforeItsBodyGivesTheSlotBack) {
  LanFixture lan([](lan_routes::ServerConfig& c) { c.raw_limit = 4096; });
  const std::string device_token = lan.register_phone("p1");
  const std::vector<std::string> headers{"X-Device-Token: " + device_token,
                                         "Content-Type: application/octet-stream"};
  {
    HandRequest abandoned(lan.port, head_of("/sync/push/p1", headers, 4000));
    abandoned.send(std::string(100, 'x'));
    ASSERT_TRUE(wait_until([&] { return lan.tracker->transfer_slot_held(); }));
    abandoned.close();
  }
  EXPECT_TRUE(lan.wait_until_idle(std::chrono::seconds(10))) << "closed halfway";

  HandRequest too_large(lan.port, head_of("/sync/push/p1", headers, 4097));
  too_large.send(std::string(4097, 'x'));
  EXPECT_EQ(too_large.reply().rfind("HTTP/1.1 413", 0), 0u);
  EXPECT_TRUE(lan.wait_until_idle(std::chrono::seconds(10))) << "refused for its size";

  HandRequest whole(lan.port, head_of("/sync/push/p1", headers, 3));
  whole.send("abc");
  EXPECT_EQ(whole.reply(),
            R"(HTTP/1.1 200 OK | {"message":"Database received successfully","success":true})");
}

}  // namespace
}  // namespace penlark::testing
