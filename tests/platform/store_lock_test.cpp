#include "platform/store_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "support/descriptors.h"
#include "support/temp_env.h"

namespace penlark::platform {
namespace {

namespace fs = std::filesystem;

// Another program's hold on the lock: its own open of the file, locked.
struct OtherHolder {
  explicit OtherHolder(const std::string& path)
      : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
  ~OtherHolder() {
    if (fd >= 0) ::close(fd);
  }
  bool lock() const { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }
  int fd;
};

TEST(StoreLock, OneHolderAtATimeAndHeldForTheProcessLife) {
  testing::TempEnv env;
  const std::string store = (env.root() / "tamberly.db").string();
  EXPECT_EQ(store_lock_path(store), store + ".lock");
  {
    OtherHolder other(store_lock_path(store));
    ASSERT_TRUE(other.lock());
    auto refused = hold_store_lock(store);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().held_elsewhere);
    EXPECT_FALSE(hold_store_lock(store));  // a second try is refused the same way
  }
  const auto before = testing::inheritable_descriptors();
  ASSERT_TRUE(hold_store_lock(store));
  ASSERT_TRUE(hold_store_lock(store));  // ours already: at once, no second descriptor
  EXPECT_TRUE(testing::new_inheritable_descriptors(before).empty());
  OtherHolder later(store_lock_path(store));
  EXPECT_FALSE(later.lock());
  EXPECT_FALSE(fs::exists(store));  // only the lock file is made
}

TEST(StoreLock, ALinkOrAMissingFolderIsNoLockAndNotHeldElsewhere) {
  testing::TempEnv env;
  const std::string linked = (env.root() / "linked.db").string();
  fs::create_symlink(env.root() / "elsewhere", store_lock_path(linked));
  auto through_link = hold_store_lock(linked);
  ASSERT_FALSE(through_link);
  EXPECT_FALSE(through_link.error().held_elsewhere);
  EXPECT_FALSE(through_link.error().reason.empty());
  EXPECT_FALSE(fs::exists(env.root() / "elsewhere"));

  auto no_folder = hold_store_lock((env.root() / "none" / "tamberly.db").string());
  ASSERT_FALSE(no_folder);
  EXPECT_FALSE(no_folder.error().held_elsewhere);
}

}  // namespace
}  // namespace penlark::platform
