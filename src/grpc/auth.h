// The signed-in user's token on outgoing service calls ("authorization: Bearer <token>").
// The stored-user file is read afresh on every call. No form ever writes any part of a
// token anywhere.
#pragma once

#include "common/expected.h"
#include "grpc/call.h"

namespace penlark::rpc {

enum class AuthForm {
  Standard,  // the stream and feedback commands: warnings "[WARN] ..."
  Tagged,    // worldview inference: warnings "[WARN] [世界观推断] ..."
  Silent,    // conflict detection: no warnings, and an unlocatable file is no failure
};

// Sets the entry when a usable token is stored; without a user or a token the metadata is
// left as it is. Fails with "创建存储失败: {}" (file not locatable; not in the silent form) or
// "Invalid token format: failed to parse metadata value" (a token that cannot be a header
// value); then the request must not be sent.
Status<std::string> add_auth_metadata(Metadata& metadata, AuthForm form);

template <class Message>
Status<std::string> add_auth_metadata(Request<Message>& request, AuthForm form) {
  return add_auth_metadata(request.metadata, form);
}

}  // namespace penlark::rpc
