#include "fake_service/fake_service.h"

#include <google/protobuf/util/json_util.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace penlark::testing {

namespace {

template <class Fn, class Req, class Rep>
grpc::Status run(FakeWritingService& fake, grpc::ServerContext* ctx, const char* method, Fn pick,
                 const Req* req, Rep* rep) {
  fake.record(*ctx, method, *req);
  auto behaviour = fake.behaviour();
  auto& fn = pick(behaviour);
  if (!fn) return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "not scripted");
  return fn(*req, rep);
}

// `since` is read before the request is recorded: a release made once the request is seen
// frees the stream.
grpc::Status play(FakeWritingService& fake, std::uint64_t since, const StreamScript& script,
                  grpc::ServerContext* ctx, grpc::ServerWriter<writing_tool::StreamChunk>* writer) {
  std::this_thread::sleep_for(script.before_first);
  for (size_t i = 0; i <= script.chunks.size(); ++i) {
    if (script.stall_after == i && !fake.wait_released(*ctx, since)) return grpc::Status::CANCELLED;
    if (i == script.chunks.size()) break;
    if (i) std::this_thread::sleep_for(script.between);
    if (ctx->IsCancelled() || !writer->Write(script.chunks[i])) return grpc::Status::CANCELLED;
  }
  return script.end;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

StreamScript chunks_of(std::vector<std::tuple<std::string, bool, int>> items, grpc::Status end) {
  StreamScript script;
  for (auto& [content, is_end, seq] : items) {
    writing_tool::StreamChunk c;
    c.set_content(content);
    c.set_is_end(is_end);
    c.set_sequence(seq);
    script.chunks.push_back(c);
  }
  script.end = end;
  return script;
}

struct FakeWritingService::Services {
  struct HotIdea final : hot_idea::HotIdeaService::Service {
    FakeWritingService* f;
    grpc::Status GetHotIdeas(grpc::ServerContext* c, const hot_idea::GetHotIdeasRequest* q,
                             hot_idea::GetHotIdeasResponse* r) override {
      return run(
          *f, c, "GetHotIdeas", [](FakeBehaviour & b) -> auto& { return b.get_hot_ideas; }, q, r);
    }
    grpc::Status GetHotIdeaDetail(grpc::ServerContext* c,
                                  const hot_idea::GetHotIdeaDetailRequest* q,
                                  hot_idea::GetHotIdeaDetailResponse* r) override {
      return run(
          *f, c, "GetHotIdeaDetail",
          [](FakeBehaviour & b) -> auto& { return b.get_hot_idea_detail; }, q, r);
    }
  } hot_idea;
  struct WritingTool final : writing_tool::WritingToolService::Service {
    FakeWritingService* f;
    grpc::Status GetTools(grpc::ServerContext* c, const writing_tool::GetToolsRequest* q,
                          writing_tool::GetToolsResponse* r) override {
      return run(
          *f, c, "GetTools", [](FakeBehaviour & b) -> auto& { return b.get_tools; }, q, r);
    }
    grpc::Status GetToolNodes(grpc::ServerContext* c, const writing_tool::GetToolNodesRequest* q,
                              writing_tool::GetToolNodesResponse* r) override {
      return run(
          *f, c, "GetToolNodes", [](FakeBehaviour & b) -> auto& { return b.get_tool_nodes; }, q, r);
    }
    grpc::Status GenerateWithToolStream(grpc::ServerContext* c,
                                        const writing_tool::GenerateWithToolRequest* q,
                                        grpc::ServerWriter<writing_tool::StreamChunk>* w) override {
      const auto since = f->releases();
      f->record(*c, "GenerateWithToolStream", *q);
      auto b = f->behaviour();
      if (!b.generate_with_tool)
        return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "not scripted");
      return play(*f, since, b.generate_with_tool(*q), c, w);
    }
    grpc::Status ChatWithDeepSeekStream(grpc::ServerContext* c,
                                        const writing_tool::ChatWithDeepSeekRequest* q,
                                        grpc::ServerWriter<writing_tool::StreamChunk>* w) override {
      const auto since = f->releases();
      f->record(*c, "ChatWithDeepSeekStream", *q);
      auto b = f->behaviour();
      if (!b.chat) return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "not scripted");
      return play(*f, since, b.chat(*q), c, w);
    }
  } writing_tool;
  struct SensitiveWord final : sensitive_word::SensitiveWordService::Service {
    FakeWritingService* f;
    grpc::Status CheckText(grpc::ServerContext* c, const sensitive_word::CheckTextRequest* q,
                           sensitive_word::CheckTextResponse* r) override {
      return run(
          *f, c, "CheckText", [](FakeBehaviour & b) -> auto& { return b.check_text; }, q, r);
    }
    grpc::Status GetEnabledSensitiveWords(
        grpc::ServerContext* c, const sensitive_word::GetEnabledSensitiveWordsRequest* q,
        sensitive_word::GetEnabledSensitiveWordsResponse* r) override {
      return run(
          *f, c, "GetEnabledSensitiveWords",
          [](FakeBehaviour & b) -> auto& { return b.get_enabled_sensitive_words; }, q, r);
    }
  } sensitive_word;
  struct Feedback final : feedback::FeedbackService::Service {
    FakeWritingService* f;
    grpc::Status SubmitFeedback(grpc::ServerContext* c, const feedback::SubmitFeedbackRequest* q,
                                feedback::SubmitFeedbackResponse* r) override {
      return run(
          *f, c, "SubmitFeedback", [](FakeBehaviour & b) -> auto& { return b.submit_feedback; }, q,
          r);
    }
  } feedback;
};

FakeWritingService::FakeWritingService(std::string listen, std::optional<TlsIdentity> tls)
    : services_(std::make_unique<Services>()) {
  services_->hot_idea.f = this;
  services_->writing_tool.f = this;
  services_->sensitive_word.f = this;
  services_->feedback.f = this;
  host_ = listen.substr(0, listen.rfind(':'));
  grpc::ServerBuilder builder;
  std::shared_ptr<grpc::ServerCredentials> creds;
  if (tls) {
    grpc::SslServerCredentialsOptions options;
    options.pem_key_cert_pairs.push_back({tls->private_key, tls->certificate_chain});
    creds = grpc::SslServerCredentials(options);
  } else {
    creds = grpc::InsecureServerCredentials();
  }
  builder.AddListeningPort(listen, creds, &port_);
  builder.RegisterService(&services_->hot_idea);
  builder.RegisterService(&services_->writing_tool);
  builder.RegisterService(&services_->sensitive_word);
  builder.RegisterService(&services_->feedback);
  server_ = builder.BuildAndStart();
}

FakeWritingService::~FakeWritingService() { shutdown(); }

void FakeWritingService::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  if (server_) {
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
    server_->Wait();
    server_.reset();
  }
}

std::string FakeWritingService::address() const { return host_ + ":" + std::to_string(port_); }

void FakeWritingService::set(std::function<void(FakeBehaviour&)> change) {
  std::lock_guard lock(mutex_);
  change(behaviour_);
}

FakeBehaviour FakeWritingService::behaviour() const {
  std::lock_guard lock(mutex_);
  return behaviour_;
}

std::vector<RecordedCall> FakeWritingService::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeWritingService::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void FakeWritingService::release_stalled() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  released_.notify_all();
}

std::uint64_t FakeWritingService::releases() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

bool FakeWritingService::wait_released(grpc::ServerContext& ctx, std::uint64_t since) {
  std::unique_lock lock(mutex_);
  // The cancellation is not signalled to us: look at it a few times a second.
  while (releases_ == since) {
    if (stopping_ || ctx.IsCancelled()) return false;
    released_.wait_for(lock, std::chrono::milliseconds(50));
  }
  return true;
}

void FakeWritingService::record(const grpc::ServerContext& ctx, std::string method,
                                const google::protobuf::Message& request) {
  RecordedCall call{
      std::move(method), std::nullopt, 0, ctx.peer(), request.SerializeAsString(), {}};
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  options.always_print_primitive_fields = true;
  (void)google::protobuf::util::MessageToJsonString(request, &call.request_json, options);
  auto range = ctx.client_metadata().equal_range("authorization");
  for (auto it = range.first; it != range.second; ++it) {
    call.authorization = std::string(it->second.data(), it->second.size());
    ++call.authorization_count;
  }
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::optional<TestPki> make_test_pki(const std::string& folder,
                                     const std::vector<std::string>& more_addresses) {
  const std::string d = folder + "/";
  std::string names = "DNS:localhost,IP:127.0.0.1";
  for (const auto& address : more_addresses) names += ",IP:" + address;
  std::ofstream(d + "ext.cnf") << "subjectAltName=" << names
                               << "\n"
                                  "basicConstraints=CA:FALSE\n";
  const std::string quiet = " >/dev/null 2>&1";
  const std::string steps[] = {
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=penlark-test-ca -keyout " + d +
          "ca.key -out " + d + "ca.pem",
      "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + d + "server.key -out " +
          d + "server.csr",
      "openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d +
          "ca.key -CAcreateserial -days 2 -extfile " + d + "ext.cnf -out " + d + "server.pem",
  };
  for (const auto& step : steps)
    if (std::system((step + quiet).c_str()) != 0) return std::nullopt;
  return TestPki{read_file(d + "ca.pem"),
                 {read_file(d + "server.pem"), read_file(d + "server.key")}};
}

}  // namespace penlark::testing
