// The arguments of one invocation and the reader a command body uses to take them key by key.
// Each get() yields the value or the whole rejection text
//   "invalid args `<key>` for command `<command>`: <cause>"
// where the cause is the decoder's (common/json_decode.h), word for word.
// so a body reads its keys in its declared order with PL_TRY, and the first failing key
// ends the body before it has done anything:
//
//   auto book_id = PL_TRY(args.get<std::int64_t>("bookId"));
//   auto status  = PL_TRY(args.get<std::optional<std::string>>("status"));  // absent/null → none
//   auto request = PL_TRY(args.get<CreateConflictRequest>("request"));       // a record type
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json.h"
#include "common/json_decode.h"

namespace penlark::dispatch {

// What the page sent: a JSON value (normally an object of named arguments), or raw bytes,
// which no command accepts. `json` keeps object keys sorted, the order records are read in.
struct Payload {
  json value = json::object();
  bool raw_bytes = false;
};

class Args {
 public:
  Args(std::string command, Payload payload)
      : command_(std::move(command)), payload_(std::move(payload)) {}

  // The value under `key` as T. A std::optional<T> is none when the key is absent or null;
  // any other T requires the key. Keys are matched byte for byte.
  template <class T>
  Expected<T, std::string> get(std::string_view key) const {
    if (payload_.raw_bytes)
      return fail(frame(key, fmt::format("command {} expected a value for key {} but the IPC "
                                         "call used a bytes payload",
                                         command_, key)));
    const json* v = find(key);
    if (v == nullptr) {
      if constexpr (json_decode::is_optional_v<T>) {
        return T{};
      } else {
        return fail(frame(key, fmt::format("command {} missing required key {}", command_, key)));
      }
    }
    T out{};
    using json_decode::decode_value;  // a record's own reader is found beside it
    if (auto ok = decode_value(*v, out); !ok) return fail(frame(key, std::move(ok).error()));
    return out;
  }

 private:
  const json* find(std::string_view key) const;
  std::string frame(std::string_view key, const std::string& cause) const;

  std::string command_;
  Payload payload_;
};

}  // namespace penlark::dispatch
