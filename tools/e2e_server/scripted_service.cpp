#include "scripted_service.h"

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "common/json.h"

namespace penlark::e2e {

namespace {

namespace fs = std::filesystem;
using testing::FakeBehaviour;
using testing::StreamScript;

struct Rule {
  json match = json::object();
  std::optional<std::string> prefix;
  std::chrono::milliseconds delay{0};
  std::optional<grpc::Status> error;
  std::string reply;    // unary: the response in proto JSON
  StreamScript stream;  // streams
};

// A want-value holds when `have` has it: objects as subsets, an int64 (proto JSON text) equal
// to a number given for it.
bool holds(const json& want, const json& have) {
  if (want.is_object()) {
    if (!have.is_object()) return false;
    for (auto& [key, value] : want.items())
      if (!have.contains(key) || !holds(value, have[key])) return false;
    return true;
  }
  if (want.is_number_integer() && have.is_string()) return want.dump() == have.get<std::string>();
  return want == have;
}

json request_json(const google::protobuf::Message& request) {
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  options.always_print_primitive_fields = true;
  std::string text;
  (void)google::protobuf::util::MessageToJsonString(request, &text, options);
  return json::parse(text, nullptr, false);
}

const Rule* pick(const std::vector<Rule>& rules, const google::protobuf::Message& request) {
  const json have = request_json(request);
  for (const auto& rule : rules) {
    if (!holds(rule.match, have)) continue;
    if (rule.prefix) {
      if (!have.contains("prompt") || !have["prompt"].is_string()) continue;
      if (have["prompt"].get<std::string>().rfind(*rule.prefix, 0) != 0) continue;
    }
    return &rule;
  }
  return nullptr;
}

grpc::Status unscripted(const std::string& method) {
  return grpc::Status(grpc::StatusCode::UNIMPLEMENTED,
                      fmt::format("no scripted reply for this {} request", method));
}

Expected<grpc::StatusCode, std::string> status_code(const json& code) {
  static const char* const names[] = {"OK",
                                      "CANCELLED",
                                      "UNKNOWN",
                                      "INVALID_ARGUMENT",
                                      "DEADLINE_EXCEEDED",
                                      "NOT_FOUND",
                                      "ALREADY_EXISTS",
                                      "PERMISSION_DENIED",
                                      "RESOURCE_EXHAUSTED",
                                      "FAILED_PRECONDITION",
                                      "ABORTED",
                                      "OUT_OF_RANGE",
                                      "UNIMPLEMENTED",
                                      "INTERNAL",
                                      "UNAVAILABLE",
                                      "DATA_LOSS",
                                      "UNAUTHENTICATED"};
  if (code.is_number_integer()) {
    auto n = code.get<int>();
    if (n > 0 && n <= 16) return static_cast<grpc::StatusCode>(n);
  } else if (code.is_string()) {
    for (int n = 1; n <= 16; ++n)
      if (code.get<std::string>() == names[n]) return static_cast<grpc::StatusCode>(n);
  }
  return fail("error.code must be a gRPC status name or number 1-16, not " + code.dump());
}

Expected<std::chrono::milliseconds, std::string> millis(const json& rule, const char* key) {
  if (!rule.contains(key)) return std::chrono::milliseconds(0);
  const auto& v = rule[key];
  if (!v.is_number_integer() || v.get<std::int64_t>() < 0)
    return fail(fmt::format("{} must be a whole number of milliseconds", key));
  return std::chrono::milliseconds(v.get<std::int64_t>());
}

Expected<StreamScript, std::string> stream_of(const json& rule) {
  StreamScript script;
  const json chunks = rule.value("chunks", json::array());
  if (!chunks.is_array()) return fail("chunks must be a list");
  bool has_end = false;
  for (size_t i = 0; i < chunks.size(); ++i) {
    writing_tool::StreamChunk chunk;
    if (chunks[i].is_string()) {
      chunk.set_content(chunks[i].get<std::string>());
      chunk.set_sequence(static_cast<int>(i + 1));
    } else if (chunks[i].is_object()) {
      auto parsed = google::protobuf::util::JsonStringToMessage(chunks[i].dump(), &chunk);
      if (!parsed.ok()) return fail("chunk " + std::to_string(i) + ": " + parsed.ToString());
    } else {
      return fail("a chunk is a text or a StreamChunk object");
    }
    has_end = has_end || chunk.is_end();
    script.chunks.push_back(std::move(chunk));
  }
  // A failing stream ends with its error, not with an end chunk.
  const json end_chunk = rule.value("endChunk", json(!has_end && !rule.contains("error")));
  if (!end_chunk.is_boolean()) return fail("endChunk must be true or false");
  if (end_chunk.get<bool>()) {
    writing_tool::StreamChunk end;
    end.set_is_end(true);
    end.set_sequence(static_cast<int>(script.chunks.size() + 1));
    script.chunks.push_back(std::move(end));
  }
  script.before_first = PL_TRY(millis(rule, "delayMs"));
  script.between = PL_TRY(millis(rule, "betweenMs"));
  if (rule.contains("stallAfter")) {
    const auto& n = rule["stallAfter"];
    if (!n.is_number_integer() || n.get<std::int64_t>() < 0 ||
        n.get<size_t>() > script.chunks.size())
      return fail("stallAfter must count chunks of this rule");
    script.stall_after = n.get<size_t>();
  } else if (rule.value("stall", false)) {
    // Held before the end chunk, so the reader sees the texts and waits.
    script.stall_after = chunks.size();
  }
  return script;
}

// One rule, its reply checked against the method's response type.
Expected<Rule, std::string> rule_of(const json& j, google::protobuf::Message* response) {
  if (!j.is_object()) return fail("a rule is an object");
  static const char* const keys[] = {"match",  "prefix",   "delayMs",   "error",      "reply",
                                     "chunks", "endChunk", "betweenMs", "stallAfter", "stall"};
  for (auto& [key, value] : j.items())
    if (std::find(std::begin(keys), std::end(keys), key) == std::end(keys))
      return fail("unknown rule key \"" + key + "\"");
  Rule rule;
  if (j.contains("match")) {
    if (!j["match"].is_object()) return fail("match must be an object");
    rule.match = j["match"];
  }
  if (j.contains("prefix")) {
    if (!j["prefix"].is_string()) return fail("prefix must be a text");
    rule.prefix = j["prefix"].get<std::string>();
  }
  rule.delay = PL_TRY(millis(j, "delayMs"));
  if (j.contains("error")) {
    const auto& e = j["error"];
    if (!e.is_object()) return fail("error must be an object {code, message}");
    auto code = PL_TRY(status_code(e.value("code", json("UNKNOWN"))));
    rule.error = grpc::Status(code, e.value("message", std::string()));
  }
  if (response) {
    if (j.contains("chunks")) return fail("chunks belong to the stream methods");
    const std::string reply = j.value("reply", json::object()).dump();
    auto parsed = google::protobuf::util::JsonStringToMessage(reply, response);
    if (!parsed.ok()) return fail("reply: " + parsed.ToString());
    rule.reply = reply;
  } else {
    if (j.contains("reply")) return fail("a stream answers with chunks, not a reply");
    rule.stream = PL_TRY(stream_of(j));
    rule.stream.end = rule.error.value_or(grpc::Status::OK);
  }
  return rule;
}

Expected<std::vector<Rule>, std::string> rules_of(const json& j,
                                                  google::protobuf::Message* response) {
  std::vector<Rule> rules;
  for (const auto& item : j.is_array() ? j : json::array({j}))
    rules.push_back(PL_TRY(rule_of(item, response)));
  return rules;
}

template <class Request, class Response>
Status<std::string> set_unary(std::function<grpc::Status(const Request&, Response*)>& slot,
                              const json& value, const std::string& method) {
  Response check;
  auto rules = rules_of(value, &check);
  if (!rules) return fail(method + ": " + rules.error());
  slot = [rules = std::move(*rules), method](const Request& request, Response* response) {
    const Rule* rule = pick(rules, request);
    if (!rule) return unscripted(method);
    std::this_thread::sleep_for(rule->delay);
    if (rule->error) return *rule->error;
    (void)google::protobuf::util::JsonStringToMessage(rule->reply, response);
    return grpc::Status::OK;
  };
  return {};
}

template <class Request>
Status<std::string> set_stream(std::function<StreamScript(const Request&)>& slot, const json& value,
                               const std::string& method) {
  auto rules = rules_of(value, nullptr);
  if (!rules) return fail(method + ": " + rules.error());
  slot = [rules = std::move(*rules), method](const Request& request) {
    const Rule* rule = pick(rules, request);
    if (!rule) return StreamScript{{}, unscripted(method)};
    return rule->stream;
  };
  return {};
}

// Builds the whole behaviour first, so a faulty script changes nothing.
Expected<FakeBehaviour, std::string> behaviour_of(const json& script) {
  if (!script.is_object()) return fail("the script is an object of method names");
  FakeBehaviour b;
  for (auto& [method, value] : script.items()) {
    Status<std::string> done;
    if (method == "GetHotIdeas")
      done = set_unary(b.get_hot_ideas, value, method);
    else if (method == "GetHotIdeaDetail")
      done = set_unary(b.get_hot_idea_detail, value, method);
    else if (method == "GetTools")
      done = set_unary(b.get_tools, value, method);
    else if (method == "GetToolNodes")
      done = set_unary(b.get_tool_nodes, value, method);
    else if (method == "CheckText")
      done = set_unary(b.check_text, value, method);
    else if (method == "GetEnabledSensitiveWords")
      done = set_unary(b.get_enabled_sensitive_words, value, method);
    else if (method == "SubmitFeedback")
      done = set_unary(b.submit_feedback, value, method);
    else if (method == "GenerateWithToolStream")
      done = set_stream(b.generate_with_tool, value, method);
    else if (method == "ChatWithDeepSeekStream")
      done = set_stream(b.chat, value, method);
    else
      return fail("unknown method \"" + method + "\"");
    if (!done) return fail(done.error());
  }
  return b;
}

ControlReply json_reply(int status, const json& body) {
  return {status, "application/json", to_text(body)};
}

// A random loopback address away from 127.0.0.x.
std::string random_loopback() {
  std::random_device seed;
  std::mt19937 rng(seed());
  return fmt::format("127.{}.{}.{}", std::uniform_int_distribution<int>(1, 254)(rng),
                     std::uniform_int_distribution<int>(0, 255)(rng),
                     std::uniform_int_distribution<int>(1, 254)(rng));
}

std::optional<fs::path> temp_folder() {
  std::string pattern = (fs::temp_directory_path() / "penlark-e2e-ca-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return std::nullopt;
  return fs::path(pattern);
}

}  // namespace

std::unique_ptr<ScriptedService> ScriptedService::start(std::string& why_not) {
  // One certificate names every address that may be tried.
  std::vector<std::string> hosts;
  for (int i = 0; i < 4; ++i) hosts.push_back(random_loopback());
  auto folder = temp_folder();
  std::optional<testing::TestPki> pki;
  if (folder) {
    pki = testing::make_test_pki(folder->string(), hosts);
    // Only the PEM texts are kept; the keys do not outlive the start.
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
  }
  if (!pki) {
    why_not = "openssl could not make the certificates";
    return nullptr;
  }
  for (const auto& host : hosts) {
    auto service = std::make_unique<testing::FakeWritingService>(host + ":443", pki->server);
    if (service->port() == 443)
      return std::make_unique<ScriptedService>(std::move(service), pki->ca_certificate);
  }
  auto service = std::make_unique<testing::FakeWritingService>("127.0.0.1:0");
  if (service->port() == 0) {
    why_not = "no port could be opened on 127.0.0.1";
    return nullptr;
  }
  return std::make_unique<ScriptedService>(std::move(service), std::nullopt);
}

ScriptedService::ScriptedService(std::unique_ptr<testing::FakeWritingService> service,
                                 std::optional<std::string> ca)
    : service_(std::move(service)), ca_(std::move(ca)) {}

GrpcClientSettings ScriptedService::client_settings() const {
  GrpcClientSettings settings;
  settings.default_address = service_->address();
  settings.root_certificates = ca_;
  return settings;
}

std::string ScriptedService::describe() const {
  return (ca_ ? "TLS with a CA made at start on " : "plain HTTP/2 (port 443 not available) on ") +
         service_->address();
}

std::optional<ControlReply> ScriptedService::route(std::string_view method, std::string_view path,
                                                   const std::string& body) {
  if (path == "/__e2e/service/script") {
    if (method != "POST") return json_reply(405, {{"error", "POST the script"}});
    json script = json::parse(body, nullptr, false);
    if (script.is_discarded()) return json_reply(400, {{"error", "the script is not JSON"}});
    auto behaviour = behaviour_of(script);
    if (!behaviour) return json_reply(400, {{"error", behaviour.error()}});
    service_->set([&](FakeBehaviour& b) { b = std::move(*behaviour); });
    service_->clear_calls();
    return json_reply(200, {{"ok", true}});
  }
  if (path == "/__e2e/service/requests") {
    if (method != "GET") return json_reply(405, {{"error", "GET the requests"}});
    json list = json::array();
    for (const auto& call : service_->calls())
      list.push_back({{"method", call.method},
                      {"authorization", opt(call.authorization)},
                      {"request", json::parse(call.request_json, nullptr, false)}});
    return json_reply(200, list);
  }
  if (path == "/__e2e/service/release") {
    if (method != "POST") return json_reply(405, {{"error", "POST to release"}});
    service_->release_stalled();
    return json_reply(200, {{"ok", true}});
  }
  return std::nullopt;
}

}  // namespace penlark::e2e
