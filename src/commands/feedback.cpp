#include "commands/feedback.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/output_line.h"
#include "grpc/auth.h"
#include "grpc/debug_text.h"
#include "grpc/service_calls.h"

namespace penlark::commands {

namespace {

// The content's code points (the text arrives as valid UTF-8 from the JSON reader).
std::vector<UChar32> code_points(const std::string& s) {
  std::vector<UChar32> out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    out.push_back(c);
  }
  return out;
}

}  // namespace

ordered_json feedback_result_json(const FeedbackResult& r) {
  ordered_json j;
  j["success"] = r.success;
  j["message"] = r.message;
  j["feedback_id"] = r.feedback_id;
  return j;
}

std::optional<std::string> feedback_input_error(const std::string& content,
                                                const std::string& feedback_type) {
  auto chars = code_points(content);
  bool blank = true;
  for (UChar32 c : chars)
    if (!u_isUWhiteSpace(c)) blank = false;
  if (blank) return "反馈内容不能为空";
  if (chars.size() < 10) return "反馈内容至少需要10个字符";
  if (chars.size() > 500) return "反馈内容不能超过500个字符";
  if (feedback_type != "suggestion" && feedback_type != "complaint")
    return "反馈类型必须是 suggestion 或 complaint";
  return std::nullopt;
}

Expected<FeedbackResult, std::string> submit_feedback(GrpcClient& grpc, int64_t user_id,
                                                      const std::string& content,
                                                      const std::string& feedback_type) {
  out_line(fmt::format("[DEBUG] submit_feedback 被调用: user_id={}, feedback_type={}", user_id,
                       feedback_type));
  if (auto bad = feedback_input_error(content, feedback_type)) return fail(*bad);
  auto client = grpc_client_get_feedback_client(grpc);
  if (!client) {
    out_line("[ERROR] 获取Feedback客户端失败: " + client.error());
    return fail("获取Feedback客户端失败: " + client.error());
  }
  out_line("[DEBUG] Feedback客户端获取成功");
  rpc::Request<feedback::SubmitFeedbackRequest> request;
  request.message.set_user_id(user_id);
  request.message.set_content(content);
  request.message.set_feedback_type(feedback_type);
  PL_CHECK(rpc::add_auth_metadata(request, rpc::AuthForm::Standard));
  out_line("[DEBUG] 发送 gRPC 请求: " + rpc::debug_text(request.message));
  auto reply = rpc::feedback_service_submit_feedback(*client, request);
  if (!reply) {
    auto text = rpc::status_text(reply.error());
    out_line("[ERROR] gRPC 请求失败: " + text);
    return fail("gRPC 请求失败: " + text);
  }
  out_line(fmt::format("[DEBUG] gRPC 响应成功: success={}", reply->success()));
  return FeedbackResult{reply->success(), reply->message(), reply->feedback_id()};
}

std::vector<dispatch::CommandSpec> feedback_commands() {
  using dispatch::Args;
  using dispatch::CommandContext;
  using dispatch::CommandResult;
  return {
      {"submit_feedback", dispatch::Mode::Remote,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto user_id = PL_TRY(args.get<int64_t>("userId"));
         auto content = PL_TRY(args.get<std::string>("content"));
         auto feedback_type = PL_TRY(args.get<std::string>("feedbackType"));
         auto result = PL_TRY(submit_feedback(*ctx.state().grpc, user_id, content, feedback_type));
         return dispatch::answer(feedback_result_json(result));
       }},
  };
}

}  // namespace penlark::commands
