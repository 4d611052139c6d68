// A long reply crosses the window's bridge in parts. Each part is turned into a script string
// and copied through WebKit's message channel more than once, so the window's main process
// would otherwise hold several copies of a whole-book answer at the same moment; in parts it
// holds the answer once and a few copies of one part.
//
//   native → page   the reply text whole, when it is at most kReplyPartBytes
//                   "+<id>:" + the first part, when more follows
//   page → native   "+<id>"                  asks for the next part of reply <id>
//   native → page   "+" + a part (more follows)  or  "=" + the last part
//
// Parts end on a UTF-8 character boundary, so each is valid text of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace penlark::assets {

// The page takes each part in a task of its own, so the part's size bounds how long a reply holds
// the window: a chapter of 1.4 million characters (4.2 MB) as one part froze it for up to 230 ms,
// in parts of 256 KiB no task of it passed some 70 ms.
inline constexpr std::size_t kReplyPartBytes = std::size_t{256} << 10;

struct PartialReply {
  std::string text;
  std::size_t sent = 0;   // bytes of `text` already handed out
  std::string_view tail;  // after the last byte of `text` (static text)
};

// The replies whose later parts the page has not asked for yet.
struct ReplyParts {
  std::map<std::uint64_t, PartialReply> pending;
  std::uint64_t next_id = 1;
  std::size_t part_bytes = kReplyPartBytes;
};

// The text to send for the reply head + body + tail (head and tail short, static text): the
// reply itself when it fits in one part, else its first part (the rest is kept in `parts`).
std::string first_part(ReplyParts& parts, std::string body, std::string_view head = {},
                       std::string_view tail = {});

// Whether a page message asks for a further part (it starts with "+").
bool is_part_request(std::string_view message);

// The next part for the request "+<id>"; none when it names no reply with parts left. The
// reply is forgotten once its last part is out.
std::optional<std::string> next_part(ReplyParts& parts, std::string_view message);

}  // namespace penlark::assets
