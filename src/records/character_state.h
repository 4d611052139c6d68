// The current state of a character, one row per character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace penlark {

struct CharacterState {
  std::string character_id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::optional<std::string> physical_state;
  std::optional<std::string> mental_state;
  std::optional<std::string> motivation;
  std::optional<std::string> last_location;
  std::optional<std::string> source_chapter_id;
  std::optional<int32_t> source_chapter_index;
  std::string updated_at;  // "%Y-%m-%d %H:%M:%S" UTC
};

// Keys "characterId", "user_id", "book_id", "physicalState", "mentalState", "motivation",
// "lastLocation", "sourceChapterId", "sourceChapterIndex", "updatedAt".
void to_json(json& j, const CharacterState& s);

}  // namespace penlark
