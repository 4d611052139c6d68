// Another name of a character, with its kind.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"

namespace penlark {

struct CharacterAlias {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string character_id;
  std::string alias;
  std::string alias_type;
  std::string created_at;  // "%Y-%m-%d %H:%M:%S" UTC
};

// Keys "id", "user_id", "book_id", "characterId", "alias", "aliasType", "createdAt".
void to_json(json& j, const CharacterAlias& a);

}  // namespace penlark
