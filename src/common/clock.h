// The UTC clock the parts that read "now" take; tests pass their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace penlark {

using UtcTime = std::chrono::system_clock::time_point;
using UtcClock = std::function<UtcTime()>;

inline UtcClock system_utc_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

// A time as the store keeps it: whole Unix seconds.
inline int64_t unix_seconds(UtcTime t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// For waits and durations, which a change of the wall clock must not stretch.
using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyClock = std::function<SteadyTime()>;

inline SteadyClock system_steady_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace penlark
