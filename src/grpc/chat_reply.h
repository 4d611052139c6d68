// A streamed chat call read to its end as one text, for callers that want the whole reply
// rather than the chunks: contents joined in arrival order, reading stops after a chunk
// marked is_end or at the end of the stream, sequence numbers are not read, and an error
// item discards the partial text.
#pragma once

#include <string>

#include "common/expected.h"
#include "grpc/service_calls.h"

namespace penlark::rpc {

struct ChatFailure {
  enum class Stage { Call, Stream } stage;  // the call was refused, or the stream broke
  RpcStatus status;
};

Expected<std::string, ChatFailure> join_chat_stream(
    const WritingToolClient& client, const Request<writing_tool::ChatWithDeepSeekRequest>& request);

}  // namespace penlark::rpc
