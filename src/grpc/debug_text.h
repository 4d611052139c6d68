// The debug texts of the request messages shown by the commands' request lines, e.g.
// GetToolsRequest { r#type: "", status: 1 }.
#pragma once

#include <map>
#include <string>

#include "proto/feedback.pb.h"
#include "proto/hot_idea.pb.h"
#include "proto/writing_tool.pb.h"

namespace penlark::rpc {

std::string debug_text(const writing_tool::GetToolsRequest& r);
std::string debug_text(const writing_tool::GetToolNodesRequest& r);
std::string debug_text(const writing_tool::GenerateWithToolRequest& r);
std::string debug_text(const hot_idea::GetHotIdeasRequest& r);
std::string debug_text(const hot_idea::GetHotIdeaDetailRequest& r);
std::string debug_text(const feedback::SubmitFeedbackRequest& r);

// {"key": "value", ...}
std::string debug_text(const std::map<std::string, std::string>& map);

}  // namespace penlark::rpc
