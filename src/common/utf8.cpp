#include "common/utf8.h"

#include <fmt/format.h>

namespace penlark {

std::optional<Utf8Fault> find_utf8_fault(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Fast path over ASCII runs.
    while (i + 8 <= n) {
      uint64_t chunk;
      __builtin_memcpy(&chunk, p + i, 8);
      if (chunk & 0x8080808080808080ULL) break;
      i += 8;
    }
    // Fast path over runs of three-byte sequences with an ordinary lead byte (CJK text).
    while (i + 3 <= n) {
      unsigned char lead = p[i];
      if (lead < 0xE1 || lead > 0xEF || lead == 0xED) break;
      if ((p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) break;
      i += 3;
    }
    if (i >= n) break;
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t width = b >= 0xC2 && b <= 0xDF   ? 2
                   : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4
                                            : 0;
    if (width == 0) return Utf8Fault{i, 1};
    // The valid range of the second byte depends on the lead byte.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    for (size_t k = 1; k < width; ++k) {
      if (i + k >= n) return Utf8Fault{i, 0};
      unsigned char c = p[i + k];
      bool good = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!good) return Utf8Fault{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

std::optional<std::string> utf8_error(std::string_view s) {
  auto f = find_utf8_fault(s);
  if (!f) return std::nullopt;
  if (f->length == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", f->index);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", f->length, f->index);
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  while (auto f = find_utf8_fault(s)) {
    out.append(s.substr(0, f->index));
    out.append("\xEF\xBF\xBD");
    size_t skip = f->length == 0 ? s.size() : f->index + f->length;
    s.remove_prefix(skip);
  }
  out.append(s);
  return out;
}

}  // namespace penlark
