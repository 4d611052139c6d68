#include "assets/reply_parts.h"

#include <charconv>

namespace penlark::assets {
namespace {

// The end of the part of `text` that starts at `from`: at most `max` bytes on, moved back to
// the start of a character (a UTF-8 continuation byte is 10xxxxxx).
std::size_t part_end(std::string_view text, std::size_t from, std::size_t max) {
  if (text.size() - from <= max) return text.size();
  std::size_t end = from + max;
  while (end > from + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// "+<id>" with a decimal id, nothing before or after it.
std::optional<std::uint64_t> requested_id(std::string_view message) {
  if (!is_part_request(message) || message.size() < 2) return std::nullopt;
  std::uint64_t id = 0;
  const char* begin = message.data() + 1;
  const char* end = message.data() + message.size();
  const auto [stop, error] = std::from_chars(begin, end, id);
  if (error != std::errc() || stop != end || *begin == '0') return std::nullopt;
  return id;
}

}  // namespace

std::string first_part(ReplyParts& parts, std::string body, std::string_view head,
                       std::string_view tail) {
  if (head.size() + body.size() + tail.size() <= parts.part_bytes) {
    body.insert(0, head);
    body.append(tail);
    return body;
  }
  const std::uint64_t id = parts.next_id++;
  const std::size_t room = parts.part_bytes > head.size() ? parts.part_bytes - head.size() : 1;
  const std::size_t end = part_end(body, 0, room);
  std::string out = "+" + std::to_string(id) + ":";
  out.reserve(out.size() + head.size() + end);
  out.append(head);
  out.append(body, 0, end);
  parts.pending.emplace(id, PartialReply{std::move(body), end, tail});
  return out;
}

bool is_part_request(std::string_view message) { return !message.empty() && message[0] == '+'; }

std::optional<std::string> next_part(ReplyParts& parts, std::string_view message) {
  const auto id = requested_id(message);
  if (!id) return std::nullopt;
  auto found = parts.pending.find(*id);
  if (found == parts.pending.end()) return std::nullopt;
  PartialReply& reply = found->second;
  const std::size_t end = part_end(reply.text, reply.sent, parts.part_bytes);
  const bool last = end == reply.text.size();
  std::string out(last ? "=" : "+");
  out.reserve(1 + end - reply.sent + (last ? reply.tail.size() : 0));
  out.append(reply.text, reply.sent, end - reply.sent);
  if (last) out.append(reply.tail);
  reply.sent = end;
  if (last) parts.pending.erase(found);
  return out;
}

}  // namespace penlark::assets
