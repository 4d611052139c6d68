// UTC date-times as RFC 3339 text: "2025-03-01T08:30:05.123456700+00:00", the fraction
// written with the fewest of 0, 3, 6 or 9 digits that hold it exactly, the offset "+00:00"
// (replies) or "Z" (diagnostic lines).
#pragma once

#include <chrono>
#include <string>

namespace penlark {

std::string rfc3339_utc(std::chrono::system_clock::time_point t);
// The same date-time ending in "Z" instead of "+00:00", as diagnostic lines write it.
std::string rfc3339_utc_z(std::chrono::system_clock::time_point t);

}  // namespace penlark
