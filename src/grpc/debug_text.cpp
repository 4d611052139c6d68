#include "grpc/debug_text.h"

#include <fmt/format.h>

#include "grpc/status_text.h"

namespace penlark::rpc {

namespace {

template <class Map>
std::string map_text(const Map& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : map) {
    if (!first) out += ", ";
    first = false;
    out += debug_quote(k) + ": " + debug_quote(v);
  }
  return out + "}";
}

}  // namespace

std::string debug_text(const writing_tool::GetToolsRequest& r) {
  return fmt::format("GetToolsRequest {{ r#type: {}, status: {} }}", debug_quote(r.type()),
                     r.status());
}

std::string debug_text(const writing_tool::GetToolNodesRequest& r) {
  return fmt::format("GetToolNodesRequest {{ tool_id: {} }}", r.tool_id());
}

std::string debug_text(const writing_tool::GenerateWithToolRequest& r) {
  return fmt::format("GenerateWithToolRequest {{ tool_id: {}, params: {} }}", r.tool_id(),
                     map_text(r.params()));
}

std::string debug_text(const hot_idea::GetHotIdeasRequest& r) {
  return fmt::format("GetHotIdeasRequest {{ book_type: {}, status: {}, page: {}, page_size: {} }}",
                     debug_quote(r.book_type()), r.status(), r.page(), r.page_size());
}

std::string debug_text(const hot_idea::GetHotIdeaDetailRequest& r) {
  return fmt::format("GetHotIdeaDetailRequest {{ id: {} }}", r.id());
}

std::string debug_text(const feedback::SubmitFeedbackRequest& r) {
  return fmt::format("SubmitFeedbackRequest {{ user_id: {}, content: {}, feedback_type: {} }}",
                     r.user_id(), debug_quote(r.content()), debug_quote(r.feedback_type()));
}

std::string debug_text(const std::map<std::string, std::string>& map) { return map_text(map); }

}  // namespace penlark::rpc
