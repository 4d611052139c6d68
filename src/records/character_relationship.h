// A directed relation from one character to another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace penlark {

struct CharacterRelationship {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string from_character_id;
  std::string to_character_id;
  std::string relation_type;
  int32_t trust_level = 0;
  std::optional<std::string> description;
  std::optional<std::string> source_chapter_id;  // the chapter's id as text
  std::optional<int32_t> source_chapter_index;
  std::string updated_at;  // "%Y-%m-%d %H:%M:%S" UTC
};

// Keys "id", "user_id", "book_id", "fromCharacterId", "toCharacterId", "relationType",
// "trustLevel", "description", "sourceChapterId", "sourceChapterIndex", "updatedAt".
void to_json(json& j, const CharacterRelationship& r);

}  // namespace penlark
