#include "common/rfc3339.h"

#include <fmt/format.h>

#include <cstdint>

namespace penlark {

namespace {

std::string utc_text(std::chrono::system_clock::time_point t, const char* offset) {
  using namespace std::chrono;
  auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns_total / 1'000'000'000;
  int64_t ns = ns_total % 1'000'000'000;
  if (ns < 0) {
    ns += 1'000'000'000;
    --secs;
  }
  const sys_seconds s{seconds(secs)};
  const auto day = floor<days>(s);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{s - day};
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (ns != 0) {
    if (ns % 1'000'000 == 0) {
      out += fmt::format(".{:03}", ns / 1'000'000);
    } else if (ns % 1'000 == 0) {
      out += fmt::format(".{:06}", ns / 1'000);
    } else {
      out += fmt::format(".{:09}", ns);
    }
  }
  out += offset;
  return out;
}

}  // namespace

std::string rfc3339_utc(std::chrono::system_clock::time_point t) { return utc_text(t, "+00:00"); }

std::string rfc3339_utc_z(std::chrono::system_clock::time_point t) { return utc_text(t, "Z"); }

}  // namespace penlark
