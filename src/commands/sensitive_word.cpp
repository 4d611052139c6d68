#include "commands/sensitive_word.h"

#include <fmt/format.h>

#include "common/output_line.h"
#include "grpc/service_calls.h"

namespace penlark::commands {

namespace {

const char kCategory[] = "敏感词";

template <class Reply>
Expected<Reply, std::string> checked(Expected<Reply, rpc::RpcStatus> reply) {
  if (!reply) return fail("gRPC error: " + rpc::status_text(reply.error()));
  return std::move(*reply);
}

Expected<sensitive_word::CheckTextResponse, std::string> check_text(GrpcClient& grpc,
                                                                    const std::string& text) {
  auto client = PL_TRY(grpc_client_get_sensitive_word_client(grpc));
  rpc::Request<sensitive_word::CheckTextRequest> request;
  request.message.set_text(text);
  return checked(rpc::sensitive_word_service_check_text(client, request));
}

}  // namespace

ordered_json check_text_result_json(const CheckTextResult& r) {
  ordered_json j;
  j["contains"] = r.contains;
  j["matched_words"] = r.matched_words;
  return j;
}

ordered_json sensitive_check_result_json(const SensitiveCheckResult& r) {
  ordered_json j;
  j["has_sensitive_words"] = r.has_sensitive_words;
  j["filtered_content"] = r.filtered_content;
  auto list = ordered_json::array();
  for (const auto& m : r.detected_words) {
    ordered_json e;
    e["word"] = m.word;
    e["start"] = m.start;
    e["end"] = m.end;
    e["category"] = m.category;
    list.push_back(std::move(e));
  }
  j["detected_words"] = std::move(list);
  return j;
}

ordered_json sensitive_word_category_json(const SensitiveWordCategory& c) {
  ordered_json j;
  j["category"] = c.category;
  j["words"] = c.words;
  return j;
}

SensitiveCheckResult mask_sensitive_words(const std::string& content, bool contains,
                                          const std::vector<std::string>& matched_words) {
  SensitiveCheckResult result{contains, content, {}};
  for (const auto& word : matched_words) {
    auto at = content.find(word);
    if (at == std::string::npos) continue;
    result.detected_words.push_back({word, at, at + word.size(), kCategory});
    auto in_filtered = result.filtered_content.find(word);
    if (in_filtered != std::string::npos)
      result.filtered_content.replace(in_filtered, word.size(), std::string(word.size(), '*'));
  }
  return result;
}

Expected<CheckTextResult, std::string> check_sensitive_text(GrpcClient& grpc,
                                                            const std::string& text) {
  auto reply = PL_TRY(check_text(grpc, text));
  return CheckTextResult{reply.contains(),
                         {reply.matched_words().begin(), reply.matched_words().end()}};
}

Expected<SensitiveCheckResult, std::string> filter_sensitive_words(GrpcClient& grpc,
                                                                   const std::string& content) {
  auto reply = PL_TRY(check_text(grpc, content));
  return mask_sensitive_words(content, reply.contains(),
                              {reply.matched_words().begin(), reply.matched_words().end()});
}

Expected<std::vector<std::string>, std::string> get_enabled_sensitive_words(
    GrpcClient& grpc, std::optional<int32_t> min_level) {
  auto client = PL_TRY(grpc_client_get_sensitive_word_client(grpc));
  rpc::Request<sensitive_word::GetEnabledSensitiveWordsRequest> request;
  request.message.set_min_level(min_level.value_or(0));
  auto reply =
      PL_TRY(checked(rpc::sensitive_word_service_get_enabled_sensitive_words(client, request)));
  return std::vector<std::string>(reply.words().begin(), reply.words().end());
}

Expected<std::vector<SensitiveWordCategory>, std::string> get_sensitive_words(GrpcClient& grpc) {
  auto words = PL_TRY(get_enabled_sensitive_words(grpc, std::nullopt));
  return std::vector<SensitiveWordCategory>{{kCategory, std::move(words)}};
}

void add_sensitive_word(const std::string& word, const std::string& category) {
  err_line(fmt::format("[敏感词] 添加敏感词: {} (类别: {})", word, category));
}

void remove_sensitive_word(const std::string& word) { err_line("[敏感词] 删除敏感词: " + word); }

std::vector<dispatch::CommandSpec> sensitive_word_commands() {
  using dispatch::Args;
  using dispatch::CommandContext;
  using dispatch::CommandResult;
  using dispatch::Mode;
  return {
      {"check_sensitive_text", Mode::Remote,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto text = PL_TRY(args.get<std::string>("text"));
         auto result = PL_TRY(check_sensitive_text(*ctx.state().grpc, text));
         return dispatch::answer(check_text_result_json(result));
       }},
      {"filter_sensitive_words", Mode::Remote,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto content = PL_TRY(args.get<std::string>("content"));
         auto result = PL_TRY(filter_sensitive_words(*ctx.state().grpc, content));
         return dispatch::answer(sensitive_check_result_json(result));
       }},
      {"get_enabled_sensitive_words", Mode::Remote,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         auto min_level = PL_TRY(args.get<std::optional<int32_t>>("minLevel"));
         auto words = PL_TRY(get_enabled_sensitive_words(*ctx.state().grpc, min_level));
         return dispatch::answer(ordered_json(words));
       }},
      {"get_sensitive_words", Mode::Remote,
       [](CommandContext& ctx, const Args&) -> CommandResult {
         auto groups = PL_TRY(get_sensitive_words(*ctx.state().grpc));
         auto list = ordered_json::array();
         for (const auto& g : groups) list.push_back(sensitive_word_category_json(g));
         return dispatch::answer(list);
       }},
      {"add_sensitive_word", Mode::Remote,
       [](CommandContext&, const Args& args) -> CommandResult {
         auto word = PL_TRY(args.get<std::string>("word"));
         auto category = PL_TRY(args.get<std::string>("category"));
         add_sensitive_word(word, category);
         return dispatch::answer_null();
       }},
      {"remove_sensitive_word", Mode::Remote,
       [](CommandContext&, const Args& args) -> CommandResult {
         auto word = PL_TRY(args.get<std::string>("word"));
         remove_sensitive_word(word);
         return dispatch::answer_null();
       }},
  };
}

}  // namespace penlark::commands
