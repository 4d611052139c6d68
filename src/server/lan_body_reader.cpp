// Reading a request body into memory, a file or the upload form, within its limits.
#include "server/lan_server_impl.h"

namespace penlark::server {

asio::awaitable<LanServer::Impl::BodyResult> LanServer::Impl::read_body(
    beast::tcp_stream& stream, beast::flat_buffer& buffer,
    http::request_parser<http::buffer_body>& parser, const Route& route, Request& request) {
  const bool json = route.body == BodyKind::kJson;
  const bool to_file = route.body == BodyKind::kRaw || route.body == BodyKind::kMultipart;
  const uint64_t limit = json                                 ? config.json_limit
                         : route.body == BodyKind::kRaw       ? config.raw_limit
                         : route.body == BodyKind::kMultipart ? config.upload_limit
                                                              : config.json_limit;
  auto too_large = [&](bool declared, uint64_t length) {
    if (!json) return text_reply(http::status::payload_too_large, kRawTooLarge);
    if (declared) {
      return text_reply(http::status::payload_too_large,
                        fmt::format("JSON payload ({} bytes) is larger than allowed (limit: {} "
                                    "bytes).",
                                    length, limit));
    }
    return text_reply(http::status::payload_too_large,
                      fmt::format("JSON payload has exceeded limit ({} bytes).", limit));
  };

  if (json && !json_content_type(request.header("Content-Type")))
    co_return BodyResult{text_reply(http::status::bad_request, "Content type error")};
  if (auto declared = parser.content_length(); declared && *declared > limit)
    co_return BodyResult{too_large(true, *declared)};
  // A body nobody reads is not decoded either.
  auto decoder = make_body_decoder(
      route.body == BodyKind::kNone ? "" : request.header("Content-Encoding").value_or(""));
  if (!decoder)
    co_return BodyResult{text_reply(http::status::unsupported_media_type, decoder.error())};

  // Where the decoded bytes go.
  uint64_t count = 0;       // decoded body bytes, against the limit
  uint64_t part_bytes = 0;  // of the current named part of a form
  bool over = false;
  std::optional<Reply> failure;
  std::optional<FileSink> file;
  std::optional<MultipartReader> form;

  std::string open_error;  // why the body file could not be made
  auto open_body_file = [&]() -> bool {
    request.body_file.remove();
    file.reset();
    auto path =
        route.body_file
            ? route.body_file()
            : Expected<std::filesystem::path, std::string>(fail(std::string("no body file")));
    if (!path) {
      open_error = path.error();
      return false;
    }
    request.body_file = sync::TransferFile(*path);
    file.emplace(request.body_file.path());
    if (!file->ok()) open_error = file->error();
    return file->ok();
  };
  // A raw body that cannot be stored is refused in the route's own words.
  auto save_failed = [&](std::string cause) {
    return route.save_failed ? route.save_failed(std::move(cause))
                             : text_reply(http::status::internal_server_error, std::move(cause));
  };

  if (route.body == BodyKind::kRaw && !open_body_file()) {
    co_return BodyResult{save_failed(open_error)};
  }
  if (route.body == BodyKind::kMultipart) {
    MultipartEvents events;
    events.named_part_begins = [&]() -> bool {
      // Only the last named part is kept, and only it is counted.
      part_bytes = 0;
      if (!open_body_file()) {
        failure = text_reply(http::status::internal_server_error, kFileCreateFailed);
        return false;
      }
      return true;
    };
    events.named_part_data = [&](std::string_view bytes) -> bool {
      if (!file->write(bytes)) {
        failure = text_reply(http::status::internal_server_error, kFileWriteFailed);
        return false;
      }
      part_bytes += bytes.size();
      return true;
    };
    events.named_part_ends = [&]() -> bool {
      if (!file->close()) {
        failure = text_reply(http::status::internal_server_error, kFileWriteFailed);
        return false;
      }
      request.body_received = true;
      request.body_bytes = part_bytes;
      return true;
    };
    auto reader = MultipartReader::create(request.header("Content-Type").value_or(""), events);
    if (!reader) co_return BodyResult{text_reply(http::status::bad_request, kFormUnreadable)};
    form.emplace(std::move(*reader));
  }

  DecodedOutput output = [&](std::string_view bytes) -> bool {
    if (count + bytes.size() > limit) {
      over = true;
      return false;
    }
    count += bytes.size();
    if (route.body == BodyKind::kMultipart) {
      auto fed = form->feed(bytes);
      if (!fed) {
        failure = text_reply(http::status::bad_request, kFormUnreadable);
        return false;
      }
      return !failure;
    }
    if (to_file) {
      if (!file->write(bytes)) {
        failure = save_failed(file->error());
        return false;
      }
      return true;
    }
    if (json) request.body.append(bytes);
    return true;
  };

  if (!parser.is_done()) {
    if (auto expect = request.header("Expect");
        expect && boost::algorithm::iequals(*expect, "100-continue")) {
      http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
      stream.expires_after(config.write_idle_timeout);
      error_code ec;
      co_await http::async_write(stream, go_on, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return BodyResult{text_reply(http::status::bad_request, "")};
    }
  }

  // Small until the first body bytes come. Then large: Beast reads no more than the buffer's
  // free room (at least 512 bytes), and left at the size the head grew it to, a large body
  // would come in a few KiB per wake-up.
  std::vector<char> chunk(kFirstChunk);
  while (!parser.is_done()) {
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    stream.expires_after(config.body_idle_timeout);
    error_code ec;
    co_await http::async_read_some(stream, buffer, parser,
                                   asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::need_buffer) ec = {};
    size_t got = chunk.size() - parser.get().body().size;
    if (got > 0 && chunk.size() < kChunk) {
      chunk.resize(kChunk);
      buffer.reserve(kChunk);
    }
    if (!ec && got > 0) {
      auto fed = (*decoder)->feed(std::string_view(chunk.data(), got), output);
      if (!fed) {
        co_return BodyResult{
            route.body == BodyKind::kMultipart
                ? text_reply(http::status::bad_request, kFormUnreadable)
                : text_reply(http::status::bad_request, kReadPayloadPrefix + fed.error())};
      }
    }
    if (over) co_return BodyResult{too_large(false, count)};
    if (failure) co_return BodyResult{std::move(failure)};
    if (ec) {
      std::string cause = ec == beast::error::timeout ? "timed out" : ec.message();
      co_return BodyResult{route.body == BodyKind::kMultipart
                               ? text_reply(http::status::internal_server_error, kChunkReadFailed)
                               : text_reply(http::status::bad_request, kReadPayloadPrefix + cause)};
    }
  }
  auto finished = (*decoder)->finish(output);
  bool had_body = count > 0 || parser.content_length().value_or(0) > 0 || parser.chunked();
  if (!finished && had_body) {
    co_return BodyResult{
        route.body == BodyKind::kMultipart
            ? text_reply(http::status::bad_request, kFormUnreadable)
            : text_reply(http::status::bad_request, kReadPayloadPrefix + finished.error())};
  }
  if (over) co_return BodyResult{too_large(false, count)};
  if (failure) co_return BodyResult{std::move(failure)};
  if (form) {
    auto done = form->finish();
    if (!done) co_return BodyResult{text_reply(http::status::bad_request, kFormUnreadable)};
  }
  if (route.body == BodyKind::kRaw) {
    if (!file->close()) co_return BodyResult{save_failed(file->error())};
    request.body_bytes = count;
    request.body_received = true;
  }
  if (json) request.body_bytes = count;
  co_return BodyResult{};
}

}  // namespace penlark::server
