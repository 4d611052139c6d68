// Failure statuses of remote calls and their display text.
#pragma once

#include <grpcpp/support/status.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penlark::rpc {

using MetadataPairs = std::vector<std::pair<std::string, std::string>>;

// A failed call as the commands report it: code, message, detail bytes and the reply metadata.
struct RpcStatus {
  grpc::StatusCode code = grpc::StatusCode::UNKNOWN;
  std::string message;
  std::string details;
  MetadataPairs metadata;
};

// "Ok", "Cancelled", ..., "Unauthenticated".
std::string code_name(grpc::StatusCode code);

// "status: {name}, message: \"{msg}\", details: [..], metadata: {..}".
std::string status_text(const RpcStatus& status);

// A text in double quotes with backslash escapes (\" \\ \0 \t \r \n, \u{hex} for
// characters that do not print); used by the request and argument debug texts.
std::string debug_quote(std::string_view text);

}  // namespace penlark::rpc
