// Runs one command through the program's own handler, without a window:
//   penlark_invoke NAME ['JSON-ARGS']
// The answer's JSON goes to stdout; a rejection's text to stderr with exit status 1.
// Events the command emits go to stderr as "[event] NAME PAYLOAD", in order.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/global_state.h"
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
  auto state = std::make_shared<const AppState>(app_state_from(global));
  dispatch::Dispatcher dispatcher(dispatch::build_command_table(), state,
                                  dispatch::shared_runtime());
  auto out = dispatch::invoke_and_wait(dispatcher, name, args, std::chrono::minutes(10));

  for (const auto& [event, payload] : out.events)
    std::fprintf(stderr, "[event] %s %s\n", event.c_str(), payload.c_str());
  int status = 0;
  if (out.result) {
    std::fprintf(stdout, "%s\n", out.result->c_str());
  } else {
    std::fprintf(stderr, "%s\n", out.result.error().c_str());
    status = 1;
  }
  // Runtime workers may still hold detached work; leave without tearing statics down.
  std::fflush(nullptr);
  std::_Exit(status);
}
