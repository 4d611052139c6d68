/*
 * Turns an encoded request body into plain bytes piece by piece, with one decoder object per body
 * that keeps its state between calls, so the stream may be cut anywhere. The caller feeds the
 * pieces in order and then calls finish once, which is where a truncated stream shows. When the
 * output returns false the decoders report success and drop the rest of the piece, so the caller
 * must remember that it stopped.
 */
#include "lan_transport/body_decoder.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <vector>

namespace penlark::lan_transport {
namespace {

// The most a compressed stream hands to the output in one call, so a limit counted there is
// overshot by less than 64 KiB.
constexpr size_t kChunk = 64 * 1024;

class Identity final : public BodyDecoder {
 public:
  Status<std::string> feed(std::string_view in, const DecodedOutput& out) override {
    // The output's answer can be ignored, as nothing more would come from this piece.
    if (!in.empty()) out(in);
    return {};
  }
  Status<std::string> finish(const DecodedOutput&) override { return {}; }
};

// gzip (members may follow one another) and deflate, which clients send zlib-wrapped or,
// now and then, raw; the first two bytes tell which.
class Zlib final : public BodyDecoder {
 public:
  explicit Zlib(bool gzip) : gzip_(gzip), buf_(kChunk) {}
  ~Zlib() override {
    if (started_) inflateEnd(&z_);
  }

  Status<std::string> feed(std::string_view in, const DecodedOutput& out) override {
    if (started_) return run(in, out);
    pending_.append(in);
    // The wrapper test needs two bytes, so a first piece of one byte is held until more arrives.
    if (!gzip_ && pending_.size() < 2) return {};
    PL_CHECK(start());
    std::string first = std::move(pending_);
    return run(first, out);
  }

  Status<std::string> finish(const DecodedOutput& out) override {
    if (!started_) {
      if (pending_.empty()) return fail(std::string("empty compressed stream"));
      // Only a deflate body of a single byte is still pending here; it is decoded now so that its
      // failure is reported.
      PL_CHECK(start());
      std::string first = std::move(pending_);
      PL_CHECK(run(first, out));
    }
    if (!ended_) return fail(std::string("unexpected end of compressed stream"));
    return {};
  }

 private:
  Status<std::string> start() {
    // 15 is the largest window, 32 KiB; adding 16 makes zlib expect a gzip wrapper, and a negative
    // value means raw deflate.
    int bits = 15 + 16;
    if (!gzip_) {
      auto b0 = static_cast<uint8_t>(pending_[0]);
      auto b1 = pending_.size() > 1 ? static_cast<uint8_t>(pending_[1]) : 0;
      // A zlib header has method 8 in its low four bits and is a multiple of 31 as a big-endian
      // number: 0x78 0x9C is 30876, or 31 * 996, so bits becomes 15.
      bool zlib_header = (b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0;
      bits = zlib_header ? 15 : -15;
    }
    if (inflateInit2(&z_, bits) != Z_OK) return fail(std::string("inflate init failed"));
    started_ = true;
    return {};
  }

  Status<std::string> run(std::string_view in, const DecodedOutput& out) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    // Goes on after the input is used up while the buffer came back full, because inflate may
    // still hold output.
    do {
      if (ended_) {
        if (z_.avail_in == 0) break;
        // Another gzip member may follow; anything else after the end is damage.
        if (!gzip_) return fail(std::string("trailing data after compressed stream"));
        inflateReset(&z_);
        ended_ = false;
      }
      z_.next_out = buf_.data();
      z_.avail_out = static_cast<uInt>(buf_.size());
      int rc = inflate(&z_, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible, so it does not condemn the stream.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        return fail(std::string(z_.msg ? z_.msg : "invalid compressed data"));
      }
      size_t produced = buf_.size() - z_.avail_out;
      if (produced > 0 && !out(std::string_view(reinterpret_cast<char*>(buf_.data()), produced)))
        return {};
      if (rc == Z_STREAM_END) ended_ = true;
      if (rc == Z_BUF_ERROR && produced == 0) break;
    } while (z_.avail_in > 0 || z_.avail_out == 0);
    return {};
  }

  bool gzip_;
  bool started_ = false, ended_ = false;
  std::string pending_;
  // Zeroed so that inflateInit2 finds null allocators and uses zlib's own.
  z_stream z_{};
  std::vector<Bytef> buf_;
};

class Brotli final : public BodyDecoder {
 public:
  Brotli() : s_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)), buf_(kChunk) {}
  ~Brotli() override { BrotliDecoderDestroyInstance(s_); }

  Status<std::string> feed(std::string_view in, const DecodedOutput& out) override {
    size_t avail_in = in.size();
    auto next_in = reinterpret_cast<const uint8_t*>(in.data());
    for (;;) {
      // Checked before decoding, and kept between calls, so extra bytes fail whether they come in
      // the same piece as the end or in a later one.
      if (done_) {
        if (avail_in > 0) return fail(std::string("trailing data after compressed stream"));
        return {};
      }
      size_t avail_out = buf_.size();
      uint8_t* next_out = buf_.data();
      auto rc =
          BrotliDecoderDecompressStream(s_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      size_t produced = buf_.size() - avail_out;
      if (rc == BROTLI_DECODER_RESULT_ERROR) {
        return fail(std::string(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(s_))));
      }
      if (produced > 0 && !out(std::string_view(reinterpret_cast<char*>(buf_.data()), produced))) {
        return {};
      }
      if (rc == BROTLI_DECODER_RESULT_SUCCESS) done_ = true;
      // The remaining result, a need for more output, loops round with an emptied buffer even when
      // no input is left.
      if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return {};
    }
  }

  Status<std::string> finish(const DecodedOutput&) override {
    if (!done_) return fail(std::string("unexpected end of compressed stream"));
    return {};
  }

 private:
  BrotliDecoderState* s_;
  std::vector<uint8_t> buf_;
  bool done_ = false;
};

class Zstd final : public BodyDecoder {
 public:
  Zstd() : s_(ZSTD_createDStream()), buf_(kChunk) { ZSTD_initDStream(s_); }
  ~Zstd() override { ZSTD_freeDStream(s_); }

  Status<std::string> feed(std::string_view in, const DecodedOutput& out) override {
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    // A full output buffer may leave decoded bytes inside zstd, so the loop also runs without
    // input until a call leaves room.
    while (input.pos < input.size || flushing_) {
      ZSTD_outBuffer output{buf_.data(), buf_.size(), 0};
      size_t before = input.pos;
      size_t rc = ZSTD_decompressStream(s_, &output, &input);
      if (ZSTD_isError(rc)) return fail(std::string(ZSTD_getErrorName(rc)));
      // 0: a frame ended. A call that moved nothing only hints at the next frame's header.
      if (rc == 0) {
        // If a frame ends by exactly filling the buffer, the extra flushing call moves nothing and
        // returns a nonzero hint; the flag then stays false and finish accepts the body.
        frame_open_ = false;
      } else if (input.pos > before || output.pos > 0) {
        frame_open_ = true;
      }
      flushing_ = output.pos == output.size;
      if (output.pos > 0 && !out(std::string_view(buf_.data(), output.pos))) return {};
      if (!flushing_ && input.pos == input.size) break;
    }
    // An empty body opens no frame, so without this flag finish would take it for a complete
    // stream.
    seen_input_ |= !in.empty();
    return {};
  }

  Status<std::string> finish(const DecodedOutput&) override {
    if (frame_open_ || !seen_input_)
      return fail(std::string("unexpected end of compressed stream"));
    return {};
  }

 private:
  ZSTD_DStream* s_;
  std::vector<char> buf_;
  bool frame_open_ = false, flushing_ = false, seen_input_ = false;
};

}  // namespace

Expected<std::unique_ptr<BodyDecoder>, std::string> make_body_decoder(std::string_view encoding) {
  // " GZIP " selects gzip, but a list such as "gzip, br" matches no name and is refused, quoting
  // the value as it was sent.
  std::string e =
      boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(std::string(encoding)));
  if (e.empty() || e == "identity") return std::unique_ptr<BodyDecoder>(new Identity);
  if (e == "gzip" || e == "x-gzip") return std::unique_ptr<BodyDecoder>(new Zlib(true));
  if (e == "deflate") return std::unique_ptr<BodyDecoder>(new Zlib(false));
  if (e == "br") return std::unique_ptr<BodyDecoder>(new Brotli);
  if (e == "zstd") return std::unique_ptr<BodyDecoder>(new Zstd);
  return fail("unsupported content encoding: " + std::string(encoding));
}

}  // namespace penlark::lan_transport
