// A record's JSON written straight from its members, for the long list replies: building a
// JSON value per record and then writing it costs several times the read of the rows.
//
// A record takes part by one function beside its struct,
//   template <class F> void each_member(const T& record, F&& f);
// calling f(key, member) in wire order: the byte order of the keys for records whose value
// is a json object (it keeps its keys sorted), the declared order for ordered_json records.
// Its to_json is value_of, so the value and the text come from the one list of members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json.h"
#include "common/json_writer.h"
#include "common/time_text.h"
#include "common/utf8.h"

namespace penlark::record_text {

// The record's JSON value, member by member.
template <class J, class T>
J value_of(const T& record) {
  J j = J::object();
  each_member(record, [&j](const char* key, const auto& member) {
    if constexpr (requires { member.has_value(); })
      j[key] = opt<J>(member);
    else
      j[key] = member;
  });
  return j;
}

namespace detail {

inline size_t digits(int64_t v) {
  size_t n = v < 0 ? 2 : 1;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  while (u >= 10) {
    u /= 10;
    ++n;
  }
  return n;
}

// The size of a member's text when no character needs an escape.
inline size_t plain_size(int64_t v) { return digits(v); }
inline size_t plain_size(int32_t v) { return digits(v); }
inline size_t plain_size(bool) { return 5; }
inline size_t plain_size(std::string_view s) { return s.size() + 2; }
inline size_t plain_size(const std::string& s) { return s.size() + 2; }
inline size_t plain_size(const TimeText& t) { return t.view().size() + 2; }
inline size_t plain_size(const std::vector<int64_t>& v) {
  size_t n = 2 + v.size();
  for (int64_t e : v) n += digits(e);
  return n;
}
template <class T>
size_t plain_size(const std::optional<T>& v) {
  return v ? plain_size(*v) : 4;
}

// The members' texts, into any sink of json_writer.h.
template <class Sink>
void put(Sink& out, int64_t v) {
  json_text::value(out, v);
}
template <class Sink>
void put(Sink& out, int32_t v) {
  json_text::value(out, static_cast<int64_t>(v));
}
template <class Sink>
void put(Sink& out, bool v) {
  out.put(v ? std::string_view("true") : std::string_view("false"));
}
template <class Sink>
void put(Sink& out, std::string_view s) {
  bool valid;
  if constexpr (requires { out.texts_valid; })
    valid = out.texts_valid || is_valid_utf8(s);
  else
    valid = is_valid_utf8(s);
  if (valid) {
    json_text::string_value(out, s);
  } else {
    std::string replaced;  // never expected: the library's replacement, as for any text
    append_string_text(replaced, s);
    out.put(replaced);
  }
}
template <class Sink>
void put(Sink& out, const std::string& s) {
  put(out, std::string_view(s));
}
// Digits, dashes, colons and a space: nothing to check or escape.
template <class Sink>
void put(Sink& out, const TimeText& t) {
  json_text::quoted(out, t.view());
}
template <class Sink>
void put(Sink& out, const std::vector<int64_t>& v) {
  out.put('[');
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out.put(',');
    put(out, v[i]);
  }
  out.put(']');
}
template <class Sink, class T>
void put(Sink& out, const std::optional<T>& v) {
  if (v)
    put(out, *v);
  else
    out.put("null");
}

template <class T>
size_t plain_record_size(const T& record) {
  size_t n = 2;  // the braces
  each_member(record, [&n](const char* key, const auto& member) {
    n += std::char_traits<char>::length(key) + 4 + plain_size(member);  // quotes, colon, comma
  });
  return n;
}

template <class Sink, class T>
void put_record(Sink& out, const T& record) {
  out.put('{');
  bool first = true;
  each_member(record, [&](const auto& key, const auto& member) {
    if constexpr (requires { out.put_key(key, first); }) {
      out.put_key(key, first);  // a literal: copied by its known length
    } else {
      if (!first) out.put(',');
      out.put('"');
      out.put(key);
      out.put('"');
      out.put(':');
    }
    first = false;
    put(out, member);
  });
  out.put('}');
}

}  // namespace detail

// The array of the records' values as compact text, the same bytes as the values' dump. The
// text is sized from the members first (escapes aside), so it is written once in place.
template <class T>
std::string list_text(const std::vector<T>& records) {
  size_t size = 2;
  for (const auto& r : records) size += detail::plain_record_size(r);
  std::string out;
  out.reserve(size + size / 64 + 16);
  {
    json_text::Appender sink(out);
    sink.put('[');
    for (size_t i = 0; i < records.size(); ++i) {
      if (i > 0) sink.put(',');
      detail::put_record(sink, records[i]);
    }
    sink.put(']');
  }
  return out;
}

}  // namespace penlark::record_text
