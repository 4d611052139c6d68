// Shared steps of the writing-service commands: getting a client and turning a failed
// call into the commands' error text, each with its diagnostic line.
#pragma once

#include <string>

#include "common/expected.h"
#include "common/output_line.h"
#include "grpc/client.h"
#include "grpc/service_calls.h"

namespace penlark::commands {

template <class Reply>
Expected<Reply, std::string> checked_reply(Expected<Reply, rpc::RpcStatus> reply) {
  if (!reply) {
    auto text = rpc::status_text(reply.error());
    out_line("[ERROR] gRPC 请求失败: " + text);
    return fail("gRPC 请求失败: " + text);
  }
  return std::move(*reply);
}

inline Expected<WritingToolClient, std::string> logged_writing_tool_client(GrpcClient& grpc) {
  auto client = grpc_client_get_writing_tool_client(grpc);
  if (!client) {
    out_line("[ERROR] 获取写作工具客户端失败: " + client.error());
    return fail("获取写作工具客户端失败: " + client.error());
  }
  return client;
}

}  // namespace penlark::commands
