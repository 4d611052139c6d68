#include "commands/ai_chat.h"

#include <fmt/format.h>

#include "commands/remote_reply.h"
#include "common/output_line.h"
#include "grpc/auth.h"
#include "grpc/debug_text.h"
#include "grpc/service_calls.h"
#include "grpc/status_text.h"

namespace penlark::commands {

namespace {

std::string source_text(const std::optional<std::string>& source) {
  return source ? "Some(" + rpc::debug_quote(*source) + ")" : std::string("None");
}

// What differs between the two streams.
struct StreamForm {
  const char* chunk_event;
  const char* error_event;
  const char* call_failure;  // without the "[ERROR] " of the line
  std::function<std::string(const writing_tool::StreamChunk&)> chunk_line;
  const char* end_line;
  const char* stream_error_line;
  const char* completion_line;
  std::optional<std::string> source;
  std::optional<std::string> request_id;
};

Status<std::string> forward_stream(Expected<rpc::ChunkStream, rpc::RpcStatus> started,
                                   const StreamForm& form, const EmitFn& emit) {
  if (!started) {
    auto text = rpc::status_text(started.error());
    out_line(fmt::format("[ERROR] {}: {}", form.call_failure, text));
    return fail(fmt::format("{}: {}", form.call_failure, text));
  }
  auto& stream = *started;
  while (true) {
    auto item = stream.next();
    if (!item) {
      auto text = rpc::status_text(item.error());
      out_line(fmt::format("{}: {}", form.stream_error_line, text));
      emit(form.error_event, to_text(error_body_json({static_cast<int32_t>(item.error().code), text,
                                                      form.request_id})));
      return fail(text);
    }
    if (!*item) break;
    auto& chunk = **item;
    out_line(form.chunk_line(chunk));
    bool is_end = chunk.is_end();
    StreamChunkPayload payload{std::move(*chunk.mutable_content()), is_end, chunk.sequence(),
                               form.source, form.request_id};
    emit(form.chunk_event, to_text(stream_chunk_payload_json(payload)));
    if (is_end) {
      out_line(form.end_line);
      break;
    }
  }
  out_line(form.completion_line);
  return {};
}

}  // namespace

ordered_json stream_chunk_payload_json(const StreamChunkPayload& payload) {
  ordered_json j;
  j["content"] = payload.content;
  j["is_end"] = payload.is_end;
  j["sequence"] = payload.sequence;
  if (payload.source) j["source"] = *payload.source;
  if (payload.request_id) j["requestId"] = *payload.request_id;
  return j;
}

ordered_json error_body_json(const ErrorBody& body) {
  ordered_json j;
  j["code"] = body.code;
  j["message"] = body.message;
  if (body.request_id) j["requestId"] = *body.request_id;
  return j;
}

Status<std::string> generate_with_tool_stream(GrpcClient& grpc, int64_t tool_id,
                                              const std::map<std::string, std::string>& params,
                                              const EmitFn& emit) {
  out_line(fmt::format("[DEBUG] generate_with_tool_stream 被调用: tool_id={}, params={}", tool_id,
                       rpc::debug_text(params)));
  auto client = PL_TRY(logged_writing_tool_client(grpc));
  rpc::Request<writing_tool::GenerateWithToolRequest> request;
  request.message.set_tool_id(tool_id);
  request.message.mutable_params()->insert(params.begin(), params.end());
  PL_CHECK(rpc::add_auth_metadata(request, rpc::AuthForm::Standard));
  out_line("[DEBUG] 发送 gRPC 流式请求: " + rpc::debug_text(request.message));
  StreamForm form{
      .chunk_event = "tool-stream-chunk",
      .error_event = "tool-stream-error",
      .call_failure = "gRPC 流式请求失败",
      .chunk_line =
          [](const writing_tool::StreamChunk& c) {
            return fmt::format("[DEBUG] 收到流数据: sequence={}, content_len={}, is_end={}",
                               c.sequence(), c.content().size(), c.is_end());
          },
      .end_line = "[DEBUG] 流数据接收完毕",
      .stream_error_line = "[ERROR] 接收流数据失败",
      .completion_line = "[DEBUG] 流式生成完成",
      .source = std::nullopt,
      .request_id = std::nullopt,
  };
  return forward_stream(rpc::writing_tool_service_generate_with_tool_stream(client, request), form,
                        emit);
}

Status<std::string> chat_with_deepseek_stream(GrpcClient& grpc, const std::string& prompt,
                                              bool use_system,
                                              const std::optional<std::string>& system_prompt,
                                              const std::optional<std::string>& source,
                                              const std::optional<std::string>& request_id,
                                              const EmitFn& emit) {
  const std::string shown_source = source_text(source);
  out_line(fmt::format(
      "[DEBUG] chat_with_deepseek_stream 被调用: prompt_len={}, use_system={}, source={}",
      prompt.size(), use_system, shown_source));
  auto client = PL_TRY(logged_writing_tool_client(grpc));
  rpc::Request<writing_tool::ChatWithDeepSeekRequest> request;
  request.message.set_prompt(prompt);
  request.message.set_use_system(use_system);
  request.message.set_system_prompt(system_prompt.value_or(""));
  PL_CHECK(rpc::add_auth_metadata(request, rpc::AuthForm::Standard));
  out_line("[DEBUG] 发送 DeepSeek 流式请求");
  StreamForm form{
      .chunk_event = "deepseek-stream-chunk",
      .error_event = "deepseek-stream-error",
      .call_failure = "DeepSeek 流式请求失败",
      .chunk_line =
          [&shown_source](const writing_tool::StreamChunk& c) {
            return fmt::format(
                "[DEBUG] 收到 DeepSeek 流数据: sequence={}, content_len={}, is_end={}, source={}",
                c.sequence(), c.content().size(), c.is_end(), shown_source);
          },
      .end_line = "[DEBUG] DeepSeek 流数据接收完毕",
      .stream_error_line = "[ERROR] 接收 DeepSeek 流数据失败",
      .completion_line = "[DEBUG] DeepSeek 流式对话完成",
      .source = source,
      .request_id = request_id,
  };
  return forward_stream(rpc::writing_tool_service_chat_with_deep_seek_stream(client, request), form,
                        emit);
}

std::vector<dispatch::CommandSpec> ai_chat_commands() {
  using dispatch::Args;
  using dispatch::CommandContext;
  using dispatch::CommandResult;
  using dispatch::Mode;
  auto emitter = [](CommandContext& ctx) {
    return [&ctx](std::string event, std::string payload) {
      ctx.emit(std::move(event), std::move(payload));
    };
  };
  return {
      {"generate_with_tool_stream", Mode::Remote,
       [emitter](CommandContext& ctx, const Args& args) -> CommandResult {
         auto tool_id = PL_TRY(args.get<int64_t>("toolId"));
         auto params = PL_TRY((args.get<std::map<std::string, std::string>>("params")));
         return dispatch::answer_status(
             generate_with_tool_stream(*ctx.state().grpc, tool_id, params, emitter(ctx)));
       }},
      {"chat_with_deepseek_stream", Mode::Remote,
       [emitter](CommandContext& ctx, const Args& args) -> CommandResult {
         auto prompt = PL_TRY(args.get<std::string>("prompt"));
         auto use_system = PL_TRY(args.get<bool>("useSystem"));
         auto system_prompt = PL_TRY(args.get<std::optional<std::string>>("systemPrompt"));
         auto source = PL_TRY(args.get<std::optional<std::string>>("source"));
         auto request_id = PL_TRY(args.get<std::optional<std::string>>("requestId"));
         return dispatch::answer_status(chat_with_deepseek_stream(*ctx.state().grpc, prompt,
                                                                  use_system, system_prompt, source,
                                                                  request_id, emitter(ctx)));
       }},
  };
}

}  // namespace penlark::commands
