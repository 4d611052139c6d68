#include "grpc/chat_reply.h"

namespace penlark::rpc {

Expected<std::string, ChatFailure> join_chat_stream(
    const WritingToolClient& client,
    const Request<writing_tool::ChatWithDeepSeekRequest>& request) {
  auto stream = writing_tool_service_chat_with_deep_seek_stream(client, request);
  if (!stream) return fail(ChatFailure{ChatFailure::Stage::Call, std::move(stream).error()});
  std::string reply;
  for (;;) {
    auto item = stream->next();
    if (!item) return fail(ChatFailure{ChatFailure::Stage::Stream, std::move(item).error()});
    if (!*item) break;
    reply += (*item)->content();
    if ((*item)->is_end()) break;
  }
  return reply;
}

}  // namespace penlark::rpc
