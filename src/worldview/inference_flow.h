// Layered worldview inference after a chapter is saved: the layer plan, one model call per
// layer, the parse and the merge of each reply, snapshots and the inference log.
//
// The model is a dependency: the command hands in the real streamed chat call, tests a
// scripted one. Runs of one book are serialised (book_runs.h); each layer's writes (merge,
// snapshot, success log) go in one transaction. Earlier layers' rows stay when a later
// layer fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/expected.h"
#include "common/json.h"
#include "worldview/context_collector.h"
#include "worldview/merge.h"

namespace penlark::worldview {

// Prompt in, the whole reply text or an error text out. May be called again and again;
// each call is independent.
using AiCaller = std::function<Expected<std::string, std::string>(std::string prompt)>;

struct InferenceFlow {
  explicit InferenceFlow(std::string path) : db_path(path), collector{std::move(path)} {}

  std::string db_path;
  ContextCollector collector;
  std::optional<AiCaller> ai_caller;          // set once, before the first layer
  SteadyClock clock = system_steady_clock();  // times each layer for its log row
  UtcClock utc_clock = system_utc_clock();    // stamps the rows a layer writes
};

struct InferenceLevelResult {
  std::string level;
  int32_t world_elements = 0;
  int32_t quest_nodes = 0;
  int32_t token_count = 0;  // of the reply, not of the prompt
};

struct InferenceResponse {
  std::vector<InferenceLevelResult> levels;
  bool success = true;
};

// {"levels":[{"level","world_elements","quest_nodes","token_count"}...],"success":true}
ordered_json inference_response_json(const InferenceResponse& r);

// What a layer run wrote and the reply's token estimate.
struct LayerOutcome {
  MergeResult written;
  int32_t token_count = 0;
};

namespace inference_flow {

// "AI 调用器未设置" without a caller; otherwise the caller's result unchanged.
Expected<std::string, std::string> call_ai(const InferenceFlow& flow, const std::string& prompt);

Expected<LayerOutcome, std::string> run_realtime_layer(const InferenceFlow& flow,
                                                       const std::string& chapter_summary,
                                                       int64_t user_id, int64_t book_id,
                                                       int32_t chapter_index);
Expected<LayerOutcome, std::string> run_summary_layer(const InferenceFlow& flow, int64_t user_id,
                                                      int64_t book_id, int32_t first_chapter,
                                                      int32_t last_chapter);
Expected<LayerOutcome, std::string> run_volume_layer(const InferenceFlow& flow, int64_t user_id,
                                                     int64_t book_id, int32_t volume_index);
Expected<LayerOutcome, std::string> run_global_layer(const InferenceFlow& flow, int64_t user_id,
                                                     int64_t book_id);

// Every planned layer in order; the first failing layer ends the run with its error text.
Expected<InferenceResponse, std::string> run_planned_layers(const InferenceFlow& flow,
                                                            const std::string& chapter_summary,
                                                            int32_t chapter_index, int64_t user_id,
                                                            int64_t book_id);

}  // namespace inference_flow
}  // namespace penlark::worldview
