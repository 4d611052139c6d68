// Structured arguments of the character state, presence and relationship commands.
//
// Each type is read by the shared record reader (common/json_decode.h): an object by its
// snake_case keys or an array of its members in declared order. std::optional members may
// be left out or null; every other member is required.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_decode.h"

namespace penlark {

struct SaveCharacterStateRequest {
  std::string character_id;
  int64_t book_id = 0;
  std::optional<std::string> physical_state;
  std::optional<std::string> mental_state;
  std::optional<std::string> motivation;
  std::optional<std::string> last_location;
  std::optional<std::string> source_chapter_id;
  std::optional<int32_t> source_chapter_index;
};

struct UpdateCharacterStateRequest {
  std::string character_id;
  std::optional<std::string> physical_state;
  std::optional<std::string> mental_state;
  std::optional<std::string> motivation;
  std::optional<std::string> last_location;
  std::optional<std::string> source_chapter_id;
  std::optional<int32_t> source_chapter_index;
};

struct CreatePresenceLogRequest {
  int64_t book_id = 0;
  std::string character_id;
  std::string chapter_id;  // text, unlike the manuscript's chapter ids
  int32_t chapter_index = 0;
  std::string presence_type;
  std::string action_summary;
  std::optional<std::string> location;
  std::optional<std::string> target_character_id;
};

struct UpdateRelationshipRequest {
  std::string id;
  std::string relation_type;
  int32_t trust_level = 0;
  std::optional<std::string> description;
};

struct CreateRelationshipRequest {
  int64_t book_id = 0;
  std::string from_character_id;
  std::string to_character_id;
  std::string relation_type;
  int32_t trust_level = 0;
  std::optional<std::string> description;
  std::optional<std::string> source_chapter_id;
  std::optional<int32_t> source_chapter_index;
};

// Readers found by dispatch::Args::get<T> through argument-dependent lookup.
json_decode::DecodeStatus decode_value(const json& v, SaveCharacterStateRequest& r);
json_decode::DecodeStatus decode_value(const json& v, UpdateCharacterStateRequest& r);
json_decode::DecodeStatus decode_value(const json& v, CreatePresenceLogRequest& r);
json_decode::DecodeStatus decode_value(const json& v, UpdateRelationshipRequest& r);
json_decode::DecodeStatus decode_value(const json& v, CreateRelationshipRequest& r);

}  // namespace penlark
