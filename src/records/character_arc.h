// Where a character's arc stood at a chapter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace penlark {

struct CharacterArcSnapshot {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string character_id;
  int32_t chapter_index = 0;
  std::optional<std::string> arc_summary;
  std::optional<std::string> growth_stage;
  std::optional<std::string> unresolved_conflict;
  std::string created_at;  // "%Y-%m-%d %H:%M:%S" UTC
};

// Keys "id", "user_id", "book_id", "characterId", "chapterIndex", "arcSummary",
// "growthStage", "unresolvedConflict", "createdAt".
void to_json(json& j, const CharacterArcSnapshot& s);

}  // namespace penlark
