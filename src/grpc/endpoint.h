// How one channel to the writing service is made: URI, per-call time limit, TCP keep-alive
// and, on the TLS path, the trusted roots.
#pragma once

#include <grpcpp/channel.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace penlark::rpc {

struct TlsSettings {
  std::string server_name;        // sent for name indication and matched against the certificate
  std::string root_certificates;  // PEM
};

struct EndpointSettings {
  std::string uri;  // "https://host" or "http://host:port"
  std::chrono::milliseconds request_timeout{120'000};
  std::optional<std::chrono::seconds> tcp_keepalive;
  std::optional<TlsSettings> tls;
};

// The same settings with TCP keep-alive (idle 60 s) on the connection's socket.
EndpointSettings grpc_endpoint_with_tcp_keepalive(EndpointSettings settings);

// Nothing for a URI the channel can be built from, else "invalid URI".
std::optional<std::string> check_endpoint_uri(const std::string& uri);

// Nothing when the TLS settings can be used, else the reason.
std::optional<std::string> check_tls_settings(const TlsSettings& tls);

// A new channel with a connection of its own (never shared with other channels); lazy until
// connect_channel or a call.
std::shared_ptr<grpc::Channel> make_channel(const EndpointSettings& settings);

// Connects now and waits until the channel is ready; the error is the short description
// "transport error" and the full form adds what the transport reported.
struct TransportError {
  std::string short_text;
  std::string full_text;
};
std::optional<TransportError> connect_channel(grpc::Channel& channel);

// Waits until the channel can take a call, at most until the deadline; the error is the cause.
std::optional<std::string> wait_channel_ready(grpc::Channel& channel,
                                              std::chrono::system_clock::time_point deadline);

// Switches TCP keep-alive on for a socket with the given idle time (used by the channels).
bool set_tcp_keepalive(int fd, std::chrono::seconds idle);

}  // namespace penlark::rpc
