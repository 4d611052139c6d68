#include "dispatch/command_turns.h"

#include <utility>

namespace penlark::dispatch {

CommandTurns::CommandTurns(std::chrono::microseconds turn, Clock now)
    : turn_(turn), now_(std::move(now)) {}

bool CommandTurns::add(std::function<void()> command) {
  const bool first = waiting_.empty();
  waiting_.push_back(std::move(command));
  return first;
}

bool CommandTurns::take_turn() {
  const auto end = now_() + turn_;
  do {
    if (waiting_.empty()) return false;
    // Taken off the queue before it runs: a command that adds another finds the queue as it is.
    auto command = std::move(waiting_.front());
    waiting_.pop_front();
    command();
  } while (now_() < end);
  return !waiting_.empty();
}

}  // namespace penlark::dispatch
