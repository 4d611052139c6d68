// One appearance of a character in a chapter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace penlark {

struct CharacterPresenceLog {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string character_id;
  std::string chapter_id;  // the chapter's id as text
  int32_t chapter_index = 0;
  std::string presence_type;
  std::string action_summary;
  std::optional<std::string> location;
  std::optional<std::string> target_character_id;
  std::string created_at;  // "%Y-%m-%d %H:%M:%S" UTC
};

// Keys "id", "user_id", "book_id", "characterId", "chapterId", "chapterIndex",
// "presenceType", "actionSummary", "location", "targetCharacterId", "createdAt".
void to_json(json& j, const CharacterPresenceLog& p);

}  // namespace penlark
