// The steps of reading a body that need no connection (private to lan_transport/): the chunk its
// bytes are read into, and the count against the route's limit.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lan_transport/lan_stream.h"

namespace penlark::lan_transport {

// A read of fewer body bytes than this is a trickle, not a flow.
inline constexpr size_t kTrickle = 512;

// Small until the body flows: a read that brings more than a trickle doubles the chunk and
// the buffer's free room (Beast reads no more than that, at least 512 bytes), up to the large
// size at which a large body comes in few wake-ups; a trickle from the connection takes both
// back to small. A body trickled a byte at a time so holds a few KiB, not the large size.
// What the connection brought is what counts, not what one step of the parser gave: at a
// chunk's end the parser stops short and steps over the next chunk's size line from what the
// buffer already holds, which says nothing of how fast the body comes.
class BodyChunk {
 public:
  char* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  // After a read brought `got` bytes into the chunk, of which the connection brought
  // `arrived` (none: the parser went on with bytes already in the buffer). Call only once
  // they are fed: a smaller chunk is a fresh one.
  void after_read(size_t got, size_t arrived, boost::beast::flat_buffer& buffer);

 private:
  std::vector<char> bytes_ = std::vector<char>(kFirstChunk);
};

// The decoded bytes of a body against its limit.
struct BodyCount {
  uint64_t limit = 0;
  uint64_t count = 0;
  bool over = false;  // a take would have passed the limit; nothing more is counted

  // False (and `over`): these bytes would pass the limit.
  bool take(size_t bytes);
};

}  // namespace penlark::lan_transport
