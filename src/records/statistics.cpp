/*
 * Writes the writing statistics, the points of the speed chart and the character appearance counts
 * as JSON. The figures are copied as they were filled in, with nothing computed or checked here.
 */
#include "records/statistics.h"

namespace penlark {

void to_json(json& j, const WritingStats& s) {
  j = json::object();
  j["totalWords"] = s.total_words;
  j["todayWords"] = s.today_words;
  j["weekWords"] = s.week_words;
  j["monthWords"] = s.month_words;
  j["totalChapters"] = s.total_chapters;
  j["publishedChapters"] = s.published_chapters;
  j["avgWordsPerChapter"] = s.avg_words_per_chapter;
  j["writingDays"] = s.writing_days;
  j["avgWordsPerDay"] = s.avg_words_per_day;
  j["maxWordCount"] = s.max_word_count;
  j["currentStreak"] = s.current_streak;
  j["longestStreak"] = s.longest_streak;
  // The one optional among these figures: null when no first date is set.
  j["firstWriteDate"] = opt(s.first_write_date);
}

void to_json(json& j, const WritingSpeedDataPoint& p) {
  j = json::object();
  j["date"] = p.date;
  j["words"] = p.words;
}

void to_json(json& j, const CharacterFrequencyData& c) {
  j = json::object();
  j["characterId"] = c.character_id;
  j["characterName"] = c.character_name;
  j["appearanceCount"] = c.appearance_count;
}

}  // namespace penlark
