#include "support/wait_until.h"

#include <thread>

namespace penlark::testing {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(5);

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

size_t wait_until_settled(const std::function<size_t()>& value, std::chrono::milliseconds still,
                          std::chrono::milliseconds bound) {
  size_t last = value();
  auto now = std::chrono::steady_clock::now();
  auto still_since = now;
  const auto until = now + bound;
  while (now < until) {
    std::this_thread::sleep_for(kPoll);
    now = std::chrono::steady_clock::now();
    size_t current = value();
    if (current != last) {
      last = current;
      still_since = now;
    } else if (now - still_since >= still) {
      break;
    }
  }
  return last;
}

}  // namespace penlark::testing
