/*
 * Splits a multipart body into parts as its chunks arrive and hands the bytes of named form-data
 * parts to the caller's callbacks. create() checks the content type and takes the boundary from
 * it. Each feed() appends to buf_ and runs step() until more bytes are needed, a callback asks to
 * stop or the closing boundary is read. step() goes from preamble to delimiter, headers and body,
 * then back to the delimiter for the next part. Call finish() after the last feed(), because
 * feed() reports no error for a form that is merely cut short.
 */
#include "lan_transport/multipart.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

namespace penlark::lan_transport {
namespace {

constexpr size_t kMaxPartHeaders = 16 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of parameter `name` in "type; a=b; name=\"v\"", unquoted; none when absent.
std::optional<std::string> parameter(std::string_view h, std::string_view name) {
  const size_t n = h.size();
  size_t i = h.find(';');
  if (i == std::string_view::npos) return std::nullopt;
  ++i;
  while (i < n) {
    size_t key_start = i;
    while (i < n && h[i] != '=' && h[i] != ';') ++i;
    std::string_view key = trim(h.substr(key_start, i - key_start));
    if (i < n && h[i] == '=') {
      ++i;
      while (i < n && (h[i] == ' ' || h[i] == '\t')) ++i;
      std::string value;
      // A quoted value may hold a ';', so it is read up to its closing quote and not split there.
      // A backslash keeps the character after it: "a\"b" gives a"b.
      if (i < n && h[i] == '"') {
        for (++i; i < n && h[i] != '"'; ++i) {
          if (h[i] == '\\' && i + 1 < n) ++i;
          value += h[i];
        }
        while (i < n && h[i] != ';') ++i;
      } else {
        size_t value_start = i;
        while (i < n && h[i] != ';') ++i;
        value = std::string(trim(h.substr(value_start, i - value_start)));
      }
      // The whole key is compared, so "filename" does not answer for "name". The first match wins
      // over later duplicates.
      if (boost::algorithm::iequals(key, name)) return value;
    }
    if (i < n) ++i;  // the ';'
  }
  return std::nullopt;
}

}  // namespace

MultipartReader::MultipartReader(std::string boundary, bool form_data, MultipartEvents events)
    : dash_boundary_("--" + boundary),
      delimiter_("\r\n--" + boundary),
      form_data_(form_data),
      events_(std::move(events)) {}

Expected<MultipartReader, std::string> MultipartReader::create(std::string_view content_type,
                                                               MultipartEvents events) {
  std::string_view type = trim(content_type.substr(0, content_type.find(';')));
  if (!boost::algorithm::istarts_with(type, "multipart/")) return fail("not a multipart body");
  auto boundary = parameter(content_type, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 200) return fail("no boundary");
  // Kept for begin_part(): a part without a name is an error in form-data, but is skipped in other
  // multipart types.
  bool form_data = boost::algorithm::iequals(type, "multipart/form-data");
  return MultipartReader(std::move(*boundary), form_data, std::move(events));
}

Status<std::string> MultipartReader::feed(std::string_view bytes) {
  if (stopped_ || state_ == State::kEpilogue) return {};
  buf_.append(bytes);
  // One chunk may hold several parts, or only a piece of a delimiter. Each step makes at most one
  // state change and sets the flag when it did; a step that leaves it false needs more bytes.
  bool progressed = true;
  while (progressed && !stopped_ && state_ != State::kEpilogue) {
    progressed = false;
    PL_CHECK(step(progressed));
  }
  return {};
}

Status<std::string> MultipartReader::finish() {
  // After a stop the rest of the form was never read, so the absent closing boundary is no error.
  if (stopped_ || state_ == State::kEpilogue) return {};
  return fail("the form ended before its closing boundary");
}

Status<std::string> MultipartReader::step(bool& progressed) {
  switch (state_) {
    case State::kPreamble: {
      size_t at = std::string::npos;
      size_t skip = 0;
      if (buf_.compare(0, dash_boundary_.size(), dash_boundary_) == 0) {
        at = 0;
        skip = dash_boundary_.size();
      } else if (size_t i = buf_.find(delimiter_); i != std::string::npos) {
        at = i;
        skip = i + delimiter_.size();
      }
      if (at == std::string::npos) {
        // The tail may be the start of a delimiter that the next chunk completes, so one byte less
        // than its length stays. With boundary "X" the delimiter has 5 bytes, and a trailing
        // "\r\n--" of 4 survives.
        if (buf_.size() >= delimiter_.size()) buf_.erase(0, buf_.size() - delimiter_.size() + 1);
        return {};
      }
      buf_.erase(0, skip);
      state_ = State::kAfterDelimiter;
      progressed = true;
      return {};
    }
    case State::kAfterDelimiter: {
      // Two bytes tell the closing "--" from a line end, so a lone '-' or '\r' has to wait.
      if (buf_.size() < 2) return {};
      if (buf_.compare(0, 2, "--") == 0) {
        state_ = State::kEpilogue;
        buf_.clear();
        progressed = true;
        return {};
      }
      size_t i = 0;
      while (i < buf_.size() && (buf_[i] == ' ' || buf_[i] == '\t')) ++i;
      // The line end after the padding has not fully arrived. The bound on blanks keeps buf_ from
      // growing while it is awaited.
      if (i + 2 > buf_.size()) {
        if (i > 256) return fail("malformed boundary line");
        return {};
      }
      if (buf_.compare(i, 2, "\r\n") != 0) return fail("malformed boundary line");
      buf_.erase(0, i + 2);
      state_ = State::kHeaders;
      progressed = true;
      return {};
    }
    case State::kHeaders: {
      size_t end = std::string::npos, skip = 0;
      // A part with no headers has just the blank line here, without the "\r\n\r\n" that ends a
      // header block.
      if (buf_.compare(0, 2, "\r\n") == 0) {
        end = 0;
        skip = 2;
      } else if (size_t i = buf_.find("\r\n\r\n"); i != std::string::npos) {
        end = i;
        skip = i + 4;
      }
      if (end == std::string::npos) {
        if (buf_.size() > kMaxPartHeaders) return fail("part headers too large");
        return {};
      }
      std::string headers = buf_.substr(0, end);
      buf_.erase(0, skip);
      PL_CHECK(begin_part(headers));
      state_ = State::kBody;
      progressed = true;
      return {};
    }
    case State::kBody: {
      size_t i = buf_.find(delimiter_);
      // Everything before a found delimiter is part data. Without one, the last bytes are held
      // back in case they begin it: with a 5-byte delimiter and 12 bytes buffered, 8 are passed on
      // and 4 stay. An unnamed part's bytes are dropped in the same way, without a callback.
      size_t emit = i != std::string::npos             ? i
                    : buf_.size() >= delimiter_.size() ? buf_.size() - delimiter_.size() + 1
                                                       : 0;
      if (emit > 0 && in_named_ &&
          !events_.named_part_data(std::string_view(buf_).substr(0, emit))) {
        stopped_ = true;
        return {};
      }
      if (i == std::string::npos) {
        buf_.erase(0, emit);
        return {};
      }
      // The delimiter includes the "\r\n" before the dashes, so that line break never reaches the
      // caller as part data.
      buf_.erase(0, i + delimiter_.size());
      if (in_named_ && !events_.named_part_ends()) {
        stopped_ = true;
        return {};
      }
      in_named_ = false;
      state_ = State::kAfterDelimiter;
      progressed = true;
      return {};
    }
    case State::kEpilogue:
      return {};
  }
  return {};
}

Status<std::string> MultipartReader::begin_part(std::string_view headers) {
  bool named = false;
  size_t pos = 0;
  // The `<=` lets an empty header block run once as one blank line; after the last line pos
  // becomes size + 1, which ends the loop.
  while (pos <= headers.size()) {
    size_t eol = headers.find("\r\n", pos);
    std::string_view line =
        headers.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? headers.size() + 1 : eol + 2;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      if (trim(line).empty()) continue;
      return fail("malformed part header");
    }
    if (!boost::algorithm::iequals(trim(line.substr(0, colon)), "content-disposition")) continue;
    std::string_view value = trim(line.substr(colon + 1));
    std::string_view type = trim(value.substr(0, value.find(';')));
    // An empty name="" still counts as named, since only the parameter's presence is tested.
    if (boost::algorithm::iequals(type, "form-data") && parameter(value, "name")) named = true;
  }
  if (!named && form_data_) return fail("a form-data part without a name");
  in_named_ = named;
  // Set before the part's data is looked at: feed() leaves its loop, and no further callback runs.
  if (named && !events_.named_part_begins()) stopped_ = true;
  return {};
}

}  // namespace penlark::lan_transport
