// The pairing and sync commands through the real handler: argument keys, reply shapes and
// key order, error texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "commands/sync.h"
#include "dispatch/dispatcher.h"
#include "support/temp_env.h"
#include "sync/store_fixtures.h"

namespace penlark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2025-03-01T08:00:05Z, a whole second.
constexpr int64_t kStartNs = 1'740'816'005'000'000'000;

// A clock that moves only when a test calls advance(). The time sits behind a shared pointer which
// each function from fn() copies, so the pairing manager and the progress tracker, given their
// functions at construction, still see later advances.
struct ManualClock {
  std::shared_ptr<std::atomic<int64_t>> ns = std::make_shared<std::atomic<int64_t>>(kStartNs);
  UtcClock fn() const {
    return [ns = ns] { return UtcTime(std::chrono::nanoseconds(ns->load())); };
  }
  void advance(std::chrono::nanoseconds d) { *ns += d.count(); }
};

struct SyncCommandsTest : ::testing::Test {
  testing::TempEnv env;
  fs::path dir = env.data_home() / "pen_lark";
  std::string store = (dir / "tamberly.db").string();
  ManualClock clock;
  std::shared_ptr<PairingManager> pairing = PairingManager::create(clock.fn());
  std::shared_ptr<SyncProgressTracker> progress = SyncProgressTracker::create(clock.fn());
  // Declared before the dispatcher that is built on it, so it is destroyed after that dispatcher.
  dispatch::Runtime runtime{2, 1};
  std::unique_ptr<dispatch::Dispatcher> dispatcher;
  // What the commands read as "now".
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'000'042)};

  void SetUp() override {
    fs::create_directories(dir);
    testing::make_program_store(store, "desk", 2);
    dispatch::AppState state;
    state.db_path = store;
    state.pairing = pairing;
    state.progress = progress;
    // Reads the member at each call, so a test may change `now` after SetUp. It holds `this` and
    // must not be called once the fixture is gone.
    state.clock = [this] { return now; };
    dispatcher = std::make_unique<dispatch::Dispatcher>(
        commands::sync::sync_commands(), std::make_shared<const dispatch::AppState>(state),
        runtime);
  }

  dispatch::CommandResult call(std::string_view command, std::string_view args = "{}") {
    return dispatch::invoke_and_wait(*dispatcher, command, args).result;
  }
  // Expects success and returns the reply's JSON text. A failure is recorded without ending the
  // test, and the empty string returned then makes the caller's comparison fail too instead of
  // reading a missing value.
  std::string ok(std::string_view command, std::string_view args = "{}") {
    auto r = call(command, args);
    EXPECT_TRUE(r) << command << ": " << (r ? "" : r.error());
    return r ? *r : "";
  }
  std::string err(std::string_view command, std::string_view args = "{}") {
    auto r = call(command, args);
    EXPECT_FALSE(r) << command << " answered " << (r ? *r : "");
    return r ? "" : r.error();
  }
  // Takes a new code for each call, so one test can pair several devices in turn. The session is
  // of the Sync kind, the one get_paired_device reports.
  PairingSession pair(const std::string& name, const std::string& device_id) {
    auto s = pairing->create_session(pairing->generate_new_code(), name, device_id, "10.0.0.9",
                                     SessionType::Sync);
    EXPECT_TRUE(s);
    return s ? *s : PairingSession{};
  }
};

TEST_F(SyncCommandsTest, PairedDeviceAndUnpair) {
  EXPECT_EQ(ok("get_paired_device"), "null");
  EXPECT_EQ(err("unpair_device", R"({"deviceId":"my-ios-phone"})"), "未找到对应的配对设备");
  // Arguments are matched by their camelCase key: device_id is not taken as another spelling of
  // deviceId, and the error reports the key as missing.
  EXPECT_EQ(err("unpair_device", R"({"device_id":"my-ios-phone"})"),
            "invalid args `deviceId` for command `unpair_device`: command unpair_device missing "
            "required key deviceId");

  pair("iPhone", "my-ios-phone");
  EXPECT_EQ(ok("get_paired_device"),
            R"({"device_id":"my-ios-phone","device_name":"iPhone","platform":"ios",)"
            R"("connected_at":"2025-03-01T08:00:05+00:00"})");
  EXPECT_EQ(ok("unpair_device", R"({"deviceId":"my-ios-phone"})"), "null");
  EXPECT_EQ(err("unpair_device", R"({"deviceId":"my-ios-phone"})"), "未找到对应的配对设备");

  // Expired sessions are neither listed nor removable.
  pair("Pixel", "android-1");
  // The clock has not moved since this session was made, so it is now 60 minutes and 1 ns old,
  // just past the age at which it still counts.
  clock.advance(60min + 1ns);
  EXPECT_EQ(ok("get_paired_device"), "null");
  EXPECT_EQ(err("unpair_device", R"({"deviceId":"android-1"})"), "未找到对应的配对设备");
}

TEST_F(SyncCommandsTest, ASessionsDeviceIdPrintsOnOneLine) {
  // A sign-in session is listed in the debug lines when no device is paired for sync.
  auto s = pairing->create_session(pairing->generate_new_code(), "phone", "id\n[SYNC] forged\x7f\r",
                                   "10.0.0.9", SessionType::Login);
  ASSERT_TRUE(s);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ok("get_paired_device"), "null");
  std::string out = ::testing::internal::GetCapturedStdout();
  // The line feed, the DEL byte and the carriage return of the id each come out as a question
  // mark, so the id cannot begin an output line of its own.
  EXPECT_NE(out.find("[DEBUG]   session: device_id=id?[SYNC] forged??, session_type="),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("\n[SYNC] forged"), std::string::npos) << out;
}

TEST(PairedDeviceInfo, PlatformAndConnectedAt) {
  struct Case {
    const char* device_id;
    int64_t offset_ns;
    const char* platform;
    const char* connected_at;
  };
  // Lower-case "ios" anywhere in the id gives ios; other spellings and an empty id give android.
  // The fraction of a second has no digits, or 3, 6 or 9, the fewest that hold it exactly:
  // 500,000,000 ns prints .500, 250,000 ns prints .000250 and 1 ns prints nine digits.
  const Case cases[] = {
      {"my-ios-phone", 0, "ios", "2025-03-01T08:00:05+00:00"},
      {"iosX", 500'000'000, "ios", "2025-03-01T08:00:05.500+00:00"},
      {"iOS-1", 250'000, "android", "2025-03-01T08:00:05.000250+00:00"},
      {"IOS", 1, "android", "2025-03-01T08:00:05.000000001+00:00"},
      {"", 0, "android", "2025-03-01T08:00:05+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device_id);
    auto s = PairingSession::make("CODE23", "phone", c.device_id, "ip", "t", 60, SessionType::Sync,
                                  UtcTime(std::chrono::nanoseconds(kStartNs + c.offset_ns)));
    auto j = commands::sync::paired_device_info_json(s);
    EXPECT_EQ(j["platform"], c.platform);
    EXPECT_EQ(j["connected_at"], c.connected_at);
  }
}

TEST_F(SyncCommandsTest, PairingStatusAndDeviceInfoByCode) {
  auto code = ok("generate_pairing_code");
  ASSERT_EQ(code.size(), 8u);  // a JSON string of six symbols
  // Drops the two quotes of the JSON string, leaving the bare code for the arguments built below.
  code = code.substr(1, 6);
  EXPECT_EQ(ok("get_current_pairing_code"), "\"" + code + "\"");
  std::string by_code = R"({"code":")" + code + R"("})";
  EXPECT_EQ(ok("check_pairing_status", by_code), "null");
  EXPECT_EQ(ok("check_pairing_device_info", by_code), "null");

  auto s = pairing->create_session(code, "Pixel", "android-1", "10.0.0.9", SessionType::Sync);
  ASSERT_TRUE(s);
  // A device has used the code but no user is attached yet. The status stays null until then,
  // while the device query already answers, with zero and empty user fields and the session's
  // token.
  EXPECT_EQ(ok("check_pairing_status", by_code), "null");
  EXPECT_EQ(ok("check_pairing_device_info", by_code),
            R"({"id":0,"nickname":"","avatar":"","gender":0,"status":0,"login_time":"",)"
            R"("device_info":{"device_name":"Pixel","device_id":"android-1"},)"
            R"("session_token":")" +
                s->token + R"("})");

  storage::StoredUserInfo user;
  user.id = 42;
  user.nickname = "作者";
  user.avatar = "a.png";
  user.login_time = "2025-03-01 08:00:00";
  user.jwt_token = "jwt-secret";
  user.refresh_token = "refresh-secret";
  user.session_token = "session-secret";
  ASSERT_TRUE(pairing->set_session_user_info(s->token, user));
  // With a user set, the status reply carries the profile only: none of the three tokens stored
  // above appears, and device_info is null.
  EXPECT_EQ(ok("check_pairing_status", by_code),
            R"({"id":42,"nickname":"作者","avatar":"a.png","gender":0,"status":0,)"
            R"("login_time":"2025-03-01 08:00:00","device_info":null})");
  pairing->remove_session(s->token);

  // The test never asked for this code, so the answer concerns its form and not whether it was
  // issued; the same symbols in lower case are refused.
  EXPECT_EQ(ok("validate_pairing_code", R"({"code":"AB12IO"})"), "true");
  EXPECT_EQ(ok("validate_pairing_code", R"({"code":"ab12io"})"), "false");
}

TEST_F(SyncCommandsTest, ProgressAndCancel) {
  auto& tracker = *progress;
  tracker.reset();
  EXPECT_EQ(ok("get_sync_progress"), "null");
  EXPECT_EQ(ok("cancel_sync"), "null");
  EXPECT_EQ(ok("get_sync_progress"), "null");  // nothing to cancel stays nothing

  tracker.start(SyncDirection::Export, 1024000);
  tracker.update(SyncStep::Compressing, 40, 409600);
  // update() changes the step, the percentage and the bytes but not the status, which is still the
  // Preparing that start() left.
  EXPECT_EQ(ok("get_sync_progress"),
            R"({"operation":"Export","status":"Preparing","step":"Compressing","progress":40,)"
            R"("transferred_bytes":409600,"total_bytes":1024000,"error":null})");
  tracker.fail("导入失败: x");
  // A failure keeps the step and the counts reached so far and adds the status and the error text.
  EXPECT_EQ(ok("get_sync_progress"),
            R"({"operation":"Export","status":"Failed","step":"Compressing","progress":40,)"
            R"("transferred_bytes":409600,"total_bytes":1024000,"error":"导入失败: x"})");
  tracker.complete();
  EXPECT_EQ(ok("cancel_sync"), "null");
  // Cancelling acts on whatever record exists, even one just completed; only with no record at
  // all, as above, does it change nothing.
  EXPECT_EQ(tracker.get()->status, SyncStatus::Cancelled);
  tracker.reset();
}

TEST_F(SyncCommandsTest, PrepareSync) {
  EXPECT_EQ(err("prepare_sync", R"({"direction":"export"})"), "请先配对设备");
  // No device is paired here either, so the missing key is reported ahead of the pairing check.
  EXPECT_EQ(err("prepare_sync"),
            "invalid args `direction` for command `prepare_sync`: command prepare_sync missing "
            "required key direction");
  pair("Pixel", "android-1");
  auto size = std::to_string(fs::file_size(store));
  timespec written[2] = {{1'000'000, 0}, {1'000'000, 0}};
  // Sets both the access and the modification time to 1,000,000 s. The fixture's `now` is
  // 1,000,042 s, which gives the last_modified of 42 expected below.
  ASSERT_EQ(::utimensat(AT_FDCWD, store.c_str(), written, 0), 0);
  // The direction must be present, but its value is not checked by this command: "sideways" gets
  // the same answer as the two real ones.
  for (const char* direction : {"export", "import", "sideways"}) {
    SCOPED_TRACE(direction);
    auto answer = ok("prepare_sync", std::string(R"({"direction":")") + direction + "\"}");
    // The age in seconds by the commands' clock, not a date.
    EXPECT_EQ(answer, R"({"database_size":)" + size +
                          R"(,"database_version":14,"tables":27,"books":0,"chapters":0,)"
                          R"("last_modified":42})");
  }
  testing::write_bytes(store, "not a store at all");
  EXPECT_EQ(err("prepare_sync", R"({"direction":"export"})"),
            "获取数据库信息失败: 数据库错误: file is not a database");
}

TEST(FileAge, WholeSecondsOfTheExactDifference) {
  testing::TempEnv env;
  std::string file = (env.root() / "f").string();
  testing::write_bytes(file, "x");
  // Written at 100.9 s; the difference is taken before its fraction is dropped.
  timespec times[2] = {{100, 900'000'000}, {100, 900'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto at = [](int64_t ms) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
  };
  struct Case {
    int64_t now_ms;
    uint64_t age;
  };
  // At 101.1 s the file is 0.2 s old, so 0; dropping the fractions first would give 101 - 100 = 1.
  // The age turns 1 at exactly 101.9 s, and 111.8 s gives 10.9, so 10. A time before the write
  // gives 0, not a wrapped unsigned number.
  for (const Case& c : {Case{101'100, 0}, Case{101'899, 0}, Case{101'900, 1}, Case{111'800, 10},
                        Case{100'899, 0}, Case{100'900, 0}}) {
    SCOPED_TRACE(c.now_ms);
    EXPECT_EQ(commands::sync::file_age_seconds(file, at(c.now_ms)), c.age);
  }
  // A file that cannot be found has age 0 and raises no error.
  EXPECT_EQ(commands::sync::file_age_seconds((env.root() / "missing").string(), at(200'000)), 0u);
}

}  // namespace
}  // namespace penlark
