// A streaming reader of multipart bodies: parts are handed on as their bytes arrive, so an
// upload never sits whole in memory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace penlark::lan_transport {

struct MultipartEvents {
  // A part whose Content-Disposition is form-data with a name begins; false stops.
  std::function<bool()> named_part_begins;
  // Bytes of the current named part; false stops.
  std::function<bool(std::string_view)> named_part_data;
  // The current named part ended; false stops.
  std::function<bool()> named_part_ends;
};

class MultipartReader {
 public:
  // From the request's Content-Type. Error when it is not multipart or has no boundary.
  static Expected<MultipartReader, std::string> create(std::string_view content_type,
                                                       MultipartEvents events);

  // Next body bytes. Errors describe a form that is not well made. A stop asked for by an
  // event is no error; the caller knows why it stopped.
  Status<std::string> feed(std::string_view bytes);
  // The body ended: fails unless the closing boundary was read.
  Status<std::string> finish();

 private:
  enum class State { kPreamble, kAfterDelimiter, kHeaders, kBody, kEpilogue };
  MultipartReader(std::string boundary, bool form_data, MultipartEvents events);
  Status<std::string> step(bool& progressed);
  Status<std::string> begin_part(std::string_view headers);

  std::string dash_boundary_;  // "--" + boundary
  std::string delimiter_;      // "\r\n--" + boundary
  bool form_data_ = false;
  MultipartEvents events_;
  State state_ = State::kPreamble;
  std::string buf_;
  bool in_named_ = false;
  bool stopped_ = false;
};

}  // namespace penlark::lan_transport
