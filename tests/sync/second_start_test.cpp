// A second start of the real program while this process, holding the store as the running
// program does, is in the middle of an import: the second start changes nothing on disk and
// the import goes on to its end as if nobody had started anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "app/single_program.h"
#include "platform/process.h"
#include "support/temp_env.h"
#include "support/wait_until.h"
#include "sync/import.h"
#include "sync/import_task.h"
#include "sync/store_fixtures.h"
#include "sync/transfer_files.h"

extern char** environ;

namespace penlark::sync {
namespace {

namespace fs = std::filesystem;
using testing::query_count;
using testing::read_bytes;

// Every entry under `root`: its size, mode and change times, and for files a hash of their
// bytes (a whole store in a failure message says nothing more).
std::map<std::string, std::string> folder_state(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::string state =
        std::to_string(st.st_size) + " " + std::to_string(st.st_mode) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode))
      state += " " + std::to_string(std::hash<std::string>{}(read_bytes(e.path())));
    out[e.path().string()] = state;
  }
  return out;
}

struct Started {
  int status = -1;  // the wait status, -1 when it had to be killed
  std::string out;
  std::string err;
};

// Runs the program with this process's user folders and no display, in a network namespace
// of its own (so that even a start that went wrong could take no port of the machine).
Started start_program(const std::vector<std::string>& namespace_prefix, const fs::path& logs) {
  std::vector<std::string> args = namespace_prefix;
  args.push_back(PENLARK_PROGRAM);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (const char* key :
       {"PATH", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    if (const char* v = std::getenv(key)) env.push_back(std::string(key) + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const fs::path out = logs / "out", err = logs / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Started started;
  if (spawned != 0) return started;
  int status = 0;
  bool ended = testing::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                   std::chrono::seconds(20));
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else {
    started.status = status;
  }
  started.out = read_bytes(out);
  started.err = read_bytes(err);
  return started;
}

// The namespace the program is started in: root makes one directly, others map themselves.
std::optional<std::vector<std::string>> own_network_namespace() {
  auto unshare = platform::find_system_tool("unshare");
  if (!unshare) return std::nullopt;
  std::vector<std::string> prefix{*unshare, ::geteuid() == 0 ? "-n" : "-rn"};
  std::vector<std::string> probe = prefix;
  probe.push_back("true");
  std::string command;
  for (const auto& a : probe) command += a + " ";
  if (std::system((command + ">/dev/null 2>&1").c_str()) != 0) return std::nullopt;
  return prefix;
}

TEST(SecondStart, DuringAnImportLeavesTheImportAndTheStoreAsTheyWere) {
  auto netns = own_network_namespace();
  if (!fs::exists(PENLARK_PROGRAM) || !netns)
    GTEST_SKIP() << "needs " << PENLARK_PROGRAM << " and a network namespace of our own";
  testing::TempEnv env;
  const fs::path dir = env.data_home() / "pen_lark";
  const std::string store = env.db_path();
  fs::create_directories(dir);
  testing::make_program_store(store, "desk", 3);
  const std::string phone = (env.root() / "phone.db").string();
  testing::make_program_store(phone, "phone", 5);

  // This process is the running program: it holds the store as start-up does.
  ASSERT_TRUE(claim_the_store());

  // The phone's push, stopped right after verification: where the earlier sweep of a second
  // start took the unpacked file away.
  std::mutex m;
  std::condition_variable cv;
  bool paused = false, resume = false;
  set_import_fault_hook([&](ImportStage stage) -> SyncStatusResult {
    if (stage != ImportStage::Verified) return {};
    std::unique_lock lock(m);
    paused = true;
    cv.notify_all();
    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return resume; }))
      return fail(SyncError::io_other("never resumed"));
    return {};
  });
  auto tracker = SyncProgressTracker::create([] { return UtcTime(std::chrono::seconds(1)); });
  auto received = create_transfer_file(store, "tamberly_push_");
  ASSERT_TRUE(received);
  testing::write_bytes(received->path(), testing::gzip_bytes(read_bytes(phone)));
  auto lease = tracker->try_lease_transfer();
  ASSERT_TRUE(lease);
  tracker->start(SyncDirection::Import, fs::file_size(received->path()));
  std::thread import([&] {
    sync_import_task("phone-1", std::move(*received), store, tracker, std::move(*lease),
                     ImportOptions{.clock = system_utc_clock()});
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return paused; }));
  }
  // Something in the folder replaces the lock file older runs kept by a FIFO.
  fs::remove(store + ".lock");
  ASSERT_EQ(::mkfifo((store + ".lock").c_str(), 0600), 0);
  const auto files_before = folder_state(env.root() / "data");
  const auto progress_before = sync_progress_debug(tracker->get());
  size_t unpacked = 0;
  for (const auto& e : fs::directory_iterator(dir / "transfer"))
    unpacked += is_transfer_file_name(e.path().filename().string(), "unpack_") ? 1 : 0;
  ASSERT_EQ(unpacked, 1u);

  const Started second = start_program(*netns, env.root());

  EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == kAlreadyRunningStatus)
      << second.status << "\n"
      << second.err;
  EXPECT_EQ(second.err, std::string(kAlreadyRunningText) + "\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(folder_state(env.root() / "data"), files_before);
  EXPECT_EQ(sync_progress_debug(tracker->get()), progress_before);

  {
    std::lock_guard lock(m);
    resume = true;
  }
  cv.notify_all();
  import.join();
  set_import_fault_hook(nullptr);

  auto p = *tracker->get();
  EXPECT_EQ(p.status, SyncStatus::Completed) << p.error.value_or("");
  EXPECT_EQ(p.progress, 100);
  EXPECT_EQ(testing::integrity(store), "ok");
  EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books"), 5);
  EXPECT_EQ(query_count(store, "SELECT COUNT(*) FROM books WHERE title LIKE 'phone-%'"), 5);
  auto made = list_backups(store);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(query_count(made[0].string(), "SELECT COUNT(*) FROM books WHERE title LIKE 'desk-%'"),
            3);
  EXPECT_TRUE(fs::is_empty(dir / "transfer"));
}

// Makes the folder one only its owner may enter and write, not read (no lock can be had
// through it), and runs the second start as that owner: root reads every folder.
void unreadable_for_the_second_start(const fs::path& root, const fs::path& folder,
                                     std::vector<std::string>& prefix) {
  auto setpriv = platform::find_system_tool("setpriv");
  ASSERT_TRUE(setpriv);
  for (const auto& e : fs::recursive_directory_iterator(root))
    (void)::lchown(e.path().c_str(), 65534, 65534);
  (void)::lchown(root.c_str(), 65534, 65534);
  fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec);
  prefix.insert(prefix.end(), {*setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
}

// Whatever happens to the lock file older runs kept beside the store, before the running
// program started or while it runs (a cleaner, a sync tool, the writer): the store's folder is
// the lock, so the second start leaves at once and sweeps nothing. A holder that was killed
// holds nothing, and the start after it sweeps what it left; where the folder cannot be
// locked at all the second start goes on, and removes nothing another program may be using.
TEST(SecondStart, WhateverHappensToTheLockFileARunningTransferIsNotSwept) {
  auto netns = own_network_namespace();
  if (!fs::exists(PENLARK_PROGRAM) || !netns)
    GTEST_SKIP() << "needs " << PENLARK_PROGRAM << " and a network namespace of our own";
  enum class When { kBeforeStart, kWhileRunning };
  enum class Then { kLeavesAtOnce, kSweepsTheDeadRun, kGoesOnWithoutSweeping };
  // Each replaces whatever lies there.
  const auto read_only = [](const fs::path& l) {
    fs::remove(l);
    testing::write_bytes(l, "");
    fs::permissions(l, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  };
  const auto deleted = [](const fs::path& l) {
    testing::write_bytes(l, "");
    fs::remove(l);
  };
  const auto fifo = [](const fs::path& l) {
    fs::remove(l);
    ASSERT_EQ(::mkfifo(l.c_str(), 0600), 0);
  };
  const auto link = [](const fs::path& l) {
    fs::remove(l);
    fs::create_symlink(l.parent_path() / "elsewhere", l);
  };
  const auto folder = [](const fs::path& l) {
    fs::remove(l);
    fs::create_directory(l);
  };
  const auto nothing = [](const fs::path&) {};
  struct Case {
    const char* lock;
    std::function<void(const fs::path& lock)> plant;
    When when;
    bool killed_holder;
    Then then;
  } cases[] = {
      {"untouched", nothing, When::kBeforeStart, false, Then::kLeavesAtOnce},
      {"killed holder", nothing, When::kBeforeStart, true, Then::kSweepsTheDeadRun},
      {"deleted, before start", deleted, When::kBeforeStart, false, Then::kLeavesAtOnce},
      {"deleted, while running", deleted, When::kWhileRunning, false, Then::kLeavesAtOnce},
      {"FIFO, before start", fifo, When::kBeforeStart, false, Then::kLeavesAtOnce},
      {"FIFO, while running", fifo, When::kWhileRunning, false, Then::kLeavesAtOnce},
      {"link, before start", link, When::kBeforeStart, false, Then::kLeavesAtOnce},
      {"link, while running", link, When::kWhileRunning, false, Then::kLeavesAtOnce},
      {"folder, before start", folder, When::kBeforeStart, false, Then::kLeavesAtOnce},
      {"folder, while running", folder, When::kWhileRunning, false, Then::kLeavesAtOnce},
      {"read-only, before start", read_only, When::kBeforeStart, false, Then::kLeavesAtOnce},
      {"read-only, while running", read_only, When::kWhileRunning, false, Then::kLeavesAtOnce},
      {"data folder unreadable", nothing, When::kWhileRunning, false, Then::kGoesOnWithoutSweeping},
  };
  for (const auto& c : cases) {
    testing::TempEnv env;
    const fs::path dir = env.data_home() / "pen_lark";
    const std::string store = env.db_path();
    fs::create_directories(dir);
    const fs::path lock = store + ".lock";
    if (c.when == When::kBeforeStart) c.plant(lock);
    // A transfer of the running program, as it lies while its import runs.
    auto running = create_transfer_file(store, "tamberly_push_");
    ASSERT_TRUE(running) << c.lock;
    testing::write_bytes(running->path(), "received so far");
    if (c.killed_holder) {
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      pid_t holder = ::fork();
      if (holder == 0) {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)::write(ready[1], "x", 1);
        for (;;) ::pause();
      }
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      ::close(ready[0]);
      ::close(ready[1]);
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    } else {
      ASSERT_TRUE(claim_the_store()) << c.lock;  // this process is the running program
    }
    if (c.when == When::kWhileRunning) c.plant(lock);
    std::vector<std::string> prefix = *netns;
    if (c.then == Then::kGoesOnWithoutSweeping) {
      if (::geteuid() != 0) {
        std::printf("[ lock case ] %s: skipped (needs root to run the start as another user)\n",
                    c.lock);
        continue;
      }
      unreadable_for_the_second_start(env.root(), dir, prefix);
    }
    const auto before = folder_state(env.root() / "data");

    const Started second = start_program(prefix, env.root());

    if (c.then == Then::kGoesOnWithoutSweeping) fs::permissions(dir, fs::perms::owner_all);
    const bool kept = fs::exists(running->path());
    switch (c.then) {
      case Then::kLeavesAtOnce:
        EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == kAlreadyRunningStatus)
            << c.lock << ": " << second.status << "\n"
            << second.err;
        EXPECT_EQ(second.err, std::string(kAlreadyRunningText) + "\n") << c.lock;
        EXPECT_EQ(folder_state(env.root() / "data"), before) << c.lock;
        break;
      case Then::kSweepsTheDeadRun:
        EXPECT_FALSE(kept) << c.lock << ": what the killed run left is swept\n" << second.err;
        EXPECT_EQ(second.err.find(kAlreadyRunningText), std::string::npos) << c.lock;
        EXPECT_EQ(second.err.find(kUnlockedStartText), std::string::npos) << c.lock;
        break;
      case Then::kGoesOnWithoutSweeping: {
        EXPECT_TRUE(kept) << c.lock << "\n" << second.err;
        const auto said = second.err.find(kUnlockedStartText);
        EXPECT_NE(said, std::string::npos) << c.lock << ": " << second.err;
        EXPECT_EQ(second.err.find(kUnlockedStartText, said + 1), std::string::npos)
            << c.lock << ": said once";
        break;
      }
    }
    if (c.then != Then::kSweepsTheDeadRun) {
      EXPECT_TRUE(kept) << c.lock;
    }
    EXPECT_FALSE(fs::exists(dir / "elsewhere")) << c.lock << ": the link is not followed";
    std::printf("[ lock case ] %s: status %d, %s; stderr: %s", c.lock,
                WIFEXITED(second.status) ? WEXITSTATUS(second.status) : -1,
                kept ? "transfer file kept" : "transfer file swept",
                second.err.substr(0, second.err.find('\n', second.err.find('\n') + 1)).c_str());
    std::printf("\n");
  }
}

}  // namespace
}  // namespace penlark::sync
