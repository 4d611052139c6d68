/*
 * Turns a chapter's index into the layers to run and the volume it falls in, and gives each layer
 * its two spellings.
 */
#include "worldview/inference_layer.h"

namespace penlark::worldview {

std::string_view layer_word(InferenceLayer layer) {
  switch (layer) {
    case InferenceLayer::Realtime:
      return "realtime";
    case InferenceLayer::Summary:
      return "summary";
    case InferenceLayer::Volume:
      return "volume";
    case InferenceLayer::Global:
      break;
  }
  return "global";
}

std::string_view layer_variant_name(InferenceLayer layer) {
  switch (layer) {
    case InferenceLayer::Realtime:
      return "Realtime";
    case InferenceLayer::Summary:
      return "Summary";
    case InferenceLayer::Volume:
      return "Volume";
    case InferenceLayer::Global:
      break;
  }
  return "Global";
}

std::vector<InferenceLayer> plan_inference_layers(int32_t chapter_index) {
  std::vector<InferenceLayer> plan{InferenceLayer::Realtime};
  // 0 % 10 is 0 in C++, so without this return index 0 would plan all four layers.
  if (chapter_index <= 0) return plan;
  if (chapter_index % 10 == 0) plan.push_back(InferenceLayer::Summary);
  if (chapter_index % 100 == 0) plan.push_back(InferenceLayer::Volume);
  // 500 passes all three tests and plans four layers; 100 stops at Volume.
  if (chapter_index % 500 == 0) plan.push_back(InferenceLayer::Global);
  return plan;
}

int32_t volume_of(int32_t chapter_index) {
  // Subtracting 1 keeps chapter 100 in volume 0; chapter 101 opens volume 1.
  return chapter_index > 0 ? (chapter_index - 1) / 100 : 0;
}

}  // namespace penlark::worldview
