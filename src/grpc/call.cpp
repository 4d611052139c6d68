#include "grpc/call.h"

#include <grpcpp/impl/codegen/rpc_method.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "grpc/endpoint.h"
#include "grpc/wire_check.h"

namespace penlark::rpc {

namespace {

using Clock = std::chrono::system_clock;
using Reader = grpc::ClientReader<grpc::ByteBuffer>;

RpcStatus not_ready(const std::string& cause) {
  return {grpc::StatusCode::UNKNOWN, "Service was not ready: " + cause, {}, {}};
}

RpcStatus internal(std::string message) {
  return {grpc::StatusCode::INTERNAL, std::move(message), {}, {}};
}

void add_pairs(MetadataPairs& out, const std::multimap<grpc::string_ref, grpc::string_ref>& in) {
  for (const auto& [k, v] : in)
    out.emplace_back(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
}

RpcStatus from_grpc(const grpc::Status& s, const grpc::ClientContext& ctx) {
  RpcStatus out{s.error_code(), s.error_message(), s.error_details(), {}};
  add_pairs(out.metadata, ctx.GetServerInitialMetadata());
  add_pairs(out.metadata, ctx.GetServerTrailingMetadata());
  return out;
}

grpc::ByteBuffer serialize(const google::protobuf::Message& m) {
  std::string bytes = m.SerializeAsString();
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

// The generated parser runs only on bytes that passed the strict reading.
Status<RpcStatus> decode(grpc::ByteBuffer& buffer, google::protobuf::Message& out) {
  std::vector<grpc::Slice> slices;
  std::string bytes;
  if (buffer.Valid() && buffer.Dump(&slices).ok())
    for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  if (auto e = wire_decode_error(out.GetDescriptor(), bytes))
    return fail(internal("failed to decode Protobuf message: " + *e));
  if (!out.ParseFromString(bytes))
    return fail(internal("failed to decode Protobuf message: invalid message"));
  return {};
}

Reader* open_reader(const CallTarget& target, grpc::ClientContext& ctx, const Metadata& metadata,
                    const google::protobuf::Message& request) {
  for (const auto& [key, value] : metadata) ctx.AddMetadata(key, value);
  grpc::internal::RpcMethod method(target.path, grpc::internal::RpcMethod::SERVER_STREAMING);
  return grpc::internal::ClientReaderFactory<grpc::ByteBuffer>::Create(target.channel.get(), method,
                                                                       &ctx, serialize(request));
}

}  // namespace

Status<RpcStatus> unary_call_raw(const CallTarget& target, const Metadata& metadata,
                                 const google::protobuf::Message& request,
                                 google::protobuf::Message& reply) {
  auto deadline = Clock::now() + target.request_timeout;
  if (auto cause = wait_channel_ready(*target.channel, deadline)) return fail(not_ready(*cause));
  grpc::ClientContext ctx;
  ctx.set_deadline(deadline);
  std::unique_ptr<Reader> reader(open_reader(target, ctx, metadata, request));
  grpc::ByteBuffer first, extra;
  bool got = reader->Read(&first);
  while (got && reader->Read(&extra)) {
  }
  grpc::Status status = reader->Finish();
  if (!status.ok()) return fail(from_grpc(status, ctx));
  if (!got) return fail(internal("Missing response message."));
  return decode(first, reply);
}

struct RawStream::State {
  grpc::ClientContext ctx;
  std::unique_ptr<Reader> reader;
  std::optional<grpc::ByteBuffer> first;
  bool finished = false;
};

RawStream::RawStream(std::unique_ptr<State> state) : s_(std::move(state)) {}

RawStream::~RawStream() {
  if (!s_ || s_->finished) return;
  s_->ctx.TryCancel();
  grpc::ByteBuffer rest;
  while (s_->reader->Read(&rest)) {
  }
  (void)s_->reader->Finish();
}

Expected<std::unique_ptr<RawStream>, RpcStatus> RawStream::start(
    const CallTarget& target, const Metadata& metadata, const google::protobuf::Message& request) {
  if (auto cause = wait_channel_ready(*target.channel, Clock::now() + target.request_timeout))
    return fail(not_ready(*cause));
  auto s = std::make_unique<State>();
  s->reader.reset(open_reader(target, s->ctx, metadata, request));

  // The time limit covers the wait for the first reply only; a watchdog cancels a silent call.
  std::mutex m;
  std::condition_variable cv;
  bool started = false, timed_out = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, target.request_timeout, [&] { return started; })) {
      timed_out = true;
      s->ctx.TryCancel();
    }
  });
  grpc::ByteBuffer first;
  bool got = s->reader->Read(&first);
  {
    std::lock_guard lock(m);
    started = true;
  }
  cv.notify_one();
  watchdog.join();

  if (!got) {
    grpc::Status status = s->reader->Finish();
    s->finished = true;
    if (timed_out)
      return fail(RpcStatus{grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded", {}, {}});
    if (!status.ok()) return fail(from_grpc(status, s->ctx));
  } else {
    s->first = std::move(first);
  }
  return std::unique_ptr<RawStream>(new RawStream(std::move(s)));
}

Expected<bool, RpcStatus> RawStream::next(google::protobuf::Message& out) {
  if (s_->first) {
    grpc::ByteBuffer buffer = std::move(*s_->first);
    s_->first.reset();
    PL_CHECK(decode(buffer, out));
    return true;
  }
  if (s_->finished) return false;
  grpc::ByteBuffer buffer;
  if (s_->reader->Read(&buffer)) {
    PL_CHECK(decode(buffer, out));
    return true;
  }
  grpc::Status status = s_->reader->Finish();
  s_->finished = true;
  if (!status.ok()) return fail(from_grpc(status, s_->ctx));
  return false;
}

}  // namespace penlark::rpc
