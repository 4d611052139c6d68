#include "assets/brotli_stream.h"

#include <brotli/decode.h>

#include <array>
#include <cstdint>
#include <memory>

namespace penlark::assets {

std::optional<std::string> brotli_decode(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  // Fed and drained through 4 KiB windows, as the files are served one at a time.
  constexpr std::size_t kChunk = 4096;
  std::array<std::uint8_t, kChunk> out_buf;
  std::string out;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t left = stream.size();
  while (true) {
    std::size_t avail_in = left < kChunk ? left : kChunk;
    const std::uint8_t* in = next_in;
    std::size_t avail_out = out_buf.size();
    std::uint8_t* next_out = out_buf.data();
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &in, &avail_out, &next_out, nullptr);
    const std::size_t consumed = static_cast<std::size_t>(in - next_in);
    next_in = in;
    left -= consumed;
    out.append(reinterpret_cast<const char*>(out_buf.data()), out_buf.size() - avail_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Trailing bytes after the stream's end make it no valid stream.
        if (left != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (left == 0) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return std::nullopt;
    }
  }
}

}  // namespace penlark::assets
