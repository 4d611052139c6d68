#include "grpc/endpoint.h"

#include <grpc/impl/codegen/grpc_types.h>
#include <grpc/support/sync.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>

// The socket-mutator hook of the gRPC core (1.51): the channel argument takes an object of
// this layout; the core calls mutate_fd on each client socket before it connects.
enum grpc_fd_usage {
  GRPC_FD_CLIENT_CONNECTION_USAGE,
  GRPC_FD_SERVER_LISTENER_USAGE,
  GRPC_FD_SERVER_CONNECTION_USAGE,
};
struct grpc_mutate_socket_info;
struct grpc_socket_mutator_vtable {
  bool (*mutate_fd)(int fd, grpc_socket_mutator* mutator);
  int (*compare)(grpc_socket_mutator* a, grpc_socket_mutator* b);
  void (*destroy)(grpc_socket_mutator* mutator);
  bool (*mutate_fd_2)(const grpc_mutate_socket_info* info, grpc_socket_mutator* mutator);
};
struct grpc_socket_mutator {
  const grpc_socket_mutator_vtable* vtable;
  gpr_refcount refcount;
};
void grpc_socket_mutator_init(grpc_socket_mutator* mutator,
                              const grpc_socket_mutator_vtable* vtable);
grpc_socket_mutator* grpc_socket_mutator_ref(grpc_socket_mutator* mutator);

namespace penlark::rpc {

namespace {

constexpr std::chrono::seconds kKeepaliveIdle{60};

bool keepalive_mutate(int fd, grpc_socket_mutator*) {
  return set_tcp_keepalive(fd, kKeepaliveIdle);
}
int keepalive_compare(grpc_socket_mutator* a, grpc_socket_mutator* b) {
  return a == b ? 0 : (a < b ? -1 : 1);
}
void keepalive_destroy(grpc_socket_mutator*) {}  // the one instance lives for the process

const grpc_socket_mutator_vtable kKeepaliveVtable = {keepalive_mutate, keepalive_compare,
                                                     keepalive_destroy, nullptr};

grpc_socket_mutator* keepalive_mutator() {
  static grpc_socket_mutator* m = [] {
    auto* mutator = new grpc_socket_mutator;
    grpc_socket_mutator_init(mutator, &kKeepaliveVtable);
    return mutator;
  }();
  return m;
}

bool authority_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=%:[]").find(c) != std::string_view::npos;
}

// "dns:///host:port" from "https://host" or "http://host:port".
std::string channel_target(const std::string& uri) {
  auto rest = uri.substr(uri.find("://") + 3);
  if (uri.rfind("https://", 0) == 0 && rest.find(':') == std::string::npos) rest += ":443";
  return "dns:///" + rest;
}

}  // namespace

bool set_tcp_keepalive(int fd, std::chrono::seconds idle) {
  int on = 1;
  int secs = static_cast<int>(idle.count());
  return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs) == 0;
}

EndpointSettings grpc_endpoint_with_tcp_keepalive(EndpointSettings settings) {
  settings.tcp_keepalive = kKeepaliveIdle;
  return settings;
}

std::optional<std::string> check_endpoint_uri(const std::string& uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string::npos) return "invalid URI";
  auto scheme = uri.substr(0, scheme_end);
  auto authority = uri.substr(scheme_end + 3);
  if ((scheme != "http" && scheme != "https") || authority.empty()) return "invalid URI";
  for (char c : authority)
    if (!authority_char(c)) return "invalid URI";
  if (authority.front() == ':') return "invalid URI";
  return std::nullopt;
}

std::optional<std::string> check_tls_settings(const TlsSettings& tls) {
  if (tls.root_certificates.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return "no trusted root certificates";
  if (tls.server_name.empty()) return "empty server name";
  return std::nullopt;
}

std::shared_ptr<grpc::Channel> make_channel(const EndpointSettings& settings) {
  grpc::ChannelArguments args;
  // Each attempt owns its connection: without this, channels to one target share sockets.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  // The service is reached directly, never through a proxy named by the environment.
  args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  // The arguments take over one reference; the shared instance keeps its own.
  if (settings.tcp_keepalive) args.SetSocketMutator(grpc_socket_mutator_ref(keepalive_mutator()));
  std::shared_ptr<grpc::ChannelCredentials> creds;
  if (settings.tls) {
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = settings.tls->root_certificates;
    creds = grpc::SslCredentials(ssl);
  } else {
    creds = grpc::InsecureChannelCredentials();
  }
  return grpc::CreateCustomChannel(channel_target(settings.uri), creds, args);
}

std::optional<std::string> wait_channel_ready(grpc::Channel& channel,
                                              std::chrono::system_clock::time_point deadline) {
  auto state = channel.GetState(true);
  while (state != GRPC_CHANNEL_READY) {
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN)
      return "transport error";
    if (!channel.WaitForStateChange(state, deadline)) return "timed out waiting for the connection";
    state = channel.GetState(true);
  }
  return std::nullopt;
}

std::optional<TransportError> connect_channel(grpc::Channel& channel) {
  if (!wait_channel_ready(channel, std::chrono::system_clock::time_point::max()))
    return std::nullopt;
  // The channel state carries no cause; a call that fails fast on the failed channel does.
  grpc::GenericStub probe(std::shared_ptr<grpc::Channel>(&channel, [](grpc::Channel*) {}));
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
  grpc::Slice nothing("");
  grpc::ByteBuffer request(&nothing, 1), reply;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  grpc::Status status;
  probe.UnaryCall(&ctx, "/penlark.ConnectionProbe/None", grpc::StubOptions(), &request, &reply,
                  [&](grpc::Status s) {
                    std::lock_guard lock(m);
                    status = std::move(s);
                    done = true;
                    cv.notify_one();
                  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
  return TransportError{"transport error", "transport error: " + status.error_message()};
}

}  // namespace penlark::rpc
