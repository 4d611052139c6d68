// Runs one command through the program's own handler, without a window:
//   penlark_invoke NAME ['JSON-ARGS']
// The answer's JSON goes to stdout; a rejection's text to stderr with exit status 1.
// Events the command emits go to stderr as "[event] NAME PAYLOAD", in order.
//
// Built twice: penlark_invoke holds the local commands only, so that its start loads no
// network client; a name it does not hold (a command of the writing service or the push to
// the phone, or an unknown name) is handed, arguments unchanged, to penlark_invoke_full beside
// it, which holds the whole table.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/global_state.h"
#include "commands/command_table.h"
#include "commands/local_commands.h"
#include "dispatch/command.h"
#include "dispatch/dispatcher.h"
#include "dispatch/runtime.h"

int main(int argc, char** argv) {
  using namespace penlark;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s NAME ['JSON-ARGS']\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  const std::string args = argc == 3 ? argv[2] : "{}";
#ifdef PENLARK_INVOKE_LOCAL
  auto table = commands::local_command_table();
  bool local = false;
  for (const auto& row : table) local = local || row.name == name;
  if (!local) {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string full = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv[0]);
    full = full.substr(0, full.rfind('/') + 1) + "penlark_invoke_full";
    ::execv(full.c_str(), argv);
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], full.c_str(), std::strerror(errno));
    return 2;
  }
#else
  auto table = commands::build_command_table();
#endif

  // One command and out: a small runtime starts faster than the program's.
  dispatch::size_shared_runtime(2, 2);

  // The same store and folders as the program. Its preparation notes go to stderr, so that
  // stdout carries the answer alone.
  std::fflush(stdout);
  int saved_stdout = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  GlobalState& global = init_global_state();
  std::fflush(stdout);
  if (saved_stdout >= 0) {
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
  }
  auto state = std::make_shared<const dispatch::AppState>(global.app);
  dispatch::Dispatcher dispatcher(std::move(table), state, dispatch::shared_runtime());
  auto out = dispatch::invoke_and_wait(dispatcher, name, args, std::chrono::minutes(10));

  for (const auto& [event, payload] : out.events)
    std::fprintf(stderr, "[event] %s %s\n", event.c_str(), payload.c_str());
  int status = 0;
  if (out.result) {
    // Written from the answer's own buffer: a whole book is tens of megabytes.
    std::fwrite(out.result->data(), 1, out.result->size(), stdout);
    std::fputc('\n', stdout);
  } else {
    std::fprintf(stderr, "%s\n", out.result.error().c_str());
    status = 1;
  }
  // Runtime workers may still hold detached work; leave without tearing statics down.
  std::fflush(nullptr);
  std::_Exit(status);
}
