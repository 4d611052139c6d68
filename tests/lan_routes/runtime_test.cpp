// The server frame on a free loopback port with a small route table of its own: routing,
// methods, Host and origin checks, CORS, body kinds, encodings, limits and time-outs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "lan_routes/http_client.h"
#include "lan_transport/lan_server.h"
#include "support/temp_env.h"

namespace penlark::lan_transport {
namespace {

using testing::gzip_bytes;
using testing::http_get;
using testing::http_post_json;
using testing::http_send;
using testing::HttpCall;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string and no
// error, so a caller notices it only by comparing the content.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the handler saw of the latest request. The tests read it after the reply is in. A request
// without a body file leaves file_content as the earlier one set it, so that field means something
// only after a call to a route that stores its body.
struct Seen {
  std::string body;
  uint64_t bytes = 0;
  bool received = false;
  std::string file_content;
  // Tests note this before a call that must be refused and compare afterwards; an unchanged count
  // shows the handler did not run.
  std::atomic<int> calls{0};
};

// GoogleTest makes a new fixture object for each test, so each has its own server, counters and
// body folder. The routes share one recording handler, apart from /param, which answers with its
// path parameter.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TransportConfig config;
    config.host = "127.0.0.1";
    // Port 0 lets the system pick a free one; the real number is read back from the server once it
    // has started.
    config.port = 0;
    // Short, so the tests of silent clients end quickly. A test that pauses while it sends a body
    // must keep each pause well below the idle time-out of 400 ms.
    config.head_timeout = std::chrono::milliseconds(400);
    config.body_idle_timeout = std::chrono::milliseconds(400);
    // The one page origin trusted by configuration here; /open also serves kAppOrigin without it
    // being listed.
    config.allowed_origins = {"http://localhost:5173"};
    // The fixture keeps its own handle on these counters, so a test can work out how large the
    // server's reads were.
    config.body_reads = reads;
    auto files = env.root() / "bodies";
    std::filesystem::create_directories(files);
    // Gives each stored body a path of its own: body_1, body_2 and so on. The folder is captured
    // by value because it is a local of SetUp and the routes outlive that call. The counter is
    // atomic and shared by the whole test process.
    auto body_file = [files](const Request&) -> Expected<std::filesystem::path, std::string> {
      static std::atomic<int> n{0};
      auto p = files / ("body_" + std::to_string(++n));
      std::ofstream(p).close();
      return p;
    };
    auto keep = [this](Request& r) {
      seen.calls++;
      seen.body = r.body;
      seen.bytes = r.body_bytes;
      seen.received = r.body_received;
      // The content is copied while the handler runs, because the file does not outlast its
      // request: tests below find the folder empty once the replies are in.
      if (!r.body_file.path().empty()) seen.file_content = file_text(r.body_file.path());
      return text_reply(http::status::ok, "handled");
    };
    std::vector<Route> routes;
    // After the body kind and the origin rule come an optional check that may answer early, an
    // optional source of a file for the body, and the handler. Empty braces leave a place unused;
    // this route names no file, so its body is read from r.body.
    routes.push_back(
        {http::verb::post, "/json", BodyKind::kJson, Origins::kAnyPage, {}, {}, keep, {}});
    routes.push_back({http::verb::post,
                      "/raw/{id}",
                      BodyKind::kRaw,
                      Origins::kAnyPage,
                      {},
                      body_file,
                      keep,
                      {}});
    routes.push_back({http::verb::post,
                      "/form",
                      BodyKind::kMultipart,
                      Origins::kAnyPage,
                      {},
                      body_file,
                      keep,
                      {}});
    // The only route limited to trusted pages, so the origin tests compare it with /json, which
    // any page may call.
    routes.push_back(
        {http::verb::get, "/open", BodyKind::kNone, Origins::kTrustedPages, {}, {}, keep, {}});
    routes.push_back({http::verb::get,
                      "/param/{device_id}",
                      BodyKind::kNone,
                      Origins::kAnyPage,
                      {},
                      {},
                      [](Request& r) { return text_reply(http::status::ok, r.device_id); },
                      {}});
    // Its early check always answers 401, so keep is listed here only to show that it is not
    // reached.
    routes.push_back({http::verb::post,
                      "/refuse",
                      BodyKind::kRaw,
                      Origins::kAnyPage,
                      [](const Request&) -> std::optional<Reply> {
                        return text_reply(http::status::unauthorized, "no");
                      },
                      body_file,
                      keep,
                      {}});
    auto started = LanServer::start(config, std::move(routes));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a null
    // server.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    port = server->port();
  }

  testing::TempEnv env;
  std::shared_ptr<BodyReads> reads = std::make_shared<BodyReads>();
  std::unique_ptr<LanServer> server;
  uint16_t port = 0;
  Seen seen;
};

// A known path with the wrong method answers 405 and names the right method in Allow; a path that
// fits no route is a bare 404.
TEST_F(RuntimeTest, UnknownPathsWrongMethodsAndParameters) {
  auto root = http_get(port, "/");
  EXPECT_EQ(root.status, 404);
  EXPECT_EQ(root.body, "");
  auto wrong = http_get(port, "/json");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.header("allow"), "POST");
  HttpCall post_open;
  post_open.method = "POST";
  post_open.target = "/open";
  auto open_wrong = http_send(port, post_open);
  EXPECT_EQ(open_wrong.status, 405);
  EXPECT_EQ(open_wrong.header("allow"), "GET");
  // The query is cut off and the escape decoded before the handler sees the parameter: a%20b?x=1
  // arrives as "a b".
  EXPECT_EQ(http_get(port, "/param/a%20b?x=1").body, "a b");
  // A parameter needs at least one character and does not stretch over a slash, so neither of
  // these two paths fits the route.
  EXPECT_EQ(http_get(port, "/param/").status, 404);
  EXPECT_EQ(http_get(port, "/param/a/b").status, 404);
}

TEST_F(RuntimeTest, JsonContentTypeRule) {
  HttpCall call;
  call.method = "POST";
  call.target = "/json";
  call.body = "{}";
  // A missing content type is refused in the same way as a wrong one.
  auto missing = http_send(port, call);
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "Content type error");
  EXPECT_EQ(missing.header("content-type"), "text/plain; charset=utf-8");
  // The plain json subtype and a +json suffix both pass, and parameters after the type are
  // ignored.
  for (const char* type : {"text/json", "application/json; charset=utf-8", "application/ld+json"}) {
    HttpCall ok = call;
    ok.with("Content-Type", type);
    EXPECT_EQ(http_send(port, ok).status, 200) << type;
  }
  HttpCall plain = call;
  plain.with("Content-Type", "text/plain");
  EXPECT_EQ(http_send(port, plain).body, "Content type error");
}

// An oversized body meets one of two messages. A declared length is refused with its own figure; a
// body that grows past the limit while being read is refused with the limit alone, since its full
// size is not known.
TEST_F(RuntimeTest, JsonLimitDeclaredAndGrowing) {
  // Spaces are enough, because the frame checks type and size and leaves the parsing of JSON to
  // the handler. A body of exactly the limit must still pass.
  std::string at_limit(kJsonBodyLimit, ' ');
  EXPECT_EQ(http_post_json(port, "/json", at_limit).status, 200);
  auto over = http_post_json(port, "/json", at_limit + " ");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body,
            "JSON payload (2097153 bytes) is larger than allowed (limit: 2097152 bytes).");
  HttpCall chunked;
  chunked.method = "POST";
  chunked.target = "/json";
  chunked.with("Content-Type", "application/json");
  chunked.body = at_limit + " ";
  // Chunked framing announces no total, so the one byte too many is found only during the reading.
  chunked.chunked = true;
  auto grown = http_send(port, chunked);
  EXPECT_EQ(grown.status, 413);
  EXPECT_EQ(grown.body, "JSON payload has exceeded limit (2097152 bytes).");
  // A small gzip body that inflates past the limit is stopped by what it inflates to.
  HttpCall bomb;
  bomb.method = "POST";
  bomb.target = "/json";
  bomb.with("Content-Type", "application/json").with("Content-Encoding", "gzip");
  bomb.body = gzip_bytes(std::string(kJsonBodyLimit * 4, ' '));
  // Guards the test itself: 8 MiB of spaces must pack into less than 20000 bytes, or the limit
  // might be hit by the bytes sent and not by what they inflate to.
  ASSERT_LT(bomb.body.size(), 20000u);
  auto inflated = http_send(port, bomb);
  EXPECT_EQ(inflated.status, 413);
  EXPECT_EQ(inflated.body, "JSON payload has exceeded limit (2097152 bytes).");
}

TEST_F(RuntimeTest, RawLimitExactlyAndOneOverPlainAndChunked) {
  std::string body(kRawBodyLimit, 'x');
  // Different first and last bytes make a lost or shifted end of the body visible, which a run of
  // one letter would hide.
  body[0] = 'a';
  body.back() = 'z';
  for (bool chunked : {false, true}) {
    HttpCall call;
    call.method = "POST";
    call.target = "/raw/d";
    call.with("Content-Type", "application/octet-stream");
    call.body = body;
    call.chunked = chunked;
    auto ok = http_send(port, call);
    EXPECT_EQ(ok.status, 200) << chunked << ok.body.substr(0, 200);
    EXPECT_EQ(seen.bytes, kRawBodyLimit);
    EXPECT_EQ(seen.file_content.size(), kRawBodyLimit);
    // Written as EXPECT_TRUE on a comparison so that a failure does not print two bodies of this
    // size.
    EXPECT_TRUE(seen.file_content == body);
    // Noted after the accepted request, so the count must stay here when the longer one is
    // refused.
    int calls = seen.calls;
    // One byte past the limit, with everything else in the call unchanged.
    call.body += "!";
    auto over = http_send(port, call);
    EXPECT_EQ(over.status, 413) << chunked;
    EXPECT_EQ(seen.calls, calls) << "the handler must not run";
  }
  // Nothing stays in the body folder.
  EXPECT_TRUE(std::filesystem::is_empty(env.root() / "bodies"));
}

TEST_F(RuntimeTest, EveryEncodingIsDecodedBeforeTheHandler) {
  // The text is 100011 bytes long; sent unpacked in chunks of 1000 it takes 101 of them, so a
  // decoder or reader that handles only the first piece is caught.
  std::string json = R"({"text":")" + std::string(100000, 'q') + R"("})";
  struct Case {
    const char* encoding;
    std::string body;
  } cases[] = {
      {"gzip", testing::gzip_bytes(json)},
      {"deflate", testing::zlib_bytes(json)},
      {"br", testing::brotli_bytes(json)},
      {"zstd", testing::zstd_bytes(json)},
      {"identity", json},
      {"GZIP", testing::gzip_bytes(json)},
  };
  for (const auto& c : cases) {
    for (bool chunked : {false, true}) {
      HttpCall call;
      call.method = "POST";
      call.target = "/json";
      call.with("Content-Type", "application/json").with("Content-Encoding", c.encoding);
      call.body = c.body;
      call.chunked = chunked;
      call.chunk_size = 1000;
      auto reply = http_send(port, call);
      EXPECT_EQ(reply.status, 200) << c.encoding;
      EXPECT_EQ(seen.body, json) << c.encoding;
    }
  }
  HttpCall damaged;
  damaged.method = "POST";
  damaged.target = "/json";
  damaged.with("Content-Type", "application/json").with("Content-Encoding", "gzip");
  // Cuts into the stream for certain: deflate packs at most about 1032 to 1, so 100011 bytes need
  // some 97 bytes, and gzip adds 18 for header and trailer.
  damaged.body = testing::gzip_bytes(json).substr(0, 100);
  auto cut = http_send(port, damaged);
  EXPECT_EQ(cut.status, 400);
  // Only the fixed beginning is compared; what follows it is left open.
  EXPECT_EQ(cut.body.rfind("Error that occur during reading payload: ", 0), 0u) << cut.body;
  // Content-Encoding was added last, so it is the back of the list; another with() after it would
  // make this change the wrong header. The body is still the cut one, yet the answer is 415 and
  // not 400.
  damaged.headers.back().second = "compress";
  EXPECT_EQ(http_send(port, damaged).status, 415);
}

// The packed body is far smaller than the limit, so only a count of decoded bytes can tell the two
// calls apart: limit plus one is refused, the limit itself is stored.
TEST_F(RuntimeTest, RawBodyLimitCountsDecodedBytes) {
  HttpCall call;
  call.method = "POST";
  call.target = "/raw/d";
  call.with("Content-Encoding", "zstd");
  call.body = testing::zstd_bytes(std::string(kRawBodyLimit + 1, 'b'));
  int calls = seen.calls;
  EXPECT_EQ(http_send(port, call).status, 413);
  EXPECT_EQ(seen.calls, calls);
  call.body = testing::zstd_bytes(std::string(kRawBodyLimit, 'b'));
  auto at_limit = http_send(port, call);
  EXPECT_EQ(at_limit.status, 200) << at_limit.body.substr(0, 200);
  EXPECT_EQ(seen.bytes, kRawBodyLimit);
}

// The early check answers while the client may still be sending. Closing a TCP connection with
// unread data can reset it and lose the reply, so the client must get the whole 401 although its 8
// MiB were not wanted.
TEST_F(RuntimeTest, RefusalBeforeTheBodyIsReadReachesTheClient) {
  HttpCall call;
  call.method = "POST";
  call.target = "/refuse";
  call.body = std::string(8 << 20, 'r');
  int calls = seen.calls;
  auto reply = http_send(port, call);
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, "no");
  EXPECT_EQ(seen.calls, calls);
}

TEST_F(RuntimeTest, HostMustNameThisMachine) {
  HttpCall call;
  call.target = "/param/x";
  // Stops the client from adding a Host of its own, so the headers below are the only ones that
  // carry it.
  call.no_host = true;
  call.with("Host", "evil.example:9527");
  EXPECT_EQ(http_send(port, call).status, 403);
  // Letter case does not matter and neither does the port: the server listens on a port the system
  // picked, yet 9527, 1 and none at all are accepted.
  for (const char* host : {"localhost:9527", "127.0.0.1", "LOCALHOST", "127.0.0.1:1"}) {
    HttpCall ok = call;
    ok.headers = {{"Host", host}};
    EXPECT_EQ(http_send(port, ok).status, 200) << host;
  }
  // A numeric address is no pass in itself; this one is not the loopback address the server was
  // started on.
  HttpCall rebinding = call;
  rebinding.headers = {{"Host", "192.168.1.7:9527"}};
  EXPECT_EQ(http_send(port, rebinding).status, 403);
  // A request without any Host is served, unlike one with a foreign name.
  HttpCall none = call;
  none.headers.clear();
  EXPECT_EQ(http_send(port, none).status, 200);
}

// Routes open to any page answer with the caller's own origin. Browsers do not accept "*" together
// with allowed credentials, so the origin has to be repeated and not replaced by a wildcard.
TEST_F(RuntimeTest, CorsOnGuardedRoutesAnswersAnyOrigin) {
  HttpCall preflight;
  preflight.method = "OPTIONS";
  preflight.target = "/json";
  preflight.with("Origin", "http://phone.webview")
      .with("Access-Control-Request-Method", "POST")
      .with("Access-Control-Request-Headers", "content-type,authorization");
  int calls = seen.calls;
  auto reply = http_send(port, preflight);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("access-control-allow-origin"), "http://phone.webview");
  EXPECT_EQ(reply.header("access-control-max-age"), "3600");
  EXPECT_EQ(reply.header("access-control-allow-credentials"), "true");
  // The method comes from the route and the header list from the request.
  EXPECT_EQ(reply.header("access-control-allow-methods"), "POST");
  EXPECT_EQ(reply.header("access-control-allow-headers"), "content-type,authorization");
  // The reply differs by origin, so a cache must be told to keep the answers apart. Searching for
  // the word allows Vary to list other headers as well.
  EXPECT_NE(reply.header("vary").find("Origin"), std::string::npos);
  EXPECT_EQ(seen.calls, calls) << "a preflight does not run the handler";

  auto post = http_post_json(port, "/json", "{}", {{"Origin", "http://phone.webview"}});
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.header("access-control-allow-origin"), "http://phone.webview");
  EXPECT_NE(post.header("access-control-allow-origin"), "*");
  // An unknown path carries the origin header too; without it a page could not read the 404 and
  // would see only a network error.
  auto not_found = http_get(port, "/nothing", {{"Origin", kAppOrigin}});
  EXPECT_EQ(not_found.status, 404);
  EXPECT_EQ(not_found.header("access-control-allow-origin"), kAppOrigin);
}

// A trusted page gets its origin back on the preflight and on the call itself. A foreign page is
// refused on both, with no allow-origin header, and the handler must not run for it.
TEST_F(RuntimeTest, OpenRoutesServeOnlyTrustedPages) {
  for (const char* origin : {kAppOrigin, "http://localhost:5173"}) {
    auto ok = http_get(port, "/open", {{"Origin", origin}});
    EXPECT_EQ(ok.status, 200) << origin;
    EXPECT_EQ(ok.header("access-control-allow-origin"), origin);
    HttpCall preflight;
    preflight.method = "OPTIONS";
    preflight.target = "/open";
    preflight.with("Origin", origin).with("Access-Control-Request-Method", "GET");
    auto pre = http_send(port, preflight);
    EXPECT_EQ(pre.status, 200);
    EXPECT_EQ(pre.header("access-control-allow-origin"), origin);
  }
  // Noted after the trusted calls, so the later check covers the refused ones alone.
  int calls = seen.calls;
  auto foreign = http_get(port, "/open", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_FALSE(foreign.has_header("access-control-allow-origin"));
  // Browsers send the word "null" for pages with an opaque origin, such as sandboxed frames. It
  // must not be taken for a missing Origin, which is served.
  auto null_origin = http_get(port, "/open", {{"Origin", "null"}});
  EXPECT_EQ(null_origin.status, 403);
  // No Origin is sent here, so Sec-Fetch-Site alone has to mark the request as coming from another
  // site.
  auto cross_site = http_get(port, "/open", {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(cross_site.status, 403);
  HttpCall preflight;
  preflight.method = "OPTIONS";
  preflight.target = "/open";
  preflight.with("Origin", "http://evil.example").with("Access-Control-Request-Method", "GET");
  auto pre = http_send(port, preflight);
  EXPECT_EQ(pre.status, 403);
  EXPECT_FALSE(pre.has_header("access-control-allow-origin"));
  EXPECT_EQ(seen.calls, calls);
  // The phone's own client sends no Origin.
  EXPECT_EQ(http_get(port, "/open").status, 200);
}

TEST_F(RuntimeTest, MultipartKeepsTheLastNamedPartAndCountsOnlyIt) {
  // Builds a form body from pairs of disposition and content. The disposition goes in as written,
  // so a test can leave the name out or use another kind; no pairs at all give just the closing
  // delimiter.
  auto form = [](std::vector<std::pair<std::string, std::string>> parts) {
    std::string body;
    for (const auto& [disposition, content] : parts) {
      body += "--XyZ\r\nContent-Disposition: " + disposition +
              "\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
    }
    return body + "--XyZ--\r\n";
  };
  HttpCall call;
  call.method = "POST";
  call.target = "/form";
  call.with("Content-Type", "multipart/form-data; boundary=XyZ");
  // The second content holds the first six bytes of the delimiter "\r\n--XyZ" and then differs, so
  // a parser that held them back must put them into the file.
  call.body = form({{"form-data; name=\"a\"", "first part"},
                    {"form-data; name=\"file\"; filename=\"x.db\"", "second\r\n--Xy part"}});
  call.chunked = true;
  // Small chunks split the part headers and the delimiters over several reads. This setting stays
  // on for the copies of the call made below.
  call.chunk_size = 7;
  EXPECT_EQ(http_send(port, call).status, 200);
  EXPECT_TRUE(seen.received);
  EXPECT_EQ(seen.file_content, "second\r\n--Xy part");
  // 17 bytes, the last part alone; the ten bytes of "first part" are not counted in.
  EXPECT_EQ(seen.bytes, seen.file_content.size());

  // A form without parts is well formed and reaches the handler, which can tell only from
  // body_received that nothing came.
  call.body = "--XyZ--\r\n";
  EXPECT_EQ(http_send(port, call).status, 200);
  EXPECT_FALSE(seen.received);

  call.body = form({{"form-data", "no name"}});
  auto unnamed = http_send(port, call);
  EXPECT_EQ(unnamed.status, 400);
  EXPECT_EQ(unnamed.body, "读取 multipart 数据失败");

  // A part that is not form-data is passed over and not refused, and a name without quotes is
  // accepted.
  HttpCall mixed = call;
  // Replaces the list, since a second Content-Type beside the first would leave the boundary and
  // kind unclear.
  mixed.headers = {{"Content-Type", "multipart/mixed; boundary=XyZ"}};
  mixed.body = form({{"attachment", "skipped"}, {"form-data; name=f", "kept"}});
  EXPECT_EQ(http_send(port, mixed).status, 200);
  EXPECT_EQ(seen.file_content, "kept");

  HttpCall not_form = call;
  not_form.headers = {{"Content-Type", "application/json"}};
  not_form.body = "{}";
  EXPECT_EQ(http_send(port, not_form).body, "读取 multipart 数据失败");

  // The closing delimiter never comes, so "abc" cannot be known to be whole and the form is
  // refused.
  HttpCall unterminated = call;
  unterminated.body = "--XyZ\r\nContent-Disposition: form-data; name=f\r\n\r\nabc";
  EXPECT_EQ(http_send(port, unterminated).body, "读取 multipart 数据失败");
  // Holds after the refused forms as well: a partly written body file is removed with its request.
  EXPECT_TRUE(std::filesystem::is_empty(env.root() / "bodies"));
}

// A raw socket that sends a part of a request and then waits.
int silent_client_status(uint16_t port, const std::string& partial) {
  // Returns the status the server sends, or 0 when it closes the connection without one.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket socket(ioc);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  if (!partial.empty()) boost::asio::write(socket, boost::asio::buffer(partial));
  std::string got(4096, '\0');
  boost::system::error_code ec;
  // The error_code overload is needed because a close by the server is the expected outcome here
  // and would otherwise throw.
  size_t n = socket.read_some(boost::asio::buffer(got), ec);  // blocks until the server acts
  got.resize(n);
  // "HTTP/1.1 " is nine characters long, so the three digits of the status start at position 9.
  if (got.rfind("HTTP/1.1 ", 0) == 0) return std::stoi(got.substr(9, 3));
  return 0;
}

// The first two clients stop before the head is complete and meet the head time-out; the third
// sends 3 of its 100 declared bytes and meets the idle time-out of the body. None of them gets a
// reply.
TEST_F(RuntimeTest, IdleAndSlowClientsAreDropped) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(silent_client_status(port, ""), 0);
  EXPECT_EQ(silent_client_status(port, "GET /open HTTP/1.1\r\nHo"), 0);
  // A body that stops arriving: the connection is closed.
  EXPECT_EQ(silent_client_status(
                port, "POST /raw/x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nabc"),
            0);
  // Three waits of about 400 ms are due; the wide bound leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(http_get(port, "/open").status, 200) << "the server still answers";
}

// Both requests go out in one write, so the second may already be in the server's buffer while the
// first is answered and must not be dropped with it. The close asked for in the second ends the
// read below.
TEST_F(RuntimeTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket socket(ioc);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  std::string two =
      "GET /param/one HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /param/two HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(two));
  std::string all;
  boost::system::error_code ec;
  // Reads until the server closes, so ec normally ends up holding end of file; the text is what is
  // checked.
  boost::asio::read(socket, boost::asio::dynamic_buffer(all), ec);
  EXPECT_NE(all.find("\r\n\r\none"), std::string::npos) << all;
  EXPECT_NE(all.find("\r\n\r\ntwo"), std::string::npos) << all;
}

// A body that flows, slows to a trickle and flows again arrives whole (its read buffer
// shrinks for the trickle and grows again).
TEST_F(RuntimeTest, ABodyThatFlowsTricklesAndFlowsAgainArrivesWhole) {
  // The seed is fixed, so each run sends the same bytes; random content shows a lost, repeated or
  // moved byte that a uniform body would hide.
  std::mt19937 random(7);
  std::string body(400 * 1024, '\0');
  for (char& c : body) c = static_cast<char>(random());
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket socket(ioc);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  std::string head =
      "POST /raw/x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(head));
  // The pieces add up to 307211 of the 409600 bytes; the remaining 102389 go out in one write
  // after the loop, as the last stretch of full flow.
  const size_t pieces[] = {150 * 1024, 3, 5, 1, 150 * 1024, 2};
  size_t sent = 0;
  for (size_t piece : pieces) {
    boost::asio::write(socket, boost::asio::buffer(body.data() + sent, piece));
    sent += piece;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // within the idle time-out
  }
  boost::asio::write(socket, boost::asio::buffer(body.data() + sent, body.size() - sent));
  std::string reply;
  boost::system::error_code ec;
  boost::asio::read(socket, boost::asio::dynamic_buffer(reply), ec);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 200);
  EXPECT_EQ(seen.bytes, body.size());
  EXPECT_TRUE(seen.file_content == body) << "the stored body differs from the one sent";
}

// A body sent at once arrives in the large reads, whatever its framing: a chunk's end (where
// the parser stops short and steps over the next size line) is no trickle.
TEST_F(RuntimeTest, AChunkedBodyIsReadInReadsAsLargeAsALengthOne) {
  std::mt19937 random(11);
  std::string body(4 << 20, '\0');
  for (char& c : body) c = static_cast<char>(random());
  struct Framing {
    bool chunked;
    // The Content-Length framing must stay first: its average read size is the measure for the
    // chunked ones after it.
    size_t chunk_size;
  } framings[] = {
      {false, 0}, {true, 64 * 1024}, {true, 16 * 1024}, {true, 8 * 1024}, {true, 2 * 1024}};
  double per_read_by_length = 0;
  for (const auto& f : framings) {
    const std::string name =
        f.chunked ? std::to_string(f.chunk_size / 1024) + " KiB chunks" : "Content-Length";
    HttpCall call;
    call.method = "POST";
    call.target = "/raw/x";
    call.body = body;
    call.chunked = f.chunked;
    call.chunk_size = f.chunk_size;
    // The counters run on over the life of the server, so each framing is measured by the
    // difference across its own request.
    const uint64_t reads_before = reads->reads, bytes_before = reads->bytes;
    auto reply = http_send(port, call);
    ASSERT_EQ(reply.status, 200) << name << ": " << reply.body;
    EXPECT_EQ(seen.bytes, body.size()) << name;
    EXPECT_TRUE(seen.file_content == body) << name << ": the stored body differs";
    const uint64_t n = reads->reads - reads_before;
    // The max keeps the division valid if no read was counted; the average is then 0 and the
    // checks below report it.
    const double per_read =
        static_cast<double>(reads->bytes - bytes_before) / std::max<uint64_t>(n, 1);
    std::printf("%s: %llu reads, %.1f KiB each\n", name.c_str(), static_cast<unsigned long long>(n),
                per_read / 1024);
    if (!f.chunked) per_read_by_length = per_read;
    // At this floor 4 MiB take at most 256 reads. Reads that each ended with a 2 KiB chunk would
    // average about 2 KiB and need some 2048.
    EXPECT_GE(per_read, 16 * 1024) << name << ": the body came in small reads";
    // Chunk size lines cost a little, so half the size is allowed: if the length framing averaged
    // 64 KiB, a chunked one would need 32 KiB.
    EXPECT_GE(per_read, per_read_by_length / 2) << name << " against Content-Length";
  }
}

// A request written by hand: its head, then its body in pieces with a pause after each; the
// reply's status line and body once the server answers (bounded: the socket's own time-out).
struct Piece {
  std::string bytes;
  std::chrono::milliseconds pause{0};
};
// Returns status line and body joined by " | ", or "no reply" when the connection ends before a
// full head has come. The head must ask for Connection: close, since the reply is read up to the
// end of the stream.
std::string trickled_reply(uint16_t port, const std::string& head, const std::vector<Piece>& body) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket socket(ioc);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  timeval wait{10, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  boost::system::error_code ec;
  boost::asio::write(socket, boost::asio::buffer(head), ec);
  for (const Piece& piece : body) {
    // A server that has given up on the body makes a later write fail; the loop then stops sending
    // and goes on to collect whatever reply there is.
    if (ec) break;
    boost::asio::write(socket, boost::asio::buffer(piece.bytes), ec);
    std::this_thread::sleep_for(piece.pause);
  }
  std::string reply;
  boost::asio::read(socket, boost::asio::dynamic_buffer(reply), ec);
  auto line_end = reply.find("\r\n");
  auto body_at = reply.find("\r\n\r\n");
  if (line_end == std::string::npos || body_at == std::string::npos) return "no reply";
  // The 4 steps over the blank line that ends the head, so a served body gives "HTTP/1.1 200 OK |
  // " and then the body.
  return reply.substr(0, line_end) + " | " + reply.substr(body_at + 4);
}

// Callers that are all strangers unless their head says "X-Known: yes": a stranger's body
// must be whole within its deadline, a known caller's only keeps coming.
class StrangerBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TransportConfig config;
    config.host = "127.0.0.1";
    config.port = 0;
    // The two limits have to stay in this relation to the pauses of the tests: 150 ms between
    // bytes is well inside the idle limit, while a whole body sent that way outlasts the
    // stranger's 1500 ms.
    config.body_idle_timeout = std::chrono::milliseconds(1000);
    config.stranger_body_timeout = std::chrono::milliseconds(1500);
    // The test connects over loopback, so without this it could count as the machine's own caller
    // and no deadline for strangers would apply.
    config.own_machine = [](const auto&, const auto&) { return false; };
    // Decided from the head alone, because the answer is needed before the body has arrived.
    config.shows_known_phone = [](const Request& r) { return r.header("X-Known") == "yes"; };
    std::vector<Route> routes;
    routes.push_back({http::verb::post,
                      "/json",
                      BodyKind::kJson,
                      Origins::kAnyPage,
                      {},
                      {},
                      [](Request& r) { return text_reply(http::status::ok, r.body); },
                      {}});
    auto started = LanServer::start(config, std::move(routes));
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
  }

  // The extra text must bring its own line end, as in "X-Known: yes\r\n"; when it is empty, the
  // final line end closes the head directly.
  std::string head(const std::string& extra) const {
    return "POST /json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(std::string_view(kBody).size()) + "\r\n" + extra + "\r\n";
  }

  // 19 bytes. Sent one by one with 150 ms between them, the last leaves after 18 pauses, at about
  // 2700 ms, while a stranger's time is up at 1500 ms, after some ten bytes.
  static constexpr const char* kBody = R"({"code":"12345678"})";
  std::unique_ptr<LanServer> server;
};

// Each byte of the body 150 ms after the one before: within the idle time-out, but the whole
// body takes longer than a stranger's deadline.
std::vector<Piece> byte_by_byte(std::string_view body) {
  std::vector<Piece> pieces;
  for (char c : body) pieces.push_back({std::string(1, c), std::chrono::milliseconds(150)});
  return pieces;
}

TEST_F(StrangerBodyTest, AStrangersBodyIsWholeWithinItsDeadlineOrRefused) {
  const std::string body = kBody;
  const std::string all_but_last = body.substr(0, body.size() - 1);
  const std::string last = body.substr(body.size() - 1);
  const std::string served = "HTTP/1.1 200 OK | " + body;
  // A body's time-out closes the connection, as the idle one does.
  const std::string timed_out = "no reply";
  struct Case {
    const char* what;
    std::string extra_header;
    std::vector<Piece> pieces;
    std::string expected;
  };
  // The same trickle is sent by a stranger, by a caller with the wrong header value and by a known
  // caller; only the last is served, so the deadline hangs on who is calling and not on the pace.
  // The late last byte comes after 200 ms and is accepted, so a pause alone is no ground for
  // refusal.
  const Case cases[] = {
      {"a stranger's body at once", "", {{body}}, served},
      {"a stranger's body but its last byte, which comes well within the deadline",
       "",
       {{all_but_last, std::chrono::milliseconds(200)}, {last}},
       served},
      {"a stranger's body but its last byte, which never comes", "", {{all_but_last}}, timed_out},
      {"a stranger trickling past the deadline", "", byte_by_byte(body), timed_out},
      {"a stranger whose head says something else", "X-Known: no\r\n", byte_by_byte(body),
       timed_out},
      {"a known caller trickling past a stranger's deadline", "X-Known: yes\r\n",
       byte_by_byte(body), served},
  };
  for (const Case& c : cases)
    EXPECT_EQ(trickled_reply(server->port(), head(c.extra_header), c.pieces), c.expected) << c.what;
}

// The first server takes a port picked by the system and stays alive in this scope, so the second
// meets a port that is surely taken. The failure must come back as an empty result and not as an
// exception.
TEST(LanServerStart, APortInUseIsAnError) {
  TransportConfig config;
  config.host = "127.0.0.1";
  config.port = 0;
  auto first = LanServer::start(config, {});
  ASSERT_TRUE(first);
  config.port = (*first)->port();
  auto second = LanServer::start(config, {});
  EXPECT_FALSE(second);
  (*first)->stop();
  (*first)->stop();  // twice is fine
}

}  // namespace
}  // namespace penlark::lan_transport
