// GET /sync/pull/{device_id}: fetches the database a registered phone offers on its own
// receiver and hands it on unchanged. The phone is reached only at an IPv4 literal, never
// through a proxy, within the configured time for the whole exchange.
#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "device_manager/device_manager.h"
#include "lan_routes/replies.h"
#include "lan_routes/routes.h"
#include "platform/lan_http.h"
#include "sync/push.h"
#include "sync/transfer_files.h"

namespace penlark::lan_routes {
namespace {

// status and failed are separate facts: a phone may answer 200 and then break off, giving status
// 200 with failed true. Failures before the exchange, such as an unopened file, leave status at 0.
struct Fetched {
  long status = 0;    // 0: no response head
  std::string error;  // curl's description when the exchange failed
  bool failed = false;
};

// A single write may take only part of the data. If 10000 of 16384 bytes are taken, the next round
// writes the remaining 6384 from offset 10000. libcurl takes any return other than the full total
// as an error.
size_t write_to_fd(char* data, size_t size, size_t count, void* user) {
  int fd = *static_cast<int*>(user);
  size_t total = size * count;
  size_t done = 0;
  while (done < total) {
    ssize_t n = ::write(fd, data + done, total - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;  // stops the transfer with a write error
    }
    done += static_cast<size_t>(n);
  }
  return total;
}

Fetched fetch_to_file(const std::string& url, const std::filesystem::path& dest,
                      std::chrono::milliseconds timeout) {
  Fetched out;
  // There is no O_CREAT: dest must already exist, as the file made by create_transfer_file does.
  int fd = ::open(dest.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    out.failed = true;
    out.error = "cannot write the received data";
    return out;
  }
  auto http = platform::LanHttp::open(url);
  if (!http) {
    ::close(fd);
    out.failed = true;
    out.error = "HTTP client unavailable";
    return out;
  }
  CURL* curl = http->handle();
  // To libcurl a timeout of 0 means no limit at all.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_to_fd);
  // The callback gets a pointer to the local fd, so fd has to stay open and in scope until perform
  // returns.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fd);
  auto outcome = http->perform();
  out.status = outcome.status;
  if (outcome.error) {
    out.failed = true;
    out.error = *outcome.error;
  }
  http.reset();  // the connection is closed before the file is
  // Some write errors surface only at close, so its result counts too, but it does not replace an
  // earlier error.
  if (::close(fd) != 0 && !out.failed) {
    out.failed = true;
    out.error = "cannot write the received data";
  }
  return out;
}

}  // namespace

Reply pull_from_phone(const ServerState& state, Request& request, Checked&) {
  auto device = state.config.app.devices->get_device(request.device_id);
  if (!device) {
    return error_code_reply(http::status::not_found, "DEVICE_NOT_REGISTERED",
                            "设备未注册，请先在 APP 端重新配对");
  }
  // The address is pasted into the URL below as it stands; this check keeps a host name, port or
  // path out of it.
  if (!is_ipv4_literal(device->device_ip)) {
    return error_code_reply(http::status::bad_request, "INVALID_IP",
                            "设备 IP 地址无效，请重新配对");
  }
  auto db = dispatch::store_path(state.config.app);
  if (!db) return text_reply(http::status::internal_server_error, db.error());
  auto file = sync::create_transfer_file(*db, "tamberly_pull_");
  if (!file) return text_reply(http::status::internal_server_error, file.error().display());
  std::string url =
      fmt::format("http://{}:{}/sync/provide", device->device_ip, state.config.phone_port);
  auto fetched = fetch_to_file(url, file->path(), state.config.phone_timeout);
  // The order of these three checks decides the answer. No response head gives CONNECTION_FAILED,
  // and a 404 gives DEVICE_ERROR even if its body also broke off. Only a 2xx whose body was not
  // fully received and stored gets as far as the plain 500.
  if (fetched.status == 0) {
    return error_code_reply(http::status::bad_gateway, "CONNECTION_FAILED",
                            "连接设备失败: " + fetched.error);
  }
  if (fetched.status < 200 || fetched.status > 299) {
    return error_code_reply(http::status::bad_gateway, "DEVICE_ERROR",
                            "设备响应错误: " + sync::http_status_text(fetched.status));
  }
  if (fetched.failed) return text_reply(http::status::internal_server_error, fetched.error);
  Reply reply;
  reply.status = http::status::ok;
  reply.content_type = "application/octet-stream";
  // keep() is called only once the status and the body are both good; every earlier return leaves
  // the file to its own destructor.
  reply.file = file->keep();
  return reply;
}

}  // namespace penlark::lan_routes
