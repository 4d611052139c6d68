// Structured arguments of the arc, alias and extraction commands, and the character form
// of an extraction reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/json_decode.h"

namespace penlark {

struct CreateArcSnapshotRequest {
  int64_t book_id = 0;
  std::string character_id;
  int32_t chapter_index = 0;
  std::optional<std::string> arc_summary;
  std::optional<std::string> growth_stage;
  std::optional<std::string> unresolved_conflict;
};

// alias_type is required here although the column may hold NULL.
struct CreateCharacterAliasRequest {
  int64_t book_id = 0;
  std::string character_id;
  std::string alias;
  std::string alias_type;
};

struct ExistingCharacterInfo {
  std::string id;
  std::string name;
  std::optional<std::string> role_type;
};

struct ExtractCharactersRequest {
  int64_t chapter_id = 0;  // an integer here, unlike a presence log's chapter id
  std::string content;
  std::vector<ExistingCharacterInfo> existing_characters;
};

struct ExtractedCharacter {
  std::string id;
  std::string name;
  std::optional<std::string> role_type;
  int32_t importance = 0;
  std::optional<std::string> appearance;
  std::optional<std::string> personality;
  std::optional<std::string> background;

  bool operator==(const ExtractedCharacter&) const = default;
};

json_decode::DecodeStatus decode_value(const json& v, CreateArcSnapshotRequest& r);
json_decode::DecodeStatus decode_value(const json& v, CreateCharacterAliasRequest& r);
json_decode::DecodeStatus decode_value(const json& v, ExistingCharacterInfo& r);
json_decode::DecodeStatus decode_value(const json& v, ExtractCharactersRequest& r);
json_decode::DecodeStatus decode_value(const json& v, ExtractedCharacter& r);

// Written in declared order with every key present: "id", "name", "role_type",
// "importance", "appearance", "personality", "background". Reads back into an equal record.
void to_json(ordered_json& j, const ExtractedCharacter& c);

// The reply of a phased extraction: "new_characters", then "updated_characters".
struct CharacterExtractionResult {
  std::vector<ExtractedCharacter> new_characters;
  std::vector<ExtractedCharacter> updated_characters;
};

void to_json(ordered_json& j, const CharacterExtractionResult& r);

}  // namespace penlark
