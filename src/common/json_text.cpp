#include "common/json_text.h"

#include <charconv>

#include "common/json.h"
#include "common/utf8.h"

namespace penlark {
namespace {

// The string escapes of the chapter lists' writer, the same as the library's.
void put_string(std::string& out, std::string_view s) {
  json_text::Writer w{out};
  json_text::string_value(w, s);
}

template <class J>
void put(std::string& out, const J& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        put_string(out, it.key());
        out += ':';
        put(out, it.value());
      }
      out += '}';
      return;
    }
    case nlohmann::detail::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        put(out, e);
      }
      out += ']';
      return;
    }
    case nlohmann::detail::value_t::string:
      append_string_text(out, v.template get_ref<const typename J::string_t&>());
      return;
    case nlohmann::detail::value_t::number_integer:
    case nlohmann::detail::value_t::number_unsigned: {
      char buf[24];
      auto end = v.is_number_unsigned()
                     ? std::to_chars(buf, buf + sizeof buf, v.template get<uint64_t>()).ptr
                     : std::to_chars(buf, buf + sizeof buf, v.template get<int64_t>()).ptr;
      out.append(buf, end);
      return;
    }
    case nlohmann::detail::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::detail::value_t::null:
      out += "null";
      return;
    default:
      // Floating point numbers and the rest: the library's own form.
      out += v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  }
}

}  // namespace

void append_string_text(std::string& out, std::string_view s) {
  // Text that is not valid UTF-8 (never expected) is left to the library's replacement.
  if (find_utf8_fault(s)) {
    out += json(std::string(s)).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  } else {
    put_string(out, s);
  }
}

std::string compact_text(const json& value) {
  std::string out;
  put(out, value);
  return out;
}

std::string compact_text(const ordered_json& value) {
  std::string out;
  put(out, value);
  return out;
}

}  // namespace penlark
