/*
 * Builds the one-line text that shows a failed call, put together in status_text from four parts.
 * The code goes through code_name, the detail bytes through byte_list, and the message and each
 * metadata key and value through debug_quote, so free text stays inside quotes. Nothing here keeps
 * state, so the functions may be called in any order.
 */
#include "grpc/status_text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/debug_text.h"
#include "common/utf8.h"

namespace penlark::rpc {

std::string code_name(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK:
      return "Ok";
    case grpc::StatusCode::CANCELLED:
      return "Cancelled";
    case grpc::StatusCode::UNKNOWN:
      return "Unknown";
    case grpc::StatusCode::INVALID_ARGUMENT:
      return "InvalidArgument";
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "DeadlineExceeded";
    case grpc::StatusCode::NOT_FOUND:
      return "NotFound";
    case grpc::StatusCode::ALREADY_EXISTS:
      return "AlreadyExists";
    case grpc::StatusCode::PERMISSION_DENIED:
      return "PermissionDenied";
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return "ResourceExhausted";
    case grpc::StatusCode::FAILED_PRECONDITION:
      return "FailedPrecondition";
    case grpc::StatusCode::ABORTED:
      return "Aborted";
    case grpc::StatusCode::OUT_OF_RANGE:
      return "OutOfRange";
    case grpc::StatusCode::UNIMPLEMENTED:
      return "Unimplemented";
    case grpc::StatusCode::INTERNAL:
      return "Internal";
    case grpc::StatusCode::UNAVAILABLE:
      return "Unavailable";
    case grpc::StatusCode::DATA_LOSS:
      return "DataLoss";
    case grpc::StatusCode::UNAUTHENTICATED:
      return "Unauthenticated";
    // Also takes numbers outside the enumerators above, so whatever integer was cast to StatusCode
    // still gets a name.
    default:
      return "Unknown";
  }
}

namespace {

std::string byte_list(std::string_view bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xFF prints as 255, not -1.
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

}  // namespace

// The qualified name is needed: unqualified, the call would find this function itself and recurse
// without end.
std::string debug_quote(std::string_view text) { return penlark::debug_quote(text); }

std::string status_text(const RpcStatus& status) {
  std::string meta = "{";
  for (size_t i = 0; i < status.metadata.size(); ++i) {
    if (i) meta += ", ";
    // Pairs print in stored order, and a repeated key prints once for each pair.
    const auto& [key, value] = status.metadata[i];
    meta += debug_quote(key) + ": " + debug_quote(value);
  }
  meta += "}";
  return fmt::format("status: {}, message: {}, details: {}, metadata: {}", code_name(status.code),
                     debug_quote(status.message), byte_list(status.details), meta);
}

}  // namespace penlark::rpc
