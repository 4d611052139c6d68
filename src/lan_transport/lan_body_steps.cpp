/*
 * Sizes the next read to the pace of the body and counts decoded bytes against a limit.
 */
#include "lan_transport/lan_body_steps.h"

#include <algorithm>

namespace penlark::lan_transport {

void BodyChunk::after_read(size_t got, size_t arrived, boost::beast::flat_buffer& buffer) {
  if (got >= kTrickle && bytes_.size() < kChunk) {
    bytes_.resize(std::min(kChunk, bytes_.size() * 2));
    buffer.reserve(bytes_.size());
  } else if (got < kTrickle && arrived > 0 && arrived < kTrickle && bytes_.size() > kFirstChunk) {
    // Swapping in a new vector gives the memory back; a resize() down would keep the capacity.
    std::vector<char>(kFirstChunk).swap(bytes_);
    buffer.shrink_to_fit();
    buffer.reserve(kFirstChunk);
  }
}

bool BodyCount::take(size_t bytes) {
  if (count + bytes > limit) {
    over = true;
    return false;
  }
  count += bytes;
  return true;
}

}  // namespace penlark::lan_transport
