// Conversions between stored Unix seconds and the "%Y-%m-%d %H:%M:%S" UTC text of records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace penlark {

// The record time text held in place, for rows written straight into a reply: no allocation.
class TimeText {
 public:
  std::string_view view() const { return {text_, size_}; }
  std::string str() const { return std::string(view()); }

 private:
  friend TimeText unix_time_text(int64_t seconds);
  char text_[31];
  unsigned char size_ = 0;
};

// Out-of-calendar values (outside years -262143..262142) give "1970-01-01 00:00:00".
TimeText unix_time_text(int64_t seconds);
inline std::string format_unix_timestamp(int64_t seconds) { return unix_time_text(seconds).str(); }

// Text that does not parse as the exact format gives the current time.
int64_t datetime_text_to_unix(std::string_view text);
// The same for a time that may be absent: an absent one stays absent.
inline std::optional<int64_t> optional_unix_time(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return datetime_text_to_unix(*text);
}

int64_t unix_now();

}  // namespace penlark
