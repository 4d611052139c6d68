// What layered inference records beside the world elements: snapshots and per-layer logs.
// Both carry created_at as "%Y-%m-%d %H:%M:%S" text and the tables keep that text as is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace penlark {

struct WorldSnapshot {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string snapshot_type;  // "global" or "volume"
  std::optional<int32_t> volume_index;
  std::string content;
  int32_t content_length = 0;
  int32_t chapter_index_at = 0;
  int32_t version = 1;
  std::string created_at;
};

struct InferenceLog {
  std::string id;
  int64_t user_id = 0;
  int64_t book_id = 0;
  std::string inference_level;  // "realtime", "summary", "volume", "global"
  int32_t chapter_index_start = 0;
  int32_t chapter_index_end = 0;
  int32_t prompt_tokens = 0;
  int32_t response_tokens = 0;
  int64_t duration_ms = 0;
  std::string status;  // "success", "partial", "failed"
  std::optional<std::string> error_message;
  std::string created_at;
};

}  // namespace penlark
