#include "dispatch/dispatcher.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <unordered_map>

#include "common/json_depth.h"

namespace penlark::dispatch {

struct Dispatcher::Shared {
  std::vector<CommandSpec> table;
  std::unordered_map<std::string_view, std::size_t> index;
  std::shared_ptr<const AppState> state;
  std::shared_ptr<EventSink> default_sink;
  MainQueue queue;
};

namespace {

CommandResult run_body(const CommandSpec& spec, CommandContext& ctx, const Args& args) {
  try {
    return spec.body(ctx, args);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

}  // namespace

Dispatcher::Dispatcher(std::vector<CommandSpec> table, std::shared_ptr<const AppState> state,
                       Runtime& runtime, std::shared_ptr<EventSink> default_sink)
    : shared_(std::make_shared<Shared>()), runtime_(runtime) {
  shared_->table = std::move(table);
  for (std::size_t i = 0; i < shared_->table.size(); ++i)
    shared_->index.emplace(shared_->table[i].name, i);  // a repeated name keeps its first row
  shared_->state = std::move(state);
  shared_->default_sink = std::move(default_sink);
}

Dispatcher::~Dispatcher() = default;

bool Dispatcher::invoke_if_known(std::string_view command, Payload payload, ReplyFn reply,
                                 std::shared_ptr<EventSink> window) {
  auto found = shared_->index.find(command);
  if (found == shared_->index.end()) return false;
  const std::size_t row = found->second;
  auto sink = window ? std::move(window) : shared_->default_sink;

  if (shared_->table[row].mode == Mode::Sync) {
    const CommandSpec& spec = shared_->table[row];
    CommandContext ctx(shared_->state, [sink](std::string event, std::string body) {
      if (sink) sink->emit(event, body);
    });
    Args args(std::string(spec.name), std::move(payload));
    reply(run_body(spec, ctx, args));
    return true;
  }

  auto task = [shared = shared_, row, payload = std::move(payload), reply = std::move(reply),
               sink]() mutable {
    const CommandSpec& spec = shared->table[row];
    std::weak_ptr<Shared> weak = shared;
    CommandContext ctx(shared->state, [weak, sink](std::string event, std::string body) {
      if (auto s = weak.lock())
        s->queue.post([sink, event = std::move(event), body = std::move(body)] {
          if (sink) sink->emit(event, body);
        });
    });
    Args args(std::string(spec.name), std::move(payload));
    auto result = run_body(spec, ctx, args);
    // The same queue as the events: the reply follows every event the body emitted.
    shared->queue.post([reply = std::move(reply), result = std::move(result)]() mutable {
      reply(std::move(result));
    });
  };
  if (shared_->table[row].mode == Mode::Remote)
    runtime_.post_remote(std::move(task));
  else
    runtime_.post(std::move(task));
  return true;
}

void Dispatcher::invoke(std::string_view command, Payload payload, ReplyFn reply,
                        std::shared_ptr<EventSink> window) {
  auto unanswered = reply;
  if (!invoke_if_known(command, std::move(payload), std::move(reply), std::move(window)))
    unanswered(fail(fmt::format("Command {} not found", command)));
}

void Dispatcher::invoke(std::string_view command, std::string_view args_json, ReplyFn reply,
                        std::shared_ptr<EventSink> window) {
  Payload payload;
  if (args_json.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    if (!json_nesting_within(args_json)) {
      reply(fail(fmt::format("arguments nested deeper than {} levels", kMaxJsonNesting)));
      return;
    }
    try {
      payload.value = json::parse(args_json);
    } catch (const json::exception& e) {
      reply(fail(std::string(e.what())));
      return;
    }
  }
  invoke(command, std::move(payload), std::move(reply), std::move(window));
}

MainQueue& Dispatcher::main_queue() { return shared_->queue; }

const AppState& Dispatcher::state() const { return *shared_->state; }

bool Dispatcher::knows(std::string_view command) const {
  return shared_->index.count(command) != 0;
}

namespace {

struct CollectSink : EventSink {
  std::vector<std::pair<std::string, std::string>> events;
  void emit(const std::string& event, const std::string& payload) override {
    events.emplace_back(event, payload);
  }
};

}  // namespace

Outcome invoke_and_wait(Dispatcher& dispatcher, std::string_view command,
                        std::string_view args_json, std::chrono::milliseconds timeout) {
  auto sink = std::make_shared<CollectSink>();
  auto result = std::make_shared<std::optional<CommandResult>>();
  dispatcher.invoke(
      command, args_json, [result](CommandResult r) { *result = std::move(r); }, sink);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!*result) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    dispatcher.main_queue().wait_and_drain(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
  }
  Outcome out{.result = *result ? std::move(**result) : CommandResult(fail("timed out")),
              .events = std::move(sink->events)};
  return out;
}

}  // namespace penlark::dispatch
