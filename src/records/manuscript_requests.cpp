/*
 * Decodes the arguments of the two save commands from JSON. Each decoder pairs a key with the
 * member it fills and hands the list to json_decode::read_record, whose status goes back to the
 * caller unchanged. The key spelling differs between the two, camel case for layers and snake case
 * for plot guides, and must stay as the sender writes it.
 */
#include "records/manuscript_requests.h"

namespace penlark {

using json_decode::field;

// The request type is an alias of LayerStateFields, so this overload serves that struct under
// either name. The keys match those to_json writes for a LayerState, apart from the row's id,
// which a request doesn't carry.
json_decode::DecodeStatus decode_value(const json& v, SaveLayerStateRequest& r) {
  return json_decode::read_record(v, "SaveLayerStateRequest",
                                  {
                                      field("userId", r.user_id),
                                      field("chapterId", r.chapter_id),
                                      field("schemaVersion", r.schema_version),
                                      field("layer1Tone", r.layer1_tone),
                                      field("layer1NarrativeStyle", r.layer1_narrative_style),
                                      field("layer2UnresolvedThreads", r.layer2_unresolved_threads),
                                      field("layer2ArcPhase", r.layer2_arc_phase),
                                      field("layer3Location", r.layer3_location),
                                      field("layer3Time", r.layer3_time),
                                      field("layer3EmotionalBaseline", r.layer3_emotional_baseline),
                                      field("layer3SceneStatus", r.layer3_scene_status),
                                      field("previousSceneSummary", r.previous_scene_summary),
                                      field("foreshadowingHints", r.foreshadowing_hints),
                                      field("timeElapsedHours", r.time_elapsed_hours),
                                  });
}

// Here must_include and must_avoid are lists of strings, while PlotGuide holds each as a single
// text, so the two types can't be assigned member to member.
json_decode::DecodeStatus decode_value(const json& v, SavePlotGuideRequest& r) {
  return json_decode::read_record(v, "SavePlotGuideRequest",
                                  {
                                      field("book_id", r.book_id),
                                      field("chapter_id", r.chapter_id),
                                      field("intent_type", r.intent_type),
                                      field("plot_direction", r.plot_direction),
                                      field("must_include", r.must_include),
                                      field("must_avoid", r.must_avoid),
                                      field("emotion_curve_start", r.emotion_curve_start),
                                      field("emotion_curve_end", r.emotion_curve_end),
                                  });
}

}  // namespace penlark
