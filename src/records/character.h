// Characters and their profiles as the character repository writes and reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace penlark {

// One characters row. Times are "%Y-%m-%d %H:%M:%S" UTC text; the table keeps Unix seconds.
struct Character {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string name;
  std::optional<std::string> role_type;
  int32_t importance = 0;
  bool is_active = true;
  std::string created_at;
};

// One character_profiles row, keyed by its character; only ever written whole.
struct CharacterProfile {
  std::string character_id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::optional<std::string> appearance;
  std::optional<std::string> personality;
  std::optional<std::string> background;
  std::optional<std::string> core_belief;
  std::optional<std::string> speech_style;
  std::optional<std::string> fixed_constraints;
};

// A character joined with the three profile texts the interface shows.
struct CharacterWithProfile {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string name;
  std::optional<std::string> role_type;
  int32_t importance = 0;
  bool is_active = true;
  std::string created_at;
  std::optional<std::string> appearance;
  std::optional<std::string> personality;
  std::optional<std::string> background;
};

// Keys "id", "user_id", "book_id", "name", "role", "importance", "isActive", "createdAt",
// "appearance", "personality", "background"; absent values are null.
void to_json(json& j, const CharacterWithProfile& c);

// The members in the byte order of their keys (see records/record_text.h).
template <class F>
void each_member(const CharacterWithProfile& c, F&& f) {
  f("appearance", c.appearance);
  f("background", c.background);
  f("book_id", c.book_id);
  f("createdAt", c.created_at);
  f("id", c.id);
  f("importance", c.importance);
  f("isActive", c.is_active);
  f("name", c.name);
  f("personality", c.personality);
  f("role", c.role_type);
  f("user_id", c.user_id);
}

}  // namespace penlark
