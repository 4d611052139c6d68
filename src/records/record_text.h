// The writer of the replies made of stored records: their text written straight from the
// members, never through a JSON value per record (that costs several times the read of the
// rows, and a chapter can be megabytes).
//
// Which answers take which writer:
// - this one: every answer that is a record or a list of records read from the store (the
//   chapters, versions, story-bible lists and their single records), where the size grows
//   with what the writer wrote;
// - a JSON value (nlohmann, through dispatch::answer and the records' to_json): the small
//   answers of fixed shape, such as a status, a few counts, an option list, a reply of the
//   writing service or of the phone's routes; their cost does not grow with the store.
//
// A record takes part by one function beside its struct,
//   template <class F> void each_member(const T& record, F&& f);
// calling f(key, member) in wire order: the byte order of the keys for records whose value
// is a json object (it keeps its keys sorted), the declared order for ordered_json records.
// Its to_json, where one is needed, is value_of, so the value and the text come from the one
// list of members.
//
// How the text's storage is sized, so that a long answer is never copied while it grows:
// - a record, a list held, and a list too large to hold twice (a whole book's chapters, walked
//   twice over one snapshot) are counted exactly first (the same writer over a counting sink,
//   escapes included) and then written once into storage of that size, with room for the page
//   bridge's envelope, so even a whole book is never copied while it is written or wrapped;
// - a list written row by row as it is read once (the story-bible lists,
//   commands/storybible_frame.h's streamed_list) reserves the size of the same command's last
//   answer: a second walk to count it would double the reading of its rows, which is most of
//   its cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/bridge_envelope.h"
#include "common/json.h"
#include "common/json_text.h"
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

// The members' texts, into any sink of common/json_text.h.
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

// The array text of records walked twice in the same order (rows read twice over one
// snapshot, or a list held): count() each record, then add() each again, then take the text.
// `texts_valid`: every text is known to be valid UTF-8 (a row reader checked it).
template <class T>
class ListText {
 public:
  explicit ListText(bool texts_valid = false) : count_{.size = 2, .texts_valid = texts_valid} {}
  ListText(const ListText&) = delete;
  ListText& operator=(const ListText&) = delete;

  void count(const T& record) {
    if (counted_++ > 0) count_.put(',');
    detail::put_record(count_, record);
  }
  void add(const T& record) {
    if (!sink_) {
      out_.reserve(count_.size + bridge_envelope::kRoom);
      sink_.emplace(out_, count_.texts_valid);
      sink_->put('[');
    } else {
      sink_->put(',');
    }
    detail::put_record(*sink_, record);
  }
  std::string take() && {
    if (!sink_) return "[]";
    sink_->put(']');
    sink_.reset();  // the string is cut to what was written
    return std::move(out_);
  }

 private:
  json_text::Counter count_;
  size_t counted_ = 0;
  std::string out_;
  std::optional<json_text::Appender> sink_;  // from the first add() on
};

// The object text of one record.
template <class T>
std::string object_text(const T& record, bool texts_valid = false) {
  json_text::Counter count{.size = 0, .texts_valid = texts_valid};
  detail::put_record(count, record);
  std::string out;
  out.reserve(count.size + bridge_envelope::kRoom);
  {
    json_text::Appender sink(out, texts_valid);
    detail::put_record(sink, record);
  }
  return out;
}

// The array text of a list held, the same bytes as the records' values dump to.
template <class T>
std::string list_text(const std::vector<T>& records, bool texts_valid = false) {
  ListText<T> text(texts_valid);
  for (const auto& r : records) text.count(r);
  for (const auto& r : records) text.add(r);
  return std::move(text).take();
}

}  // namespace penlark::record_text
