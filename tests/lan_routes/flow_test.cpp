// Whole exchanges as the phone makes them: pair, sign in, register, push a database and
// follow its import to the end; pushes that race; the store's export; the phone's receiver
// behind a pull.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <map>
#include <thread>

#include "commands/command_table.h"
#include "common/json.h"
#include "dispatch/dispatcher.h"
#include "lan_routes/lan_fixture.h"
#include "storage/user_storage.h"
#include "support/wait_until.h"

namespace penlark::testing {
namespace {

// Polls the progress route (bounded) until the transfer has ended; gives its last status.
std::string wait_for_outcome(const LanFixture& lan, const std::string& session) {
  // The one request is built once and sent again on each poll; the session token goes in through
  // bearer, not through the device-token header that a push uses.
  HttpCall poll;
  poll.target = "/sync/progress";
  poll = bearer(poll, session);
  std::string status = "timeout";
  bool ended = wait_until(
      [&] {
        auto body = json::parse(lan.phone(poll).body);
        // A progress reply has no "data" until a transfer has been recorded, so this counts as not
        // ended yet and the wait goes on instead of indexing a missing key.
        if (!body.contains("data")) return false;
        std::string now = body["data"]["status"];
        if (now != "Completed" && now != "Failed") return false;
        // Written only for an end state. A value in between, whatever its name, leaves "timeout"
        // in place, so a caller comparing with "Completed" sees either a real ending or the word
        // timeout.
        status = now;
        return true;
      },
      std::chrono::seconds(10));
  return ended ? status : "timeout";
}

// Builds a push signed with the device token from registration, not the pairing session. The body
// goes out exactly as given, with no content encoding named, so a caller can send gzip, plain text
// or nothing at all and leave it to the server to judge.
HttpCall push_call(const std::string& device_id, const std::string& device_token,
                   std::string body) {
  HttpCall call;
  call.method = "POST";
  call.target = "/sync/push/" + device_id;
  call.with("X-Device-Token", device_token).with("Content-Type", "application/octet-stream");
  call.body = std::move(body);
  return call;
}

TEST(PhoneFlow, PairLoginRegisterPushAndTheBookIsInTheStore) {
  LanFixture lan;
  // A code has to be generated first: pairing checks what the phone posts against it, and one
  // successful pairing uses it up.
  std::string code = lan.pairing->generate_new_code();
  auto paired = lan.phone(json_call(
      "/pair", json{{"code", code}, {"device_name", "Pixel 8"}, {"device_id", "p1"}}.dump()));
  ASSERT_EQ(paired.status, 200) << paired.body;
  auto data = json::parse(paired.body)["data"];
  std::string session = data["token"];
  EXPECT_EQ(session.size(), 36u);
  EXPECT_EQ(data["desktop_name"], "192.168.31.8");
  std::string expires = data["expires_at"];
  // The expiry ends in a numeric UTC offset, not in "Z"; the last six characters are exactly that
  // offset.
  EXPECT_EQ(expires.substr(expires.size() - 6), "+00:00");
  // The code is used now.
  auto again = lan.phone(json_call(
      "/pair", json{{"code", code}, {"device_name", "Other"}, {"device_id", "p2"}}.dump()));
  EXPECT_EQ(again.body, R"({"success":false,"error":"配对码无效"})");

  // Sign-in carries the session token inside the JSON body; the call has no bearer header.
  auto login = lan.phone(json_call(
      "/login",
      json{{"token", session},
           {"jwt_token", "jwt-secret"},
           {"user_info",
            {{"id", 42}, {"nickname", "墨客"}, {"avatar", "a.png"}, {"gender", 1}, {"status", 0}}}}
          .dump()));
  ASSERT_EQ(login.body, R"({"success":true})");
  auto user_file = storage::user_config_file_path();
  ASSERT_TRUE(user_file);
  auto stored = storage::user_storage_load(*user_file);
  // Two layers are checked before the user is read: that the load itself succeeded, and that it
  // found a stored user. The lines below dereference both.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->id, 42);
  EXPECT_EQ((*stored)->jwt_token, "jwt-secret");
  EXPECT_EQ((*stored)->session_token, session);
  EXPECT_EQ((*stored)->device_info->device_id, "p1");
  // This searches the raw bytes on disk, while the load above gave the same secret back in plain
  // form, so the file must hold it in another form.
  EXPECT_EQ(read_file(user_file->string()).find("jwt-secret"), std::string::npos)
      << "credentials are protected at rest";
  // Masking with group_all leaves only the group's read, write and execute bits; any one of them
  // left set fails the check.
  EXPECT_EQ(std::filesystem::status(*user_file).permissions() & std::filesystem::perms::group_all,
            std::filesystem::perms::none);
  // The same sign-in again succeeds; another user on this session does not.
  auto repeat = lan.phone(json_call(
      "/login",
      json{{"token", session},
           {"user_info",
            {{"id", 42}, {"nickname", "墨客"}, {"avatar", ""}, {"gender", 1}, {"status", 0}}}}
          .dump()));
  EXPECT_EQ(repeat.body, R"({"success":true})");
  auto other = lan.phone(json_call(
      "/login",
      json{{"token", session},
           {"user_info",
            {{"id", 43}, {"nickname", "x"}, {"avatar", ""}, {"gender", 1}, {"status", 0}}}}
          .dump()));
  EXPECT_EQ(other.status, 403);
  // The file is loaded afresh after the refusal, which shows that user 43 did not overwrite user
  // 42 on disk before the 403 was sent.
  EXPECT_EQ((*storage::user_storage_load(*user_file))->id, 42);

  auto registered = lan.phone(json_call(
      "/device/register",
      json{{"device_id", "p1"}, {"device_name", "Pixel 8"}, {"device_type", "android"}}.dump()));
  ASSERT_EQ(registered.status, 200) << registered.body;
  std::string device_token = json::parse(registered.body)["device_token"];
  // The registration body named no device_ip, so the address kept is the one the connection came
  // from.
  EXPECT_EQ(lan.devices->get_device("p1")->device_ip, kPhoneAddress);

  // Taken before the push so that the import can be checked as a difference: one title more than
  // before, whatever books the fixture's store already holds.
  auto before = book_titles(lan.store.db_path());
  auto pushed =
      lan.phone(push_call("p1", device_token, gzip_bytes(store_with_book(lan.store, "山海"))));
  // This reply only says that the bytes were received. The import runs on afterwards, so its
  // result has to be followed through the progress route.
  ASSERT_EQ(pushed.body, R"({"message":"Database received successfully","success":true})");
  EXPECT_EQ(wait_for_outcome(lan, session), "Completed");
  // The end status and the end of the work are awaited separately: the store and the transfer
  // folder are looked at only once the fixture reports idle.
  ASSERT_TRUE(lan.wait_until_idle());
  auto after = book_titles(lan.store.db_path());
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_NE(std::find(after.begin(), after.end(), "山海"), after.end());
  EXPECT_TRUE(transfer_files(lan).empty());
  // Re-registration rotates the device token: the old one stops working.
  auto rotated = lan.phone(json_call(
      "/device/register",
      json{{"device_id", "p1"}, {"device_name", "Pixel 8"}, {"device_type", "android"}}.dump()));
  std::string new_token = json::parse(rotated.body)["device_token"];
  EXPECT_NE(new_token, device_token);
  // The body "x" is no database, but the answer is 401 and not an accepted push that fails later:
  // the token is checked before the content matters.
  EXPECT_EQ(lan.phone(push_call("p1", device_token, "x")).status, 401);
}

TEST(PhoneFlow, ADatabaseThatFailsVerificationLeavesTheStoreUnchanged) {
  LanFixture lan;
  std::string session;
  std::string device_token = lan.register_phone("p1", &session);
  // The whole file is kept, taken after registration and before the first push, so that every
  // round below is compared with the same bytes.
  std::string before = read_file(lan.store.db_path());
  // Four ways to fail: bytes that are neither gzip nor a database, an empty body, sound gzip
  // around 100000 bytes of "z", and a real store marked version 13 where the export reports 14.
  for (const std::string& body :
       {std::string("not a database at all"), std::string(), gzip_bytes(std::string(100000, 'z')),
        gzip_bytes(store_with_version(lan.store, 13))}) {
    auto pushed = lan.phone(push_call("p1", device_token, body));
    // Even a body that cannot be imported is accepted with 200, because verification comes after
    // the reply; the failure shows only in the progress.
    ASSERT_EQ(pushed.status, 200);
    EXPECT_EQ(wait_for_outcome(lan, session), "Failed");
    // The next round must not start while this import is still being wound up, or its push could
    // be answered 409 instead of being verified.
    ASSERT_TRUE(lan.wait_until_idle());
    EXPECT_TRUE(read_file(lan.store.db_path()) == before) << "the store is byte for byte the same";
  }
  EXPECT_TRUE(transfer_files(lan).empty());
}

TEST(PhoneFlow, TwoPushesAtOnceGiveOneAcceptanceAndOneRefusal) {
  LanFixture lan;
  std::string session;
  std::string device_token = lan.register_phone("p1", &session);
  std::string body = gzip_bytes(store_with_book(lan.store, "并发"));
  std::vector<int> statuses;
  // The two requests overlap only if the scheduler lets them, so up to three rounds are tried and
  // the first that gives one 200 and one 409 ends the loop.
  for (int round = 0; round < 3; ++round) {
    auto a = std::async(std::launch::async,
                        [&] { return lan.phone(push_call("p1", device_token, body)); });
    auto b = std::async(std::launch::async,
                        [&] { return lan.phone(push_call("p1", device_token, body)); });
    auto ra = a.get(), rb = b.get();
    std::vector<int> got = {ra.status, rb.status};
    // Either thread may win. Sorting makes {409, 200} and {200, 409} the same result, and the
    // refused reply is then picked by its status.
    std::sort(got.begin(), got.end());
    if (got == std::vector<int>{200, 409}) {
      const auto& refused = ra.status == 409 ? ra : rb;
      EXPECT_EQ(
          refused.body,
          R"({"code":"OPERATION_IN_PROGRESS","message":"有其他导入操作正在进行，请稍后再试","success":false})");
      // Set only on a round with the wanted pair. If no round gives it, the vector stays empty and
      // the comparison after the loop fails.
      statuses = got;
      break;
    }
    // Both may pass when the first import ends before the second arrives; try again.
    ASSERT_TRUE(lan.wait_until_idle());
  }
  EXPECT_EQ(statuses, (std::vector<int>{200, 409}));
  EXPECT_EQ(wait_for_outcome(lan, session), "Completed");
  ASSERT_TRUE(lan.wait_until_idle());
  // The same bytes again, once the winner has finished: the refusal lasted only as long as the
  // running import, and a book that is already in the store does not make a push fail.
  auto third = lan.phone(push_call("p1", device_token, body));
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(wait_for_outcome(lan, session), "Completed");
  ASSERT_TRUE(lan.wait_until_idle());
  EXPECT_TRUE(transfer_files(lan).empty());
}

TEST(PhoneFlow, ExportSendsAGzipOfTheStoreWithItsSizeAndVersion) {
  LanFixture lan;
  std::string session = lan.pair("p1");
  auto reply = lan.phone(bearer(json_call("/sync/database/export", "{}"), session));
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("content-type"), "application/octet-stream");
  EXPECT_EQ(reply.header("content-encoding"), "gzip");
  EXPECT_EQ(reply.header("content-disposition"), "attachment; filename=\"tamberly.db.gz\"");
  EXPECT_EQ(reply.header("x-database-version"), "14");
  // The test client hands over the body still compressed in spite of the content-encoding header,
  // so it is unpacked here.
  std::string db = gunzip_bytes(reply.body);
  // The size header gives the unpacked database, not the gzip body that travels; a receiver can
  // check its result against it after unpacking.
  EXPECT_EQ(reply.header("x-database-size"), std::to_string(db.size()));
  // An SQLite file starts with a 16-byte header string whose last byte is a NUL; comparing 15
  // characters leaves that NUL out.
  EXPECT_EQ(db.substr(0, 15), "SQLite format 3");
  // The reply's file is removed once its last byte is written, which the client may see first.
  EXPECT_TRUE(wait_until([&] { return transfer_files(lan).empty(); }));
  HttpCall poll;
  poll.target = "/sync/progress";
  auto p = json::parse(lan.phone(bearer(poll, session)).body)["data"];
  EXPECT_EQ(p["operation"], "Export");
  EXPECT_EQ(p["status"], "Completed");
  EXPECT_EQ(p["step"], "Complete");
  EXPECT_EQ(p["progress"], 100);
  EXPECT_FALSE(p.contains("error"));
}

TEST(PhoneFlow, APreparationNobodyFollowsStopsBlockingExports) {
  // With a lifetime of 300 ms, a preparation that no transfer follows counts as abandoned after
  // that time on the fixture's clock.
  LanFixture lan(
      [](lan_routes::ServerConfig& c) { c.preparation_lifetime = std::chrono::milliseconds(300); });
  std::string session = lan.pair("p1");
  auto prepared =
      lan.phone(bearer(json_call("/sync/prepare", R"({"direction":"import"})"), session));
  ASSERT_EQ(prepared.status, 200);
  // The preparation was for an import, yet it blocks an export: both directions share one place
  // for a running operation.
  auto blocked = lan.phone(bearer(json_call("/sync/database/export", "{}"), session));
  EXPECT_EQ(blocked.status, 409);
  EXPECT_EQ(blocked.body, R"({"error":"已有同步操作进行中","success":false})");
  // Moves the server's clock instead of sleeping. 400 ms is past the lifetime of 300 ms, so the
  // same export that was just refused now goes through.
  lan.clock_offset_ms += 400;
  EXPECT_EQ(lan.phone(bearer(json_call("/sync/database/export", "{}"), session)).status, 200);
}

TEST(PhoneFlow, UploadImportsTheLastPartBeforeAnswering) {
  LanFixture lan;
  std::string session = lan.pair("p1");
  std::string db = store_with_book(lan.store, "上传");
  HttpCall call;
  call.method = "POST";
  call.target = "/sync/database/import";
  // The boundary itself begins with two dashes. Each delimiter line adds two more, which gives
  // "----zz" in the body, and the closing one ends in two further dashes.
  call.with("Content-Type", "multipart/form-data; boundary=--zz");
  call.body =
      "----zz\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
      "----zz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"t.db\"\r\n\r\n" +
      db + "\r\n----zz--\r\n";
  // Unlike a push, this route answers after the import is done, so the titles are read straight
  // away with no wait in between.
  auto reply = lan.phone(bearer(call, session));
  EXPECT_EQ(reply.body, R"({"data":{"message":"数据库导入成功"},"success":true})");
  auto titles = book_titles(lan.store.db_path());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "上传"), titles.end());
  HttpCall poll;
  poll.target = "/sync/progress";
  auto p = json::parse(lan.phone(bearer(poll, session)).body)["data"];
  EXPECT_EQ(p["status"], "Completed");
  // The "note" part holds the five bytes of "hello"; had it been counted, the total would be
  // db.size() + 5.
  EXPECT_EQ(p["total_bytes"], db.size()) << "only the last part is counted";
  EXPECT_TRUE(transfer_files(lan).empty());

  // Only the body is replaced; method, target and boundary stay. This part names no filename and
  // is still taken as the database, so what fails is the import and not the reading of the form.
  call.body =
      "----zz\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nnot a db\r\n----zz--\r\n";
  auto bad = lan.phone(bearer(call, session));
  EXPECT_EQ(bad.status, 500);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message, which depends on the cause, open.
  EXPECT_EQ(json::parse(bad.body)["error"].get<std::string>().rfind("导入失败: ", 0), 0u);
  EXPECT_EQ(bad.body.find(lan.store.root().string()), std::string::npos) << "no paths in replies";
  EXPECT_TRUE(transfer_files(lan).empty());
}

// Where the desktop cannot store what a route needs, each route refuses in its own reply
// form, leaves the progress as it was (push) and names no folder's path.
TEST(PhoneFlow, StorageThatCannotBeUsedIsRefusedInEachRoutesOwnWords) {
  LanFixture lan;
  std::string session;
  std::string device_token = lan.register_phone("p1", &session);
  // A transfer folder open to others is not trusted.
  auto transfer = std::filesystem::path(lan.store.db_path()).parent_path() / "transfer";
  std::filesystem::create_directories(transfer);
  // The folder is made beforehand with mode 0755: the owner may do everything, group and others
  // may read and enter. The read and enter bits alone are enough for the refusal, since nobody but
  // the owner may write.
  std::filesystem::permissions(
      transfer, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec);
  const std::string root = lan.store.root().string();

  // The body is no database either, but the reply is a failure to save: the folder is judged
  // before the content is.
  auto pushed = lan.phone(push_call("p1", device_token, "db bytes"));
  EXPECT_EQ(pushed.status, 500);
  EXPECT_EQ(pushed.header("content-type"), "application/json");
  EXPECT_EQ(
      pushed.body,
      R"({"code":"SAVE_FAILED","message":"保存数据失败: 不是可信的目录: transfer","success":false})");
  HttpCall poll;
  poll.target = "/sync/progress";
  // Read before the export and the upload are tried, so it speaks for the push alone. A reply
  // without "data" means that no transfer was ever recorded, not even a failed one.
  EXPECT_EQ(lan.phone(bearer(poll, session)).body, R"({"success":true})") << "progress untouched";

  auto exported = lan.phone(bearer(json_call("/sync/database/export", "{}"), session));
  EXPECT_EQ(exported.status, 500);
  EXPECT_EQ(json::parse(exported.body)["error"].get<std::string>().rfind("导出失败: Io(", 0), 0u)
      << exported.body;

  HttpCall upload;
  upload.method = "POST";
  upload.target = "/sync/database/import";
  upload.with("Content-Type", "multipart/form-data; boundary=b");
  upload.body = "--b\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nx\r\n--b--\r\n";
  auto uploaded = lan.phone(bearer(upload, session));
  EXPECT_EQ(uploaded.status, 500);
  // This route answers with bare text, so the body is compared directly and not parsed as JSON as
  // the two before it are.
  EXPECT_EQ(uploaded.body, "创建临时文件失败");

  // The stored-user folder is a link elsewhere: the sign-in refuses to write through it.
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // getenv gives null for an unset variable, and a path must not be built from a null pointer, so
  // the test stops here in that case.
  ASSERT_NE(config_home, nullptr);
  auto elsewhere = lan.store.root() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(config_home);
  // The link takes the very name the stored-user folder would have. Creating it throws if that
  // name exists, so no sign-in may have stored a user earlier in this test; pairing and
  // registering alone do not get in the way.
  std::filesystem::create_directory_symlink(
      elsewhere, std::filesystem::path(config_home) / "com.zorvane.pen_lark");
  auto login = lan.phone(json_call(
      "/login",
      json{{"token", session},
           {"user_info",
            {{"id", 7}, {"nickname", "墨"}, {"avatar", ""}, {"gender", 1}, {"status", 0}}}}
          .dump()));
  EXPECT_EQ(login.status, 500);
  EXPECT_EQ(login.body, "创建存储失败: 创建存储目录失败: 目录是符号链接: com.zorvane.pen_lark");

  // Pointers avoid copying the four replies. The root folder is the common start of the paths used
  // here, so finding it nowhere covers the transfer folder and the database alike.
  for (const auto* reply : {&pushed, &exported, &uploaded, &login})
    EXPECT_EQ(reply->body.find(root), std::string::npos) << "no paths in replies: " << reply->body;
}

// A phone's receiver on 127.0.0.2: answers /sync/provide as told (kStatusLine: an empty
// reply under the status line given as the body, such as "418 Teapot").
class FakePhone {
 public:
  // kServe sends the body with a 200, kNotFound an empty 404, and kHang takes the request and
  // sends nothing while it keeps the connection open.
  enum class Mode { kServe, kNotFound, kHang, kStatusLine };
  // Port 0 lets the system choose a free port, which is read back after the bind. Listening starts
  // before the thread does, so a connection made early waits in the queue, and port() is valid as
  // soon as the constructor returns.
  FakePhone(Mode mode, std::string body) : mode_(mode), body_(std::move(body)) {
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.bind({boost::asio::ip::make_address(kPhoneAddress), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { run(); });
  }
  ~FakePhone() {
    boost::system::error_code ec;
    // Set before the join: a thread in kHang waits for this flag, and without it the join could
    // last up to a minute.
    done_ = true;
    acceptor_.close(ec);
    thread_.join();
  }
  uint16_t port() const { return port_; }
  int requests() const { return requests_; }
  std::string last_request() const { return last_; }

 private:
  // Serves a single connection and then returns, so a test needs a new FakePhone for each pull it
  // expects to be answered.
  void run() {
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket socket(ioc_);
    acceptor_.accept(socket, ec);
    if (ec) return;
    std::string head;
    // Reads until the blank line that ends the headers. The request is a GET without a body, so
    // this is all of it, and it is kept whole for last_request().
    boost::asio::read_until(socket, boost::asio::dynamic_buffer(head), "\r\n\r\n", ec);
    ++requests_;
    last_ = head;
    if (mode_ == Mode::kHang) {
      // Holding the socket open is the point: returning would close it, and the server would see a
      // lost connection instead of a silent phone. The minute is only an upper bound, as the
      // destructor ends the wait early.
      wait_until([this] { return done_.load(); }, std::chrono::minutes(1));
      return;
    }
    // In kStatusLine the body is the rest of the status line: "418 Short And Stout" becomes
    // "HTTP/1.1 418 Short And Stout". Each form states its Content-Length, so the client knows
    // where the reply ends.
    std::string reply =
        mode_ == Mode::kStatusLine ? "HTTP/1.1 " + body_ + "\r\nContent-Length: 0\r\n\r\n"
        : mode_ == Mode::kNotFound
            ? "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"
            : "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: " +
                  std::to_string(body_.size()) + "\r\n\r\n" + body_;
    // The error code is taken and ignored: a client that has already gone must not raise an
    // exception here, since one leaving the thread's function would end the whole test program.
    boost::asio::write(socket, boost::asio::buffer(reply), ec);
  }

  Mode mode_;
  std::string body_;
  // Never run, as the thread uses blocking calls only. It has to be declared before the acceptor,
  // which is built from it and must be destroyed first.
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  uint16_t port_ = 0;
  std::thread thread_;
  // Written by the destructor and polled by the serving thread, hence atomic; requests_ crosses
  // between the threads the other way.
  std::atomic<bool> done_{false};
  std::atomic<int> requests_{0};
  std::string last_;
};

TEST(PhonePull, TheDatabaseTheReceiverOffersIsHandedOnUnchanged) {
  std::string offered = gzip_bytes("phone database bytes");
  // The phone comes before the fixture because the configuration reads its port, and so it also
  // outlives the server that calls it.
  FakePhone phone(FakePhone::Mode::kServe, offered);
  LanFixture lan([&](lan_routes::ServerConfig& c) { c.phone_port = phone.port(); });
  std::string session;
  lan.register_phone("p1", &session);
  HttpCall pull;
  pull.target = "/sync/pull/p1";
  // The pull accepts the session token in this header too; the other pulls here send it as a
  // bearer token.
  pull.with("X-Device-Token", session);
  auto reply = lan.desktop(pull);
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Compared inside EXPECT_TRUE so that a failure does not print the binary bodies.
  EXPECT_TRUE(reply.body == offered);
  EXPECT_EQ(reply.header("content-type"), "application/octet-stream");
  // The bytes are gzip but are not declared as an encoding, so an HTTP client does not unpack them
  // on the way and the caller gets what the phone sent.
  EXPECT_FALSE(reply.has_header("content-encoding"));
  EXPECT_EQ(phone.requests(), 1);
  EXPECT_EQ(phone.last_request().rfind("GET /sync/provide HTTP/1.1", 0), 0u);
  EXPECT_EQ(phone.last_request().find(session), std::string::npos) << "no token goes to the phone";
  // The reply's file is removed once its last byte is written, which the client may see first.
  EXPECT_TRUE(wait_until([&] { return transfer_files(lan).empty(); }));
}

TEST(PhonePull, AReceiverThatRefusesHangsOrIsMissing) {
  {
    FakePhone phone(FakePhone::Mode::kNotFound, "");
    LanFixture lan([&](lan_routes::ServerConfig& c) { c.phone_port = phone.port(); });
    std::string session;
    lan.register_phone("p1", &session);
    HttpCall pull;
    pull.target = "/sync/pull/p1";
    auto reply = lan.desktop(bearer(pull, session));
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.body,
              R"({"code":"DEVICE_ERROR","message":"设备响应错误: 404 Not Found","success":false})");
  }
  {
    FakePhone phone(FakePhone::Mode::kHang, "");
    LanFixture lan([&](lan_routes::ServerConfig& c) {
      c.phone_port = phone.port();
      // Shortens the server's wait for the phone, so that the silent phone is given up after 300
      // ms.
      c.phone_timeout = std::chrono::milliseconds(300);
    });
    std::string session;
    lan.register_phone("p1", &session);
    HttpCall pull;
    pull.target = "/sync/pull/p1";
    auto started = std::chrono::steady_clock::now();
    auto reply = lan.desktop(bearer(pull, session));
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(json::parse(reply.body)["code"], "CONNECTION_FAILED");
    // Five seconds leaves a slow machine ample room over the 300 ms, and is still far below the
    // minute for which the phone would hold the connection. Passing therefore means that the
    // server's own timeout ended the pull.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  {
    // No receiver is started here, and nothing is expected to listen on port 1, so the connection
    // attempt itself fails.
    LanFixture lan([](lan_routes::ServerConfig& c) { c.phone_port = 1; });
    std::string session;
    lan.register_phone("p1", &session);
    HttpCall pull;
    pull.target = "/sync/pull/p1";
    auto reply = lan.desktop(bearer(pull, session));
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(json::parse(reply.body)["message"].get<std::string>().rfind("连接设备失败: ", 0), 0u);
    // Another device's session may not pull this one.
    std::string other = lan.pair("p2");
    pull.target = "/sync/pull/p1";
    auto mismatch = lan.desktop(bearer(pull, other));
    EXPECT_EQ(mismatch.body,
              R"({"code":"DEVICE_MISMATCH","message":"设备ID不匹配","success":false})");
    // A registered device's own token is not a session token here.
    auto unregistered_pull = lan.desktop(bearer(HttpCall{"GET", "/sync/pull/p2"}, other));
    EXPECT_EQ(unregistered_pull.status, 404);
  }
}

TEST(PhonePull, TheReasonPhraseComesFromTheOneTableNotFromThePhone) {
  // Each status line pairs a code with a phrase that is not the standard one. The expected message
  // keeps the code and takes the phrase from the table; 599 has no entry there and gets the
  // placeholder. The 302 shows that a redirect is reported, not followed.
  struct Case {
    const char* status_line;  // as the phone sends it
    const char* message;
  } cases[] = {
      {"418 Short And Stout", "设备响应错误: 418 I'm a teapot"},
      {"599 Network Timeout", "设备响应错误: 599 <unknown status code>"},
      {"404 Gone Fishing", "设备响应错误: 404 Not Found"},
      {"503 Busy", "设备响应错误: 503 Service Unavailable"},
      {"302 Elsewhere", "设备响应错误: 302 Found"},
  };
  for (const auto& c : cases) {
    // A fresh phone and server for each case, because the phone answers one connection and its
    // port is fixed in the configuration.
    FakePhone phone(FakePhone::Mode::kStatusLine, c.status_line);
    LanFixture lan([&](lan_routes::ServerConfig& conf) { conf.phone_port = phone.port(); });
    std::string session;
    lan.register_phone("p1", &session);
    HttpCall pull;
    pull.target = "/sync/pull/p1";
    auto reply = lan.desktop(bearer(pull, session));
    EXPECT_EQ(reply.status, 502) << c.status_line;
    json expected = {{"code", "DEVICE_ERROR"}, {"message", c.message}, {"success", false}};
    EXPECT_EQ(reply.body, expected.dump()) << c.status_line;
  }
}

TEST(Registration, OnlyAPairedPhoneFromItsOwnAddressRegisters) {
  LanFixture lan;
  std::string session = lan.pair("p1");
  auto body = json{{"device_id", "p1"},
                   {"device_name", "P"},
                   {"device_type", "ios"},
                   {"device_ip", "10.0.0.5"}}
                  .dump();
  // The same device id from another address is refused.
  HttpCall elsewhere = json_call("/device/register", body);
  elsewhere.bind_address = "127.0.0.3";
  // Sent directly and not through lan.phone, so that the other source address holds. The device id
  // is paired, but from the phone's address, and the two have to agree.
  EXPECT_EQ(http_send(lan.port, elsewhere).status, 401);
  auto ok = lan.phone(json_call("/device/register", body));
  ASSERT_EQ(ok.status, 200);
  // A well-formed IPv4 address in the body wins over the address of the connection, even where the
  // two differ as here.
  EXPECT_EQ(lan.devices->get_device("p1")->device_ip, "10.0.0.5");
  // An address that is not an IPv4 literal is not kept: the peer's address is.
  auto named = lan.phone(json_call("/device/register", json{{"device_id", "p1"},
                                                            {"device_name", "P"},
                                                            {"device_type", "ios"},
                                                            {"device_ip", "evil.example/x"}}
                                                           .dump()));
  ASSERT_EQ(named.status, 200);
  EXPECT_EQ(lan.devices->get_device("p1")->device_ip, kPhoneAddress);
  auto too_long = lan.phone(json_call(
      "/device/register",
      json{{"device_id", "p1"}, {"device_name", std::string(300, 'n')}, {"device_type", "ios"}}
          .dump()));
  EXPECT_EQ(too_long.status, 400);
  (void)session;
}

TEST(PullRequests, TheDesktopAsksAndThePhoneClears) {
  LanFixture lan;
  lan.register_phone("p1");
  HttpCall trigger;
  trigger.method = "POST";
  trigger.target = "/sync/trigger-pull/p1";
  auto asked = lan.desktop(trigger);
  EXPECT_EQ(asked.body, R"({"device_id":"p1","message":"已请求APP推送数据","success":true})");
  HttpCall pending;
  pending.target = "/sync/pull-pending/p1";
  EXPECT_EQ(lan.phone(pending).body, R"({"device_id":"p1","pull_pending":true,"success":true})");
  trigger.target = "/sync/trigger-pull/nobody";
  EXPECT_EQ(lan.desktop(trigger).body,
            R"({"code":"DEVICE_NOT_FOUND","message":"设备未注册","success":false})");
  HttpCall clear;
  clear.method = "POST";
  clear.target = "/sync/clear-pull/p1";
  // A copy, so that the changed source address does not stick to the request the phone sends next.
  HttpCall from_elsewhere = clear;
  from_elsewhere.bind_address = "127.0.0.3";
  EXPECT_EQ(http_send(lan.port, from_elsewhere).status, 403);
  EXPECT_EQ(lan.phone(clear).body, R"({"message":"拉取状态已清除","success":true})");
  EXPECT_EQ(lan.phone(pending).body, R"({"device_id":"p1","pull_pending":false,"success":true})");
  // The app's page may read the device list; another page may not.
  HttpCall devices;
  devices.target = "/devices";
  devices.with("Origin", "penlark://localhost");
  auto listed = lan.desktop(devices);
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.header("access-control-allow-origin"), "penlark://localhost");
  HttpCall foreign = devices;
  // Assigning the headers replaces the copied Origin; adding one would leave the app's own Origin
  // in the request as well.
  foreign.headers = {{"Origin", "http://evil.example"}};
  EXPECT_EQ(lan.desktop(foreign).status, 403);
  HttpCall foreign_post = trigger;
  // The trigger was pointed at "nobody" above. The registered device is put back so that the 403
  // can come only from the Origin, not from an unknown device.
  foreign_post.target = "/sync/trigger-pull/p1";
  foreign_post.with("Origin", "http://evil.example");
  EXPECT_EQ(lan.desktop(foreign_post).status, 403);
}

TEST(Pairing, WrongCodesSlowOnlyTheGuesserAndTheCodeOnScreenStaysValid) {
  // Shared and captured by value, so the server's clock function keeps it alive for itself; atomic
  // because the server may read it on its own thread while the test moves it on.
  auto now = std::make_shared<std::atomic<int64_t>>(0);  // steady milliseconds
  LanFixture lan([now](lan_routes::ServerConfig& c) {
    c.pairing_failures_before_delay = 5;
    c.pairing_failure_delay = std::chrono::milliseconds(20);
    c.pairing_clock = [now] { return SteadyTime(std::chrono::milliseconds(now->load())); };
  });
  std::string code = lan.pairing->generate_new_code();
  auto attempt = [&](const std::string& guess, const std::string& from, const std::string& id) {
    HttpCall call =
        json_call("/pair", json{{"code", guess}, {"device_name", "x"}, {"device_id", id}}.dump());
    call.bind_address = from;
    call.timeout = std::chrono::seconds(3);  // a pairing that hangs fails here, at once
    return http_send(lan.port, call);
  };
  const std::string guesser = "127.0.0.5";
  // Picks a guess that differs from the real code in every case, even if the code happens to be
  // "AAAAAA".
  std::string wrong = code == "AAAAAA" ? "BBBBBB" : "AAAAAA";
  int wrong_answers = 0, waits = 0;
  // Runs until ten guesses have been checked and found wrong. Refused tries do not count towards
  // the ten, and the cap of 2000 ends the loop if the throttle never lets go.
  for (int i = 0; i < 2000 && wrong_answers < 10; ++i) {
    auto reply = attempt(wrong, guesser, "guesser");
    ASSERT_NE(reply.status, 0) << "no answer to try " << i;
    if (reply.status == 429) {
      // A 429 means the guess was not checked. Each one moves the clock by 5 ms, so 20 ms pass in
      // four refusals and the test never has to sleep.
      ++waits;
      *now += 5;
      continue;
    }
    ASSERT_EQ(reply.body, R"({"success":false,"error":"配对码无效"})");
    ++wrong_answers;
  }
  ASSERT_EQ(wrong_answers, 10);
  EXPECT_GT(waits, 0) << "the guesser was never slowed";
  // The clock has not moved since the tenth wrong answer, so that wait is still running. The
  // throttle acts before the code is compared, otherwise the right code would succeed here.
  auto slowed = attempt(code, guesser, "guesser");
  EXPECT_EQ(slowed.status, 429) << "the guesser waits, even with the right code";
  EXPECT_EQ(slowed.body, R"({"success":false,"error":"配对尝试过于频繁，请稍后再试"})");
  EXPECT_FALSE(lan.pairing->pairing_crowded())
      << "a guesser slowed by its own codes crowds out nobody: the desktop says nothing";
  // The same code at the same clock time from another address: waits belong to an address, and ten
  // wrong guesses have not used up the code.
  auto paired = attempt(code, kPhoneAddress, "phone");
  ASSERT_EQ(paired.status, 200) << "the code on screen still pairs the phone: " << paired.body;
  EXPECT_TRUE(lan.pairing->has_live_session_from(kPhoneAddress));
}

// Thousands of addresses each post a wrong code once, on a clock that stands still (so no
// wait of theirs ever ends); then the phone that scanned the code posts it from an address
// of its own.
struct GuessedPairing {
  // Must stay ahead of code, which is initialised from this fixture's pairing; members are built
  // in the order they are declared.
  LanFixture lan;
  std::string code;

  explicit GuessedPairing(lan_routes::ThrottleBounds bounds = {})
      : lan([bounds](lan_routes::ServerConfig& c) {
          c.pairing_failures_before_delay = 3;
          c.pairing_failure_delay = std::chrono::milliseconds(1000);
          // Always the same moment, so a wait of 1000 ms never runs out and the result does not
          // depend on how long a flood takes.
          c.pairing_clock = [] { return SteadyTime(std::chrono::seconds(1)); };
          c.pairing_bounds = bounds;
        }),
        code(lan.pairing->generate_new_code()) {}

  HttpReply attempt(const std::string& guess, const std::string& from, const std::string& id) {
    HttpCall call =
        json_call("/pair", json{{"code", guess}, {"device_name", "x"}, {"device_id", id}}.dump());
    call.bind_address = from;
    call.timeout = std::chrono::seconds(3);  // a pairing that hangs fails here, at once
    return http_send(lan.port, call);
  }
  std::string wrong() const { return code == "AAAAAA" ? "BBBBBB" : "AAAAAA"; }
  // Each address once; the replies by status. Stops at the first request left unanswered.
  std::map<int, int> flood(int addresses) {
    std::map<int, int> statuses;
    for (int a = 0; a < addresses; ++a) {
      std::string from = "127.1." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1);
      const int status = attempt(wrong(), from, "guesser").status;
      ++statuses[status];
      // Status 0 stands for no answer. Going on could cost the three-second timeout for every
      // address left.
      if (status == 0) break;
    }
    return statuses;
  }
};

TEST(Pairing, ANewPhonePairsAtItsFirstTryAfterFiveThousandAddressesGuessed) {
  GuessedPairing g;
  auto statuses = g.flood(5000);
  // 400 is the answer to a checked wrong code and 429 the one to a refused try. One failure for
  // each address stays below the three allowed, so none is slowed.
  EXPECT_EQ(statuses[400], 5000) << "every guess was checked, and wrong";
  EXPECT_FALSE(g.lan.pairing->pairing_crowded());
  auto paired = g.attempt(g.code, "127.3.0.1", "phone");
  ASSERT_EQ(paired.status, 200) << paired.body;
  EXPECT_TRUE(g.lan.pairing->has_live_session_from("127.3.0.1"));
}

// A phone sends a wrong code once (mistyped, or a QR read just as the code changed); then
// addresses guess, each as often as the throttle lets it (the clock stands still, so each has
// its three tries before any wait); then the phone sends the right code.
TEST(Pairing, APhoneWhoseFirstTryFailedPairsAfterAThousandAddressesGuessed) {
  GuessedPairing g;
  const std::string phone = "127.3.0.1";
  ASSERT_EQ(g.attempt(g.wrong(), phone, "phone").body, R"({"success":false,"error":"配对码无效"})");
  // Three rounds over the same 1100 addresses make 3300 guesses and use up the three tries of each
  // address.
  for (int tries = 0; tries < 3; ++tries) {
    auto statuses = g.flood(1100);
    // Indexing the map adds a zero for a status that never came, so this holds exactly when no
    // request went unanswered.
    ASSERT_EQ(statuses[0], 0) << "every guess is answered";
  }
  auto paired = g.attempt(g.code, phone, "phone");
  EXPECT_EQ(paired.status, 200) << paired.body;
  EXPECT_TRUE(g.lan.pairing->has_live_session_from(phone));
}

// When the guesses spend the retries too, the phone's retry is refused in words that say what
// to do, and the desktop's screens say that pairing is crowded.
TEST(Pairing, APhoneCrowdedOutOfItsRetryIsToldToGenerateANewCode) {
  GuessedPairing g;
  const std::string phone = "127.3.0.1";
  // This first failure matters: the request refused later is a retry from an address that has
  // already been seen, not a newcomer's first try.
  ASSERT_EQ(g.attempt(g.wrong(), phone, "phone").status, 400);
  for (int tries = 0; tries < 2; ++tries) {
    auto statuses = g.flood(1600);
    ASSERT_EQ(statuses[0], 0) << "every guess is answered";
  }
  auto refused = g.attempt(g.code, phone, "phone");
  EXPECT_EQ(refused.status, 429);
  // Two raw strings joined into one. The backslashes are really in the reply, as JSON's escapes
  // for the quotes around the button's name.
  EXPECT_EQ(refused.body, R"({"success":false,"error":"网络中配对尝试过多，此配对码已无法配对：)"
                          R"(请在电脑上点击\"重新生成\"，用新的配对码再试"})");
  EXPECT_TRUE(g.lan.pairing->pairing_crowded()) << "the phone was crowded out: the desktop says so";
  // Stored back into g.code, since attempt is handed that field and wrong() compares with it. The
  // new code clears the crowded state and lets the same phone in at once, on a clock that has not
  // moved.
  g.code = g.lan.pairing->generate_new_code();
  EXPECT_FALSE(g.lan.pairing->pairing_crowded());
  EXPECT_EQ(g.attempt(g.code, phone, "phone").status, 200) << "a new code pairs it";
}

TEST(Pairing, AFloodThatStillWinsIsToldOnThePairingScreen) {
  // A table of 64 addresses and 80 checks a code: 100 addresses, twice each, spend them all.
  GuessedPairing g(lan_routes::ThrottleBounds{64, 80});
  dispatch::Runtime runtime{2, 1};
  dispatch::AppState app;
  // The command and the HTTP route share one pairing object, so what the flood does to the server
  // is what the command reports. It has to be set before app is moved into the dispatcher's
  // constant state.
  app.pairing = g.lan.pairing;
  dispatch::Dispatcher commands(commands::build_command_table(),
                                std::make_shared<const dispatch::AppState>(std::move(app)),
                                runtime);
  auto crowded = [&] {
    auto done = dispatch::invoke_and_wait(commands, "check_pairing_crowded", "{}");
    // Gives the error text when the command fails, so a comparison with "true" or "false" then
    // fails and shows the reason.
    return done.result ? *done.result : done.result.error();
  };
  EXPECT_EQ(crowded(), "false");
  // 60 addresses fit in the table of 64, and 60 checks stay under the 80, so each guess is checked
  // and nobody is turned away.
  auto statuses = g.flood(60);
  EXPECT_EQ(statuses[400], 60);
  EXPECT_EQ(crowded(), "false") << "every address so far was checked";
  // The first 60 addresses come back for a second try and 40 are new. At most 80 - 60 = 20 checks
  // are left for them, so at least 80 of these 100 requests get a 429.
  statuses = g.flood(100);
  EXPECT_EQ(statuses[400] + statuses[429], 100);
  EXPECT_LE(60 + statuses[400], 80) << "the checks of the code stay within its budget";
  EXPECT_EQ(crowded(), "true") << "newcomers were refused: the screen says why";
  auto refused = g.attempt(g.code, "127.3.0.1", "phone");
  EXPECT_EQ(refused.status, 429) << "the phone too";
  g.code = g.lan.pairing->generate_new_code();
  EXPECT_EQ(crowded(), "false") << "a new code starts afresh";
  // The same address that was just refused pairs now: the new code has checks of its own, and the
  // refusal left nothing behind that holds the phone back.
  EXPECT_EQ(g.attempt(g.code, "127.3.0.1", "phone").status, 200);
}

}  // namespace
}  // namespace penlark::testing
