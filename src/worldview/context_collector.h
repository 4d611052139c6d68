// What each inference layer reads of the story bible before it builds its prompt. Reading
// fails only when the book cannot be read or is not the user's (and, for the summary layer,
// when its chapter list cannot be read); every other missing piece becomes a fixed text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/expected.h"

namespace penlark::worldview {

struct RealtimeContext {
  std::string book_title;
  std::string book_type;
  std::string world_snapshot;
};

struct SummaryContext {
  std::string book_title;
  std::string book_type;
  std::string volume_snapshot;
  std::vector<std::string> chapter_summaries;
  std::string character_states;
};

struct VolumeContext {
  std::string book_title;
  std::string book_type;
  std::string previous_snapshot;
  std::vector<std::string> volume_summary;
  std::string core_character_arcs;
};

struct GlobalContext {
  std::string book_title;
  std::string book_type;
  std::string global_snapshot;
  std::vector<std::string> volume_snapshots;
  std::string main_quest_status;
};

struct ContextCollector {
  std::string db_path;
};

namespace inference_flow {

Expected<RealtimeContext, std::string> collect_realtime_context(const ContextCollector& c,
                                                                int64_t user_id, int64_t book_id,
                                                                int32_t chapter_index);
// The range is by position in the book's chapter list, both ends included.
Expected<SummaryContext, std::string> collect_summary_context(const ContextCollector& c,
                                                              int64_t user_id, int64_t book_id,
                                                              int32_t range_start,
                                                              int32_t range_end);
Expected<VolumeContext, std::string> collect_volume_context(const ContextCollector& c,
                                                            int64_t user_id, int64_t book_id,
                                                            int32_t volume_index);
Expected<GlobalContext, std::string> collect_global_context(const ContextCollector& c,
                                                            int64_t user_id, int64_t book_id);

}  // namespace inference_flow
}  // namespace penlark::worldview
