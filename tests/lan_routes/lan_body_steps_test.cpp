// The steps of reading a body that need no connection: the chunk it is read into grows while
// bytes flow and goes back to small for a trickle, so a body that flows, trickles and flows
// again arrives byte for byte while a trickle holds little, and a chunked body that flows
// keeps the large chunk from one chunk to the next; the count refuses one byte over the
// limit.
#include "lan_transport/lan_body_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lan_transport/body_decoder.h"

namespace penlark::lan_transport {
namespace {

// Bytes arriving in pieces, read as a socket would be: each read takes what has arrived, at
// most what the chunk holds, and goes on through the real pass-through decoder.
struct Arrivals {
  std::string body{};
  std::vector<size_t> pieces{};  // how the body arrives; the rest comes at the end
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
      // The first read takes the piece from the connection, the next ones what is left of it.
      size_t from_connection = arrived;
      while (arrived > 0) {
        size_t got = std::min(arrived, chunk.size());
        std::memcpy(chunk.data(), body.data() + sent, got);
        EXPECT_TRUE(decoder->feed(std::string_view(chunk.data(), got), out));
        sent += got;
        arrived -= got;
        chunk.after_read(got, std::exchange(from_connection, 0), buffer);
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
  chunk.after_read(kTrickle - 1, kTrickle - 1, buffer);
  EXPECT_EQ(chunk.size(), kFirstChunk) << "one byte short of a flow";
  chunk.after_read(kTrickle, kTrickle, buffer);
  EXPECT_EQ(chunk.size(), 2 * kFirstChunk) << "exactly a flow";
  EXPECT_GE(buffer.capacity(), 2 * kFirstChunk) << "the buffer's room follows";
  for (int i = 0; i < 20; ++i) chunk.after_read(chunk.size(), chunk.size(), buffer);
  EXPECT_EQ(chunk.size(), kChunk) << "never past the large size";
  chunk.after_read(0, 1, buffer);
  EXPECT_EQ(chunk.size(), kFirstChunk) << "a read that brought a byte and gave none is a trickle";
  EXPECT_LE(buffer.capacity(), 2 * kFirstChunk);
}

// What a read gave the body, and what it brought from the connection: only a trickle from
// the connection takes the large chunk back.
TEST(LanBodySteps, OnlyATrickleFromTheConnectionTakesTheChunkBack) {
  struct Case {
    size_t got, arrived;
    bool kept;
    const char* what;
  } cases[] = {
      {0, 0, true, "a chunk's size line, parsed from the buffer"},
      {100, 0, true, "a chunk's last bytes, from the buffer"},
      {kTrickle - 1, 0, true, "one byte short of a flow, from the buffer"},
      {100, 8192, true, "a chunk's last bytes from a read that brought a flow"},
      {0, kTrickle, true, "a read of exactly a flow that ended on a size line"},
      {0, kTrickle - 1, false, "a read one byte short of a flow"},
      {100, 100, false, "a trickle"},
      {0, 1, false, "a byte"},
  };
  for (const auto& c : cases) {
    BodyChunk chunk;
    boost::beast::flat_buffer buffer;
    for (int i = 0; i < 20; ++i) chunk.after_read(chunk.size(), chunk.size(), buffer);
    ASSERT_EQ(chunk.size(), kChunk);
    chunk.after_read(c.got, c.arrived, buffer);
    EXPECT_EQ(chunk.size(), c.kept ? kChunk : kFirstChunk) << c.what;
  }
}

// A chunked body that flows, read the way the parser reads it: each chunk's size line is a
// step of its own, and a chunk's data stops at its end; the connection brings 64 KiB at once.
TEST(LanBodySteps, AChunkedBodyThatFlowsKeepsTheLargeChunkFromOneChunkToTheNext) {
  for (size_t framing : {64 * 1024, 16 * 1024, 8 * 1024, 2 * 1024}) {
    BodyChunk chunk;
    boost::beast::flat_buffer buffer;
    buffer.reserve(kFirstChunk);
    size_t largest = 0, smallest_after_largest = kChunk, reads = 0;
    size_t buffered = 0;         // arrived, not yet parsed
    size_t left_of_chunk = 0;    // of the chunk being read
    size_t body_left = 8 << 20;  // 8 MiB
    while (body_left > 0 || left_of_chunk > 0) {
      size_t arrived = 0;
      if (buffered == 0) {
        arrived = 64 * 1024;  // what a read from the connection brings
        buffered = arrived;
        ++reads;
      }
      size_t got = 0;
      if (left_of_chunk == 0) {
        left_of_chunk = std::min(framing, body_left);  // a size line
        body_left -= left_of_chunk;
      } else {
        got = std::min({left_of_chunk, chunk.size(), buffered});
        left_of_chunk -= got;
        buffered -= got;
      }
      chunk.after_read(got, arrived, buffer);
      largest = std::max(largest, chunk.size());
      if (largest == kChunk)
        smallest_after_largest = std::min(smallest_after_largest, chunk.size());
    }
    EXPECT_EQ(largest, kChunk) << framing << "-byte chunks";
    EXPECT_EQ(smallest_after_largest, kChunk) << framing << "-byte chunks keep the large chunk";
    EXPECT_LT(reads, 200u);
  }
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
}  // namespace penlark::lan_transport
