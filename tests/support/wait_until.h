// Waiting in tests for what another thread, server or process does. The polling lives here
// alone: a test names the event it waits for and how long it will wait at most.
#pragma once

#include <chrono>
#include <functional>

namespace penlark::testing {

// Polls `done` until it holds (true) or `bound` has passed (false).
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds bound = std::chrono::seconds(5));

// Polls `value` until it has not changed for `still` (or `bound` has passed) and returns it:
// for a count that comes to rest (a flood the servers have taken all they will of).
size_t wait_until_settled(const std::function<size_t()>& value, std::chrono::milliseconds still,
                          std::chrono::milliseconds bound);

}  // namespace penlark::testing
