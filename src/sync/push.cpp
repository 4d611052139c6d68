/*
 * Exports the store to a compressed temporary file and posts it to the phone over plain HTTP,
 * blocking until the phone answers or the transfer fails. The steps run in order: check the
 * address, export, open the copy, check the header values, send, then judge the status. A failed
 * step returns early with its own text, so later steps can rely on the earlier ones. When the
 * request itself fails, the detailed error goes to the log while the caller gets a message chosen
 * by the kind of failure.
 */
#include "sync/push.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/output_line.h"
#include "platform/lan_http.h"
#include "sync/export.h"
#include "sync/transfer_files.h"

namespace penlark::sync {
namespace {

void say(const std::string& line) { out_line("[push_database_to_app] " + line); }

// Gives nullptr for a code not listed, so the caller must test the result before formatting it.
const char* reason_phrase(long s) {
  switch (s) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return nullptr;
  }
}

// A CR or LF would end the header line early, and a NUL would cut the value short when it is
// passed on through c_str(). An empty value passes.
bool header_safe(const std::string& v) {
  for (unsigned char c : v)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Reports the whole chunk as consumed, because libcurl aborts the transfer when a write callback
// returns a smaller count. Without a callback libcurl would write the phone's answer to stdout.
size_t discard_body(char*, size_t size, size_t n, void*) { return size * n; }

// What the writer reads when the phone could not be reached; libcurl's own words go to the log.
std::string failure_text(platform::LanHttp::Failure failure, const std::string& address) {
  using Failure = platform::LanHttp::Failure;
  // There is no default label, so a compiler that checks enum switches can point out a kind added
  // later. None and Other share the general text below.
  switch (failure) {
    case Failure::Unreachable:
      return fmt::format("手机 {} 不可达，请确认手机与电脑连在同一局域网", address);
    case Failure::Refused:
      return fmt::format("手机 {} 拒绝了连接，请确认APP已打开同步功能", address);
    case Failure::ConnectTimeout:
      return fmt::format("连接手机 {} 超时，请确认手机在线且与电脑连在同一局域网", address);
    case Failure::AnswerTimeout:
      return fmt::format("手机 {} 长时间没有应答，推送已中止", address);
    case Failure::Dropped:
      return fmt::format("与手机 {} 的连接中断，推送未完成", address);
    case Failure::None:
    case Failure::Other:
      break;
  }
  return fmt::format("向手机 {} 推送失败", address);
}

}  // namespace

std::string database_folder(const std::string& db_path) {
  // parent_path() of an empty path is empty too, so this case needs its own answer.
  if (db_path.empty()) return ".";
  return std::filesystem::path(db_path).parent_path().string();
}

std::string http_status_text(long status) {
  const char* phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase ? phrase : "<unknown status code>");
}

bool is_ipv4_literal(const std::string& text) {
  if (text.empty() || text.size() > 15) return false;
  in_addr addr{};
  return ::inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

Status<std::string> push_database_to_app(const std::string& db_path, const PushRequest& request,
                                         const PushLimits& limits) {
  say("开始推送数据库到APP");
  say("device_ip: " + request.device_ip);
  say("device_id: " + request.device_id);
  // Checked before any export work, and before the address is put straight into the URL below.
  if (!is_ipv4_literal(request.device_ip)) {
    say("HTTP请求失败: 设备地址必须是IPv4地址");
    return fail("设备地址必须是IPv4地址");
  }

  // A file of its own per push (two pushes never share one), in the private folder.
  auto copy_file = create_transfer_file(db_path, "push_out_");
  if (!copy_file) {
    say("导出数据库失败: " + copy_file.error().display());
    return fail(copy_file.error().display());
  }
  say("db_path: " + db_path);
  say("app_dir: " + database_folder(db_path));
  say("开始导出数据库...");
  auto exported = copy_database_file_compressed(db_path, copy_file->path_text(), {true, 6});
  if (!exported) {
    say("导出数据库失败: " + exported.error().display());
    return fail(exported.error().display());
  }
  say("数据库导出完成");
  say("读取压缩文件...");
  // "e": close-on-exec, like every descriptor of ours.
  std::unique_ptr<FILE, int (*)(FILE*)> body(std::fopen(copy_file->path().c_str(), "rbe"),
                                             &std::fclose);
  if (!body) {
    // Saved at once, since the calls that build the message may change errno.
    int code = errno;
    std::string err = fmt::format("{} (os error {})", std::strerror(code), code);
    say("读取文件失败: " + err);
    return fail(err);
  }
  say(fmt::format("压缩文件大小: {} bytes", exported->file_bytes));
  std::string url = fmt::format("http://{}:{}/sync/receive", request.device_ip, limits.port);
  say("发送到: " + url);

  auto http = platform::LanHttp::open(url);
  if (!http) return fail("无法创建HTTP客户端");
  // Both values must pass before they are joined into header lines. The refusal is logged without
  // saying which value failed or showing it.
  if (!header_safe(request.device_id) || !header_safe(request.token)) {
    say("HTTP请求失败: invalid HTTP header value");
    return fail("设备信息含有不允许的字符，请重新配对");
  }
  curl_slist* headers = nullptr;
  // curl_slist_append copies the string, so the temporary may die at the end of the statement. The
  // returned pointer is the list's head and has to be kept.
  headers = curl_slist_append(headers, ("X-Device-Token: " + request.token).c_str());
  headers = curl_slist_append(headers, ("X-Device-Id: " + request.device_id).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
  // A name with no value removes a header libcurl would otherwise add by itself. Without this, a
  // large POST may first wait for a "100 Continue" from the phone before sending the body.
  headers = curl_slist_append(headers, "Expect:");
  // libcurl keeps a pointer to the list rather than a copy, so the list has to live until
  // perform() has returned.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(headers, &curl_slist_free_all);
  CURL* c = http->handle();
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // No read callback is set here: libcurl's default one reads from this FILE* with fread, so the
  // copy is streamed from disk instead of being held in memory. The file must stay open until
  // perform() returns.
  curl_easy_setopt(c, CURLOPT_READDATA, body.get());
  // The size known from the export lets libcurl send a Content-Length, so it must match the bytes
  // in the file. The cast matters because the option is variadic and reads exactly a curl_off_t.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exported->file_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  // These two work as a pair: with the defaults, a transfer that stays under 1024 bytes per second
  // for 20 seconds is aborted. No total time limit is set here, so a large store on a slow but
  // moving link can still finish.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
  auto outcome = http->perform();
  // An error here means the exchange did not complete. An answer such as 404 is no error at this
  // point and is judged by its status below.
  if (outcome.error) {
    say("HTTP请求失败: " + *outcome.error);
    return fail(failure_text(outcome.failure, request.device_ip));
  }
  long status = outcome.status;
  say("HTTP响应状态: " + http_status_text(status));
  // Closes the copy before its file is removed; nothing reads it after perform().
  body.reset();
  copy_file->remove();
  // Both ends count, so 200 and 299 succeed, while a 302 or a 401 that comes back is reported as a
  // rejection with its status text.
  if (status >= 200 && status <= 299) {
    say("推送成功");
    return {};
  }
  std::string text = "APP rejected: " + http_status_text(status);
  say("推送失败: " + text);
  return fail(text);
}

}  // namespace penlark::sync
