/*
 * Builds the JSON for foreshadowing records. The thread goes through value_of, so its value
 * follows the header's each_member list, while the stats and the suggestion have their keys
 * spelled out here.
 */
#include "records/foreshadowing.h"

#include "records/record_text.h"

namespace penlark {

void to_json(json& j, const Foreshadowing& f) { j = record_text::value_of<json>(f); }

void to_json(json& j, const ForeshadowingStats& s) {
  j = json::object();
  j["total"] = s.total;
  j["active"] = s.active;
  j["triggered"] = s.triggered;
  j["resolved"] = s.resolved;
  j["abandoned"] = s.abandoned;
  j["byType"] = s.by_type;
}

void to_json(ordered_json& j, const RecoverySuggestion& s) {
  j = ordered_json::object();
  j["foreshadowingId"] = s.foreshadowing_id;
  j["title"] = s.title;
  j["confidence"] = s.confidence;
  j["reason"] = s.reason;
  j["threadId"] = s.thread_id;
}

}  // namespace penlark
