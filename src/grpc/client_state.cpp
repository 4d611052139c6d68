// The empty manager, in a file of its own: building it calls nothing of the RPC library, so
// the process-wide state can hold one in programs that never connect.
#include "grpc/client.h"

namespace penlark {

GrpcClient::GrpcClient(GrpcClientSettings settings)
    : hot_idea_client(std::make_shared<ClientSlot<HotIdeaClient>>()),
      writing_tool_client(std::make_shared<ClientSlot<WritingToolClient>>()),
      sensitive_word_client(std::make_shared<ClientSlot<SensitiveWordClient>>()),
      feedback_client(std::make_shared<ClientSlot<FeedbackClient>>()),
      is_connecting(std::make_shared<std::atomic<bool>>(false)),
      settings_(std::move(settings)) {}

std::shared_ptr<GrpcClient> GrpcClient::create(GrpcClientSettings settings) {
  return std::make_shared<GrpcClient>(std::move(settings));
}

}  // namespace penlark
