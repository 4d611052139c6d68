// Writing one layer's outcome into the story bible: the merge of parsed elements and quests
// (known ones updated, new ones inserted as "inferred"), world snapshots and the inference
// log. The connection forms run inside the caller's transaction; single failed writes are
// skipped, never reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "database/connection.h"
#include "records/quest.h"
#include "records/world.h"
#include "worldview/inference_layer.h"
#include "worldview/response_parser.h"

namespace penlark::worldview {

// The rows one merge wrote, each in the order written.
struct MergeResult {
  std::vector<WorldElement> elements;
  std::vector<QuestNode> quests;
};

enum class InferenceStatus { Success, Failed };

namespace inference_flow {

// Every row written is stamped with `now` (Unix seconds).
MergeResult apply_inference_result(db::Connection& conn, int64_t user_id, int64_t book_id,
                                   int32_t chapter_index, int32_t volume_index,
                                   const InferenceParseResult& parsed, int64_t now);

// Stored cut to 500 bytes with version 1; earlier snapshots of the volume stay.
Status<std::string> save_volume_snapshot(db::Connection& conn, int64_t user_id, int64_t book_id,
                                         int32_t volume_index, std::string_view content,
                                         int32_t chapter_index, int64_t now);
// Stored cut to 1500 bytes with the book's newest global version + 1 (1 when none).
Status<std::string> save_global_snapshot(db::Connection& conn, int64_t user_id, int64_t book_id,
                                         std::string_view content, int32_t chapter_index,
                                         int64_t now);

Status<std::string> log_inference(db::Connection& conn, int64_t user_id, int64_t book_id,
                                  InferenceLayer layer, int32_t start_chapter, int32_t end_chapter,
                                  int32_t prompt_tokens, int32_t response_tokens,
                                  int64_t duration_ms, InferenceStatus status,
                                  const std::optional<std::string>& error_message, int64_t now);

// Share of distinct characters two names have in common after Unicode lower-casing:
// |A ∩ B| / |A ∪ B|. A quest matches a stored one only above 0.8.
double quest_name_similarity(std::string_view a, std::string_view b);

}  // namespace inference_flow
}  // namespace penlark::worldview
