// The page's commands, run in turns of a few milliseconds on the main thread. A screen may ask
// for the rows of hundreds of items at once; run as they come, the commands held the window's
// thread for the whole burst and the window stood still until the last had answered. In turns,
// the window draws its frames between them. The commands keep the order they came in.
#pragma once

#include <chrono>
#include <deque>
#include <functional>

namespace penlark::dispatch {

class CommandTurns {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit CommandTurns(
      std::chrono::microseconds turn, Clock now = [] { return std::chrono::steady_clock::now(); });

  // Queues a command; answers whether none was waiting (the owner schedules the turns then).
  bool add(std::function<void()> command);
  // Runs waiting commands in order, at least one, until the turn's time is spent; answers
  // whether some are still waiting. A command added while a turn runs waits behind the others.
  bool take_turn();
  // Drops what waits (the window is gone).
  void clear() { waiting_.clear(); }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  std::chrono::microseconds turn_;
  Clock now_;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace penlark::dispatch
