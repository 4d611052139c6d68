// The command handler, independent of how calls arrive (the window's bridge, the end-to-end
// test server, tools/invoke).
//
// Threads: invoke(), invoke_if_known() and main_queue().drain() must all be called
// on one thread, the "main" thread (in the program: the GTK thread). Sync bodies run there
// in place; Async bodies run on the runtime's workers and their events and reply come back
// through main_queue(), which the owner drains on the main thread.
//
// Every call of a known command is answered exactly once through its ReplyFn, on the main
// thread: a Sync command before invoke() returns, an Async one from a later drain(), after
// every event its body emitted.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dispatch/app_state.h"
#include "dispatch/command.h"
#include "dispatch/main_queue.h"
#include "dispatch/runtime.h"

namespace penlark::dispatch {

// Receives the answer: the JSON text of the value, or the error text (the page rejects
// with that string).
using ReplyFn = std::function<void(CommandResult)>;

class Dispatcher {
 public:
  // `default_sink` receives events of calls made without a window of their own (may be null).
  Dispatcher(std::vector<CommandSpec> table, std::shared_ptr<const AppState> state,
             Runtime& runtime, std::shared_ptr<EventSink> default_sink = nullptr);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The handler proper. Whether the name is in the table: false (and no answer) for a name
  // outside it; true otherwise, whatever became of the call.
  bool invoke_if_known(std::string_view command, Payload payload, ReplyFn reply,
                       std::shared_ptr<EventSink> window = nullptr);

  // The shell's side as well: an unknown name is answered "Command <name> not found".
  void invoke(std::string_view command, Payload payload, ReplyFn reply,
              std::shared_ptr<EventSink> window = nullptr);
  // The same from the page's JSON text of the arguments; text that is not JSON is answered
  // with the parser's message.
  void invoke(std::string_view command, std::string_view args_json, ReplyFn reply,
              std::shared_ptr<EventSink> window = nullptr);

  MainQueue& main_queue();
  const AppState& state() const;
  bool knows(std::string_view command) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  Runtime& runtime_;
};

// What one call came to, for tools and tests.
struct Outcome {
  CommandResult result;
  std::vector<std::pair<std::string, std::string>> events;  // (name, payload JSON) in order
};

// Invokes on the calling thread (taken as the main thread) and drains the main queue until
// the call is answered or the time is up (then the result is the error "timed out").
Outcome invoke_and_wait(Dispatcher& dispatcher, std::string_view command,
                        std::string_view args_json,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace penlark::dispatch
