// The structured arguments of the manuscript commands, read from JSON under "request".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_decode.h"
#include "records/manuscript.h"

namespace penlark {

// Argument of save_layer_state: the layers as they are stored; camel-case keys ("struct
// SaveLayerStateRequest").
using SaveLayerStateRequest = LayerStateFields;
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
