// What a command body is, what it gets and what it answers.
//
// A body is a plain function `CommandResult(CommandContext&, const Args&)`:
//   - it first reads its keys from Args, in its declared order (args.h), then does its work;
//   - it answers the JSON text of its value, or an error text that reaches the page unchanged.
// A Sync body runs on the main thread (the window's event-loop thread) and answers before
// the handler returns. An Async body runs on a worker of the shared runtime (runtime.h);
// it may wait on its own I/O there. A Remote body is an Async body that waits on the network
// (service calls, streams, model calls): it runs on the runtime's remote-call pool, so it
// never holds the workers that run store commands. Bodies throw nothing; a stray exception is
// answered as its what() text.
//
// Each area exports its rows from a header of its own, e.g.
//   std::vector<dispatch::CommandSpec> book_commands();
// and lists that function once, in one of the three lists the table is made of:
// commands/local_commands.cpp (areas that need neither the writing service nor the phone),
// commands/remote_service.cpp (the writing-service client's areas) or
// commands/command_table.cpp (the other areas that reach the network; it joins the three).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "dispatch/app_state.h"
#include "dispatch/args.h"

namespace penlark::dispatch {

// The JSON text of the body's value, or the body's error text.
using CommandResult = Expected<std::string, std::string>;

// A value written as compact JSON text (json: sorted keys; ordered_json: declared order).
template <class J>
CommandResult answer(const J& value) {
  return to_text(value);
}
// A body that yields nothing, or an absent optional value.
inline CommandResult answer_null() { return std::string("null"); }
// null on success, else the error text.
inline CommandResult answer_status(const Status<std::string>& s) {
  if (!s) return fail(s.error());
  return answer_null();
}

// Where events for the page go. Called on the main thread only.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

// What a body gets besides its arguments. Cheap to copy; safe to use from the body's thread.
class CommandContext {
 public:
  using EmitFn = std::function<void(std::string event, std::string payload_json)>;

  CommandContext(std::shared_ptr<const AppState> state, EmitFn emit)
      : state_(std::move(state)), emit_(std::move(emit)) {}

  // The managed state: same manager instances as the process-wide state.
  const AppState& state() const { return *state_; }

  // The store's path, for every body that reads or writes the store. Without one (start-up
  // found no data folder) the body answers "获取数据库路径失败: " and the reason.
  Expected<std::string, std::string> store_path() const { return dispatch::store_path(*state_); }

  // "Now" in Unix seconds, from the state's clock: every body that stamps a row or measures an
  // age takes it from here and hands it down, and the managers were made with the same clock,
  // so a test that sets the clock pins them all. Not the stamps that the statement itself
  // takes from the store engine's clock, as those rows are defined: a new version's
  // created_at, a restored chapter's updated_at, a new plot guide's created_at and updated_at
  // (each statement says so); nor a time text that does not read, which
  // datetime_text_to_unix takes as the system's "now".
  int64_t now() const { return unix_seconds(state_->clock()); }

  // Sends an event to the calling page. From an Async body the events are queued for the
  // main thread in the order emitted and all reach the page before the command's own reply;
  // from a Sync body they are delivered at once.
  void emit(std::string event, std::string payload_json) const {
    if (emit_) emit_(std::move(event), std::move(payload_json));
  }

 private:
  std::shared_ptr<const AppState> state_;
  EmitFn emit_;
};

enum class Mode { Sync, Async, Remote };

using Body = std::function<CommandResult(CommandContext&, const Args&)>;

// One row of the command table. `name` refers to a string literal.
struct CommandSpec {
  std::string_view name;
  Mode mode;
  Body body;
};

}  // namespace penlark::dispatch
