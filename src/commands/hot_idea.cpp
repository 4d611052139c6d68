#include "commands/hot_idea.h"

#include <fmt/format.h>

#include "commands/remote_reply.h"
#include "common/output_line.h"
#include "grpc/debug_text.h"
#include "grpc/service_calls.h"

namespace penlark::commands {

namespace {

std::string some_or_none(const std::optional<int32_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

Expected<HotIdeaClient, std::string> hot_idea_client(GrpcClient& grpc) {
  auto client = grpc_client_get_hot_idea_client(grpc);
  if (!client) {
    out_line("[ERROR] 获取热门灵感客户端失败: " + client.error());
    return fail("获取热门灵感客户端失败: " + client.error());
  }
  out_line("[DEBUG] 热门灵感客户端获取成功");
  return client;
}

}  // namespace

HotIdeaItem hot_idea_item_from(const hot_idea::HotIdeaInfo& info) {
  return HotIdeaItem{.id = info.id(),
                     .book_name = info.book_name(),
                     .book_type = info.book_type(),
                     .book_intro = info.book_intro(),
                     .book_image = info.book_image(),
                     .status = info.status(),
                     .created_at = info.created_at(),
                     .updated_at = info.updated_at()};
}

ordered_json hot_idea_to_json(const HotIdeaItem& item) {
  ordered_json j;
  j["id"] = item.id;
  j["book_name"] = item.book_name;
  j["book_type"] = item.book_type;
  j["book_intro"] = item.book_intro;
  j["book_image"] = item.book_image;
  j["status"] = item.status;
  j["created_at"] = item.created_at;
  j["updated_at"] = item.updated_at;
  return j;
}

Expected<std::vector<HotIdeaItem>, std::string> get_hot_ideas(GrpcClient& grpc,
                                                              std::optional<int32_t> page,
                                                              std::optional<int32_t> page_size) {
  out_line(fmt::format("[DEBUG] get_hot_ideas 被调用: page={}, page_size={}", some_or_none(page),
                       some_or_none(page_size)));
  auto client = PL_TRY(hot_idea_client(grpc));
  rpc::Request<hot_idea::GetHotIdeasRequest> request;
  request.message.set_book_type("");
  request.message.set_status(1);
  request.message.set_page(page.value_or(1));
  request.message.set_page_size(page_size.value_or(20));
  out_line("[DEBUG] 发送 gRPC 请求: " + rpc::debug_text(request.message));
  auto reply = PL_TRY(checked_reply(rpc::hot_idea_service_get_hot_ideas(client, request)));
  out_line(fmt::format("[DEBUG] gRPC 响应成功，返回 {} 个灵感", reply.ideas_size()));
  std::vector<HotIdeaItem> items;
  for (const auto& idea : reply.ideas()) items.push_back(hot_idea_item_from(idea));
  out_line(fmt::format("[DEBUG] 转换后返回 {} 个 HotIdeaItem", items.size()));
  return items;
}

Expected<HotIdeaItem, std::string> get_hot_idea_detail(GrpcClient& grpc, int64_t id) {
  out_line(fmt::format("[DEBUG] get_hot_idea_detail 被调用: id={}", id));
  auto client = PL_TRY(hot_idea_client(grpc));
  rpc::Request<hot_idea::GetHotIdeaDetailRequest> request;
  request.message.set_id(id);
  out_line("[DEBUG] 发送 gRPC 请求: " + rpc::debug_text(request.message));
  auto reply = PL_TRY(checked_reply(rpc::hot_idea_service_get_hot_idea_detail(client, request)));
  out_line("[DEBUG] gRPC 响应成功");
  if (!reply.has_idea()) {
    out_line("[ERROR] 响应中缺少 idea 数据");
    return fail("灵感不存在");
  }
  auto item = hot_idea_item_from(reply.idea());
  out_line(fmt::format("[DEBUG] 返回 HotIdeaItem: id={}", item.id));
  return item;
}

std::vector<dispatch::CommandSpec> hot_idea_commands() {
  using dispatch::Args;
  using dispatch::CommandContext;
  using dispatch::CommandResult;
  using dispatch::Mode;
  return {
      {"get_hot_ideas", Mode::Remote,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto page = PL_TRY(args.get<std::optional<int32_t>>("page"));
         auto page_size = PL_TRY(args.get<std::optional<int32_t>>("pageSize"));
         auto items = PL_TRY(get_hot_ideas(*ctx.state().grpc, page, page_size));
         auto list = ordered_json::array();
         for (const auto& item : items) list.push_back(hot_idea_to_json(item));
         return dispatch::answer(list);
       }},
      {"get_hot_idea_detail", Mode::Remote,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto id = PL_TRY(args.get<int64_t>("id"));
         auto item = PL_TRY(get_hot_idea_detail(*ctx.state().grpc, id));
         return dispatch::answer(hot_idea_to_json(item));
       }},
  };
}

}  // namespace penlark::commands
