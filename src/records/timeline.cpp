/*
 * Turns a timeline event into JSON through the shared record_text helper.
 */
#include "records/timeline.h"

#include "records/record_text.h"

namespace penlark {

void to_json(json& j, const TimelineEvent& e) { j = record_text::value_of<json>(e); }

}  // namespace penlark
