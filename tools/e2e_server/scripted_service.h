// The end-to-end rig's scripted writing service: the fake service over the real protos, its
// replies set by the tests as a JSON script and its recorded requests read back, both over
// the rig's HTTP control routes.
//
// It listens with TLS on port 443 of a random loopback address (127.a.b.c, so runs side by
// side do not meet), its certificate signed by a CA made at start; the client gets that CA as
// its trusted roots. Where port 443 cannot be bound (no privilege) it listens in plain HTTP/2
// on a free port of 127.0.0.1, which the client then speaks.
//
// Control routes (JSON bodies):
//   POST /__e2e/service/script    replaces the script, forgets the recorded requests
//   GET  /__e2e/service/requests  [{method, authorization, request}] in arrival order
//   POST /__e2e/service/release   streams started before this go on past their stall point
//
// The script maps a method name of the protos ("GetHotIdeas", "GetHotIdeaDetail", "GetTools",
// "GetToolNodes", "GenerateWithToolStream", "ChatWithDeepSeekStream", "CheckText",
// "GetEnabledSensitiveWords", "SubmitFeedback") to one rule or a list of rules; the first rule
// that matches the request answers it, and a request no rule matches fails with UNIMPLEMENTED.
// A rule:
//   match      {field: value}: the request's fields (proto names; maps and nested messages
//              compared as subsets; an int64 may be given as a number)
//   prefix     the text the chat request's prompt starts with
//   delayMs    wait before the reply (streams: before the first chunk)
//   error      {code: name or number, message}: the call fails (streams: after the chunks)
//   reply      unary methods: the response message in proto JSON
//   chunks     streams: texts (sequence 1, 2, …; an end chunk is added unless endChunk is
//              false, a chunk has is_end or the rule has an error) or StreamChunk objects
//   betweenMs  streams: wait between chunks
//   stallAfter streams: hold after this many chunks until released; stall: true holds after
//              the last one
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_server.h"
#include "fake_service/fake_service.h"
#include "grpc/client.h"

namespace penlark::e2e {

class ScriptedService {
 public:
  // Nothing when no listening port could be opened or the certificates could not be made.
  static std::unique_ptr<ScriptedService> start(std::string& why_not);

  // Where the client connects and what it trusts.
  GrpcClientSettings client_settings() const;
  std::string describe() const;

  // The control routes; nothing for a path that is not one of them.
  std::optional<ControlReply> route(std::string_view method, std::string_view path,
                                    const std::string& body);

  explicit ScriptedService(std::unique_ptr<testing::FakeWritingService> service,
                           std::optional<std::string> ca);

 private:
  std::unique_ptr<testing::FakeWritingService> service_;
  std::optional<std::string> ca_;  // PEM; none: plain HTTP/2
};

}  // namespace penlark::e2e
