#include "grpc/service_calls.h"

namespace penlark::rpc {

Expected<writing_tool::GetToolsResponse, RpcStatus> writing_tool_service_get_tools(
    const WritingToolClient& client, const Request<writing_tool::GetToolsRequest>& request) {
  return unary_call<writing_tool::GetToolsResponse>(client, request,
                                                    "/writing_tool.WritingToolService/GetTools");
}

Expected<writing_tool::GetToolNodesResponse, RpcStatus> writing_tool_service_get_tool_nodes(
    const WritingToolClient& client, const Request<writing_tool::GetToolNodesRequest>& request) {
  return unary_call<writing_tool::GetToolNodesResponse>(
      client, request, "/writing_tool.WritingToolService/GetToolNodes");
}

Expected<ChunkStream, RpcStatus> writing_tool_service_generate_with_tool_stream(
    const WritingToolClient& client,
    const Request<writing_tool::GenerateWithToolRequest>& request) {
  return server_stream_call<writing_tool::StreamChunk>(
      client, request, "/writing_tool.WritingToolService/GenerateWithToolStream");
}

Expected<ChunkStream, RpcStatus> writing_tool_service_chat_with_deep_seek_stream(
    const WritingToolClient& client,
    const Request<writing_tool::ChatWithDeepSeekRequest>& request) {
  return server_stream_call<writing_tool::StreamChunk>(
      client, request, "/writing_tool.WritingToolService/ChatWithDeepSeekStream");
}

Expected<sensitive_word::CheckTextResponse, RpcStatus> sensitive_word_service_check_text(
    const SensitiveWordClient& client, const Request<sensitive_word::CheckTextRequest>& request) {
  return unary_call<sensitive_word::CheckTextResponse>(
      client, request, "/sensitive_word.SensitiveWordService/CheckText");
}

Expected<sensitive_word::GetEnabledSensitiveWordsResponse, RpcStatus>
sensitive_word_service_get_enabled_sensitive_words(
    const SensitiveWordClient& client,
    const Request<sensitive_word::GetEnabledSensitiveWordsRequest>& request) {
  return unary_call<sensitive_word::GetEnabledSensitiveWordsResponse>(
      client, request, "/sensitive_word.SensitiveWordService/GetEnabledSensitiveWords");
}

Expected<hot_idea::GetHotIdeasResponse, RpcStatus> hot_idea_service_get_hot_ideas(
    const HotIdeaClient& client, const Request<hot_idea::GetHotIdeasRequest>& request) {
  return unary_call<hot_idea::GetHotIdeasResponse>(client, request,
                                                   "/hot_idea.HotIdeaService/GetHotIdeas");
}

Expected<hot_idea::GetHotIdeaDetailResponse, RpcStatus> hot_idea_service_get_hot_idea_detail(
    const HotIdeaClient& client, const Request<hot_idea::GetHotIdeaDetailRequest>& request) {
  return unary_call<hot_idea::GetHotIdeaDetailResponse>(
      client, request, "/hot_idea.HotIdeaService/GetHotIdeaDetail");
}

Expected<feedback::SubmitFeedbackResponse, RpcStatus> feedback_service_submit_feedback(
    const FeedbackClient& client, const Request<feedback::SubmitFeedbackRequest>& request) {
  return unary_call<feedback::SubmitFeedbackResponse>(client, request,
                                                      "/feedback.FeedbackService/SubmitFeedback");
}

}  // namespace penlark::rpc
