// Writing statistics of a book, computed on request and never stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace penlark {

struct WritingStats {
  int64_t total_words = 0;
  int64_t today_words = 0;
  int64_t week_words = 0;
  int64_t month_words = 0;
  int64_t total_chapters = 0;
  int64_t published_chapters = 0;
  int64_t avg_words_per_chapter = 0;
  int64_t writing_days = 0;
  int64_t avg_words_per_day = 0;
  int64_t max_word_count = 0;
  int64_t current_streak = 0;
  int64_t longest_streak = 0;
  std::optional<std::string> first_write_date;  // "%Y-%m-%d"
};

// Words written on one UTC calendar day.
struct WritingSpeedDataPoint {
  std::string date;  // "%Y-%m-%d"
  int64_t words = 0;
};

struct CharacterFrequencyData {
  std::string character_id;
  std::string character_name;
  int64_t appearance_count = 0;
};

// camelCase keys named after the members ("totalWords", ..., "firstWriteDate").
void to_json(json& j, const WritingStats& s);
// Keys "date", "words".
void to_json(json& j, const WritingSpeedDataPoint& p);
// Keys "characterId", "characterName", "appearanceCount".
void to_json(json& j, const CharacterFrequencyData& c);

}  // namespace penlark
