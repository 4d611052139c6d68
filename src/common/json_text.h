// Compact JSON text written straight into a string, without an intermediate JSON value: the
// sinks and the escapes records/record_text.h writes a record's members with. The text is what
// nlohmann's compact dump would give (the same escapes: \" \\ \b \f \n \r \t and \u00xx for
// other control characters; UTF-8 as it is).
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace penlark::json_text {

// Appends to a string.
struct Writer {
  std::string& out;
  void put(std::string_view s) { out.append(s); }
  void put(char c) { out.push_back(c); }
};

// Appends to a string through a cursor of its own: the string is lengthened ahead of the
// writing and cut to what was written when the Appender goes, so each piece costs a compare
// and a copy rather than a call into the string. The string is not to be used meanwhile.
class Appender {
 public:
  // `texts_valid`: every text put is known to be valid UTF-8 (read by a row reader, which
  // checks it), so the record writer need not check it again.
  explicit Appender(std::string& out, bool texts_valid = false)
      : texts_valid(texts_valid), out_(out), at_(out.data() + out.size()), end_(at_) {}
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  ~Appender() { out_.resize(static_cast<size_t>(at_ - out_.data())); }
  [[gnu::always_inline]] void put(std::string_view s) {
    if (s.empty()) return;
    std::memcpy(room(s.size()), s.data(), s.size());
    at_ += s.size();
  }
  [[gnu::always_inline]] void put(char c) {
    *room(1) = c;
    ++at_;
  }
  // A literal (a key, "null"): its length is known, so the copy is a few moves.
  template <size_t N>
  [[gnu::always_inline]] void put(const char (&literal)[N]) {
    std::memcpy(room(N - 1), literal, N - 1);
    at_ += N - 1;
  }
  // `"text"` in one piece: for a text known to need no escape.
  [[gnu::always_inline]] void put_quoted(std::string_view s) {
    char* p = room(s.size() + 2);
    *p = '"';
    std::memcpy(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    at_ = p + s.size() + 2;
  }
  // `"key":`, after a comma unless it is the object's first member: one piece per member.
  template <size_t N>
  [[gnu::always_inline]] void put_key(const char (&key)[N], bool first) {
    char* p = room(N + 3);
    *p = ',';
    p += first ? 0 : 1;
    *p = '"';
    std::memcpy(p + 1, key, N - 1);
    p[N] = '"';
    p[N + 1] = ':';
    at_ = p + N + 2;
  }
  const bool texts_valid;

 private:
  // Room for n more bytes at the cursor. The cursor and the end are kept as pointers: the
  // string's own size and data are reached only when it grows.
  [[gnu::always_inline]] char* room(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) [[unlikely]]
      grow(n);
    return at_;
  }
  // The storage grows fourfold: a long list is copied a third as often as with doubling,
  // and the pages of a storage not yet written are never touched (the written length runs
  // ahead of the text by a few pages at most), so what is held is the text, not the storage.
  [[gnu::noinline]] void grow(size_t n) {
    constexpr size_t kAhead = 16 * 1024;
    size_t len = static_cast<size_t>(at_ - out_.data());
    if (len + n > out_.capacity())
      out_.reserve(std::max({len + n, out_.capacity() * 4, size_t{4096}}));
    out_.resize(std::min(out_.capacity(), std::max(len + n, len + kAhead)));
    at_ = out_.data() + len;
    end_ = out_.data() + out_.size();
  }
  std::string& out_;
  char* at_;   // where the next byte goes
  char* end_;  // the end of the string's present length
};

// Counts what an Appender would append, piece for piece, so a text can be sized exactly before
// it is written.
struct Counter {
  size_t size = 0;
  bool texts_valid = false;  // as for the Appender
  void put(std::string_view s) { size += s.size(); }
  void put(char) { ++size; }
  void put_quoted(std::string_view s) { size += s.size() + 2; }
  template <size_t N>
  void put_key(const char (&)[N], bool first) {
    size += N + (first ? 2 : 3);
  }
};

// Whether any of the 8 bytes needs an escape: below 0x20, '"' or '\\'.
inline bool any_escape(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  auto zero_byte = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  return (((x - kOnes * 0x20) & ~x & kHigh) | zero_byte(x ^ (kOnes * '"')) |
          zero_byte(x ^ (kOnes * '\\'))) != 0;
}

// The first place from `i` on that needs an escape (or the end): sixteen bytes at a time and
// then eight over text that needs none (nearly all of a chapter).
inline size_t skip_plain(std::string_view s, size_t i) {
#if defined(__SSE2__)
  while (i + 16 <= s.size()) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x1F)), chunk);
    __m128i quote = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'));
    __m128i backslash = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'));
    if (_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))) != 0) break;
    i += 16;
  }
#endif
  while (i + 8 <= s.size()) {
    uint64_t chunk;
    std::memcpy(&chunk, s.data() + i, 8);
    if (any_escape(chunk)) break;
    i += 8;
  }
  return i;
}

// The first byte from `i` on that needs an escape, or the end.
inline size_t first_escape(std::string_view s, size_t i) {
  for (i = skip_plain(s, i); i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') break;
  }
  return i;
}

// `"text"` for a text that needs no escape, in one piece where the sink can.
template <class Sink>
void quoted(Sink& sink, std::string_view s) {
  if constexpr (requires { sink.put_quoted(s); }) {
    sink.put_quoted(s);
  } else {
    sink.put('"');
    sink.put(s);
    sink.put('"');
  }
}

template <class Sink>
void string_value(Sink& sink, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t i = first_escape(s, 0);
  if (i == s.size()) {  // nearly every text
    quoted(sink, s);
    return;
  }
  sink.put('"');
  size_t run = 0;  // start of the pending unescaped run
  for (; i < s.size(); i = first_escape(s, i + 1)) {
    auto c = static_cast<unsigned char>(s[i]);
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

}  // namespace penlark::json_text
