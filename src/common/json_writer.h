// Compact JSON text written straight from a record's members, as the chapter lists need: a
// whole book can be tens of megabytes, so the answer is sized first and then written once,
// without an intermediate JSON value. The text is what nlohmann's compact dump would give (the same
// escapes: \" \\ \b \f \n \r \t and \u00xx for other control characters; UTF-8 as it is).
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace penlark::json_text {

// Appends to a string.
struct Writer {
  std::string& out;
  void put(std::string_view s) { out.append(s); }
  void put(char c) { out.push_back(c); }
};

// Counts what a Writer would append.
struct Counter {
  size_t size = 0;
  void put(std::string_view s) { size += s.size(); }
  void put(char) { ++size; }
};

// Whether any of the 8 bytes needs an escape: below 0x20, '"' or '\\'.
inline bool any_escape(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  auto zero_byte = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  return (((x - kOnes * 0x20) & ~x & kHigh) | zero_byte(x ^ (kOnes * '"')) |
          zero_byte(x ^ (kOnes * '\\'))) != 0;
}

template <class Sink>
void string_value(Sink& sink, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  sink.put('"');
  size_t run = 0;  // start of the pending unescaped run
  for (size_t i = 0; i < s.size(); ++i) {
    // Eight bytes at a time over text that needs no escape (nearly all of a chapter).
    while (i + 8 <= s.size()) {
      uint64_t chunk;
      std::memcpy(&chunk, s.data() + i, 8);
      if (any_escape(chunk)) break;
      i += 8;
    }
    if (i >= s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    sink.put(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        sink.put("\\\"");
        break;
      case '\\':
        sink.put("\\\\");
        break;
      case '\b':
        sink.put("\\b");
        break;
      case '\f':
        sink.put("\\f");
        break;
      case '\n':
        sink.put("\\n");
        break;
      case '\r':
        sink.put("\\r");
        break;
      case '\t':
        sink.put("\\t");
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        sink.put(std::string_view(esc, 6));
      }
    }
  }
  sink.put(s.substr(run));
  sink.put('"');
}

template <class Sink>
void value(Sink& sink, int64_t v) {
  fmt::format_int text(v);
  sink.put(std::string_view(text.data(), text.size()));
}
template <class Sink>
void value(Sink& sink, bool v) {
  sink.put(v ? std::string_view("true") : std::string_view("false"));
}
template <class Sink>
void value(Sink& sink, const std::string& v) {
  string_value(sink, v);
}
template <class Sink>
void value(Sink& sink, std::string_view v) {
  string_value(sink, v);
}
template <class Sink, class T>
void value(Sink& sink, const std::optional<T>& v) {
  if (v)
    value(sink, *v);
  else
    sink.put("null");
}

// `"key":value`, preceded by a comma unless it is the object's first member.
template <class Sink, class T>
void member(Sink& sink, std::string_view key, const T& v, bool first = false) {
  if (!first) sink.put(',');
  sink.put('"');
  sink.put(key);
  sink.put("\":");
  value(sink, v);
}

}  // namespace penlark::json_text
