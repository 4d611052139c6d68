// Streamed AI chat and streamed tool generation: every chunk reaches the page as an event
// the moment it is decoded; the command itself answers when the stream is over.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "dispatch/command.h"
#include "grpc/client.h"

namespace penlark::commands {

struct StreamChunkPayload {
  std::string content;
  bool is_end = false;
  int32_t sequence = 0;
  std::optional<std::string> source;  // key left out when absent
  // The caller's own name for the request, echoed so that callers sharing the one event can
  // tell their chunks apart; key "requestId", left out when absent.
  std::optional<std::string> request_id = std::nullopt;
};

struct ErrorBody {
  int32_t code = 0;  // the gRPC status code number
  std::string message;
  std::optional<std::string> request_id = std::nullopt;  // key "requestId", left out when absent
};

ordered_json stream_chunk_payload_json(const StreamChunkPayload& payload);
ordered_json error_body_json(const ErrorBody& body);

// Delivers one named event with its JSON payload to the page.
using EmitFn = std::function<void(std::string event, std::string payload_json)>;

// Events "tool-stream-chunk" / "tool-stream-error".
Status<std::string> generate_with_tool_stream(GrpcClient& grpc, int64_t tool_id,
                                              const std::map<std::string, std::string>& params,
                                              const EmitFn& emit);

// Events "deepseek-stream-chunk" / "deepseek-stream-error"; `source` comes back in every chunk,
// `request_id` in every chunk and error event.
Status<std::string> chat_with_deepseek_stream(GrpcClient& grpc, const std::string& prompt,
                                              bool use_system,
                                              const std::optional<std::string>& system_prompt,
                                              const std::optional<std::string>& source,
                                              const std::optional<std::string>& request_id,
                                              const EmitFn& emit);

// generate_with_tool_stream, chat_with_deepseek_stream
std::vector<dispatch::CommandSpec> ai_chat_commands();

}  // namespace penlark::commands
