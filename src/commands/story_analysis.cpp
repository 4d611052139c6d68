/*
 * Binds two AI commands to the code that does their work: a handler pulls its arguments out by
 * name, runs one call to its end and turns the result into JSON. Inference builds a flow from the
 * store path, a prompt-answering callback and the state's clock; conflict detection hands its
 * service the path, connection settings and the same clock. A step that fails ends the handler
 * with its error, so the steps after it do not run.
 */
#include "commands/story_analysis.h"

#include <fmt/format.h>

#include "common/output_line.h"
#include "grpc/auth.h"
#include "grpc/chat_reply.h"
#include "services/conflict_detection.h"

namespace penlark::commands {

namespace worldview {

namespace wf = ::penlark::worldview;

// The client is moved into the closure, so the returned caller owns it and may be kept after this
// function has returned.
wf::AiCaller make_ai_caller(WritingToolClient client) {
  return [client = std::move(client)](std::string prompt) -> Expected<std::string, std::string> {
    rpc::Request<writing_tool::ChatWithDeepSeekRequest> request;
    request.message.set_prompt(std::move(prompt));
    request.message.set_use_system(false);
    // Comes before the stream is opened: a request that cannot be given its token ends here and no
    // prompt is sent.
    PL_CHECK(rpc::add_auth_metadata(request, rpc::AuthForm::Tagged));
    auto reply = rpc::join_chat_stream(client, request);
    if (!reply) {
      // The stage only picks the wording, telling a call that failed from a stream that broke
      // while being read; the status text follows in both cases.
      const auto& f = reply.error();
      return fail(
          (f.stage == rpc::ChatFailure::Stage::Call ? "调用 AI 失败: " : "读取流数据失败: ") +
          rpc::status_text(f.status));
    }
    return std::move(*reply);
  };
}

Expected<wf::InferenceResponse, std::string> infer_worldview(const dispatch::CommandContext& ctx,
                                                             int64_t chapter_id,
                                                             const std::string& chapter_summary,
                                                             int32_t chapter_index, int64_t user_id,
                                                             int64_t book_id) {
  // chapter_id serves this log line alone; the flow below is given the summary, index, user and
  // book.
  out_line(fmt::format("[DEBUG] infer_worldview 被调用: chapter_id={}, chapter_index={}",
                       chapter_id, chapter_index));
  auto path = PL_TRY(ctx.store_path());
  auto client = grpc_client_get_writing_tool_client(*ctx.state().grpc);
  if (!client) return fail("获取写作工具客户端失败: " + client.error());
  wf::InferenceFlow flow(path);
  // The caller and the clock must be in place before the run, which uses the flow as it stands
  // after these two lines.
  flow.ai_caller = make_ai_caller(std::move(*client));
  flow.utc_clock = ctx.state().clock;
  return wf::inference_flow::run_planned_layers(flow, chapter_summary, chapter_index, user_id,
                                                book_id);
}

}  // namespace worldview

std::vector<dispatch::CommandSpec> story_analysis_commands() {
  using dispatch::Args;
  using dispatch::CommandContext;
  using dispatch::CommandResult;
  using dispatch::Mode;
  return {
      {"infer_worldview", Mode::Remote,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto chapter_id = PL_TRY(args.get<int64_t>("chapterId"));
         auto summary = PL_TRY(args.get<std::string>("chapterSummary"));
         auto chapter_index = PL_TRY(args.get<int32_t>("chapterIndex"));
         auto user_id = PL_TRY(args.get<int64_t>("userId"));
         auto book_id = PL_TRY(args.get<int64_t>("bookId"));
         auto response = PL_TRY(
             worldview::infer_worldview(ctx, chapter_id, summary, chapter_index, user_id, book_id));
         return dispatch::answer(::penlark::worldview::inference_response_json(response));
       }},
      {"detect_conflicts", Mode::Remote,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto chapter_id = PL_TRY(args.get<int64_t>("chapterId"));
         auto path = PL_TRY(ctx.store_path());
         // A connection of the run's own, to the address the shared manager is set to.
         const GrpcClientSettings settings =
             ctx.state().grpc ? ctx.state().grpc->settings() : GrpcClientSettings{};
         auto stored =
             PL_TRY(services::detect_conflicts(path, settings, chapter_id, ctx.state().clock));
         // Starts as an array, so a run that stored no conflicts answers [] and not null.
         ordered_json out = ordered_json::array();
         for (const auto& record : stored) out.push_back(record);
         return dispatch::answer(out);
       }},
  };
}

}  // namespace penlark::commands
