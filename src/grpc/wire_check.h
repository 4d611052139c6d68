// Strict reading of a reply's wire form before the generated codec parses it: the generated
// parser keeps fields of a wrong wire type as unknown fields and tells no cause, while a reply
// must fail with the message and field path of its first fault.
#pragma once

#include <google/protobuf/descriptor.h>

#include <optional>
#include <string>
#include <string_view>

namespace penlark::rpc {

// Nothing when the bytes are a well-formed message of the descriptor's type; otherwise
// "Inner.field: Outer.field: cause" (innermost pair first).
std::optional<std::string> wire_decode_error(const google::protobuf::Descriptor* type,
                                             std::string_view bytes);

}  // namespace penlark::rpc
