// A fake writing service on loopback, built from the same service definitions: replies are
// scripted per test, and every call is recorded with its method, authorization and peer.
// Shared by the client tests and the end-to-end server's scripted service.
#pragma once

#include <grpcpp/server.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "proto/feedback.grpc.pb.h"
#include "proto/hot_idea.grpc.pb.h"
#include "proto/sensitive_word.grpc.pb.h"
#include "proto/writing_tool.grpc.pb.h"

namespace penlark::testing {

struct RecordedCall {
  std::string method;                        // e.g. "GetHotIdeas"
  std::optional<std::string> authorization;  // the "authorization" entry, when sent
  int authorization_count = 0;
  std::string peer;           // the client's address: one per connection
  std::string request_bytes;  // the request as it arrived
  std::string request_json;   // the same request as JSON, with the field names of the protos
};

struct StreamScript {
  std::vector<writing_tool::StreamChunk> chunks{};
  grpc::Status end = grpc::Status::OK;
  std::chrono::milliseconds before_first{0};
  std::chrono::milliseconds between{0};
  // After this many chunks the stream holds (open, sending nothing) until the service's
  // stalled streams are released or the caller goes away; then it goes on as scripted.
  std::optional<size_t> stall_after{};
};

StreamScript chunks_of(std::vector<std::tuple<std::string, bool, int>> items,
                       grpc::Status end = grpc::Status::OK);

struct FakeBehaviour {
  std::function<grpc::Status(const hot_idea::GetHotIdeasRequest&, hot_idea::GetHotIdeasResponse*)>
      get_hot_ideas;
  std::function<grpc::Status(const hot_idea::GetHotIdeaDetailRequest&,
                             hot_idea::GetHotIdeaDetailResponse*)>
      get_hot_idea_detail;
  std::function<grpc::Status(const writing_tool::GetToolsRequest&, writing_tool::GetToolsResponse*)>
      get_tools;
  std::function<grpc::Status(const writing_tool::GetToolNodesRequest&,
                             writing_tool::GetToolNodesResponse*)>
      get_tool_nodes;
  std::function<grpc::Status(const sensitive_word::CheckTextRequest&,
                             sensitive_word::CheckTextResponse*)>
      check_text;
  std::function<grpc::Status(const sensitive_word::GetEnabledSensitiveWordsRequest&,
                             sensitive_word::GetEnabledSensitiveWordsResponse*)>
      get_enabled_sensitive_words;
  std::function<grpc::Status(const feedback::SubmitFeedbackRequest&,
                             feedback::SubmitFeedbackResponse*)>
      submit_feedback;
  std::function<StreamScript(const writing_tool::GenerateWithToolRequest&)> generate_with_tool;
  std::function<StreamScript(const writing_tool::ChatWithDeepSeekRequest&)> chat;
};

struct TlsIdentity {
  std::string certificate_chain;  // PEM
  std::string private_key;        // PEM
};

class FakeWritingService {
 public:
  // Listens on `listen` ("127.0.0.1:0" picks a free port); TLS when an identity is given.
  explicit FakeWritingService(std::string listen = "127.0.0.1:0",
                              std::optional<TlsIdentity> tls = std::nullopt);
  ~FakeWritingService();

  int port() const { return port_; }
  std::string address() const;  // "127.0.0.1:<port>"

  void set(std::function<void(FakeBehaviour&)> change);
  std::vector<RecordedCall> calls() const;
  void clear_calls();
  // Lets every stream started before this call go on past its stall point.
  void release_stalled();
  void shutdown();

  // Used by the service handlers.
  FakeBehaviour behaviour() const;
  void record(const grpc::ServerContext& ctx, std::string method,
              const google::protobuf::Message& request);
  // Waits until `release_stalled` was called after `since` was read from `releases`, the call
  // is cancelled or the service stops; true only when released.
  bool wait_released(grpc::ServerContext& ctx, std::uint64_t since);
  std::uint64_t releases() const;

 private:
  struct Services;
  std::unique_ptr<Services> services_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
  std::string host_;
  mutable std::mutex mutex_;
  FakeBehaviour behaviour_;
  std::vector<RecordedCall> calls_;
  std::condition_variable released_;
  std::uint64_t releases_ = 0;
  bool stopping_ = false;
};

// A test certificate authority and a server identity for "localhost", 127.0.0.1 and the
// further IP addresses given, made with the openssl tool in a temporary folder.
struct TestPki {
  std::string ca_certificate;  // PEM
  TlsIdentity server;
};
std::optional<TestPki> make_test_pki(const std::string& folder,
                                     const std::vector<std::string>& more_addresses = {});

}  // namespace penlark::testing
