// The stored-user file on disk: where it lives, what it holds, how it survives failed
// writes, and which files in the shared temporary folder are trusted.
#include "storage/user_storage.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/credential_protection.h"
#include "support/temp_env.h"

namespace penlark::storage {
namespace {

namespace fs = std::filesystem;
using penlark::testing::TempEnv;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const fs::path& p, const std::string& text, fs::perms mode = fs::perms(0600)) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(p, mode);
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

StoredUserInfo signed_in_user() {
  return StoredUserInfo{.id = 42,
                        .nickname = "林\"晚\"",
                        .avatar = "https://example.test/a.png",
                        .gender = 2,
                        .status = 1,
                        .login_time = "2024-05-06T07:08:09Z",
                        .device_info = DeviceInfo{"Pixel 8", "dev-9"},
                        .jwt_token = "eyJhbGciOi.jwt-secret-payload.sig",
                        .refresh_token = "refresh-secret-7781",
                        .session_token = "session-secret-5512"};
}

std::optional<StoredUserInfo> load_user(const fs::path& path) {
  auto r = user_storage_load(path);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : std::nullopt;
}

std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class UserStorageFile : public ::testing::Test {
 protected:
  fs::path user_file() {
    auto p = user_config_file_path();
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
    return p ? *p : fs::path();
  }

  TempEnv env_;
};

TEST_F(UserStorageFile, PathIsUnderTheRoamingFolderWhichIsCreatedPrivate) {
  auto path = user_file();
  EXPECT_EQ(path, env_.config_home() / "com.zorvane.pen_lark" / "user.json");
  EXPECT_TRUE(fs::is_directory(path.parent_path()));
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(user_file_path_or_fallback(), path);
}

TEST_F(UserStorageFile, FolderThatCannotBeCreatedFallsBackToTheTemporaryFile) {
  fs::create_directories(env_.config_home());
  write_text(env_.config_home() / "com.zorvane.pen_lark", "a file in the way");
  auto path = user_config_file_path();
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(), "创建存储目录失败: Not a directory");
  EXPECT_EQ(user_file_path_or_fallback(), env_.runtime_dir() / "pen_lark_user.json");
}

TEST_F(UserStorageFile, SavedUserLoadsBackWholeWithNoCredentialInTheClear) {
  auto path = user_file();
  const auto user = signed_in_user();
  ASSERT_TRUE(user_storage_save(path, user));

  auto loaded = load_user(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, user);

  const std::string on_disk = read_all(path);
  for (const char* secret : {"jwt-secret", "refresh-secret", "session-secret"}) {
    EXPECT_EQ(on_disk.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(on_disk.find("\"jwt_token\": \"enc:v1:"), std::string::npos);
  EXPECT_NE(on_disk.find("\"refresh_token\": \"enc:v1:"), std::string::npos);
  EXPECT_NE(on_disk.find("\"session_token\": \"enc:v1:"), std::string::npos);
  EXPECT_EQ(mode_of(path), 0600u);
  // Nothing else is protected: the profile stays readable.
  EXPECT_NE(on_disk.find("\"nickname\": \"林\\\"晚\\\"\""), std::string::npos);

  auto key = credential_key_path();
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, env_.data_home() / "pen_lark" / "credential.key");
  EXPECT_EQ(fs::file_size(*key), 32u);
  EXPECT_EQ(mode_of(*key), 0600u);
  EXPECT_EQ(mode_of(key->parent_path()), 0700u);
}

TEST_F(UserStorageFile, FileFormIsIndentedWithDeviceNullAndNoAbsentTokens) {
  auto path = user_file();
  StoredUserInfo user{.id = -3,
                      .nickname = "n\u00e9\n",
                      .avatar = "",
                      .gender = 0,
                      .status = 5,
                      .login_time = "t",
                      .device_info = std::nullopt,
                      .jwt_token = std::nullopt,
                      .refresh_token = std::nullopt,
                      .session_token = std::nullopt};
  ASSERT_TRUE(user_storage_save(path, user));
  EXPECT_EQ(read_all(path),
            "{\n"
            "  \"id\": -3,\n"
            "  \"nickname\": \"n\u00e9\\n\",\n"
            "  \"avatar\": \"\",\n"
            "  \"gender\": 0,\n"
            "  \"status\": 5,\n"
            "  \"login_time\": \"t\",\n"
            "  \"device_info\": null\n"
            "}");
  user.device_info = DeviceInfo{"p", "d"};
  ASSERT_TRUE(user_storage_save(path, user));
  EXPECT_NE(read_all(path).find("  \"device_info\": {\n"
                                "    \"device_name\": \"p\",\n"
                                "    \"device_id\": \"d\"\n"
                                "  }\n"
                                "}"),
            std::string::npos);
  // No credential, no key needed.
  EXPECT_FALSE(fs::exists(env_.data_home() / "pen_lark" / "credential.key"));
}

TEST_F(UserStorageFile, PlainTokensFromAnEarlierFileLoadAndAreProtectedAtTheNextSave) {
  auto path = user_file();
  write_text(path, R"({"id":9,"nickname":"n","avatar":"a","gender":0,"status":0,)"
                   R"("login_time":"t","device_info":null,"jwt_token":"plain-jwt-1",)"
                   R"("session_token":"plain-session-2"})");
  auto loaded = load_user(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->jwt_token, "plain-jwt-1");
  EXPECT_FALSE(loaded->refresh_token);
  EXPECT_EQ(loaded->session_token, "plain-session-2");

  ASSERT_TRUE(user_storage_save(path, *loaded));
  const std::string on_disk = read_all(path);
  EXPECT_EQ(on_disk.find("plain-jwt-1"), std::string::npos);
  EXPECT_EQ(on_disk.find("plain-session-2"), std::string::npos);
  EXPECT_EQ(on_disk.find("refresh_token"), std::string::npos);
  EXPECT_EQ(load_user(path), loaded);
}

TEST_F(UserStorageFile, CredentialsThatNoLongerDecryptReadAsAbsent) {
  auto path = user_file();
  const auto user = signed_in_user();
  ASSERT_TRUE(user_storage_save(path, user));
  const std::string saved = read_all(path);

  // Altered ciphertext: only that credential is lost.
  std::string altered = saved;
  size_t at = altered.find("enc:v1:", altered.find("\"refresh_token\"")) + 10;
  altered[at] = altered[at] == 'A' ? 'B' : 'A';
  write_text(path, altered);
  auto a = load_user(path);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->jwt_token, user.jwt_token);
  EXPECT_FALSE(a->refresh_token);
  EXPECT_EQ(a->session_token, user.session_token);

  // A protected value moved into another member does not decrypt there.
  auto value_of = [&](const std::string& key) {
    size_t s = saved.find('"', saved.find(':', saved.find("\"" + key + "\""))) + 1;
    return saved.substr(s, saved.find('"', s) - s);
  };
  std::string swapped = saved;
  swapped.replace(swapped.find(value_of("session_token")), value_of("session_token").size(),
                  value_of("jwt_token"));
  write_text(path, swapped);
  auto b = load_user(path);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->jwt_token, user.jwt_token);
  EXPECT_FALSE(b->session_token);

  // Key gone: the user stays signed in by profile, without credentials.
  write_text(path, saved);
  fs::remove(env_.data_home() / "pen_lark" / "credential.key");
  auto c = load_user(path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 42);
  EXPECT_EQ(c->device_info, user.device_info);
  EXPECT_FALSE(c->jwt_token);
  EXPECT_FALSE(c->refresh_token);
  EXPECT_FALSE(c->session_token);

  // The next save makes a new key and everything works again.
  ASSERT_TRUE(user_storage_save(path, user));
  EXPECT_EQ(load_user(path), user);
}

TEST_F(UserStorageFile, DamagedKeyFileIsReplacedAtTheNextSave) {
  auto path = user_file();
  const auto user = signed_in_user();
  ASSERT_TRUE(user_storage_save(path, user));
  const auto key = env_.data_home() / "pen_lark" / "credential.key";
  write_text(key, "too short");
  EXPECT_FALSE(load_user(path)->jwt_token);

  ASSERT_TRUE(user_storage_save(path, user));
  EXPECT_EQ(fs::file_size(key), 32u);
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(load_user(path), user);
}

TEST_F(UserStorageFile, StaleTemporaryFileFromACrashedWriteLeavesTheUserIntact) {
  auto path = user_file();
  const auto user = signed_in_user();
  ASSERT_TRUE(user_storage_save(path, user));
  write_text(path.parent_path() / ".user.json.tmp-Ab12Cd", "{\n  \"id\": 4");  // cut short

  EXPECT_EQ(load_user(path), user);
  auto next = user;
  next.nickname = "next";
  ASSERT_TRUE(user_storage_save(path, next));
  EXPECT_EQ(load_user(path), next);
}

TEST_F(UserStorageFile, WriteThatFailsBeforeTheRenameKeepsTheOldFile) {
  auto path = user_file();
  const auto user = signed_in_user();
  ASSERT_TRUE(user_storage_save(path, user));
  const std::string before = read_all(path);

  // Let the write run out of room part-way: the file-size limit stops it after 16 bytes.
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto bigger = user;
  bigger.avatar = std::string(4096, 'x');
  auto saved = user_storage_save(path, bigger);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, previous_handler);

  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "写入失败: File too large");
  EXPECT_EQ(read_all(path), before);
  EXPECT_EQ(load_user(path), user);
  EXPECT_EQ(folder_entries(path.parent_path()), std::vector<std::string>{"user.json"});
}

TEST_F(UserStorageFile, WriteIntoAMissingFolderFails) {
  auto saved = user_storage_save(env_.root() / "gone" / "user.json", signed_in_user());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "写入失败: No such file or directory");
}

TEST_F(UserStorageFile, MemberThatIsNotUtf8CannotBeSerialised) {
  auto user = signed_in_user();
  user.nickname = "\xff";
  auto saved = user_storage_save(user_file(), user);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().rfind("序列化失败: ", 0), 0u) << saved.error();
  EXPECT_FALSE(fs::exists(user_file()));
}

TEST_F(UserStorageFile, UserStorageValueUsesItsPath) {
  UserStorage storage{user_file()};
  ASSERT_TRUE(storage.save(signed_in_user()));
  EXPECT_EQ(storage.load().value(), signed_in_user());
}

// ---- the fallback file in the shared temporary folder --------------------------------------

class FallbackFile : public UserStorageFile {
 protected:
  fs::path fallback() { return env_.runtime_dir() / "pen_lark_user.json"; }
  static constexpr const char* kText =
      R"({"id":3,"nickname":"n","avatar":"a","gender":0,"status":0,"login_time":"t"})";
};

TEST_F(FallbackFile, OwnPrivateFileIsRead) {
  write_text(fallback(), kText, fs::perms(0644));
  auto u = load_user(fallback());
  ASSERT_TRUE(u);
  EXPECT_EQ(u->id, 3);
}

TEST_F(FallbackFile, FileOthersCanChangeOrDoNotOwnIsNoUser) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
  };
  const Case cases[] = {
      {"group-writable", [](const fs::path& p) { write_text(p, kText, fs::perms(0620)); }},
      {"world-writable", [](const fs::path& p) { write_text(p, kText, fs::perms(0602)); }},
      {"another owner",
       [](const fs::path& p) {
         write_text(p, kText);
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       }},
      {"symbolic link",
       [this](const fs::path& p) {
         write_text(env_.root() / "elsewhere.json", kText);
         fs::create_symlink(env_.root() / "elsewhere.json", p);
       }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  for (const auto& c : cases) {
    fs::remove_all(fallback());
    c.prepare(fallback());
    auto r = user_storage_load(fallback());
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_FALSE(r.value().has_value()) << c.name;
  }
}

TEST_F(FallbackFile, SameChecksHoldForAnyFolderOthersMayWriteTo) {
  auto shared = env_.root() / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  write_text(shared / "user.json", kText, fs::perms(0666));
  auto r = user_storage_load(shared / "user.json");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r.value().has_value());
  fs::permissions(shared / "user.json", fs::perms(0600));
  EXPECT_TRUE(load_user(shared / "user.json"));
}

// ---- the reply form --------------------------------------------------------------------------

TEST(StoredUserReply, CompactRecordOrNull) {
  EXPECT_EQ(stored_user_reply(std::nullopt), "null");
  StoredUserInfo user{.id = 1,
                      .nickname = "n",
                      .avatar = "a",
                      .gender = 0,
                      .status = 0,
                      .login_time = "t",
                      .device_info = std::nullopt,
                      .jwt_token = std::nullopt,
                      .refresh_token = std::nullopt,
                      .session_token = std::nullopt};
  EXPECT_EQ(stored_user_reply(user),
            R"({"id":1,"nickname":"n","avatar":"a","gender":0,"status":0,"login_time":"t",)"
            R"("device_info":null})");
  user.device_info = DeviceInfo{"p", "d"};
  user.jwt_token = "j";
  user.session_token = "s";
  EXPECT_EQ(stored_user_reply(user),
            R"({"id":1,"nickname":"n","avatar":"a","gender":0,"status":0,"login_time":"t",)"
            R"("device_info":{"device_name":"p","device_id":"d"},"jwt_token":"j",)"
            R"("session_token":"s"})");
}

}  // namespace
}  // namespace penlark::storage
