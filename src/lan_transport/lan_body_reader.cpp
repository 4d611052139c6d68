// A body is read in steps: the checks its head allows (content type, declared length,
// encoding), the sink its decoded bytes go to (memory, the raw file, the upload form), the
// reading itself, and the sink's last word once the body has ended.
#include "lan_transport/lan_body_reader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "lan_transport/body_decoder.h"
#include "lan_transport/lan_body_steps.h"
#include "lan_transport/multipart.h"

namespace penlark::lan_transport {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

constexpr const char* kReadPayloadPrefix = "Error that occur during reading payload: ";
constexpr const char* kRawTooLarge = "A payload reached size limit.";

// Texts of the upload form (the one multipart route).
constexpr const char* kFormUnreadable = "读取 multipart 数据失败";
constexpr const char* kFileCreateFailed = "创建临时文件失败";
constexpr const char* kChunkReadFailed = "读取文件块失败";
constexpr const char* kFileWriteFailed = "写入文件失败";

bool json_content_type(std::optional<std::string_view> value) {
  if (!value) return false;
  std::string_view v = *value;
  v = v.substr(0, v.find(';'));
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  size_t slash = v.find('/');
  if (slash == std::string_view::npos || slash == 0) return false;
  std::string_view subtype = v.substr(slash + 1);
  return boost::algorithm::iequals(subtype, "json") ||
         boost::algorithm::iends_with(subtype, "+json");
}

// A body file written through a descriptor; closed when destroyed. `error()` is the
// operating system's description of the last failure.
class FileSink {
 public:
  explicit FileSink(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)), errno_(fd_ < 0 ? errno : 0) {}
  ~FileSink() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  bool ok() const { return fd_ >= 0; }
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        errno_ = errno;
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  bool close() {
    int fd = fd_;
    fd_ = -1;
    if (fd < 0 || ::close(fd) == 0) return true;
    errno_ = errno;
    return false;
  }
  std::string error() const { return std::strerror(errno_); }

 private:
  int fd_;
  int errno_;
};

uint64_t limit_of(BodyKind kind, const BodyLimits& limits) {
  switch (kind) {
    case BodyKind::kRaw:
      return limits.raw;
    case BodyKind::kMultipart:
      return limits.upload;
    case BodyKind::kJson:
    case BodyKind::kNone:
      break;
  }
  return limits.json;
}

// `declared`: the head's Content-Length said so; otherwise the decoded bytes reached it.
Reply too_large(BodyKind kind, uint64_t limit, bool declared, uint64_t length) {
  if (kind != BodyKind::kJson) return text_reply(http::status::payload_too_large, kRawTooLarge);
  if (declared) {
    return text_reply(http::status::payload_too_large,
                      fmt::format("JSON payload ({} bytes) is larger than allowed (limit: {} "
                                  "bytes).",
                                  length, limit));
  }
  return text_reply(http::status::payload_too_large,
                    fmt::format("JSON payload has exceeded limit ({} bytes).", limit));
}

// The body's bytes could not be decoded, or the form not read.
Reply unreadable(const Route& route, const std::string& cause) {
  if (route.body == BodyKind::kMultipart)
    return text_reply(http::status::bad_request, kFormUnreadable);
  return text_reply(http::status::bad_request, kReadPayloadPrefix + cause);
}

// The connection failed or went quiet while the body came.
Reply read_failed(const Route& route, const error_code& ec) {
  if (route.body == BodyKind::kMultipart)
    return text_reply(http::status::internal_server_error, kChunkReadFailed);
  std::string cause = ec == beast::error::timeout ? "timed out" : ec.message();
  return text_reply(http::status::bad_request, kReadPayloadPrefix + cause);
}

// What the head alone refuses: a JSON route's content type, a declared length over the limit.
std::optional<Reply> refuse_by_head(const Route& route, uint64_t limit, const Request& request,
                                    const LanParser& parser) {
  if (route.body == BodyKind::kJson && !json_content_type(request.header("Content-Type")))
    return text_reply(http::status::bad_request, "Content type error");
  if (auto declared = parser.content_length(); declared && *declared > limit)
    return too_large(route.body, limit, true, *declared);
  return std::nullopt;
}

// Where a body's decoded bytes go, by the route's kind, counted against its limit: dropped,
// kept in memory (JSON), into the request's body file (raw), or through the form reader
// into a body file for its last named part (multipart). Holds on to itself through the
// form's events, so it stays where it was made.
class BodySink {
 public:
  BodySink(const Route& route, uint64_t limit, Request& request)
      : route_(route), count_{.limit = limit}, request_(request) {}
  BodySink(const BodySink&) = delete;
  BodySink& operator=(const BodySink&) = delete;

  // Makes the raw body's file or the form's reader; a reply refuses the request.
  std::optional<Reply> open() {
    if (route_.body == BodyKind::kRaw && !open_body_file()) return save_failed(open_error_);
    if (route_.body == BodyKind::kMultipart) {
      auto reader =
          MultipartReader::create(request_.header("Content-Type").value_or(""), form_events());
      if (!reader) return text_reply(http::status::bad_request, kFormUnreadable);
      form_.emplace(std::move(*reader));
    }
    return std::nullopt;
  }

  // The next decoded bytes; false: stop reading (refusal() says why).
  bool take(std::string_view bytes) {
    if (!count_.take(bytes.size())) return false;
    switch (route_.body) {
      case BodyKind::kMultipart:
        if (!form_->feed(bytes)) {
          failure_ = text_reply(http::status::bad_request, kFormUnreadable);
          return false;
        }
        return !failure_;
      case BodyKind::kRaw:
        if (!file_->write(bytes)) {
          failure_ = save_failed(file_->error());
          return false;
        }
        return true;
      case BodyKind::kJson:
        request_.body.append(bytes);
        return true;
      case BodyKind::kNone:
        break;
    }
    return true;
  }

  // Why taking stopped: over the limit, or the bytes could not be kept.
  std::optional<Reply> refusal() {
    if (count_.over) return too_large(route_.body, count_.limit, false, count_.count);
    return std::move(failure_);
  }

  // After the body's last byte: the form must have closed, the raw file must be whole.
  std::optional<Reply> finish() {
    if (form_ && !form_->finish()) return text_reply(http::status::bad_request, kFormUnreadable);
    if (route_.body == BodyKind::kRaw) {
      if (!file_->close()) return save_failed(file_->error());
      request_.body_bytes = count_.count;
      request_.body_received = true;
    }
    if (route_.body == BodyKind::kJson) request_.body_bytes = count_.count;
    return std::nullopt;
  }

  uint64_t count() const { return count_.count; }

 private:
  // A fresh file for the body (or the form's next named part); the one before is removed.
  bool open_body_file() {
    request_.body_file.remove();
    file_.reset();
    auto path =
        route_.body_file
            ? route_.body_file(request_)
            : Expected<std::filesystem::path, std::string>(fail(std::string("no body file")));
    if (!path) {
      open_error_ = path.error();
      return false;
    }
    request_.body_file = BodyFile(*path);
    file_.emplace(request_.body_file.path());
    if (!file_->ok()) open_error_ = file_->error();
    return file_->ok();
  }

  // A raw body that cannot be stored is refused in the route's own words.
  Reply save_failed(std::string cause) const {
    return route_.save_failed ? route_.save_failed(std::move(cause))
                              : text_reply(http::status::internal_server_error, std::move(cause));
  }

  MultipartEvents form_events() {
    MultipartEvents events;
    events.named_part_begins = [this]() -> bool {
      // Only the last named part is kept, and only it is counted.
      part_bytes_ = 0;
      if (!open_body_file()) {
        failure_ = text_reply(http::status::internal_server_error, kFileCreateFailed);
        return false;
      }
      return true;
    };
    events.named_part_data = [this](std::string_view bytes) -> bool {
      if (!file_->write(bytes)) {
        failure_ = text_reply(http::status::internal_server_error, kFileWriteFailed);
        return false;
      }
      part_bytes_ += bytes.size();
      return true;
    };
    events.named_part_ends = [this]() -> bool {
      if (!file_->close()) {
        failure_ = text_reply(http::status::internal_server_error, kFileWriteFailed);
        return false;
      }
      request_.body_received = true;
      request_.body_bytes = part_bytes_;
      return true;
    };
    return events;
  }

  const Route& route_;
  BodyCount count_;  // decoded body bytes, against the limit
  Request& request_;
  uint64_t part_bytes_ = 0;  // of the current named part of a form
  std::optional<Reply> failure_;
  std::optional<FileSink> file_;
  std::optional<MultipartReader> form_;
  std::string open_error_;  // why the body file could not be made
};

// Answers "Expect: 100-continue" before the first body byte. False: that write failed.
asio::awaitable<bool> send_continue(LanReading reading, const Request& request,
                                    std::chrono::milliseconds write_idle_timeout) {
  if (reading.parser.is_done()) co_return true;
  auto expect = request.header("Expect");
  if (!expect || !boost::algorithm::iequals(*expect, "100-continue")) co_return true;
  http::response<http::empty_body> go_on{http::status::continue_, reading.parser.get().version()};
  reading.stream.expires_after(write_idle_timeout);
  error_code ec;
  co_await http::async_write(reading.stream, go_on, asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

// Reads the body's bytes until the parser is done, each piece through the decoder into the
// sink. A reply: the body was refused on the way.
asio::awaitable<std::optional<Reply>> read_through(LanReading reading, const BodyLimits& limits,
                                                   BodyDecoder& decoder,
                                                   const DecodedOutput& output, BodySink& sink,
                                                   const Route& route) {
  BodyChunk chunk;
  auto& body = reading.parser.get().body();
  while (!reading.parser.is_done()) {
    body.data = chunk.data();
    body.size = chunk.size();
    auto expiry = std::chrono::steady_clock::now() + limits.idle_timeout;
    if (limits.deadline) expiry = std::min(expiry, *limits.deadline);
    reading.stream.expires_at(expiry);
    error_code ec;
    const size_t buffered = reading.buffer.size();
    const size_t parsed =
        co_await http::async_read_some(reading.stream, reading.buffer, reading.parser,
                                       asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::need_buffer) ec = {};
    size_t got = chunk.size() - body.size;
    if (!ec && got > 0) {
      auto fed = decoder.feed(std::string_view(chunk.data(), got), output);
      if (!fed) co_return unreadable(route, fed.error());
    }
    // What the parser took, and what is left, less what the buffer held before: the bytes
    // this read brought from the connection.
    const size_t seen = parsed + reading.buffer.size();
    const size_t arrived = seen - std::min(buffered, seen);
    if (limits.reads && arrived > 0) {
      limits.reads->reads.fetch_add(1, std::memory_order_relaxed);
      limits.reads->bytes.fetch_add(arrived, std::memory_order_relaxed);
    }
    chunk.after_read(got, arrived, reading.buffer);
    if (auto refused = sink.refusal()) co_return refused;
    if (ec) co_return read_failed(route, ec);
  }
  co_return std::nullopt;
}

}  // namespace

// g++ 12 warns (-Wmismatched-new-delete) that this coroutine's frame is freed by Asio's
// awaitable_frame_base::operator delete after coming from ::operator new. It is a known false
// positive of g++ 12 with coroutine frames (GCC bug 109224): Asio's frame pairs its own
// operator new, which takes memory from ::operator new through the thread's recycling cache,
// with its own sized operator delete, which gives it back the same way; once both are inlined
// into the coroutine's start the compiler compares the inner call with the outer one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<std::optional<Reply>> read_body(LanReading reading, const BodyLimits& limits,
                                                const Route& route, Request& request) {
  const uint64_t limit = limit_of(route.body, limits);
  if (auto refused = refuse_by_head(route, limit, request, reading.parser)) co_return refused;
  // A body nobody reads is not decoded either.
  auto decoder = make_body_decoder(
      route.body == BodyKind::kNone ? "" : request.header("Content-Encoding").value_or(""));
  if (!decoder) co_return text_reply(http::status::unsupported_media_type, decoder.error());

  BodySink sink(route, limit, request);
  if (auto refused = sink.open()) co_return refused;
  if (!co_await send_continue(reading, request, limits.write_idle_timeout))
    co_return text_reply(http::status::bad_request, "");

  const DecodedOutput output = [&sink](std::string_view bytes) { return sink.take(bytes); };
  if (auto refused = co_await read_through(reading, limits, **decoder, output, sink, route))
    co_return refused;

  auto finished = (*decoder)->finish(output);
  bool had_body = sink.count() > 0 || reading.parser.content_length().value_or(0) > 0 ||
                  reading.parser.chunked();
  if (!finished && had_body) co_return unreadable(route, finished.error());
  if (auto refused = sink.refusal()) co_return refused;
  co_return sink.finish();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace penlark::lan_transport
