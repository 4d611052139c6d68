// The structured arguments of the manuscript commands, read from JSON under "request".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_decode.h"

namespace penlark {

// Argument of save_layer_state; camel-case keys ("struct SaveLayerStateRequest").
struct SaveLayerStateRequest {
  int64_t user_id = 0;
  int64_t chapter_id = 0;
  int32_t schema_version = 0;
  std::string layer1_tone;
  std::string layer1_narrative_style;
  std::string layer2_unresolved_threads;
  std::string layer2_arc_phase;
  std::string layer3_location;
  std::string layer3_time;
  std::string layer3_emotional_baseline;
  std::string layer3_scene_status;
  std::optional<std::string> previous_scene_summary;
  std::optional<std::string> foreshadowing_hints;
  std::optional<int32_t> time_elapsed_hours;
};
json_decode::DecodeStatus decode_value(const json& v, SaveLayerStateRequest& r);

// Argument of save_plot_guide; snake-case keys ("struct SavePlotGuideRequest").
struct SavePlotGuideRequest {
  int64_t book_id = 0;
  std::optional<int64_t> chapter_id;
  std::string intent_type;
  std::optional<std::string> plot_direction;
  std::optional<std::vector<std::string>> must_include;
  std::optional<std::vector<std::string>> must_avoid;
  int32_t emotion_curve_start = 0;
  int32_t emotion_curve_end = 0;
};
json_decode::DecodeStatus decode_value(const json& v, SavePlotGuideRequest& r);

}  // namespace penlark
