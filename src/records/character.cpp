#include "records/character.h"

namespace penlark {

void to_json(json& j, const CharacterWithProfile& c) {
  j = json::object();
  j["id"] = c.id;
  j["user_id"] = c.user_id;
  j["book_id"] = c.book_id;
  j["name"] = c.name;
  j["role"] = opt(c.role_type);
  j["importance"] = c.importance;
  j["isActive"] = c.is_active;
  j["createdAt"] = c.created_at;
  j["appearance"] = opt(c.appearance);
  j["personality"] = opt(c.personality);
  j["background"] = opt(c.background);
}

}  // namespace penlark
