// The four reaches of worldview inference and which of them a saved chapter sets off.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace penlark::worldview {

enum class InferenceLayer : uint8_t { Realtime = 0, Summary = 1, Volume = 2, Global = 3 };

// "realtime", "summary", "volume", "global": the words of replies and log rows.
std::string_view layer_word(InferenceLayer layer);
// "Realtime", "Summary", "Volume", "Global": as the plan's diagnostic line shows them.
std::string_view layer_variant_name(InferenceLayer layer);

// Realtime always; above index 0 also Summary for a multiple of 10, Volume for a multiple
// of 100 and Global for a multiple of 500, in that order.
std::vector<InferenceLayer> plan_inference_layers(int32_t chapter_index);

// Chapter i (from 1) lies in volume (i - 1) / 100; an index of 0 or less is volume 0.
int32_t volume_of(int32_t chapter_index);

}  // namespace penlark::worldview
