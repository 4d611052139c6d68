// The LAN routes when start-up found no data folder: every route on the store refuses in the
// commands' words, before anything is received, and nothing is written anywhere (a store path
// of "" would put a transfer folder in the process's working folder).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "lan_routes/lan_fixture.h"

namespace penlark::testing {
namespace {

namespace fs = std::filesystem;

// Every entry under `root`, by path.
std::set<std::string> entries(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(e.path().string());
  return out;
}

// The process works in a fresh folder of its own while this lives.
struct WorkingFolder {
  WorkingFolder() : before(fs::current_path()) {
    fs::create_directories(path);
    fs::current_path(path);
  }
  ~WorkingFolder() {
    fs::current_path(before);
    fs::remove_all(path);
  }
  fs::path before;
  fs::path path = fs::temp_directory_path() / ("penlark-cwd-" + std::to_string(::getpid()));
};

TEST(NoStore, EveryRouteOnTheStoreRefusesInTheCommandsWordsAndWritesNothing) {
  WorkingFolder working;
  LanFixture lan([](lan_routes::ServerConfig& c) {
    c.app.db_path.clear();
    c.app.db_path_error = "无法获取用户数据目录";
  });
  std::string session;
  const std::string device_token = lan.register_phone("phone", &session);
  const auto store_folder = fs::path(lan.store.db_path()).parent_path();
  const auto store_before = entries(store_folder);

  HttpCall push{"POST", "/sync/push/phone"};
  push.with("X-Device-Token", device_token).with("Content-Type", "application/octet-stream");
  push.body = std::string(100 * 1024, 'x');
  HttpCall pull{"GET", "/sync/pull/phone"};
  HttpCall upload{"POST", "/sync/database/import"};
  upload.with("Content-Type", "multipart/form-data; boundary=b");
  upload.body =
      "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"t.db\"\r\n\r\n"
      "not a store\r\n--b--\r\n";
  const std::string text = "获取数据库路径失败: 无法获取用户数据目录";
  struct Case {
    const char* route;
    HttpCall call;
    int status;
    std::string body;
  } cases[] = {
      {"push", push, 500, R"({"code":"SAVE_FAILED","message":")" + text + R"(","success":false})"},
      {"pull", bearer(pull, session), 500, text},
      {"upload", bearer(upload, session), 500, R"({"error":")" + text + R"(","success":false})"},
      {"export", bearer(json_call("/sync/database/export", "{}"), session), 500,
       R"({"error":")" + text + R"(","success":false})"},
      {"prepare", bearer(json_call("/sync/prepare", R"({"direction":"import"})"), session), 500,
       R"({"success":false,"error":")" + text + R"("})"},
  };
  for (const auto& c : cases) {
    auto reply = lan.phone(c.call);
    EXPECT_EQ(reply.status, c.status) << c.route;
    EXPECT_EQ(reply.body, c.body) << c.route;
  }
  // The device routes need no store, and answer as ever.
  EXPECT_EQ(lan.phone(bearer({"GET", "/devices"}, session)).status, 200);
  EXPECT_EQ(lan.phone({"GET", "/sync/pull-pending/phone"}).status, 200);
  ASSERT_TRUE(lan.wait_until_idle());
  EXPECT_TRUE(fs::is_empty(working.path)) << "nothing in the working folder";
  EXPECT_EQ(entries(store_folder), store_before) << "nor in a store nobody named";
}

}  // namespace
}  // namespace penlark::testing
