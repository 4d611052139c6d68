// The nine methods of the writing service as typed calls on the manager's client copies.
// None of them writes anything; failures come back as statuses (status_text.h).
#pragma once

#include "grpc/call.h"
#include "grpc/client.h"

namespace penlark::rpc {

using ChunkStream = ReplyStream<writing_tool::StreamChunk>;

Expected<writing_tool::GetToolsResponse, RpcStatus> writing_tool_service_get_tools(
    const WritingToolClient& client, const Request<writing_tool::GetToolsRequest>& request);
Expected<writing_tool::GetToolNodesResponse, RpcStatus> writing_tool_service_get_tool_nodes(
    const WritingToolClient& client, const Request<writing_tool::GetToolNodesRequest>& request);
Expected<ChunkStream, RpcStatus> writing_tool_service_generate_with_tool_stream(
    const WritingToolClient& client, const Request<writing_tool::GenerateWithToolRequest>& request);
Expected<ChunkStream, RpcStatus> writing_tool_service_chat_with_deep_seek_stream(
    const WritingToolClient& client, const Request<writing_tool::ChatWithDeepSeekRequest>& request);

Expected<sensitive_word::CheckTextResponse, RpcStatus> sensitive_word_service_check_text(
    const SensitiveWordClient& client, const Request<sensitive_word::CheckTextRequest>& request);
Expected<sensitive_word::GetEnabledSensitiveWordsResponse, RpcStatus>
sensitive_word_service_get_enabled_sensitive_words(
    const SensitiveWordClient& client,
    const Request<sensitive_word::GetEnabledSensitiveWordsRequest>& request);

Expected<hot_idea::GetHotIdeasResponse, RpcStatus> hot_idea_service_get_hot_ideas(
    const HotIdeaClient& client, const Request<hot_idea::GetHotIdeasRequest>& request);
Expected<hot_idea::GetHotIdeaDetailResponse, RpcStatus> hot_idea_service_get_hot_idea_detail(
    const HotIdeaClient& client, const Request<hot_idea::GetHotIdeaDetailRequest>& request);

Expected<feedback::SubmitFeedbackResponse, RpcStatus> feedback_service_submit_feedback(
    const FeedbackClient& client, const Request<feedback::SubmitFeedbackRequest>& request);

}  // namespace penlark::rpc
