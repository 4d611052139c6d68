// The catalogue of AI writing tools and the input form of one tool, from the writing service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "dispatch/command.h"
#include "grpc/client.h"

namespace penlark::commands {

struct WritingToolItem {
  int64_t id = 0;
  std::string title;
  std::string description;
  std::optional<std::string> prompt_template;  // key left out when absent
  std::optional<std::string> type;             // key left out when absent
  int32_t sort = 0;
  int32_t status = 0;
};

struct ToolNodeItem {
  int64_t id = 0;
  int64_t tool_id = 0;
  std::string node_id;
  std::string type;
  std::string label;
  std::string placeholder;
  bool is_required = false;
  std::string default_value;
  std::vector<std::string> options;
  int32_t max_length = 0;
  std::string help_text;
  int32_t sort = 0;
};

ordered_json writing_tool_to_json(const WritingToolItem& item);
ordered_json tool_node_to_json(const ToolNodeItem& item);

// In the service's order; nothing is skipped or sorted.
Expected<std::vector<WritingToolItem>, std::string> get_writing_tools(GrpcClient& grpc);
Expected<std::vector<ToolNodeItem>, std::string> get_tool_nodes(GrpcClient& grpc, int64_t tool_id);

// get_writing_tools, get_tool_nodes
std::vector<dispatch::CommandSpec> writing_tool_commands();

}  // namespace penlark::commands
