// Streaming decoders for request bodies sent with a Content-Encoding: gzip, deflate (zlib
// or raw), br and zstd. The body's limits count what comes out of here, so a small body
// that inflates past a limit is stopped as soon as it passes it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace penlark::lan_transport {

// Receives decoded bytes; false stops the decoding (the receiver knows why).
using DecodedOutput = std::function<bool(std::string_view)>;

class BodyDecoder {
 public:
  virtual ~BodyDecoder() = default;
  // Decodes the next encoded bytes. Error: the decoder's description of a damaged stream.
  // Returns early (success) when the output asked to stop.
  virtual Status<std::string> feed(std::string_view encoded, const DecodedOutput& out) = 0;
  // After the last encoded byte: fails when the stream ended early.
  virtual Status<std::string> finish(const DecodedOutput& out) = 0;
};

// The decoder for a Content-Encoding value ("" and "identity" pass bytes through). Letter
// case does not matter. Error (for a reply): "unsupported content encoding: <value>".
Expected<std::unique_ptr<BodyDecoder>, std::string> make_body_decoder(std::string_view encoding);

}  // namespace penlark::lan_transport
