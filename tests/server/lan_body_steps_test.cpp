// The steps of reading a body that need no connection: the chunk it is read into grows while
// bytes flow and goes back to small for a trickle, so a body that flows, trickles and flows
// again arrives byte for byte while a trickle holds little; the count refuses one byte over
// the limit.
#include "server/lan_body_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "server/body_decoder.h"

namespace penlark::server {
namespace {

// Bytes arriving in pieces, read as a socket would be: each read takes what has arrived, at
// most what the chunk holds, and goes on through the real pass-through decoder.
struct Arrivals {
  std::string body;
  std::vector<size_t> pieces;  // how the body arrives; the rest comes at the end
  size_t largest_chunk_on_a_trickle = 0;
  size_t largest_buffer_on_a_trickle = 0;
  size_t largest_chunk = 0;

  std::string read_all() {
    auto decoder = std::move(*make_body_decoder(""));
    std::string assembled;
    const DecodedOutput out = [&](std::string_view bytes) {
      assembled.append(bytes);
      return true;
    };
    BodyChunk chunk;
    boost::beast::flat_buffer buffer;
    buffer.reserve(kFirstChunk);
    size_t sent = 0;
    std::vector<size_t> all = pieces;
    all.push_back(body.size() - std::min(body.size(), sum(pieces)));
    for (size_t piece : all) {
      size_t arrived = std::min(piece, body.size() - sent);
      const bool trickle = arrived < kTrickle;
      while (arrived > 0) {
        size_t got = std::min(arrived, chunk.size());
        std::memcpy(chunk.data(), body.data() + sent, got);
        EXPECT_TRUE(decoder->feed(std::string_view(chunk.data(), got), out));
        sent += got;
        arrived -= got;
        chunk.after_read(got, buffer);
        largest_chunk = std::max(largest_chunk, chunk.size());
        if (trickle) {
          largest_chunk_on_a_trickle = std::max(largest_chunk_on_a_trickle, chunk.size());
          largest_buffer_on_a_trickle = std::max(largest_buffer_on_a_trickle, buffer.capacity());
        }
      }
    }
    EXPECT_TRUE(decoder->finish(out));
    return assembled;
  }

  static size_t sum(const std::vector<size_t>& v) {
    size_t total = 0;
    for (size_t n : v) total += n;
    return total;
  }
};

std::string random_body(size_t size) {
  std::mt19937 random(7);
  std::string body(size, '\0');
  for (char& c : body) c = static_cast<char>(random());
  return body;
}

TEST(LanBodySteps, ABodyThatFlowsTricklesAndFlowsAgainArrivesByteForByte) {
  Arrivals a{.body = random_body(400 * 1024)};
  for (size_t i = 0; i < 40; ++i) a.pieces.push_back(4096);        // flows
  for (size_t i = 0; i < 300; ++i) a.pieces.push_back(1 + i % 7);  // trickles
  for (size_t i = 0; i < 10; ++i) a.pieces.push_back(16384);       // flows again
  EXPECT_TRUE(a.read_all() == a.body) << "the assembled body differs from the one sent";
  EXPECT_EQ(a.largest_chunk, kChunk) << "a flow grows the chunk to the large size";
  EXPECT_EQ(a.largest_chunk_on_a_trickle, kFirstChunk) << "a trickle holds a small chunk";
  EXPECT_LE(a.largest_buffer_on_a_trickle, 2 * kFirstChunk) << "and a small read buffer";
}

TEST(LanBodySteps, TheChunkDoublesOnAFlowUpToTheLargeSizeAndAnyTrickleTakesItBack) {
  BodyChunk chunk;
  boost::beast::flat_buffer buffer;
  EXPECT_EQ(chunk.size(), kFirstChunk);
  chunk.after_read(kTrickle - 1, buffer);
  EXPECT_EQ(chunk.size(), kFirstChunk) << "one byte short of a flow";
  chunk.after_read(kTrickle, buffer);
  EXPECT_EQ(chunk.size(), 2 * kFirstChunk) << "exactly a flow";
  EXPECT_GE(buffer.capacity(), 2 * kFirstChunk) << "the buffer's room follows";
  for (int i = 0; i < 20; ++i) chunk.after_read(chunk.size(), buffer);
  EXPECT_EQ(chunk.size(), kChunk) << "never past the large size";
  chunk.after_read(0, buffer);
  EXPECT_EQ(chunk.size(), kFirstChunk) << "an empty read is a trickle";
  EXPECT_LE(buffer.capacity(), 2 * kFirstChunk);
}

TEST(LanBodySteps, TheCountTakesTheLimitAndRefusesOneByteOver) {
  struct Case {
    std::vector<size_t> takes;
    bool over;
    uint64_t count;
  } cases[] = {
      {{}, false, 0},   {{0}, false, 0},       {{100}, false, 100},     {{60, 40}, false, 100},
      {{101}, true, 0}, {{100, 1}, true, 100}, {{99, 1, 1}, true, 100}, {{100, 0}, false, 100},
  };
  for (const auto& c : cases) {
    BodyCount count{.limit = 100};
    bool taken = true;
    for (size_t n : c.takes) taken = count.take(n) && taken;
    EXPECT_EQ(count.over, c.over) << ::testing::PrintToString(c.takes);
    EXPECT_EQ(taken, !c.over);
    EXPECT_EQ(count.count, c.count) << "what was refused is not counted";
  }
  BodyCount none{.limit = 0};
  EXPECT_TRUE(none.take(0));
  EXPECT_FALSE(none.take(1)) << "a limit of nothing refuses the first byte";
}

}  // namespace
}  // namespace penlark::server
