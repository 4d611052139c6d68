// Sync commands answer in place; async ones run on the runtime and come back through the
// main queue, their events first.
#include "dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/wait_until.h"

namespace penlark::dispatch {
namespace {

// Records events and replies in the order they reach the main thread, with the thread.
struct Log : EventSink {
  // Entry i of this list belongs to entry i of `threads`. Neither has a lock, which holds as long
  // as events and replies are delivered on the one thread that also reads the log.
  std::vector<std::string> entries;
  std::vector<std::thread::id> threads;
  void emit(const std::string& event, const std::string& payload) override {
    entries.push_back(event + " " + payload);
    threads.push_back(std::this_thread::get_id());
  }
  // The returned function keeps a bare `this`, so the log must live until the reply has been
  // delivered; the tests hold it until they have drained the queue.
  ReplyFn reply() {
    return [this](CommandResult r) {
      entries.push_back(r ? "reply " + *r : "reject " + r.error());
      threads.push_back(std::this_thread::get_id());
    };
  }
};

// Written by `stream`, possibly on a worker, and read by the test's thread, hence atomic.
std::atomic<std::thread::id> body_thread;

CommandResult stream(CommandContext& ctx, const Args& args) {
  body_thread = std::this_thread::get_id();
  auto n = PL_TRY(args.get<std::int64_t>("chunks"));
  for (std::int64_t i = 0; i < n; ++i) {
    ctx.emit("chunk", json{{"i", i}}.dump());
    // Yields at i = 0, 50, 100 and so on, giving other threads a chance to run while events are
    // still being produced.
    if (i % 50 == 0) std::this_thread::yield();
  }
  return answer(json("done"));
}

std::vector<CommandSpec> table() {
  // The same `stream` body is listed in both modes, so differences between the two tests come from
  // the dispatcher and not from the command.
  return {
      {"sync_stream", Mode::Sync, stream},
      {"async_stream", Mode::Async, stream},
      {"nothing", Mode::Sync, [](CommandContext&, const Args&) { return answer_null(); }},
      {"db_path", Mode::Async,
       [](CommandContext& ctx, const Args&) { return answer(json(ctx.state().db_path)); }},
      {"throws", Mode::Async,
       [](CommandContext&, const Args&) -> CommandResult { throw std::runtime_error("boom"); }},
      {"fails", Mode::Sync,
       [](CommandContext&, const Args&) -> CommandResult { return fail("删除章节失败: gone"); }},
      {"slow", Mode::Async,
       [](CommandContext&, const Args&) {
         // Keeps the body busy long enough for the invoking call to return first.
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         return answer(json("slow"));
       }},
  };
}

class DispatcherTest : public ::testing::Test {
 protected:
  Runtime runtime{3, 1};
  // The path is set on a local AppState that is then moved into a shared const one, so it is
  // complete before a worker can read it.
  std::shared_ptr<const dispatch::AppState> state = [] {
    dispatch::AppState app;
    app.db_path = "/tmp/x/tamberly.db";
    return std::make_shared<const dispatch::AppState>(std::move(app));
  }();
  Dispatcher dispatcher{table(), state, runtime};

  // Runs queued events and replies on the calling thread until the log holds at least `entries`.
  // Running out of time is not reported, so callers check the log afterwards.
  void drain_until(const Log& log, std::size_t entries) {
    // Bounds the wait, so a lost reply ends in a failed check instead of a hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log.entries.size() < entries && std::chrono::steady_clock::now() < deadline)
      dispatcher.main_queue().wait_and_drain(std::chrono::milliseconds(50));
  }
};

TEST_F(DispatcherTest, SyncCommandAnswersBeforeInvokeReturnsOnTheCallingThread) {
  auto log = std::make_shared<Log>();
  dispatcher.invoke("sync_stream", R"({"chunks":2})", log->reply(), log);
  EXPECT_EQ(log->entries,
            (std::vector<std::string>{"chunk {\"i\":0}", "chunk {\"i\":1}", "reply \"done\""}));
  EXPECT_EQ(body_thread.load(), std::this_thread::get_id());
  // Nothing went through the queue: the log above was complete without a drain.
  EXPECT_EQ(dispatcher.main_queue().drain(), 0u);
}

TEST_F(DispatcherTest, AsyncCommandRunsOnAWorkerAndAnswersOnlyWhenDrained) {
  auto log = std::make_shared<Log>();
  EXPECT_TRUE(dispatcher.invoke_if_known("slow", Payload{}, log->reply(), log));
  EXPECT_TRUE(log->entries.empty());  // returned before the body finished
  drain_until(*log, 1);
  EXPECT_EQ(log->entries, std::vector<std::string>{"reply \"slow\""});
  EXPECT_EQ(log->threads.at(0), std::this_thread::get_id());
}

TEST_F(DispatcherTest, AsyncEventsArriveInOrderBeforeTheReply) {
  auto log = std::make_shared<Log>();
  dispatcher.invoke("async_stream", R"({"chunks":500})", log->reply(), log);
  // 500 events and one reply make 501 entries.
  drain_until(*log, 501);
  // Has to stop the test on a mismatch, since the loop below indexes the log up to 499.
  ASSERT_EQ(log->entries.size(), 501u);
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ(log->entries[i], "chunk {\"i\":" + std::to_string(i) + "}");
  EXPECT_EQ(log->entries.back(), "reply \"done\"");
  // The body ran on another thread, yet the loop below finds each delivery on this one.
  EXPECT_NE(body_thread.load(), std::this_thread::get_id());
  for (auto id : log->threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(DispatcherTest, EveryAsyncCallIsAnsweredOnceByItsOwnTask) {
  auto log = std::make_shared<Log>();
  for (int i = 0; i < 20; ++i) dispatcher.invoke("db_path", "{}", log->reply(), log);
  drain_until(*log, 20);
  // `drain_until` stops at 20 entries, so this further drain gives a surplus reply the chance to
  // appear before the size is checked.
  dispatcher.main_queue().wait_and_drain(std::chrono::milliseconds(50));
  ASSERT_EQ(log->entries.size(), 20u);
  for (const auto& e : log->entries) EXPECT_EQ(e, "reply \"/tmp/x/tamberly.db\"");
}

TEST_F(DispatcherTest, AnswersOfBodiesThatYieldNothingFailOrThrow) {
  EXPECT_EQ(*invoke_and_wait(dispatcher, "nothing", "{}").result, "null");
  auto failed = invoke_and_wait(dispatcher, "fails", "{}").result;
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "删除章节失败: gone");
  // A thrown exception does not escape the runtime; its `what()` text becomes the rejection.
  auto thrown = invoke_and_wait(dispatcher, "throws", "{}").result;
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "boom");
}

TEST_F(DispatcherTest, ArgumentTextNestedTooDeepIsRefusedBeforeParsing) {
  auto deep =
      invoke_and_wait(dispatcher, "nothing", std::string(100000, '[') + std::string(100000, ']'))
          .result;
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "arguments nested deeper than 128 levels");
  // Exactly 128 levels still pass. The command ignores its arguments, so the success rests on the
  // text being accepted.
  EXPECT_TRUE(
      invoke_and_wait(dispatcher, "nothing", std::string(128, '[') + std::string(128, ']')).result);
}

TEST_F(DispatcherTest, UnknownNameIsNotHandledAndLeftUnanswered) {
  bool answered = false;
  // Returns false and leaves the callback alone, whereas `invoke` answers an unknown name with a
  // rejection. The capital letter is enough to make the name unknown.
  EXPECT_FALSE(
      dispatcher.invoke_if_known("Nothing", Payload{}, [&](CommandResult) { answered = true; }));
  EXPECT_FALSE(answered);
  EXPECT_TRUE(dispatcher.knows("nothing"));
  EXPECT_FALSE(dispatcher.knows("nothing "));
}

TEST_F(DispatcherTest, OutcomeCollectsTheEventsOfTheCall) {
  auto out = invoke_and_wait(dispatcher, "async_stream", R"({"chunks":3})");
  ASSERT_TRUE(out.result);
  EXPECT_EQ(*out.result, "\"done\"");
  // Guards the access to `events[2]`, the event for i = 2.
  ASSERT_EQ(out.events.size(), 3u);
  EXPECT_EQ(out.events[2], (std::pair<std::string, std::string>{"chunk", "{\"i\":2}"}));
}

TEST_F(DispatcherTest, WakeupFiresFromTheWorkerThatPosts) {
  std::atomic<int> wakes{0};
  // Runs on the posting thread, so the count is atomic.
  dispatcher.main_queue().set_wakeup([&] { ++wakes; });
  auto out = invoke_and_wait(dispatcher, "async_stream", R"({"chunks":2})");
  ASSERT_TRUE(out.result);
  // The wake-up follows each post, so the last one may come just after the drain.
  penlark::testing::wait_until([&] { return wakes.load() >= 3; }, std::chrono::seconds(1));
  // The wait ends at three or more, so the exact comparison also catches a surplus wake-up.
  EXPECT_EQ(wakes.load(), 3);  // two events and the reply
  // The callback refers to the local `wakes`, which dies with this test body, while the dispatcher
  // belongs to the fixture and lives longer.
  dispatcher.main_queue().set_wakeup(nullptr);
}

}  // namespace
}  // namespace penlark::dispatch
