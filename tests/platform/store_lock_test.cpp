#include "platform/store_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/descriptors.h"
#include "support/temp_env.h"

namespace penlark::platform {
namespace {

namespace fs = std::filesystem;

// Another program's hold on the lock: its own open of the folder, locked.
struct OtherHolder {
  explicit OtherHolder(const std::string& path)
      : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~OtherHolder() {
    if (fd >= 0) ::close(fd);
  }
  bool lock() const { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }
  int fd;
};

TEST(StoreLock, OneHolderAtATimeAndHeldForTheProcessLife) {
  testing::TempEnv env;
  const fs::path dir = env.root() / "store";
  fs::create_directories(dir);
  const std::string store = (dir / "tamberly.db").string();
  EXPECT_EQ(store_lock_path(store), dir.string());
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
  EXPECT_TRUE(fs::is_empty(dir)) << "nothing is made";
}

// Another copy of the program: a child process that takes the store's lock with the program's
// own code and reports whether it got it, held until the child is told to end. (Forked from a
// test process that holds no lock on this store, so it starts as a fresh program would.)
class SecondCopy {
 public:
  explicit SecondCopy(const std::string& store) {
    int report[2], end[2];
    if (::pipe(report) != 0 || ::pipe(end) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(report[0]);
      ::close(end[1]);
      auto held = hold_store_lock(store);
      char got = held ? 'y' : (held.error().held_elsewhere ? 'n' : 'e');
      (void)::write(report[1], &got, 1);
      char ignored;
      (void)::read(end[0], &ignored, 1);  // until told, or the test process is gone
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(end[0]);
    end_ = end[1];
    if (::read(report[0], &answer_, 1) != 1) answer_ = '?';
    ::close(report[0]);
  }
  ~SecondCopy() {
    if (end_ >= 0) ::close(end_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // 'y' held, 'n' refused as held elsewhere, 'e' another failure.
  char answer() const { return answer_; }

 private:
  pid_t pid_ = -1;
  int end_ = -1;
  char answer_ = '?';
};

// Two copies of the program on one store, whichever starts first: the second is refused, and
// once the first has ended the store is free again.
TEST(StoreLock, TwoCopiesOfTheProgramNeverHoldOneStore) {
  testing::TempEnv env;
  const fs::path dir = env.root() / "store";
  fs::create_directories(dir);
  const std::string store = (dir / "tamberly.db").string();
  {
    SecondCopy first(store);
    ASSERT_EQ(first.answer(), 'y');
    SecondCopy second(store);
    EXPECT_EQ(second.answer(), 'n') << "a copy beside a running one is refused";
  }
  SecondCopy after(store);
  EXPECT_EQ(after.answer(), 'y') << "the lock ended with its holder";
}

// Whatever lies beside the store (a lock file of an older run, a link, a FIFO, a folder) is not
// the lock: the folder is, and a second holder of the same store is refused all the same.
TEST(StoreLock, WhatLiesBesideTheStoreChangesNothing) {
  testing::TempEnv env;
  const fs::path dir = env.root() / "store";
  const std::string store = (dir / "tamberly.db").string();
  fs::create_directories(dir);
  fs::create_symlink(env.root() / "elsewhere", store + ".lock");
  ASSERT_EQ(::mkfifo((store + ".fifo").c_str(), 0600), 0);
  fs::create_directory(store + ".dir");
  ASSERT_TRUE(hold_store_lock(store));
  OtherHolder other(store_lock_path(store));
  EXPECT_FALSE(other.lock()) << "held through the folder";
  EXPECT_FALSE(fs::exists(env.root() / "elsewhere")) << "the link is not followed";
}

// A folder that is not there is no lock, and nobody else's: the start goes on without it.
TEST(StoreLock, AMissingFolderIsNoLockAndNotHeldElsewhere) {
  testing::TempEnv env;
  auto no_folder = hold_store_lock((env.root() / "none" / "tamberly.db").string());
  ASSERT_FALSE(no_folder);
  EXPECT_FALSE(no_folder.error().held_elsewhere);
  EXPECT_FALSE(no_folder.error().reason.empty());
  EXPECT_FALSE(fs::exists(env.root() / "none")) << "nothing is made";
}

}  // namespace
}  // namespace penlark::platform
