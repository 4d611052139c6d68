#include "grpc/client.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <thread>

#include "common/output_line.h"
#include "grpc/endpoint.h"

namespace penlark {

namespace {

constexpr auto kPause = std::chrono::milliseconds(100);
constexpr int kWaitTests = 300;

void log_line(const std::string& text) { err_line("[gRPC Client] " + text); }

// The port as an unsigned 16-bit decimal: one leading "+", leading zeros allowed.
Expected<uint16_t, std::string> parse_port(const std::string& text) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  size_t i = text[0] == '+' ? 1 : 0;
  if (i == text.size()) return fail("invalid digit found in string");
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return fail("number too large to fit in target type");
  }
  return static_cast<uint16_t>(value);
}

// The resolved socket addresses as "[a:p, [v6]:p]".
Expected<std::string, std::string> resolve(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    std::string cause = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    return fail("failed to lookup address information: " + cause);
  }
  std::string list = "[";
  for (auto* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a != found) list += ", ";
    if (a->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
      list += fmt::format("{}:{}", text, port);
    } else if (a->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text,
                sizeof text);
      list += fmt::format("[{}]:{}", text, port);
    }
  }
  freeaddrinfo(found);
  return list + "]";
}

template <class Client>
void fill(ClientSlot<Client>& slot, const std::shared_ptr<grpc::Channel>& channel,
          std::chrono::milliseconds timeout) {
  std::unique_lock lock(slot.mutex);
  slot.client = Client{channel, timeout};
}

// Steps after the slots are emptied: parse, resolve, connect, fill.
Status<std::string> attempt(GrpcClient& m, const std::string& address) {
  std::vector<std::string> pieces;
  for (size_t start = 0;;) {
    auto colon = address.find(':', start);
    pieces.push_back(address.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (pieces.size() != 2)
    return fail(fmt::format("Invalid server address format: {}, expected host:port", address));
  const std::string& host = pieces[0];
  auto port = parse_port(pieces[1]);
  if (!port) return fail("Invalid port number: " + port.error());

  log_line(fmt::format("解析结果 - host: {}, port: {}", host, *port));
  log_line(fmt::format("尝试 DNS 解析: {}", host));
  auto addresses = resolve(host, *port);
  if (!addresses) {
    log_line("DNS 解析失败: " + addresses.error());
    return fail("DNS resolution failed: " + addresses.error());
  }
  log_line("DNS 解析成功，地址列表: " + *addresses);

  const auto timeout = m.settings().request_timeout;
  const bool tls = *port == 443;
  rpc::EndpointSettings endpoint;
  endpoint.request_timeout = timeout;
  if (tls) {
    log_line("使用 TLS (HTTPS) 连接");
    rpc::TlsSettings tls_settings{host, m.settings().root_certificates
                                            ? *m.settings().root_certificates
                                            : std::string(embedded_root_certificates())};
    log_line("TLS 配置已创建，SNI domain: " + host);
    endpoint.uri = "https://" + host;
    if (auto bad = rpc::check_endpoint_uri(endpoint.uri)) {
      log_line("Endpoint 创建失败: " + *bad);
      return fail("Invalid endpoint: " + *bad);
    }
    endpoint.tcp_keepalive = std::chrono::seconds(60);
    if (auto bad = rpc::check_tls_settings(tls_settings)) {
      log_line("TLS 配置失败: " + *bad);
      return fail("Failed to configure TLS: " + *bad);
    }
    endpoint.tls = std::move(tls_settings);
    log_line(fmt::format("开始建立 TLS 连接到 {}...", host));
  } else {
    log_line("使用 HTTP 连接");
    endpoint.uri = fmt::format("http://{}:{}", host, *port);
    if (auto bad = rpc::check_endpoint_uri(endpoint.uri)) {
      log_line("Endpoint 创建失败: " + *bad);
      return fail("Invalid endpoint: " + *bad);
    }
    endpoint = rpc::grpc_endpoint_with_tcp_keepalive(std::move(endpoint));
    log_line("开始建立 HTTP 连接...");
  }

  auto channel = rpc::make_channel(endpoint);
  if (auto err = rpc::connect_channel(*channel)) {
    log_line(fmt::format("{} 连接失败: {}", tls ? "TLS" : "HTTP", err->full_text));
    return fail(fmt::format("{} connection failed: {}", tls ? "TLS" : "HTTP", err->short_text));
  }
  log_line("连接成功! Channel 已建立");
  fill(*m.hot_idea_client, channel, timeout);
  fill(*m.writing_tool_client, channel, timeout);
  fill(*m.sensitive_word_client, channel, timeout);
  fill(*m.feedback_client, channel, timeout);
  return {};
}

template <class Client>
Expected<Client, std::string> get_client(GrpcClient& m, ClientSlot<Client>& slot, const char* name,
                                         const char* error) {
  auto copy = [&]() -> std::optional<Client> {
    std::shared_lock lock(slot.mutex);
    return slot.client;
  };
  log_line(fmt::format("获取 {}", name));
  if (auto client = copy()) return *client;
  log_line(fmt::format("{} 未连接，触发自动连接...", name));
  PL_CHECK(grpc_client_ensure_connected(m));
  if (auto client = copy()) return *client;
  log_line(fmt::format("连接后仍无法获取 {}", name));
  return fail(error);
}

}  // namespace

Status<std::string> grpc_client_connect(GrpcClient& m, const std::string& address) {
  // A refused call leaves the flag to the attempt that owns it.
  if (m.is_connecting->exchange(true)) {
    log_line("连接已在进行中，跳过");
    return fail("Connection already in progress");
  }
  log_line("开始连接，目标地址: " + address);
  {
    std::unique_lock l1(m.hot_idea_client->mutex);
    std::unique_lock l2(m.writing_tool_client->mutex);
    std::unique_lock l3(m.sensitive_word_client->mutex);
    std::unique_lock l4(m.feedback_client->mutex);
    m.hot_idea_client->client.reset();
    m.writing_tool_client->client.reset();
    m.sensitive_word_client->client.reset();
    m.feedback_client->client.reset();
  }
  std::this_thread::sleep_for(kPause);
  auto result = attempt(m, address);
  m.is_connecting->store(false);
  return result;
}

Status<std::string> grpc_client_ensure_connected(GrpcClient& m) {
  auto connected = [&] {
    std::shared_lock lock(m.hot_idea_client->mutex);
    return m.hot_idea_client->client.has_value();
  };
  if (connected()) return {};
  if (m.is_connecting->load()) {
    log_line("连接正在进行中，等待连接完成...");
    for (int i = 0; i < kWaitTests; ++i) {
      std::this_thread::sleep_for(kPause);
      if (connected()) {
        log_line("连接已就绪");
        return {};
      }
      if (!m.is_connecting->load()) {
        log_line("连接尝试已结束，尝试重新连接...");
        break;
      }
    }
  }
  return grpc_client_connect(m, m.settings().default_address);
}

Expected<HotIdeaClient, std::string> grpc_client_get_hot_idea_client(GrpcClient& m) {
  return get_client(m, *m.hot_idea_client, "hot_idea_client",
                    "Failed to get hot idea client after connection");
}

Expected<WritingToolClient, std::string> grpc_client_get_writing_tool_client(GrpcClient& m) {
  return get_client(m, *m.writing_tool_client, "writing_tool_client",
                    "Failed to get writing tool client after connection");
}

Expected<SensitiveWordClient, std::string> grpc_client_get_sensitive_word_client(GrpcClient& m) {
  return get_client(m, *m.sensitive_word_client, "sensitive_word_client",
                    "Failed to get sensitive word client after connection");
}

Expected<FeedbackClient, std::string> grpc_client_get_feedback_client(GrpcClient& m) {
  return get_client(m, *m.feedback_client, "feedback_client",
                    "Failed to get feedback client after connection");
}

void grpc_client_startup_connect(std::shared_ptr<GrpcClient> manager) {
  (void)grpc_client_connect(*manager, manager->settings().default_address);
}

}  // namespace penlark
