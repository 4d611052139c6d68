// The call frames of the writing service: a unary call and a server-streaming call, each
// waiting for the channel first, with request metadata and the strict reply decoding.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/sync_stream.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/expected.h"
#include "grpc/status_text.h"

namespace penlark::rpc {

// A client of one service: a copy shares the channel (reference-counted) and stays usable
// after the manager's slot is emptied or refilled.
template <class Service>
struct ServiceClient {
  std::shared_ptr<grpc::Channel> channel;
  std::chrono::milliseconds request_timeout{120'000};
};

// Header names to text values sent with a request.
using Metadata = std::map<std::string, std::string>;

template <class Message>
struct Request {
  Message message;
  Metadata metadata;
};

struct CallTarget {
  std::shared_ptr<grpc::Channel> channel;
  std::chrono::milliseconds request_timeout;
  const char* path;  // a literal: the call keeps the pointer
};

// One reply message or a failure status. The reply is decoded into `reply`.
Status<RpcStatus> unary_call_raw(const CallTarget& target, const Metadata& metadata,
                                 const google::protobuf::Message& request,
                                 google::protobuf::Message& reply);

template <class Reply, class Service, class Message>
Expected<Reply, RpcStatus> unary_call(const ServiceClient<Service>& client,
                                      const Request<Message>& request, const char* path) {
  Reply reply;
  auto done = unary_call_raw({client.channel, client.request_timeout, path}, request.metadata,
                             request.message, reply);
  if (!done) return fail(std::move(done).error());
  return reply;
}

// A running server-streaming call. The per-call time limit bounds only the wait for the
// reply to start; once messages flow the stream runs as long as the service sends.
class RawStream {
 public:
  static Expected<std::unique_ptr<RawStream>, RpcStatus> start(
      const CallTarget& target, const Metadata& metadata, const google::protobuf::Message& request);
  ~RawStream();
  RawStream(const RawStream&) = delete;
  RawStream& operator=(const RawStream&) = delete;

  // Decodes the next message into `out`: true for a message, false at the end of the stream,
  // or the failure status.
  Expected<bool, RpcStatus> next(google::protobuf::Message& out);

 private:
  struct State;
  explicit RawStream(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

template <class Chunk>
class ReplyStream {
 public:
  explicit ReplyStream(std::unique_ptr<RawStream> raw) : raw_(std::move(raw)) {}
  // The next message, nothing at the end of the stream, or the failure status.
  Expected<std::optional<Chunk>, RpcStatus> next() {
    Chunk chunk;
    auto got = raw_->next(chunk);
    if (!got) return fail(std::move(got).error());
    if (!*got) return std::optional<Chunk>{};
    return std::optional<Chunk>{std::move(chunk)};
  }

 private:
  std::unique_ptr<RawStream> raw_;
};

// Starts the call; a status that the service answers before any message fails the call here.
template <class Chunk, class Service, class Message>
Expected<ReplyStream<Chunk>, RpcStatus> server_stream_call(const ServiceClient<Service>& client,
                                                           const Request<Message>& request,
                                                           const char* path) {
  auto raw = RawStream::start({client.channel, client.request_timeout, path}, request.metadata,
                              request.message);
  if (!raw) return fail(std::move(raw).error());
  return ReplyStream<Chunk>(std::move(*raw));
}

}  // namespace penlark::rpc
