/*
 * Looks for a tool by probing fixed folders in order, and starts a program with posix_spawn,
 * leaving its pid to a detached thread that waits for it. The exit callback therefore runs on that
 * thread, and may run before spawn_detached has returned to its caller.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace penlark::platform {

std::optional<std::string> find_system_tool(std::string_view name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    std::string path = std::string(dir) + std::string(name);
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

Expected<pid_t, std::string> spawn_detached(const std::string& program,
                                            const std::vector<std::string>& args,
                                            std::function<void(int status)> on_exit) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  // These pointers borrow the strings of `program` and `args`, so both must stay unchanged until
  // posix_spawn returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Its three streams and nothing else, even what a library opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
  if (rc != 0) return fail(std::string(std::strerror(rc)));

  std::thread([pid, on_exit = std::move(on_exit)] {
    int status = 0;
    // A signal can interrupt waitpid before the child has ended; EINTR means wait again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (on_exit) on_exit(status);
  }).detach();
  return pid;
}

}  // namespace penlark::platform
