// GrpcClient: the connection manager of the remote writing service. One client slot per
// service, all filled from one channel by a successful connect and all emptied when a new
// attempt starts. Built empty once at start-up and shared; it guards its own state.
//
// Thread rules: every operation may be called from any thread. A slot's lock is held only to
// test, copy, empty or fill it, never across a pause or a network wait. The operations block
// their caller (name resolution, connection set-up, 100 ms pauses); run them on the shared
// runtime's workers, never on the window's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "common/expected.h"
#include "grpc/call.h"
#include "grpc/service_endpoint.h"
#include "proto/feedback.grpc.pb.h"
#include "proto/hot_idea.grpc.pb.h"
#include "proto/sensitive_word.grpc.pb.h"
#include "proto/writing_tool.grpc.pb.h"

namespace penlark {

using HotIdeaClient = rpc::ServiceClient<hot_idea::HotIdeaService>;
using WritingToolClient = rpc::ServiceClient<writing_tool::WritingToolService>;
using SensitiveWordClient = rpc::ServiceClient<sensitive_word::SensitiveWordService>;
using FeedbackClient = rpc::ServiceClient<feedback::FeedbackService>;

template <class Client>
struct ClientSlot {
  std::shared_mutex mutex;
  std::optional<Client> client;
};

// What a manager connects to; the product uses the defaults, tests point it at loopback.
struct GrpcClientSettings {
  std::string default_address = DEFAULT_GRPC_ADDRESS;  // host:port for on-demand connects
  std::optional<std::string> root_certificates;        // PEM; none: the embedded public roots
  std::chrono::milliseconds request_timeout{
      120'000};  // per call (for streams: until replies start)
};

class GrpcClient {
 public:
  // Every slot empty, not connecting; no I/O.
  static std::shared_ptr<GrpcClient> create(GrpcClientSettings settings = {});
  explicit GrpcClient(GrpcClientSettings settings);

  const GrpcClientSettings& settings() const { return settings_; }

  // In this order; every taker of several slot locks goes in this order.
  std::shared_ptr<ClientSlot<HotIdeaClient>> hot_idea_client;
  std::shared_ptr<ClientSlot<WritingToolClient>> writing_tool_client;
  std::shared_ptr<ClientSlot<SensitiveWordClient>> sensitive_word_client;
  std::shared_ptr<ClientSlot<FeedbackClient>> feedback_client;
  std::shared_ptr<std::atomic<bool>> is_connecting;

 private:
  GrpcClientSettings settings_;
};

// One connection attempt to "host:port" (TLS on port 443, plain HTTP/2 otherwise).
Status<std::string> grpc_client_connect(GrpcClient& manager, const std::string& address);

// Succeeds when the hot-idea slot is filled; waits for a running attempt (up to 300 x 100 ms),
// else connects to the default address.
Status<std::string> grpc_client_ensure_connected(GrpcClient& manager);

// A copy of the slot's client, connecting first when the slot is empty.
Expected<HotIdeaClient, std::string> grpc_client_get_hot_idea_client(GrpcClient& manager);
Expected<WritingToolClient, std::string> grpc_client_get_writing_tool_client(GrpcClient& manager);
Expected<SensitiveWordClient, std::string> grpc_client_get_sensitive_word_client(
    GrpcClient& manager);
Expected<FeedbackClient, std::string> grpc_client_get_feedback_client(GrpcClient& manager);

// The start-up task's body: one attempt to the default address, its outcome dropped. Blocks
// until the attempt ends; the setup step runs it in the background and does not wait.
void grpc_client_startup_connect(std::shared_ptr<GrpcClient> manager);

}  // namespace penlark
