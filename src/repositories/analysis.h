// Writing statistics of a book, computed from chapters and character_presence_logs on
// request. Writing days are UTC calendar dates of chapters' created_at ("%Y-%m-%d").
// Every function opens its own connection and returns the database failure unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/statistics.h"

namespace penlark::repositories::analysis {

db::DbResult<WritingStats> get_writing_stats(const std::string& path, int64_t book_id, int64_t now);

// Words per writing day, oldest first; days > 0 keeps only the last days × 24 hours.
db::DbResult<std::vector<WritingSpeedDataPoint>> get_writing_speed(const std::string& path,
                                                                   int64_t book_id, int64_t days);

// The ten characters with the most presence entries of the user in the book, most first,
// among the characters that still exist.
db::DbResult<std::vector<CharacterFrequencyData>> get_character_frequency(const std::string& path,
                                                                          int64_t book_id,
                                                                          int64_t user_id);

struct Streaks {
  int64_t current = 0;
  int64_t longest = 0;
};

// Over writing days ("%Y-%m-%d"; others are dropped), with "today" given as days since
// 1970-01-01. The current streak must reach today or yesterday and bridges one missing day;
// the longest counts consecutive days only.
Streaks compute_streaks(const std::vector<std::string>& dates, int64_t today);

}  // namespace penlark::repositories::analysis
