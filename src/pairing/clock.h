// The UTC clock the pairing state and the progress tracker read; tests pass their own.
#pragma once

#include <chrono>
#include <functional>

namespace penlark {

using UtcTime = std::chrono::system_clock::time_point;
using UtcClock = std::function<UtcTime()>;

inline UtcClock system_utc_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

}  // namespace penlark
