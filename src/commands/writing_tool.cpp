#include "commands/writing_tool.h"

#include <fmt/format.h>

#include "commands/remote_reply.h"
#include "common/output_line.h"
#include "grpc/debug_text.h"
#include "grpc/service_calls.h"

namespace penlark::commands {

ordered_json writing_tool_to_json(const WritingToolItem& item) {
  ordered_json j;
  j["id"] = item.id;
  j["title"] = item.title;
  j["description"] = item.description;
  if (item.prompt_template) j["prompt_template"] = *item.prompt_template;
  if (item.type) j["type"] = *item.type;
  j["sort"] = item.sort;
  j["status"] = item.status;
  return j;
}

ordered_json tool_node_to_json(const ToolNodeItem& item) {
  ordered_json j;
  j["id"] = item.id;
  j["tool_id"] = item.tool_id;
  j["node_id"] = item.node_id;
  j["type"] = item.type;
  j["label"] = item.label;
  j["placeholder"] = item.placeholder;
  j["is_required"] = item.is_required;
  j["default_value"] = item.default_value;
  j["options"] = item.options;
  j["max_length"] = item.max_length;
  j["help_text"] = item.help_text;
  j["sort"] = item.sort;
  return j;
}

Expected<std::vector<WritingToolItem>, std::string> get_writing_tools(GrpcClient& grpc) {
  out_line("[DEBUG] get_writing_tools 被调用");
  auto client = PL_TRY(logged_writing_tool_client(grpc));
  out_line("[DEBUG] 写作工具客户端获取成功");
  rpc::Request<writing_tool::GetToolsRequest> request;
  request.message.set_type("");
  request.message.set_status(1);
  out_line("[DEBUG] 发送 gRPC 请求: " + rpc::debug_text(request.message));
  auto reply = PL_TRY(checked_reply(rpc::writing_tool_service_get_tools(client, request)));
  out_line(fmt::format("[DEBUG] gRPC 响应成功，返回 {} 个工具", reply.tools_size()));
  std::vector<WritingToolItem> items;
  for (const auto& t : reply.tools())
    items.push_back(WritingToolItem{.id = t.id(),
                                    .title = t.title(),
                                    .description = t.description(),
                                    .prompt_template = t.prompt_template(),
                                    .type = t.type(),
                                    .sort = t.sort(),
                                    .status = t.status()});
  out_line(fmt::format("[DEBUG] 转换后返回 {} 个 WritingToolItem", items.size()));
  return items;
}

Expected<std::vector<ToolNodeItem>, std::string> get_tool_nodes(GrpcClient& grpc, int64_t tool_id) {
  out_line(fmt::format("[DEBUG] get_tool_nodes 被调用: tool_id={}", tool_id));
  auto client = PL_TRY(logged_writing_tool_client(grpc));
  rpc::Request<writing_tool::GetToolNodesRequest> request;
  request.message.set_tool_id(tool_id);
  out_line("[DEBUG] 发送 gRPC 请求: " + rpc::debug_text(request.message));
  auto reply = PL_TRY(checked_reply(rpc::writing_tool_service_get_tool_nodes(client, request)));
  out_line(fmt::format("[DEBUG] gRPC 响应成功，返回 {} 个节点", reply.nodes_size()));
  std::vector<ToolNodeItem> items;
  for (const auto& n : reply.nodes())
    items.push_back(ToolNodeItem{.id = n.id(),
                                 .tool_id = n.tool_id(),
                                 .node_id = n.node_id(),
                                 .type = n.type(),
                                 .label = n.label(),
                                 .placeholder = n.placeholder(),
                                 .is_required = n.required(),
                                 .default_value = n.default_value(),
                                 .options = {n.options().begin(), n.options().end()},
                                 .max_length = n.max_length(),
                                 .help_text = n.help_text(),
                                 .sort = n.sort()});
  out_line(fmt::format("[DEBUG] 转换后返回 {} 个 ToolNodeItem", items.size()));
  return items;
}

std::vector<dispatch::CommandSpec> writing_tool_commands() {
  using dispatch::Args;
  using dispatch::CommandContext;
  using dispatch::CommandResult;
  using dispatch::Mode;
  return {
      {"get_writing_tools", Mode::Remote,
       [](CommandContext& ctx, const Args&) -> CommandResult {
         auto items = PL_TRY(get_writing_tools(*ctx.state().grpc));
         auto list = ordered_json::array();
         for (const auto& item : items) list.push_back(writing_tool_to_json(item));
         return dispatch::answer(list);
       }},
      {"get_tool_nodes", Mode::Remote,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto tool_id = PL_TRY(args.get<int64_t>("toolId"));
         auto items = PL_TRY(get_tool_nodes(*ctx.state().grpc, tool_id));
         auto list = ordered_json::array();
         for (const auto& item : items) list.push_back(tool_node_to_json(item));
         return dispatch::answer(list);
       }},
  };
}

}  // namespace penlark::commands
